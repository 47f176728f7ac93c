// The lock rules: rank order, no wait for the UI thread with a lock held, no UI thread blocked on a
// lock held across I/O, and work deferred until a thread's last lock is released.
#include "common/lock_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

namespace common {
namespace {

using lockcheck::BlockingScope;

// The death-test messages give tree rank 10, port 20 and scan 40. Poll must lie strictly between
// port and scan, because taking it after port passes while taking it after scan aborts.
class LockCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These death tests run while the test's own threads exist, so the threadsafe style is
        // used: it re-runs the test binary for each death test instead of forking the current
        // process.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Every test here depends on the checks aborting or counting, so the whole fixture is
        // skipped in a build without them.
        if (!lockcheck::checksEnabled())
            GTEST_SKIP() << "built without lock checks";
    }
    RankedRecursiveMutex tree{LockRank::Tree, "tree lock"};
    RankedRecursiveMutex port{LockRank::Port, "port lock"};
    RankedPlainMutex poll{LockRank::Poll, "poll lock"};
    RankedRecursiveMutex scan{LockRank::Scan, "scan lock"};
};

TEST_F(LockCheckTest, LocksInRankOrderAndReentriesPass) {
    std::lock_guard a(tree);
    std::lock_guard b(port);
    std::lock_guard c(poll);
    std::lock_guard d(scan);
    std::lock_guard again(tree); // re-entry of a held lock is not an order question
    // There are five guards but only four distinct locks, and the re-entered tree lock adds
    // nothing to the count.
    EXPECT_EQ(lockcheck::heldCount(), 4);
}

TEST_F(LockCheckTest, CountsOnlyRankedLocksAndForgetsReleasedOnes) {
    RankedPlainMutex unranked{LockRank::Unranked, "helper"};
    {
        std::lock_guard a(scan);
        // Taking the unranked lock while scan (rank 40) is held does not abort, so unranked locks
        // stand outside the order.
        std::lock_guard b(unranked);
        std::lock_guard c(scan);
        // The count is 1: neither the unranked lock nor the second hold of scan is counted.
        EXPECT_EQ(lockcheck::heldCount(), 1);
    }
    // The guards are released in reverse order, and the count falls back to 0, so a released lock
    // leaves the thread's record.
    EXPECT_EQ(lockcheck::heldCount(), 0);
}

TEST_F(LockCheckTest, TakingLocksOutOfOrderAbortsNamingBoth) {
    struct Case {
        RankedRecursiveMutex* first;
        RankedRecursiveMutex* second;
        const char* message;
    };
    RankedRecursiveMutex otherScan{LockRank::Scan, "scan lock of another port"};
    // The messages are regular expressions, hence the escaped parentheses. The third case shows
    // that a second, different lock of the same rank 40 also aborts, so ranks must strictly rise.
    const Case cases[] = {
        {&scan, &tree, "taking tree lock \\(rank 10\\) while holding scan lock \\(rank 40\\)"},
        {&port, &tree, "taking tree lock \\(rank 10\\) while holding port lock \\(rank 20\\)"},
        {&scan, &otherScan, "taking scan lock of another port \\(rank 40\\) while holding scan lock"},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                std::lock_guard a(*c.first);
                std::lock_guard b(*c.second);
            },
            c.message);
    }
    // Poll is a plain mutex; taking it while scan is held breaks the order, and only the general
    // text of the message is matched.
    EXPECT_DEATH(
        {
            std::lock_guard a(scan);
            std::lock_guard b(poll);
        },
        "lock order broken");
}

TEST_F(LockCheckTest, WaitingForTheUiThreadWithALockHeldAborts) {
    lockcheck::beforeWaitForUi("no lock"); // nothing held: allowed
    // With port held, the message reports a count of 1 ranked lock.
    EXPECT_DEATH(
        {
            std::lock_guard a(port);
            lockcheck::beforeWaitForUi("a notification");
        },
        "waits for the UI thread \\(a notification\\) while it holds 1 ranked lock");
}

TEST_F(LockCheckTest, WorkDeferredUnderLocksRunsAfterTheLastRelease) {
    std::vector<int> order;
    lockcheck::deferUntilUnlocked([&] { order.push_back(0); }); // nothing held: at once
    {
        std::lock_guard a(tree);
        {
            std::lock_guard b(scan);
            // This is deferred while tree and scan are held; releasing scan still leaves tree
            // held, so it does not run yet.
            lockcheck::deferUntilUnlocked([&] { order.push_back(1); });
        }
        order.push_back(2); // the tree lock is still held
        lockcheck::deferUntilUnlocked([&] { order.push_back(3); });
    }
    // Trace: 0 runs at once and 2 is pushed while tree is still held. Releasing tree, the thread's
    // last lock, then runs the deferred work in the order it was deferred: 1, then 3.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1, 3}));
}

TEST_F(LockCheckTest, TheUiThreadWaitsForAHolderThatDoesNoIo) {
    // Marks the test thread as the UI thread for the lock checks.
    lockcheck::setUiThread();
    std::atomic<bool> held{false};
    std::thread holder([&] {
        std::lock_guard a(scan);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // memory work only
    });
    // The loop spins until the holder owns scan, so that the UI thread really contends for it.
    while (!held)
        std::this_thread::yield();
    {
        std::lock_guard a(scan); // waits, then takes it
        // Only the UI thread's own hold of scan is counted; the holder thread's hold is not.
        EXPECT_EQ(lockcheck::heldCount(), 1);
    }
    holder.join();
}

TEST_F(LockCheckTest, TheUiThreadBlockingOnALockHeldAcrossIoAborts) {
    // setUiThread is called inside the statement because the statement runs in the death-test
    // child process.
    EXPECT_DEATH(
        {
            lockcheck::setUiThread();
            std::mutex m;
            std::condition_variable cv;
            bool held = false;
            std::thread holder([&] {
                std::lock_guard a(scan);
                // The BlockingScope marks the holder as doing I/O while it holds scan; this is
                // what turns the UI thread's wait into an abort.
                BlockingScope io("reading a serial line");
                {
                    std::lock_guard g(m);
                    held = true;
                }
                cv.notify_all();
                // The long sleep keeps scan held, so the UI thread is already blocked on it when
                // the check fires, and the abort ends the child process long before the sleep
                // ends.
                std::this_thread::sleep_for(std::chrono::seconds(5));
            });
            {
                std::unique_lock g(m);
                cv.wait(g, [&] { return held; });
            }
            std::lock_guard a(scan);
            holder.join();
        },
        "the UI thread blocks on scan lock, held by a thread that is reading a serial line");
}

} // namespace
} // namespace common
