// TThreadCycle: the port worker's loop around its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "model/named_lock.h"
#include "model/thcycle_u.h"
#include "testsupport/simulator_process.h"

using brennik::NamedLock;
using brennik::TThreadCycle;
using testsupport::eventually;
using namespace std::chrono_literals;

namespace {

// A gate that a step waits at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> g(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Sets the waiting flag before it blocks, so waitUntilWaiting can return while the step is
    // still held; the one condition variable serves both kinds of waiter.
    void pass() {
        std::unique_lock<std::mutex> g(m_);
        waiting_ = true;
        cv_.notify_all();
        cv_.wait(g, [this] { return open_; });
    }
    // Gives up after 60 seconds and returns false, so a step that never reaches the gate fails the
    // test instead of hanging it.
    bool waitUntilWaiting() {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, 60s, [this] { return waiting_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    bool waiting_ = false;
};

} // namespace

TEST(ThreadCycle, RunsStepsUntilStoppedHoldingItsLockDuringEachStep) {
    NamedLock lock = NamedLock::open("COM-cycle-1");
    std::atomic<int> steps{0};
    std::atomic<int> stepsWithoutLock{0};
    TThreadCycle worker("COM-cycle-1", [&] {
        // Another thread must not be able to take the lock while a step runs.
        bool freeForOthers = false;
        // The probe runs on its own thread, so a successful try_lock means no thread held the lock
        // while the step was running.
        std::thread probe([&] {
            freeForOthers = lock.try_lock();
            if (freeForOthers)
                lock.unlock();
        });
        probe.join();
        if (freeForOthers)
            ++stepsWithoutLock;
        ++steps;
    });
    // Running, the name and an open handle are all set at construction, before any step has run.
    EXPECT_TRUE(worker.Running.load());
    EXPECT_EQ(worker.LockName.view(), "COM-cycle-1");
    EXPECT_TRUE(static_cast<bool>(worker.Lock));
    EXPECT_EQ(steps.load(), 0) << "created suspended: nothing runs before start()";

    worker.start();
    // At least five steps, so the probe has run several times.
    ASSERT_TRUE(eventually([&] { return steps.load() >= 5; }));
    worker.stop();
    worker.waitFor();
    EXPECT_TRUE(worker.ended());
    EXPECT_EQ(stepsWithoutLock.load(), 0);
    EXPECT_EQ(worker.failure(), nullptr);
    EXPECT_EQ(worker.failureText(), "");
    // At its end the worker has closed its handle and released the name.
    EXPECT_FALSE(static_cast<bool>(worker.Lock));
    EXPECT_TRUE(worker.LockName.empty());
    // The sleep gives any late step time to show up after waitFor has returned.
    const int after = steps.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(steps.load(), after) << "no step after the end";
}

TEST(ThreadCycle, LockHeldByAnotherThreadKeepsTheNextStepWaiting) {
    NamedLock check = NamedLock::open("COM-cycle-2");
    std::atomic<int> steps{0};
    TThreadCycle worker("COM-cycle-2", [&] { ++steps; });
    worker.start();
    ASSERT_TRUE(eventually([&] { return steps.load() >= 1; }));
    // A connection check takes the port lock between two steps: once it holds it, no step runs
    // until it lets go.
    check.lock();
    // Sampled only after lock() returns, so no step is still under way; the count must not move
    // while the test holds the lock.
    const int held = steps.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(steps.load(), held);
    const int beforeRelease = held;
    check.unlock();
    // Once the lock is released, the worker must take it again and run at least one more step.
    EXPECT_TRUE(eventually([&] { return steps.load() > beforeRelease; }));
    worker.stop();
    worker.waitFor();
}

TEST(ThreadCycle, StopDuringAStepTakesEffectAfterIt) {
    Gate gate;
    std::atomic<int> steps{0};
    TThreadCycle worker("COM-cycle-3", [&] {
        // Only the first step blocks at the gate; any later step would push the count past 1 and
        // fail the last check.
        if (++steps == 1)
            gate.pass();
    });
    worker.start();
    ASSERT_TRUE(gate.waitUntilWaiting());
    worker.stop();
    // The timed waitFor returns false while the thread is still inside the gated step.
    EXPECT_FALSE(worker.waitFor(50ms)) << "the step under way is not cut short";
    EXPECT_FALSE(worker.ended());
    gate.open();
    worker.waitFor();
    EXPECT_TRUE(worker.ended());
    EXPECT_EQ(steps.load(), 1) << "no step after the stop";
}

TEST(ThreadCycle, WithoutAStepTheThreadEndsAtOnce) {
    // With a null step the thread ends by itself: Running stays true because stop() was never
    // called, but the handle is closed all the same.
    TThreadCycle worker("COM-cycle-4", nullptr);
    worker.start();
    worker.waitFor();
    EXPECT_TRUE(worker.ended());
    EXPECT_TRUE(worker.Running.load()) << "it ended without being stopped";
    EXPECT_FALSE(static_cast<bool>(worker.Lock));
}

TEST(ThreadCycle, AnErrorEscapingAStepEndsThatWorkerOnlyAndReleasesTheLock) {
    std::atomic<int> failingSteps{0};
    std::atomic<int> otherSteps{0};
    // Two steps finish normally before the third one throws.
    TThreadCycle failing("COM-cycle-5", [&] {
        if (++failingSteps == 3)
            throw std::runtime_error("step failed");
    });
    TThreadCycle other("COM-cycle-6", [&] { ++otherSteps; });
    failing.start();
    other.start();
    failing.waitFor();
    EXPECT_EQ(failingSteps.load(), 3);
    EXPECT_EQ(failing.failureText(), "step failed");
    ASSERT_NE(failing.failure(), nullptr);
    // The stored exception_ptr rethrows as the runtime_error the step threw.
    EXPECT_THROW(std::rethrow_exception(failing.failure()), std::runtime_error);

    // The lock is free: another handle of the same name can take it from this thread.
    NamedLock again = NamedLock::open("COM-cycle-5");
    // The try_lock happens on a new thread, so it succeeds only if the failed worker really let go
    // of the name.
    std::thread taker([&] {
        EXPECT_TRUE(again.try_lock());
        again.unlock();
    });
    taker.join();

    const int seen = otherSteps.load();
    // More than two further steps show that the second worker keeps going after the first one's
    // exception.
    EXPECT_TRUE(eventually([&] { return otherSteps.load() > seen + 2; })) << "the other worker goes on";
    EXPECT_FALSE(other.ended());
    other.stop();
    other.waitFor();
    EXPECT_EQ(other.failure(), nullptr);
}

TEST(ThreadCycle, DestroyingARunningWorkerStopsAndWaitsForIt) {
    std::atomic<int> steps{0};
    {
        TThreadCycle worker("COM-cycle-7", [&] { ++steps; });
        worker.start();
        ASSERT_TRUE(eventually([&] { return steps.load() >= 2; }));
    }
    // Leaving the block ran the destructor, which must have stopped and joined the thread; the
    // sleep checks that no step follows.
    const int after = steps.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(steps.load(), after);
}

TEST(ThreadCycle, StartingTwiceIsRefused) {
    TThreadCycle worker("COM-cycle-8", [] {});
    worker.start();
    // A second start() is refused with logic_error, and no second thread is started.
    EXPECT_THROW(worker.start(), std::logic_error);
    worker.stop();
    worker.waitFor();
}

TEST(ThreadCycle, AWorkerThatWasNeverStartedCountsAsEnded) {
    TThreadCycle worker("COM-cycle-9", [] {});
    // A worker that was never started counts as ended, so waitFor with zero time returns true at
    // once.
    EXPECT_TRUE(worker.ended());
    EXPECT_TRUE(worker.waitFor(0ms));
}
