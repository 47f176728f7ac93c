/*
 * Emulates the far end of a serial line on a pseudo-terminal. The constructor opens a master and a
 * raw, non-blocking slave descriptor; send writes to the master, and read_some fills pending_,
 * which receive_request and receive cut from. serve starts a thread that takes CR-terminated
 * requests, records them under mutex_ and hands them to a responder, which may call send or
 * close_master on the same object. stop sets stopping_ and joins, and runs before the descriptors
 * are closed.
 */
#include "pty_emulator.h"

#include "test_support.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace zt {

// The frame must start with 0xFF ':' and end in CR, and the body between is split at every ';'.
// For example "\xFF:3;1;0;C\r" gives parts {"3","1","0","C"}: address 3, command 1, fields {"0"}
// and checksum text "C". Fewer than three parts is not a request, and a non-numeric address or
// command parses as 0.
std::optional<Request> parse_request(std::string_view bytes) {
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != ':' || bytes.back() != '\r')
        return std::nullopt;
    const std::string_view body = bytes.substr(2, bytes.size() - 3);
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t semicolon = body.find(';', from);
        if (semicolon == std::string_view::npos) {
            parts.emplace_back(body.substr(from));
            break;
        }
        parts.emplace_back(body.substr(from, semicolon - from));
        from = semicolon + 1;
    }
    if (parts.size() < 3)
        return std::nullopt;
    Request request;
    request.address = static_cast<unsigned>(std::strtoul(parts[0].c_str(), nullptr, 10));
    request.command = static_cast<unsigned>(std::strtoul(parts[1].c_str(), nullptr, 10));
    request.fields.assign(parts.begin() + 2, parts.end() - 1);
    // The checksum covers the body up to and including its last ';', "3;1;0;" in the example, and
    // is compared as decimal text with the last part.
    const std::string_view covered = body.substr(0, body.rfind(';') + 1);
    request.checksum_ok = std::to_string(crc16(covered)) == parts.back();
    return request;
}

FarEnd::FarEnd() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("posix_openpt failed");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("ptsname_r failed");
    slave_path_ = name;
    keeper_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keeper_ < 0)
        throw std::runtime_error("cannot open the pty slave");
    // Raw mode on the slave keeps the line discipline from translating or echoing bytes, so CR and
    // 0xFF pass unchanged.
    struct termios raw {};
    tcgetattr(keeper_, &raw);
    cfmakeraw(&raw);
    tcsetattr(keeper_, TCSANOW, &raw);
    // A non-blocking master lets send and read_some wait in poll instead of inside read or write.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

FarEnd::~FarEnd() {
    // The serving thread uses master_ and pending_, so it is joined before they go.
    stop();
    if (master_ >= 0)
        ::close(master_);
    if (keeper_ >= 0)
        ::close(keeper_);
}

void FarEnd::send(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // When the master has no room, waits up to 100 ms and retries; partial writes just
            // advance done.
            struct pollfd watch {
                master_, POLLOUT, 0
            };
            ::poll(&watch, 1, 100);
        } else {
            return; // the master is gone
        }
    }
}

// Returns true only when poll saw data within timeout_ms and the read got some; a timeout, a
// closed master, end of file or an error give false.
bool FarEnd::read_some(int timeout_ms) {
    if (master_ < 0)
        return false;
    struct pollfd watch {
        master_, POLLIN, 0
    };
    if (::poll(&watch, 1, timeout_ms) <= 0)
        return false;
    char chunk[512];
    const ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n <= 0)
        return false;
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::string FarEnd::receive_request(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const std::size_t end = pending_.find('\r');
        if (end != std::string::npos) {
            std::string request = pending_.substr(0, end + 1);
            pending_.erase(0, end + 1);
            return request;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Reads in slices of at most 20 ms, so stop() is noticed within one slice.
        if (left.count() <= 0 || stopping_.load())
            break;
        read_some(static_cast<int>(std::min<long long>(left.count(), 20)));
    }
    // On timeout or stop, everything buffered is returned, possibly empty and without CR, and
    // pending_ is left empty.
    std::string partial;
    partial.swap(pending_);
    return partial;
}

std::string FarEnd::receive(std::size_t count, int timeout_ms) {
    // Each read_some may wait the whole timeout_ms, and the loop ends at the first wait that
    // brings nothing. Bytes beyond count stay in pending_.
    while (pending_.size() < count && read_some(timeout_ms)) {
    }
    const std::size_t take = std::min(count, pending_.size());
    std::string bytes = pending_.substr(0, take);
    pending_.erase(0, take);
    return bytes;
}

void FarEnd::close_master() {
    if (master_ >= 0)
        ::close(master_);
    // -1 makes read_some fail and the serving loop end, and keeps the destructor from closing
    // again.
    master_ = -1;
    if (keeper_ >= 0)
        ::close(keeper_);
    keeper_ = -1;
}

void FarEnd::serve(Responder responder) {
    // Joins any previous serving thread before stopping_ and thread_ are reused.
    stop();
    stopping_.store(false);
    thread_ = std::thread([this, responder = std::move(responder)] {
        while (!stopping_.load() && master_ >= 0) {
            std::string request = receive_request(50);
            // An empty or CR-less result means a timeout or a stop. It goes back in front of
            // whatever arrived since, and the loop condition decides whether to continue.
            if (request.empty() || request.back() != '\r') {
                pending_ = request + pending_; // keep a partial request for the next round
                continue;
            }
            {
                // The request is recorded before the responder runs, so requests() lists it even
                // when the responder closes the line.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            responder(*this, request);
        }
    });
}

void FarEnd::stop() {
    stopping_.store(true);
    if (thread_.joinable())
        thread_.join();
}

std::vector<std::string> FarEnd::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace zt
