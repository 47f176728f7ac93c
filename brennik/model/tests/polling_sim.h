// Test support for the collector's polling tests: a temporary folder and the instrument simulator
// (zavrel-sim) as a child process whose lines appear as COMn links in a ports folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace brennik::testing {

// A new empty folder under the system's temporary folder, removed with its contents at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Path of the zavrel-sim program built with the tests.
std::string simulatorProgram();

// zavrel-sim running with `--ports-dir <portsDir> --verbose <arguments...>`. The constructor waits
// (up to a minute) until the simulator reports "ready"; it throws std::runtime_error with the
// simulator's output when it ends before or does not become ready.
class SimulatorProcess {
public:
    SimulatorProcess(const std::filesystem::path& portsDir, std::vector<std::string> arguments);
    ~SimulatorProcess(); // terminate()
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    pid_t pid() const { return pid_; }
    // SIGTERM and wait: the simulator removes its links and ends. Idempotent.
    void terminate();
    // SIGKILL and wait: the simulator ends at once, its links stay (pointing at gone terminals).
    void kill();
    // SIGHUP: the simulator re-reads its configuration files; waits until it says "reloaded".
    void reload();

    // The verbose log so far (requests "COMn <- ...", answers "COMn -> ...", silences "COMn -- ...").
    std::string log() const;
    // Requests the simulator received on `port` (lines "<port> <- ").
    std::vector<std::string> requests(std::string_view port) const;
    // Waits until at least `count` requests have arrived on `port`; false after `timeout`.
    bool waitForRequests(std::string_view port, std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

private:
    std::string readFile(const std::filesystem::path& file) const;
    void end(int signal);

    TempFolder folder_; // stdout and stderr of the simulator
    pid_t pid_ = -1;
};

// Waits until `condition` holds, checking every few milliseconds; false after `timeout`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace brennik::testing

#include <thread>

template <class Condition>
bool brennik::testing::eventually(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
