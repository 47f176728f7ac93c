/*
 * Runs Step repeatedly on its own thread, each call under Lock, until Running is cleared or a step
 * throws. start() launches run(), and run() always ends through finish(). finish() closes the
 * lock, then under mutex_ records the failure and sets ended_ before waking endedCv_. waitFor()
 * and ended() read started_ and ended_ under the same mutex, so an unstarted worker counts as
 * ended and its destructor returns without joining.
 */
#include "model/thcycle_u.h"

#include <stdexcept>

namespace brennik {

TThreadCycle::TThreadCycle(std::string_view lockName, StepProc step)
    : LockName(lockName), Lock(NamedLock::open(LockName.view(), common::LockRank::Port)),
      Step(std::move(step)) {}

TThreadCycle::~TThreadCycle() {
    stop();
    waitFor();
}

void TThreadCycle::start() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (started_)
        throw std::logic_error("TThreadCycle: started twice");
    // started_ is set before the thread exists, so a later waitFor() sees a started worker and
    // waits for ended_.
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

void TThreadCycle::run() {
    if (!Step) {
        finish(nullptr);
        return;
    }
    std::exception_ptr failure;
    try {
        while (Running.load()) {
            {
                // The lock lives only for this block, so the sleep below runs with it released.
                std::unique_lock<NamedLock> held(Lock);
                Step();
            }
            std::this_thread::sleep_for(pause);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    finish(failure);
}

void TThreadCycle::finish(std::exception_ptr failure) {
    Lock.close();
    LockName = std::string_view{};
    std::lock_guard<std::mutex> guard(mutex_);
    failure_ = failure;
    ended_ = true;
    endedCv_.notify_all();
}

void TThreadCycle::waitFor() {
    std::unique_lock<std::mutex> guard(mutex_);
    endedCv_.wait(guard, [this] { return !started_ || ended_; });
    // After one join the thread is no longer joinable, so a second waitFor() returns at once.
    if (thread_.joinable()) {
        guard.unlock();
        thread_.join();
    }
}

bool TThreadCycle::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!endedCv_.wait_for(guard, timeout, [this] { return !started_ || ended_; }))
        return false;
    if (thread_.joinable()) {
        guard.unlock();
        thread_.join();
    }
    return true;
}

bool TThreadCycle::ended() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return !started_ || ended_;
}

std::exception_ptr TThreadCycle::failure() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return failure_;
}

std::string TThreadCycle::failureText() const {
    std::exception_ptr failure = this->failure();
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace brennik
