// How a headless run learns that it should stop: a stop request that any thread may raise, and a
// watcher that raises it when the process receives SIGINT or SIGTERM.
#pragma once

#include <atomic>
#include <mutex>
#include <signal.h>
#include <thread>

#include "common/ui_dispatcher.h"

namespace brennik::app {

// A one-way flag: once requested it stays requested. request() may be called from any thread;
// it wakes the UI loop attached with wake(), so a loop waiting in EventLoopDispatcher::runUntil()
// looks at the flag at once.
class StopRequest {
public:
    void request();
    bool requested() const { return requested_.load(); }
    // The UI loop to wake on request(), or none; the dispatcher must stay alive until detached.
    void wake(common::UiDispatcher* dispatcher);

private:
    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    common::UiDispatcher* dispatcher_ = nullptr;
};

// Turns SIGINT and SIGTERM into a stop request.
//
// - The constructor blocks both signals in the calling thread, so it must run before the process
//   starts any other thread (every thread started later inherits the mask); then a watcher thread
//   reads them from a signalfd and calls stop.request() for each.
// - The destructor ends the watcher and restores the calling thread's signal mask. Signals that
//   arrived meanwhile have been consumed.
// - std::system_error when the signal descriptor or the watcher cannot be made.
class SignalStop {
public:
    explicit SignalStop(StopRequest& stop);
    ~SignalStop();
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

    // The last signal that raised the request (0: none yet).
    int lastSignal() const { return lastSignal_.load(); }

private:
    void watch();

    StopRequest& stop_;
    sigset_t oldMask_;
    int signalFd_ = -1;
    int quitFd_ = -1;
    std::atomic<int> lastSignal_{0};
    std::thread watcher_;
};

} // namespace brennik::app
