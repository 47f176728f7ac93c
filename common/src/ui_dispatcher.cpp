#include "common/ui_dispatcher.h"

#include "common/lock_check.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace common {

namespace {

// The completion of one invoke() from a worker, which the worker waits for.
class Completion {
public:
    void finish(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        error_ = std::move(error);
        finished_ = true;
        done_.notify_all();
    }

    // Blocks until finish(); rethrows what the function threw.
    void wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return finished_; });
        // Moved out, so that the exception belongs to the waiting thread alone.
        std::exception_ptr error = std::move(error_);
        lock.unlock();
        if (error)
            std::rethrow_exception(error);
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::exception_ptr error_;
};

// The queued side of one invoke(): runs the function and reports to the waiting worker. Only the
// queue holds it, so when the queue drops it unrun (the dispatcher went away) the worker is released
// with an error instead of waiting for ever.
class QueuedCall {
public:
    QueuedCall(std::function<void()> fn, std::shared_ptr<Completion> completion)
        : fn_(std::move(fn)), completion_(std::move(completion)) {}
    QueuedCall(const QueuedCall&) = delete;
    QueuedCall& operator=(const QueuedCall&) = delete;

    ~QueuedCall() {
        if (!ran_)
            completion_->finish(std::make_exception_ptr(
                std::runtime_error("the UI dispatcher was destroyed before it ran an invoked function")));
    }

    void run() {
        ran_ = true;
        std::exception_ptr error;
        try {
            fn_();
        } catch (...) {
            error = std::current_exception();
        }
        completion_->finish(std::move(error));
    }

private:
    std::function<void()> fn_;
    std::shared_ptr<Completion> completion_;
    bool ran_ = false;
};

} // namespace

EventLoopDispatcher::EventLoopDispatcher() : uiThread_(std::this_thread::get_id()) {
    lockcheck::setUiThread();
}

EventLoopDispatcher::~EventLoopDispatcher() {
    // Dropping the queue releases any worker still waiting in invoke() (see QueuedCall).
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
    }
}

bool EventLoopDispatcher::onUiThread() const {
    return std::this_thread::get_id() == uiThread_;
}

void EventLoopDispatcher::invoke(std::function<void()> fn) {
    if (onUiThread()) {
        fn();
        return;
    }
    lockcheck::beforeWaitForUi("UiDispatcher::invoke");
    auto completion = std::make_shared<Completion>();
    auto call = std::make_shared<QueuedCall>(std::move(fn), completion);
    post([call = std::move(call)] { call->run(); });
    const lockcheck::BlockingScope waiting("waiting for the UI thread");
    completion->wait();
}

void EventLoopDispatcher::post(std::function<void()> fn) {
    // Notify under the lock: once the function is visible the UI thread may run it and the
    // dispatcher may be destroyed, so nothing of it is touched after the lock is released.
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    wake_.notify_all();
}

std::size_t EventLoopDispatcher::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void EventLoopDispatcher::requireUiThread(const char* what) const {
    if (!onUiThread())
        throw std::logic_error(std::string("EventLoopDispatcher::") + what + " called off the UI thread");
}

std::function<void()> EventLoopDispatcher::takeFront() {
    std::lock_guard lock(mutex_);
    if (queue_.empty())
        return {};
    std::function<void()> fn = std::move(queue_.front());
    queue_.pop_front();
    return fn;
}

int EventLoopDispatcher::processEvents() {
    requireUiThread("processEvents");
    std::size_t pending;
    {
        std::lock_guard lock(mutex_);
        pending = queue_.size();
    }
    int ran = 0;
    for (; pending > 0; --pending) {
        std::function<void()> fn = takeFront();
        if (!fn)
            break;
        ++ran;
        fn();
    }
    return ran;
}

bool EventLoopDispatcher::runUntil(const std::function<bool()>& until, std::chrono::milliseconds timeout) {
    requireUiThread("runUntil");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (until())
            return true;
        std::function<void()> fn;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait_until(lock, deadline, [this] { return !queue_.empty(); }))
                return until();
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
    }
}

} // namespace common
