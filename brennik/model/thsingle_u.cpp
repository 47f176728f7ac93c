/*
 * Keeps one thread parked on changed_ until resume() clears suspended_. loop() then takes job_,
 * runs it with mutex_ released, stores what it threw and sets suspended_ again before waking every
 * waiter. setJob(), resume(), waitSuspended() and the destructor all reach the worker through
 * mutex_ and changed_. The destructor sets quit_ only once suspended_ is true.
 */
#include "model/thsingle_u.h"

#include "common/lock_check.h"

#include <stdexcept>

namespace brennik {

// The thread starts here. mutex_, changed_ and the flags are declared before thread_, so they are
// built before loop() runs.
TThreadSingle::TThreadSingle() : thread_([this] { loop(); }) {}

TThreadSingle::~TThreadSingle() {
    {
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait(guard, [this] { return suspended_; });
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TThreadSingle::setJob(JobProc job) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!suspended_)
        throw std::logic_error("TThreadSingle: a job is running");
    job_ = std::move(job);
}

void TThreadSingle::resume() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!suspended_)
            throw std::logic_error("TThreadSingle: resumed while running");
        suspended_ = false;
    }
    changed_.notify_all();
}

void TThreadSingle::run(JobProc job) {
    setJob(std::move(job));
    resume();
}

bool TThreadSingle::suspended() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return suspended_;
}

void TThreadSingle::waitSuspended() const {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [this] { return suspended_; });
}

bool TThreadSingle::waitSuspended(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, timeout, [this] { return suspended_; });
}

std::exception_ptr TThreadSingle::takeFailure() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::exception_ptr failure = failure_;
    failure_ = nullptr;
    return failure;
}

void TThreadSingle::loop() {
    std::unique_lock<std::mutex> guard(mutex_);
    for (;;) {
        changed_.wait(guard, [this] { return !suspended_ || quit_; });
        if (quit_)
            return;
        // A moved-from std::function is in an unspecified state, so job_ is cleared explicitly; a
        // resume() without setJob() then runs nothing.
        JobProc job = std::move(job_);
        job_ = nullptr;
        guard.unlock();
        std::exception_ptr failure;
        if (job) {
            try {
                // A job may hold the tree lock across serial exchanges and statements: the UI thread
                // must not wait for that lock meanwhile (its commands are disabled while a job runs).
                const common::lockcheck::BlockingScope busy("running a one-off job");
                job();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        job = nullptr; // whatever the job holds goes before the owner learns it is done
        guard.lock();
        // failure_ is overwritten on every pass, so a failure not taken before the next resume()
        // is lost, and a job that returns leaves null.
        failure_ = failure;
        suspended_ = true;
        changed_.notify_all();
    }
}

} // namespace brennik
