// HeartbeatWatchdog: catches a UI thread that stops answering during a long random run. The UI
// thread calls beat() at every tick of a timer; a thread of the watchdog's own aborts the process
// when no beat came for `limit` (a deadlock) and names the run's seed, so it can be replayed. It
// also keeps the largest gap between two beats: the UI thread's longest stall.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testsupport {

class HeartbeatWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    HeartbeatWatchdog(std::chrono::seconds limit, unsigned seed)
        : limit_(limit), seed_(seed), last_(Clock::now().time_since_epoch().count()),
          thread_([this] { watch(); }) {}
    ~HeartbeatWatchdog() {
        done_ = true;
        thread_.join();
    }
    HeartbeatWatchdog(const HeartbeatWatchdog&) = delete;
    HeartbeatWatchdog& operator=(const HeartbeatWatchdog&) = delete;

    // On the UI thread, at every tick of the heartbeat timer.
    void beat() {
        const auto now = Clock::now();
        const auto previous =
            Clock::time_point(Clock::duration(last_.exchange(now.time_since_epoch().count())));
        longest_ = std::max(longest_, now - previous);
    }
    // The largest gap between two beats so far (read on the UI thread).
    Clock::duration longest() const { return longest_; }

private:
    void watch() {
        while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto last = Clock::time_point(Clock::duration(last_.load()));
            if (Clock::now() - last > limit_) {
                std::fprintf(stderr,
                             "torture: the UI thread stopped answering for %lld s (seed %u): deadlock\n",
                             static_cast<long long>(limit_.count()), seed_);
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::chrono::seconds limit_;
    unsigned seed_;
    std::atomic<Clock::rep> last_;
    std::atomic<bool> done_{false};
    Clock::duration longest_{};
    std::thread thread_;
};

// A whole number from the environment variable `name`, or `fallback` when it is unset or empty.
inline long environmentNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

} // namespace testsupport
