// UiDispatcher: hands work to the UI thread.
//
// The collector's windows live on one UI thread. Workers that need the UI (notifications, the
// measurement column) hand it a function: invoke() waits until the UI thread has run it, post()
// returns at once. The desktop program implements this over its event loop; headless runs and
// tests use EventLoopDispatcher, whose owning thread runs the queued functions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace common {

class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;
    // True when called on the UI thread.
    virtual bool onUiThread() const = 0;
    // Runs `fn` on the UI thread and waits for it; on the UI thread itself it runs at once.
    // An exception thrown by `fn` reaches the caller of invoke().
    virtual void invoke(std::function<void()> fn) = 0;
    // Queues `fn` for the UI thread and returns without waiting.
    virtual void post(std::function<void()> fn) = 0;
};

// A queue that the thread which created it (the UI thread) drains with processEvents() or runUntil().
//
// - invoke() from another thread queues `fn` and blocks until the UI thread has run it; what `fn`
//   throws is rethrown in the invoking thread, not on the UI thread. When the dispatcher is
//   destroyed with the call still queued, the waiting thread gets std::runtime_error.
// - A function queued with post() that throws lets the exception leave processEvents() or
//   runUntil() on the UI thread; the functions queued after it stay queued.
// - processEvents() and runUntil() called from another thread throw std::logic_error.
class EventLoopDispatcher : public UiDispatcher {
public:
    EventLoopDispatcher();
    ~EventLoopDispatcher() override;
    EventLoopDispatcher(const EventLoopDispatcher&) = delete;
    EventLoopDispatcher& operator=(const EventLoopDispatcher&) = delete;
    bool onUiThread() const override;
    void invoke(std::function<void()> fn) override;
    void post(std::function<void()> fn) override;

    // UI thread only: runs everything queued now (not what those functions queue in turn);
    // returns how many functions ran.
    int processEvents();
    // UI thread only: runs queued functions until `until` returns true, waiting at most `timeout`.
    // Returns whether `until` became true. `until` is checked before waiting, after every
    // function and at the timeout; the thread sleeps while the queue is empty, so another thread
    // that wants to end the wait early posts the change (or any function) rather than just making it.
    bool runUntil(const std::function<bool()>& until, std::chrono::milliseconds timeout);
    // Number of functions queued and not yet run (any thread).
    std::size_t pending() const;

private:
    void requireUiThread(const char* what) const;
    std::function<void()> takeFront();

    std::thread::id uiThread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
};

} // namespace common
