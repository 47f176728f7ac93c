// Line-speed model of one serial line: when bytes finish arriving and when each
// byte of an answer may be written, for 10 bits per byte at a given baud rate.
// A byte time of zero turns pacing off: answers go out as soon as they are due.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace zsim {

using Clock = std::chrono::steady_clock;

class LinePacer {
public:
    // The time one byte takes on the line at `baud` (10 bits: start, 8 data, stop).
    static std::chrono::nanoseconds byte_time_for(int baud);

    void set_byte_time(std::chrono::nanoseconds t) { byte_time_ = t; }
    std::chrono::nanoseconds byte_time() const { return byte_time_; }

    // A byte read at `seen` has fully arrived at the returned time: bytes
    // arrive one after another, each taking one byte time.
    Clock::time_point receive_byte(Clock::time_point seen);

    // Queues bytes to be sent no earlier than `start`, after everything queued
    // before; each byte becomes due when its transmission would have ended.
    void send(const std::string& bytes, Clock::time_point start);

    // Removes and returns every queued byte that is due at `now`.
    std::string take_due(Clock::time_point now);

    // When the next queued byte becomes due, if any is queued.
    std::optional<Clock::time_point> next_due() const;

    std::size_t queued() const { return queue_.size(); }

private:
    std::chrono::nanoseconds byte_time_{0};
    Clock::time_point rx_end_{};
    Clock::time_point tx_end_{};
    std::deque<std::pair<Clock::time_point, char>> queue_;
};

} // namespace zsim
