// TThreadCycle: the endless loop of a port's polling worker.
//
// The worker repeats one step while it is running: it waits for its lock without a time limit,
// runs the step, releases the lock and sleeps 10 milliseconds with no lock held (that pause is when
// a connection check or a search of the same port gets the port lock).
//
// Guarantees:
// - The constructor sets LockName, opens Lock under that name (NamedLock) and sets Step; the thread
//   does not run until start() ("created suspended").
// - Running is true from construction on; stop() clears it. The loop checks it before each step, so
//   a stop that arrives during a step takes effect after that step.
// - Without a step the thread ends at once.
// - An exception that escapes a step ends the loop; the lock is released and the exception is kept
//   (failure(), failureText()). Only this worker ends; nothing else is told.
// - When the loop ends the worker closes its handle of Lock and empties LockName, then counts as
//   ended (ended()); nothing of it runs any more after that.
// - waitFor() waits until the loop has ended and the thread is joined. The destructor stops the
//   worker and waits for it when that has not happened yet.
// - start() more than once throws std::logic_error.
//
// Threads: start(), stop(), waitFor() and the destructor are called by the owner (the UI thread);
// Running is the only field written by one thread and read by the other while the loop runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "model/fixed_text.h"
#include "model/named_lock.h"

namespace brennik {

class TThreadCycle {
public:
    using StepProc = std::function<void()>;

    // The pause between two steps.
    static constexpr std::chrono::milliseconds pause{10};

    TThreadCycle(std::string_view lockName, StepProc step);
    ~TThreadCycle();
    TThreadCycle(const TThreadCycle&) = delete;
    TThreadCycle& operator=(const TThreadCycle&) = delete;

    // Starts the thread.
    void start();
    // Clears Running: the loop ends after the step under way, if any.
    void stop() { Running.store(false); }
    // Waits until the loop has ended. A worker that was never started counts as ended.
    void waitFor();
    // Waits at most `timeout`; true when the loop has ended (the thread is joined then).
    bool waitFor(std::chrono::milliseconds timeout);
    // True once the loop has ended (or when the worker was never started).
    bool ended() const;

    // What ended the loop when a step threw; null otherwise. Valid once ended() is true.
    std::exception_ptr failure() const;
    // The text of failure(): what() of a std::exception, else a fixed text; empty without failure.
    std::string failureText() const;

    LockNameText LockName;           // name of the lock held around each step
    NamedLock Lock;                  // the worker's own handle to that lock
    StepProc Step;                   // the work of one step
    std::atomic<bool> Running{true}; // the loop goes on while it is true

private:
    void run();
    void finish(std::exception_ptr failure);

    mutable std::mutex mutex_;
    std::condition_variable endedCv_;
    bool started_ = false;
    bool ended_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace brennik
