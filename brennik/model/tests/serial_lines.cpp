#include "serial_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace model_test {
namespace {

using SteadyClock = std::chrono::steady_clock;

int remainingMs(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

Simulator::Simulator(const std::string& portsDir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZAVREL_SIM_PATH, "--ports-dir", portsDir};
    argv.insert(argv.end(), args.begin(), args.end());
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    close(pipeFds[1]);
    out_ = pipeFds[0];

    std::string output;
    const auto deadline = SteadyClock::now() + kStartWait;
    while (output.find("ready\n") == std::string::npos) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, remainingMs(deadline)) <= 0)
            throw std::runtime_error("zavrel-sim did not get ready; output: " + output);
        char buffer[256];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0)
            throw std::runtime_error("zavrel-sim ended before it was ready; output: " + output);
        output.append(buffer, static_cast<std::size_t>(n));
    }
}

Simulator::~Simulator() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (out_ >= 0)
        close(out_);
}

std::uint16_t parcelChecksum(const std::string& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

ScriptedLine::ScriptedLine(const std::string& portsDir, const std::string& portName,
                           const std::string& answerBody)
    : answer_("!" + answerBody + std::to_string(parcelChecksum(answerBody)) + "\r") {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const std::string slavePath = ptsname(master_);
    // A descriptor of our own on the far side keeps the line up between the clients' opens.
    slave_ = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        throw std::runtime_error("cannot open " + slavePath);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    if (pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const std::string link = portsDir + "/" + portName;
    unlink(link.c_str());
    if (symlink(slavePath.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot link " + link);
    thread_ = std::thread([this] { serve(); });
}

ScriptedLine::~ScriptedLine() {
    const char stop = 'x';
    [[maybe_unused]] const ssize_t written = write(stopPipe_[1], &stop, 1);
    thread_.join();
    for (int fd : {master_, slave_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0)
            close(fd);
}

void ScriptedLine::serve() {
    std::string request;
    for (;;) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            return; // the line is gone

        char buffer[256];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i) {
            request += buffer[i];
            if (buffer[i] == '\r') {
                ++requests_;
                [[maybe_unused]] const ssize_t written = write(master_, answer_.data(), answer_.size());
                request.clear();
            }
        }
    }
}

} // namespace model_test
