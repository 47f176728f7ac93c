// UiDispatcher: hands work to the UI thread.
//
// The collector's windows live on one UI thread. Workers that need the UI (notifications, the
// measurement column) hand it a function: invoke() waits until the UI thread has run it, post()
// returns at once. The desktop program implements this over its event loop; headless runs and
// tests use EventLoopDispatcher, whose owning thread runs the queued functions.
#pragma once

#include <chrono>
#include <condition_variable>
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
    virtual void invoke(std::function<void()> fn) = 0;
    // Queues `fn` for the UI thread and returns without waiting.
    virtual void post(std::function<void()> fn) = 0;
};

// A queue that the thread which created it (the UI thread) drains with processEvents() or run().
class EventLoopDispatcher : public UiDispatcher {
public:
    EventLoopDispatcher();
    bool onUiThread() const override;
    void invoke(std::function<void()> fn) override;
    void post(std::function<void()> fn) override;

    // UI thread only: runs everything queued now; returns how many functions ran.
    int processEvents();
    // UI thread only: runs queued functions until `until` returns true, waiting at most `timeout`.
    // Returns whether `until` became true.
    bool runUntil(const std::function<bool()>& until, std::chrono::milliseconds timeout);

private:
    std::thread::id uiThread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
};

} // namespace common
