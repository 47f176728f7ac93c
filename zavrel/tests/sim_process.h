// Runs the instrument simulator zavrel-sim as a child process for a test or a benchmark: starts it
// with the given arguments, waits for its "ready" line, and stops it (SIGTERM) when destroyed.
#pragma once

#include <string>
#include <vector>

namespace zt {

class SimProcess {
public:
    SimProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    bool ready() const { return ready_; }
    const std::string& output() const { return output_; } // stdout up to "ready"

private:
    int pid_ = -1;
    int out_ = -1;
    bool ready_ = false;
    std::string output_;
};

} // namespace zt
