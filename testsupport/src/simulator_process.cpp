/*
 * Runs helper programs as child processes for tests. TempFolder owns a fresh directory under the
 * system temp path and deletes it with its contents on destruction. ChildProcess forks a program
 * with stdout and stderr sent to files in its own TempFolder, records its exit status once reaped,
 * and kills it when destroyed. SimulatorProcess builds the simulator's arguments, polls through
 * eventually until the child prints a ready line or ends, and reads request lines back from its
 * stderr.
 */
#include "testsupport/simulator_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TempFolder::TempFolder(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error(errnoText("mkdtemp"));
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           int parentDeathSignal)
    : folder_("child") {
    // argv[0] is the program path, which execv also uses to find the file to run.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    const std::string out = (folder_.path() / "stdout").string();
    const std::string err = (folder_.path() / "stderr").string();
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (outFd < 0 || errFd < 0) {
        const std::string error = errnoText("cannot create the output files of " + program);
        for (int fd : {outFd, errFd})
            if (fd >= 0)
                ::close(fd);
        throw std::runtime_error(error);
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Child: only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, parentDeathSignal);
        if (getppid() != parent)
            _exit(127);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    // errno is saved before close can overwrite it, so a fork failure reports its own cause.
    const int forkError = errno;
    ::close(outFd);
    ::close(errFd);
    if (pid_ < 0) {
        errno = forkError;
        throw std::runtime_error(errnoText("fork"));
    }
}

ChildProcess::~ChildProcess() {
    end(SIGKILL);
}

void ChildProcess::signal(int sig) {
    if (pid_ > 0)
        ::kill(pid_, sig);
}

void ChildProcess::ended(int status) {
    pid_ = -1;
    // An exit code is kept as it is, and a signal becomes 128 plus its number; e.g. SIGKILL (9)
    // gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Returns the recorded status once the child is reaped, or -1 if it is still running when the
// timeout passes.
int ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return status_;
    int status = 0;
    if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout))
        return -1;
    ended(status);
    return status_;
}

void ChildProcess::end(int sig) {
    if (pid_ <= 0)
        return;
    ::kill(pid_, sig);
    int status = 0;
    // waitpid is retried after EINTR; any other failure forgets the pid and leaves status_
    // unchanged.
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            pid_ = -1;
            return;
        }
    }
    ended(status);
}

std::string ChildProcess::out() const {
    return readFile(folder_.path() / "stdout");
}

std::string ChildProcess::err() const {
    return readFile(folder_.path() / "stderr");
}

namespace {

std::vector<std::string> simulatorArguments(const std::filesystem::path& portsDir,
                                            std::vector<std::string> arguments, bool verbose) {
    std::vector<std::string> all{"--ports-dir", portsDir.string()};
    if (verbose)
        all.push_back("--verbose");
    all.insert(all.end(), std::make_move_iterator(arguments.begin()),
               std::make_move_iterator(arguments.end()));
    return all;
}

} // namespace

SimulatorProcess::SimulatorProcess(const std::string& program, const std::filesystem::path& portsDir,
                                   std::vector<std::string> arguments, SimulatorOptions options)
    : child_(program, simulatorArguments(portsDir, std::move(arguments), options.verbose)) {
    // Polling stops when "ready" appears on stdout or the child has ended; the wait call also
    // reaps an ended child and records its status.
    eventually(
        [&] {
            ready_ = child_.out().find("ready\n") != std::string::npos;
            return ready_ || child_.wait(std::chrono::milliseconds(0)) != -1;
        },
        options.readyWait);
    // With throwUnlessReady false, a simulator that never became ready is kept, and ready_ tells
    // the caller.
    if (ready_ || !options.throwUnlessReady)
        return;
    // Output is read before the kill so that the exception carries what the child printed.
    const std::string text = output();
    child_.end(SIGKILL);
    throw std::runtime_error("zavrel-sim did not become ready:\n" + text);
}

SimulatorProcess::~SimulatorProcess() {
    terminate();
}

std::string SimulatorProcess::output() const {
    return child_.out() + child_.err();
}

void SimulatorProcess::terminate() {
    child_.end(SIGTERM);
}

void SimulatorProcess::kill() {
    child_.end(SIGKILL);
}

void SimulatorProcess::reload() {
    if (!child_.running())
        throw std::logic_error("the simulator does not run");
    // Only stdout written after this size counts, so an earlier "reload" line cannot satisfy the
    // wait.
    const auto before = child_.out().size();
    child_.signal(SIGHUP);
    if (!eventually([&] { return child_.out().find("reload", before) != std::string::npos; }))
        throw std::runtime_error("zavrel-sim did not reload");
}

std::string SimulatorProcess::log() const {
    return child_.err();
}

std::vector<std::string> SimulatorProcess::requests(std::string_view port) const {
    // Request lines in stderr start with the port and " <- "; for port "p1", the line "p1 <-
    // hello" yields "hello".
    const std::string prefix = std::string(port) + " <- ";
    std::vector<std::string> lines;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

bool SimulatorProcess::waitForRequests(std::string_view port, std::size_t count,
                                       std::chrono::milliseconds timeout) const {
    // Re-reads the whole log on each poll, so requests logged before the call count toward
    // `count`.
    return eventually([&] { return requests(port).size() >= count; }, timeout);
}

} // namespace testsupport
