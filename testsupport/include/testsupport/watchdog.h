// Watchdog: catches a hang in a test. Armed for `limit`; when the scope has not ended by then it
// prints what it was watching and aborts the test process (a deadlock never ends by itself, so a
// test that waits for it would hang the whole run). The limit is generous: it is no time limit on
// work that goes well, only the line beyond which "slow" can only mean "stuck".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class Watchdog {
public:
    Watchdog(std::string what, std::chrono::milliseconds limit = std::chrono::seconds(20))
        : what_(std::move(what)), thread_([this, limit] { watch(limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(mutex_);
        if (wake_.wait_for(g, limit, [this] { return done_; }))
            return;
        std::fprintf(stderr, "watchdog: %s did not end within %lld ms: deadlock\n", what_.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace testsupport
