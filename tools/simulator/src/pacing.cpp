/*
 * Tracks when bytes on one serial line finish arriving and when queued answer bytes become due,
 * using one fixed byte time; send fills the queue in time order, and take_due and next_due read it
 * from the front.
 */
#include "pacing.h"

#include <algorithm>

namespace zsim {

std::chrono::nanoseconds LinePacer::byte_time_for(int baud) {
    // Ten bits in nanoseconds: 9600 baud gives 1041666 ns per byte.
    return std::chrono::nanoseconds(baud > 0 ? 10'000'000'000LL / baud : 0);
}

Clock::time_point LinePacer::receive_byte(Clock::time_point seen) {
    rx_end_ = std::max(rx_end_, seen) + byte_time_;
    return rx_end_;
}

void LinePacer::send(const std::string& bytes, Clock::time_point start) {
    auto t = std::max(start, tx_end_);
    for (char c : bytes) {
        t += byte_time_;
        queue_.emplace_back(t, c);
    }
    tx_end_ = t;
}

std::string LinePacer::take_due(Clock::time_point now) {
    std::string out;
    while (!queue_.empty() && queue_.front().first <= now) {
        out += queue_.front().second;
        queue_.pop_front();
    }
    return out;
}

std::optional<Clock::time_point> LinePacer::next_due() const {
    if (queue_.empty())
        return std::nullopt;
    return queue_.front().first;
}

} // namespace zsim
