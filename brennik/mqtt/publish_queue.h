// PublishQueue: the bounded queue between the port workers and the publishing thread.
//
// Guarantees:
// - push() never waits for anything but the queue's own mutex, held only to move a message in or
//   out, so a worker can push inside its locks. When the queue holds `limit` messages, push drops
//   the oldest one and counts it: the queue keeps the newest values.
// - pushFront() puts messages that could not be delivered back before the others (oldest first),
//   dropping the oldest beyond the limit the same way.
// - take() removes up to `count` messages, oldest first; waitFor() wakes the publishing thread when
//   a message arrives, wake() is called or the time has passed.
// - Counts: accepted (every push), dropped (by the limit or by dropAll).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace brennik::mqtt {

struct MqttMessage {
    std::string topic;
    std::string payload;
};

class PublishQueue {
public:
    explicit PublishQueue(std::size_t limit);

    void push(MqttMessage message);
    void pushFront(std::vector<MqttMessage> messages);
    std::vector<MqttMessage> take(std::size_t count);
    // Drops every waiting message and counts it (a stop that could not deliver them).
    std::size_t dropAll();
    // Waits until a message waits, wake() was called or `timeout` has passed.
    void waitFor(std::chrono::milliseconds timeout);
    void wake();

    std::size_t size() const;
    std::size_t limit() const { return limit_; }
    std::uint64_t accepted() const;
    std::uint64_t dropped() const;

private:
    void trim(); // mutex held

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<MqttMessage> messages_;
    std::uint64_t accepted_ = 0;
    std::uint64_t dropped_ = 0;
    bool woken_ = false;
};

} // namespace brennik::mqtt
