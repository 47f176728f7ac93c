// TThreadSingle: a window's one-shot background worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "model/thsingle_u.h"

using brennik::TThreadSingle;
using namespace std::chrono_literals;

namespace {

// A one-way signal: once release() has set the flag, every current and later wait() returns.
class Latch {
public:
    void release() {
        std::lock_guard<std::mutex> g(m_);
        released_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [this] { return released_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool released_ = false;
};

} // namespace

TEST(ThreadSingle, RunsEachJobOnItsOwnThreadAndSuspendsAfterIt) {
    TThreadSingle worker;
    EXPECT_TRUE(worker.suspended()) << "created suspended";

    std::thread::id jobThread;
    std::string trace;
    worker.run([&] {
        jobThread = std::this_thread::get_id();
        trace += "first;";
    });
    // trace is read only after waitSuspended returns, when the job has finished writing it.
    worker.waitSuspended();
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_EQ(trace, "first;");

    worker.setJob([&] { trace += "second;"; });
    worker.resume();
    worker.waitSuspended();
    EXPECT_EQ(trace, "first;second;");
    // A job that returns normally leaves no failure to take.
    EXPECT_EQ(worker.takeFailure(), nullptr);
}

TEST(ThreadSingle, IsNotSuspendedFromResumeUntilTheJobReturns) {
    TThreadSingle worker;
    Latch latch;
    std::atomic<bool> finished{false};
    worker.run([&] {
        latch.wait();
        finished = true;
    });
    EXPECT_FALSE(worker.suspended()) << "resume() itself ends the suspended state";
    // Checked while the job is blocked on the latch, so the worker cannot have become suspended
    // yet.
    EXPECT_FALSE(worker.waitSuspended(30ms));
    // One job at a time.
    EXPECT_THROW(worker.setJob([] {}), std::logic_error);
    EXPECT_THROW(worker.resume(), std::logic_error);
    latch.release();
    EXPECT_TRUE(worker.waitSuspended(60s));
    EXPECT_TRUE(finished.load());
}

TEST(ThreadSingle, ResumeWithoutAJobSuspendsAgainAndTheJobIsClearedAfterRunning) {
    TThreadSingle worker;
    int runs = 0;
    // A resume with no job set runs nothing and goes back to suspended.
    worker.resume();
    EXPECT_TRUE(worker.waitSuspended(60s));
    worker.run([&] { ++runs; });
    worker.waitSuspended();
    worker.resume(); // the job was cleared: nothing runs again
    worker.waitSuspended();
    EXPECT_EQ(runs, 1);
}

TEST(ThreadSingle, AJobsExceptionIsHandedToTheOwnerOnceAndTheWorkerStaysUsable) {
    TThreadSingle worker;
    worker.run([] { throw std::runtime_error("job failed"); });
    worker.waitSuspended();
    // takeFailure hands over the stored exception and clears it, so a second call returns null.
    std::exception_ptr failure = worker.takeFailure();
    ASSERT_NE(failure, nullptr);
    try {
        std::rethrow_exception(failure);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job failed");
    }
    EXPECT_EQ(worker.takeFailure(), nullptr) << "handed over once";

    bool ran = false;
    // After a failed job the same worker accepts and runs a new job.
    worker.run([&] { ran = true; });
    worker.waitSuspended();
    EXPECT_TRUE(ran);
    EXPECT_EQ(worker.takeFailure(), nullptr);
}

TEST(ThreadSingle, DestructionWaitsForAJobUnderWay) {
    Latch latch;
    std::atomic<bool> finished{false};
    std::thread releaser;
    {
        TThreadSingle worker;
        worker.run([&] {
            latch.wait();
            std::this_thread::sleep_for(20ms);
            finished = true;
        });
        releaser = std::thread([&] { latch.release(); });
    }
    // finished is already true here, so the destructor at the closing brace waited out the
    // released job and its 20 ms sleep.
    EXPECT_TRUE(finished.load());
    releaser.join();
}
