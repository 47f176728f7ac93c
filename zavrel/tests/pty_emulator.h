// A small far end for real-pseudo-terminal tests: the test owns the pty master and answers the
// library's requests with exactly the bytes it scripts (garbage, long parcels, silence, late bytes, a
// far end that closes). The slave is what the library opens through a COMn link.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zt {

struct Request {
    unsigned address = 0;
    unsigned command = 0;
    std::vector<std::string> fields; // data fields between command and checksum
    bool checksum_ok = false;
};
// Parses 0xFF ':' address ';' command ';' [fields ';'] checksum CR; nullopt when it is not one.
std::optional<Request> parse_request(std::string_view bytes);

class FarEnd {
public:
    using Responder = std::function<void(FarEnd&, const std::string& request)>;

    FarEnd();
    ~FarEnd();
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    const std::string& slave_path() const { return slave_path_; }

    // Direct far-end I/O (from the test thread or inside a responder).
    void send(std::string_view bytes);
    // Reads until a CR (inclusive) or until `timeout_ms` passes; returns what arrived.
    std::string receive_request(int timeout_ms);
    // Reads up to `count` bytes, waiting at most `timeout_ms` for each.
    std::string receive(std::size_t count, int timeout_ms);
    // Closes the master: the library's side sees a line that is gone.
    void close_master();

    // Answers every request with `responder` on a thread of its own until stop() or destruction.
    void serve(Responder responder);
    void stop();
    std::vector<std::string> requests() const;

private:
    bool read_some(int timeout_ms);

    int master_ = -1;
    int keeper_ = -1; // a slave descriptor of our own, so the master never sees the line hang up
    std::string slave_path_;
    std::string pending_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

} // namespace zt
