/*
 * Starts a child program with stdout redirected to a pipe, then reads the pipe until "ready\n"
 * appears, the pipe reaches end of file, or 20 s pass. Only the first case sets ready_, and
 * output_ keeps what was read. The destructor sends SIGTERM and waits for the child.
 */
#include "sim_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zt {

SimProcess::SimProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // posix_spawn takes char* arguments, so pointers into the copies in all are passed; all must
    // outlive the call.
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so a read reaches end of file once the child exits.
    close(pipe_fds[1]);
    out_ = pipe_fds[0];
    if (spawned != 0)
        return;
    // pid_ is set only after a successful spawn, so the destructor signals only a started child.
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (output_.find("ready\n") != std::string::npos) {
            ready_ = true;
            return;
        }
        struct pollfd watch {
            out_, POLLIN, 0
        };
        if (poll(&watch, 1, 100) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0)
            return; // the simulator ended (a configuration error)
        output_.append(chunk, static_cast<std::size_t>(n));
    }
}

SimProcess::~SimProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (out_ >= 0)
        close(out_);
}

} // namespace zt
