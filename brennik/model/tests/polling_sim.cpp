/*
 * Runs the instrument simulator as a child process for the polling tests and reads back what it
 * logged. TempFolder creates a unique folder with mkdtemp and removes it recursively.
 * SimulatorProcess forks zavrel-sim with its stdout and stderr sent to files in its own folder,
 * and polls stdout until the child says "ready" or exits. The stderr file is the verbose log, from
 * which requests() picks one port's request lines. terminate, kill and the destructor all go
 * through end(), which signals and reaps the child; a pid_ of -1 marks no running child and makes
 * later ends do nothing.
 */
#include "polling_sim.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ZAVREL_SIM_PATH
#error "ZAVREL_SIM_PATH must name the zavrel-sim program"
#endif

namespace brennik::testing {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brennik-poll-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // Errors are ignored so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string simulatorProgram() {
    return ZAVREL_SIM_PATH;
}

SimulatorProcess::SimulatorProcess(const std::filesystem::path& portsDir,
                                   std::vector<std::string> arguments) {
    std::vector<std::string> argv{simulatorProgram(), "--ports-dir", portsDir.string(), "--verbose"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // execv takes a null-terminated array of char*. These point into argv's strings, which live
    // until exec.
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    const std::string out = (folder_.path() / "stdout").string();
    const std::string err = (folder_.path() / "stderr").string();
    // O_CLOEXEC closes these descriptors in the child at exec. The dup2 copies on stdout and
    // stderr do not carry the flag, so they survive.
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (outFd < 0 || errFd < 0)
        throw std::runtime_error("cannot create the simulator's output files");
    // Taken before fork so the child can tell whether its parent has already gone.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Child: only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    // Fork failed. The output descriptors were already closed above.
    if (pid_ < 0)
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));

    // Ready once "ready" is printed. A child that has already exited also ends the wait, with pid_
    // set to -1 so the check below reports it.
    const bool ready = eventually(
        [&] {
            const std::string text = readFile(folder_.path() / "stdout");
            if (text.find("ready\n") != std::string::npos)
                return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            return false;
        },
        std::chrono::seconds(60));
    if (!ready || pid_ < 0) {
        const std::string output = readFile(folder_.path() / "stdout") + readFile(folder_.path() / "stderr");
        // Only a child that timed out while still running is killed; an exited child was already
        // reaped.
        if (pid_ > 0)
            end(SIGKILL);
        throw std::runtime_error("zavrel-sim did not become ready:\n" + output);
    }
}

SimulatorProcess::~SimulatorProcess() {
    terminate();
}

void SimulatorProcess::end(int signal) {
    // Without a running child this does nothing, so a repeated end is harmless.
    if (pid_ <= 0)
        return;
    ::kill(pid_, signal);
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the child is always reaped.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

void SimulatorProcess::terminate() {
    end(SIGTERM);
}
void SimulatorProcess::kill() {
    end(SIGKILL);
}

void SimulatorProcess::reload() {
    if (pid_ <= 0)
        throw std::logic_error("the simulator does not run");
    // Only stdout written after SIGHUP counts, so the search for "reload" starts at the old size.
    const auto before = readFile(folder_.path() / "stdout").size();
    ::kill(pid_, SIGHUP);
    const bool done = eventually([&] {
        const std::string text = readFile(folder_.path() / "stdout");
        return text.find("reload", before) != std::string::npos;
    });
    if (!done)
        throw std::runtime_error("zavrel-sim did not reload");
}

std::string SimulatorProcess::readFile(const std::filesystem::path& file) const {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string SimulatorProcess::log() const {
    return readFile(folder_.path() / "stderr");
}

std::vector<std::string> SimulatorProcess::requests(std::string_view port) const {
    // Keeps lines that begin with the port name followed by " <- ", with that prefix removed.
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
    // Rereads the whole log on every poll until enough requests have arrived.
    return eventually([&] { return requests(port).size() >= count; }, timeout);
}

} // namespace brennik::testing
