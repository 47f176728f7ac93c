// Child processes for tests, above all the instrument simulator zavrel-sim:
// - TempFolder: a new empty folder (a ports folder, a place for files), removed at the end;
// - eventually(): waits until a condition holds;
// - ChildProcess: any program with its stdout and stderr in files of its own;
// - SimulatorProcess: zavrel-sim on a ports folder, started and waited for until it is ready.
//
// The path of the zavrel-sim program is the caller's: the test targets get it as the compile
// definition ZAVREL_SIM_PATH. A child is sent a signal of its own choosing (SIGTERM by default) when
// the thread that started it ends, so a crashed test leaves no process behind.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace testsupport {

// A new empty folder under the system's temporary folder, removed with its contents at the end.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "testsupport");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Waits until `condition` holds, checking every few milliseconds; false after `timeout`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// `program` run with `arguments`; its stdout and stderr go to files in a temporary folder of its
// own. Throws std::runtime_error when it cannot be started. The destructor kills (SIGKILL) and
// reaps a child that still runs.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 int parentDeathSignal = SIGTERM);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Until the child's end has been seen by wait() or end().
    bool running() const { return pid_ > 0; }
    void signal(int sig);
    // Waits for the end; the exit status, -1 after `timeout`, 128 + n for a death by signal n.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(120));
    // Sends `sig` and waits for the end, however long it takes; nothing when the child has ended.
    void end(int sig);

    std::string out() const; // stdout so far
    std::string err() const; // stderr so far

private:
    void ended(int status);

    TempFolder folder_;
    pid_t pid_ = -1;
    int status_ = -1;
};

struct SimulatorOptions {
    // --verbose: the simulator logs every request, answer and silence on stderr (log(), requests()).
    bool verbose = false;
    // Whether the constructor throws when the simulator does not become ready; else ready() says.
    bool throwUnlessReady = true;
    std::chrono::milliseconds readyWait = std::chrono::seconds(60);
};

// zavrel-sim (`program`) running as `program --ports-dir <portsDir> [--verbose] <arguments...>`;
// the arguments name the lines and devices, or a configuration file (--config FILE). The
// constructor waits until the simulator prints "ready"; when it ends before or is not ready within
// options.readyWait, the constructor throws std::runtime_error with the simulator's output, or, with
// options.throwUnlessReady off, ready() is false and output() tells why.
class SimulatorProcess {
public:
    SimulatorProcess(const std::string& program, const std::filesystem::path& portsDir,
                     std::vector<std::string> arguments, SimulatorOptions options = {});
    ~SimulatorProcess(); // terminate()
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    bool ready() const { return ready_; }
    // stdout and stderr so far.
    std::string output() const;
    pid_t pid() const { return child_.pid(); }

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
    ChildProcess child_;
    bool ready_ = false;
};

} // namespace testsupport
