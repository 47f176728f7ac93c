/*
 * Implements a bounded queue as a mutex-guarded deque with a condition variable. Producers push at
 * the back, and the publishing thread takes from the front and returns undelivered messages there.
 * trim() enforces the limit by dropping from the front and counting each drop. waitFor() sleeps
 * until a push or a wake().
 */
#include "mqtt/publish_queue.h"

#include <algorithm>

namespace brennik::mqtt {

// A limit of 0 becomes 1.
PublishQueue::PublishQueue(std::size_t limit) : limit_(std::max<std::size_t>(1, limit)) {}

void PublishQueue::trim() {
    // After pushFront the returned messages sit at the front and are dropped first: with a limit
    // of 3, 2 waiting and 2 returned, the oldest returned one goes.
    while (messages_.size() > limit_) {
        messages_.pop_front();
        ++dropped_;
    }
}

void PublishQueue::push(MqttMessage message) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
        ++accepted_;
        trim();
    }
    arrived_.notify_one();
}

void PublishQueue::pushFront(std::vector<MqttMessage> messages) {
    std::lock_guard lock(mutex_);
    // Walking backwards leaves the first element of `messages` at the very front.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        messages_.push_front(std::move(*it));
    trim();
}

std::vector<MqttMessage> PublishQueue::take(std::size_t count) {
    std::vector<MqttMessage> taken;
    std::lock_guard lock(mutex_);
    while (taken.size() < count && !messages_.empty()) {
        taken.push_back(std::move(messages_.front()));
        messages_.pop_front();
    }
    return taken;
}

std::size_t PublishQueue::dropAll() {
    std::lock_guard lock(mutex_);
    const std::size_t n = messages_.size();
    messages_.clear();
    dropped_ += n;
    return n;
}

void PublishQueue::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [this] { return !messages_.empty() || woken_; });
    // Clearing the flag consumes one wake(), so the next wait sleeps again.
    woken_ = false;
}

void PublishQueue::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    arrived_.notify_all();
}

std::size_t PublishQueue::size() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

std::uint64_t PublishQueue::accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

std::uint64_t PublishQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

} // namespace brennik::mqtt
