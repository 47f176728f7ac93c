/*
 * Implements the dispatcher with its own queue of calls guarded by mutex_, sending itself one
 * queued Qt event per call; each event runs whichever call is at the front. invoke() from a worker
 * waits on the call's own condition variable until runOne() finishes it on the UI thread, and gets
 * back any exception the call threw. The lock checker is told which thread is the UI thread and is
 * consulted before a worker blocks.
 */
#include "common/qt/qt_ui_dispatcher.h"

#include "common/lock_check.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace common::qt {

namespace {

// The program's name for messages on the error stream.
std::string programName() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? std::string("program") : name.toStdString();
}

} // namespace

// Shared through shared_ptr between the waiting thread and the UI thread, so it outlives whichever
// side lets go of it first.
struct QtUiDispatcher::Call {
    std::function<void()> fn;
    bool waited = false; // invoke(): a thread waits for `done`
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::exception_ptr failure;

    void finish(std::exception_ptr e) {
        std::lock_guard lock(mutex);
        failure = std::move(e);
        done = true;
        doneChanged.notify_all();
    }
};

// Must be constructed on the thread that runs the Qt event loop; that thread also becomes the lock
// checker's UI thread.
QtUiDispatcher::QtUiDispatcher(QObject* parent) : QObject(parent), uiThread_(std::this_thread::get_id()) {
    common::lockcheck::setUiThread();
}

// The queue is taken out under the lock, and the waiters are released outside it.
QtUiDispatcher::~QtUiDispatcher() {
    std::deque<std::shared_ptr<Call>> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(queue_);
    }
    for (auto& call : left)
        if (call->waited)
            call->finish(std::make_exception_ptr(std::runtime_error("the UI dispatcher has gone")));
}

bool QtUiDispatcher::onUiThread() const {
    return std::this_thread::get_id() == uiThread_;
}

void QtUiDispatcher::enqueue(std::shared_ptr<Call> call) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(call));
    }
    // One event per call: events to one object arrive in order, and a call that opens a modal loop
    // (a message box) does not hold back the calls queued after it.
    QMetaObject::invokeMethod(
        this, [this] { runOne(); }, Qt::QueuedConnection);
}

void QtUiDispatcher::invoke(std::function<void()> fn) {
    // On the UI thread the call runs directly, because queuing and waiting there would block the
    // very loop that has to run it.
    if (onUiThread()) {
        fn();
        return;
    }
    // Lets the lock checker object before the worker blocks on the UI thread.
    common::lockcheck::beforeWaitForUi("QtUiDispatcher::invoke");
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    call->waited = true;
    enqueue(call);
    const common::lockcheck::BlockingScope waiting("waiting for the UI thread");
    std::unique_lock lock(call->mutex);
    // The predicate covers spurious wakeups and a finish() that runs before the wait begins.
    call->doneChanged.wait(lock, [&] { return call->done; });
    if (call->failure)
        std::rethrow_exception(call->failure);
}

void QtUiDispatcher::post(std::function<void()> fn) {
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    enqueue(std::move(call));
}

// Runs the front call, which is not necessarily the one whose event triggered it; drain() may
// already have run that call, and then the event finds the queue empty. The call runs outside
// mutex_, so it can queue further calls.
bool QtUiDispatcher::runOne() {
    std::shared_ptr<Call> call;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty())
            return false;
        call = std::move(queue_.front());
        queue_.pop_front();
    }
    std::exception_ptr failure;
    try {
        call->fn();
    } catch (const std::exception& e) {
        failure = std::current_exception();
        if (!call->waited)
            std::fprintf(stderr, "%s: a queued UI task failed: %s\n", programName().c_str(), e.what());
    } catch (...) {
        failure = std::current_exception();
        if (!call->waited)
            std::fprintf(stderr, "%s: a queued UI task failed\n", programName().c_str());
    }
    // The exception, if any, goes to the caller waiting in invoke().
    if (call->waited)
        call->finish(failure);
    return true;
}

std::size_t QtUiDispatcher::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

int QtUiDispatcher::drain() {
    int ran = 0;
    while (runOne())
        ++ran;
    return ran;
}

} // namespace common::qt
