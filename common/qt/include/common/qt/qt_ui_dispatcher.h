// QtUiDispatcher: common::UiDispatcher over the Qt event loop of the thread that creates it.
//
// Guarantees:
// - invoke() on the UI thread runs the function at once; from another thread it queues it and waits
//   until the UI thread has run it. What the function throws reaches the invoking thread.
// - post() queues and returns at once, from any thread.
// - Queued functions run in the order they were queued, whenever the UI thread's event loop runs:
//   the main loop, a modal dialog's loop, a message box, QCoreApplication::processEvents().
// - A function queued with post() that throws is reported on the error stream (with the
//   application's name) and dropped (an exception must not unwind through Qt's event loop); the
//   functions after it still run.
// - Destroying the dispatcher with invoke() calls still queued releases their callers with
//   std::runtime_error; posted functions still queued are dropped.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/ui_dispatcher.h"

namespace common::qt {

class QtUiDispatcher : public QObject, public common::UiDispatcher {
    Q_OBJECT
public:
    explicit QtUiDispatcher(QObject* parent = nullptr);
    ~QtUiDispatcher() override;

    bool onUiThread() const override;
    void invoke(std::function<void()> fn) override;
    void post(std::function<void()> fn) override;

    // UI thread only: runs every function queued now; returns how many ran.
    int drain();
    // Number of functions queued and not yet run (any thread).
    std::size_t pending() const;

private:
    struct Call;

    void enqueue(std::shared_ptr<Call> call);
    bool runOne();

    std::thread::id uiThread_;
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<Call>> queue_;
};

} // namespace common::qt
