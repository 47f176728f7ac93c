/*
 * Drives the real simulator from tests: its own CRC-16 and parcel builders, a temporary directory,
 * a child process whose stdout is read through a pipe, and a raw client for one port file. The
 * usual order is TempDir, SimProcess pointed at that directory, wait_for_line("ready"), then
 * PortClient on a file inside the directory. SimProcess keeps partial output in buffer_ and
 * complete lines in lines_, so later waits resume where earlier ones stopped.
 */
#include "sim_harness.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace zsim_test {

using Clock = std::chrono::steady_clock;

std::uint16_t crc16(const std::string& bytes) {
    // Reflected CRC with polynomial 0xA001, taken low bit first. Bytes are read as unsigned char
    // so values above 0x7F are not sign-extended into the high byte.
    std::uint16_t reg = 0xFFFF;
    for (unsigned char c : bytes) {
        reg ^= c;
        for (int i = 0; i < 8; ++i)
            reg = (reg & 1) ? static_cast<std::uint16_t>((reg >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(reg >> 1);
    }
    return reg;
}

std::string request(int address, int command, std::optional<std::string> data) {
    std::string covered = std::to_string(address) + ";" + std::to_string(command) + ";";
    // Without data no data field or extra ';' is written, and the checksum covers exactly the text
    // between ':' and the checksum field.
    if (data)
        covered += *data + ";";
    return "\xFF:" + covered + std::to_string(crc16(covered)) + "\r";
}

std::string answer(int address, const std::string& data) {
    std::string covered = std::to_string(address) + ";";
    // Empty data writes no data field, so "!3;" followed by the checksum is the shortest answer.
    if (!data.empty())
        covered += data + ";";
    return "!" + covered + std::to_string(crc16(covered)) + "\r";
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/zsim-e2e-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the created path.
    if (!mkdtemp(tmpl))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
}

SimProcess::SimProcess(const std::vector<std::string>& args, const std::string& stderr_path) {
    int fds[2];
    // Both pipe ends and the log file are close-on-exec. Only the copies that dup2 makes survive
    // into the simulator as stdout and stderr, and dup2 clears that flag on them.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const int err_fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err_fd < 0)
        throw std::runtime_error("cannot create " + stderr_path);
    // argv points into argv_store's strings, which must outlive the execv call. The list ends with
    // nullptr.
    std::vector<std::string> argv_store{ZAVREL_SIM_PATH};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        execv(argv[0], argv.data());
        // _exit skips the parent's copied stdio buffers and exit handlers when exec fails, and the
        // status is 127.
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 once the child's output closes, so
    // wait_for_line sees end of output.
    close(fds[1]);
    close(err_fd);
    if (pid_ < 0) {
        close(fds[0]);
        throw std::runtime_error("fork failed");
    }
    out_fd_ = fds[0];
}

SimProcess::~SimProcess() {
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGTERM);
        // SIGTERM gets up to 10 s before SIGKILL and a blocking waitpid that reaps the child.
        if (!wait_exit(std::chrono::milliseconds(10000))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (out_fd_ >= 0)
        close(out_fd_);
}

std::optional<std::string> SimProcess::wait_for_line(const std::string& line, bool prefix,
                                                     std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (true) {
        // Complete lines already buffered.
        std::size_t nl;
        // Lines before a match stay in lines_, and bytes after the matching line remain in buffer_
        // for the next call.
        while ((nl = buffer_.find('\n')) != std::string::npos) {
            lines_.push_back(buffer_.substr(0, nl));
            buffer_.erase(0, nl + 1);
            const auto& l = lines_.back();
            if (l == line || (prefix && l.compare(0, line.size(), line) == 0))
                return l;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{out_fd_, POLLIN, 0};
        // A timeout or interrupted poll loops back to recompute the time left, so the deadline is
        // always rechecked.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[1024];
        const auto n = read(out_fd_, buf, sizeof buf);
        if (n == 0)
            return std::nullopt; // end of output
        if (n > 0)
            buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

void SimProcess::signal(int sig) {
    kill(pid_, sig);
}

std::optional<int> SimProcess::wait_exit(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (true) {
        int status = 0;
        // waitpid is polled with WNOHANG every 10 ms. Setting exited_ stops the destructor from
        // signalling a reaped pid.
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            return status;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PortClient::PortClient(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // On open failure fd_ stays -1; only is_open reports it.
    if (fd_ < 0)
        return;
    termios t{};
    tcgetattr(fd_, &t);
    // Raw mode with CLOCAL ignores modem lines. tcflush discards bytes queued before this client
    // opened.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&t, B9600);
    tcsetattr(fd_, TCSANOW, &t);
    tcflush(fd_, TCIOFLUSH);
}

PortClient::~PortClient() {
    if (fd_ >= 0)
        close(fd_);
}

void PortClient::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Partial writes are continued, EINTR is retried, and a zero or failed write throws with
        // errno's text.
        const auto n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("write to port: ") + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
}

std::string PortClient::read_until_cr(std::chrono::milliseconds wait) {
    std::string out;
    const auto deadline = Clock::now() + wait;
    while (out.empty() || out.back() != '\r') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char c;
        // Reading one byte at a time means nothing after the CR is consumed; later bytes stay for
        // the next read.
        if (read(fd_, &c, 1) == 1)
            out += c;
    }
    return out;
}

std::string PortClient::read_for(std::chrono::milliseconds wait) {
    std::string out;
    const auto deadline = Clock::now() + wait;
    // This always waits the full time, appending whatever arrives.
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return out;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[256];
        const auto n = read(fd_, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace zsim_test
