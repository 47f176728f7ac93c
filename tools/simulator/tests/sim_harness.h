// Test harness for end-to-end tests: runs the real zavrel-sim process on a
// temporary ports directory and talks to its lines as a serial client would.
// Independent of the simulator's own code (its own CRC and parcel building).
#pragma once

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zsim_test {

// Generous waits: these bound hangs, they are not expectations of speed.
constexpr std::chrono::milliseconds start_wait{20000};
constexpr std::chrono::milliseconds answer_wait{10000};

std::uint16_t crc16(const std::string& bytes);
// 0xFF ':' addr ';' cmd ';' [data ';'] checksum CR
std::string request(int address, int command, std::optional<std::string> data = std::nullopt);
// '!' addr ';' [data ';'] checksum CR
std::string answer(int address, const std::string& data);

// A temporary directory removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class SimProcess {
public:
    // Starts zavrel-sim with `args` (stdout to a pipe, stderr to stderr_path).
    SimProcess(const std::vector<std::string>& args, const std::string& stderr_path);
    ~SimProcess(); // SIGTERM, then SIGKILL if it does not end

    pid_t pid() const { return pid_; }
    // Reads stdout lines until one equals `line` (or starts with it when
    // `prefix` is set); returns it, or nullopt after `wait` or at end of output.
    std::optional<std::string> wait_for_line(const std::string& line, bool prefix = false,
                                             std::chrono::milliseconds wait = start_wait);
    // Every stdout line read so far.
    const std::vector<std::string>& lines() const { return lines_; }
    void signal(int sig);
    // Waits for the process to end; returns its wait status, or nullopt after `wait`.
    std::optional<int> wait_exit(std::chrono::milliseconds wait = start_wait);

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
    bool exited_ = false;
};

// A client of one COMn link: raw termios, like the device link library.
class PortClient {
public:
    explicit PortClient(const std::string& path);
    ~PortClient();
    PortClient(const PortClient&) = delete;
    PortClient& operator=(const PortClient&) = delete;

    bool is_open() const { return fd_ >= 0; }
    void send(const std::string& bytes);
    // Reads until a CR arrives; returns everything read (CR included), or what
    // arrived before `wait` ran out.
    std::string read_until_cr(std::chrono::milliseconds wait = answer_wait);
    // Reads whatever arrives within `wait`.
    std::string read_for(std::chrono::milliseconds wait);
    // send + read_until_cr
    std::string exchange(const std::string& bytes) {
        send(bytes);
        return read_until_cr();
    }

private:
    int fd_ = -1;
};

} // namespace zsim_test
