/*
 * Tests EventLoopDispatcher from the thread that constructs it and from worker threads. On its own
 * thread, invoke runs the function at once and post queues it. processEvents runs what was queued
 * when it started and returns how many ran. runUntil pumps the queue until a predicate holds or a
 * timeout passes. A worker's invoke blocks until the dispatcher's thread runs the function, and
 * any exception is rethrown in the worker. The worker tests end with a post that sets a flag, so
 * runUntil wakes and returns, and the test reads shared results only after join.
 */
#include "common/ui_dispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using common::EventLoopDispatcher;

// Generous: only a hang would reach it.
constexpr auto kLongWait = 60s;

// On the dispatcher's own thread the function is called directly rather than queued. So nothing is
// pending afterwards, and its exception leaves invoke itself.
TEST(EventLoopDispatcher, InvokeOnTheUiThreadRunsAtOnce) {
    EventLoopDispatcher ui;
    EXPECT_TRUE(ui.onUiThread());
    bool ran = false;
    ui.invoke([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(ui.pending(), 0u);
    EXPECT_THROW(ui.invoke([] { throw std::runtime_error("inline"); }), std::runtime_error);
}

// Trace: three posts give pending 3. The first round runs 1, 2 and 3 and returns 3. The post made
// inside task 2 waits for the second round, which returns 1. A third round finds nothing and
// returns 0.
TEST(EventLoopDispatcher, PostQueuesInOrderAndProcessEventsRunsWhatWasQueued) {
    EventLoopDispatcher ui;
    std::vector<int> order;
    ui.post([&] { order.push_back(1); });
    ui.post([&] {
        order.push_back(2);
        ui.post([&] { order.push_back(4); }); // queued while running: runs in the next round
    });
    ui.post([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(ui.pending(), 3u);
    EXPECT_EQ(ui.processEvents(), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ui.processEvents(), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(ui.processEvents(), 0);
}

TEST(EventLoopDispatcher, InvokeFromAWorkerRunsOnTheUiThreadAndWaits) {
    EventLoopDispatcher ui;
    const std::thread::id uiId = std::this_thread::get_id();
    std::thread::id ranOn;
    bool ranBeforeReturn = false;
    bool workerDone = false; // UI thread only
    std::thread worker([&] {
        EXPECT_FALSE(ui.onUiThread());
        bool ran = false;
        ui.invoke([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
        ranBeforeReturn = ran;               // set on the UI thread, visible here once invoke() returned
        ui.post([&] { workerDone = true; }); // wakes the UI thread's runUntil
    });
    // Pumping here is what lets the worker's blocked invoke run. Without it the worker would wait
    // until the timeout.
    EXPECT_TRUE(ui.runUntil([&] { return workerDone; }, kLongWait));
    worker.join();
    EXPECT_EQ(ranOn, uiId);
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(EventLoopDispatcher, InvokeHandsExceptionsToTheInvokingThread) {
    EventLoopDispatcher ui;
    bool done = false; // UI thread only
    std::string caught;
    std::thread worker([&] {
        try {
            ui.invoke([] { throw std::invalid_argument("bad value"); });
        } catch (const std::invalid_argument& e) {
            caught = e.what();
        }
        ui.post([&] { done = true; });
    });
    // The function's exception reaches only the invoking worker. The dispatcher's thread keeps
    // looping without it.
    EXPECT_NO_THROW(EXPECT_TRUE(ui.runUntil([&] { return done; }, kLongWait)));
    worker.join();
    EXPECT_EQ(caught, "bad value");
}

TEST(EventLoopDispatcher, ManyWorkersInvokeConcurrently) {
    EventLoopDispatcher ui;
    constexpr int kWorkers = 4, kCalls = 200;
    int counter = 0;  // touched only on the UI thread
    int finished = 0; // UI thread only
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                ui.invoke([&] { ++counter; });
                ui.post([&] { ++counter; });
            }
            ui.post([&] { ++finished; });
        });
    // The last post each worker makes increments finished, and it is queued after that worker's
    // earlier posts.
    EXPECT_TRUE(ui.runUntil([&] { return finished == kWorkers; }, kLongWait));
    for (auto& t : workers)
        t.join();
    ui.processEvents(); // posts that were still queued
    // Expected total: 4 workers × 200 iterations × 2 increments (one by invoke, one by post) =
    // 1600.
    EXPECT_EQ(counter, 2 * kWorkers * kCalls);
}

TEST(EventLoopDispatcher, RunUntilWakesForPostedWorkAndGivesUpAtTheTimeout) {
    EventLoopDispatcher ui;
    bool flag = false;
    std::thread worker([&] { ui.post([&] { flag = true; }); });
    EXPECT_TRUE(ui.runUntil([&] { return flag; }, kLongWait));
    worker.join();

    int calls = 0;
    // The predicate never holds, so runUntil gives up after 20 ms and returns false.
    EXPECT_FALSE(ui.runUntil([&] { return ++calls < 0; }, 20ms));
    EXPECT_GE(calls, 2); // checked first, and again at the timeout
    // A predicate that already holds returns true even with a zero timeout, because it is checked
    // before any waiting.
    EXPECT_TRUE(ui.runUntil([] { return true; }, 0ms));
}

TEST(EventLoopDispatcher, PostedExceptionLeavesProcessEventsAndKeepsTheRest) {
    EventLoopDispatcher ui;
    bool later = false;
    ui.post([] { throw std::runtime_error("posted"); });
    ui.post([&] { later = true; });
    // The throw leaves processEvents before the second task runs. That task stays queued, and the
    // next round runs it and returns 1.
    EXPECT_THROW(ui.processEvents(), std::runtime_error);
    EXPECT_FALSE(later);
    EXPECT_EQ(ui.processEvents(), 1);
    EXPECT_TRUE(later);
}

// Both loop functions throw std::logic_error when called from a thread other than the one that
// made the dispatcher.
TEST(EventLoopDispatcher, LoopFunctionsRefuseOtherThreads) {
    EventLoopDispatcher ui;
    bool processThrew = false, runThrew = false;
    std::thread other([&] {
        try {
            ui.processEvents();
        } catch (const std::logic_error&) {
            processThrew = true;
        }
        try {
            ui.runUntil([] { return true; }, 0ms);
        } catch (const std::logic_error&) {
            runThrew = true;
        }
    });
    other.join();
    EXPECT_TRUE(processThrew);
    EXPECT_TRUE(runThrew);
}

TEST(EventLoopDispatcher, DestroyingTheDispatcherReleasesAWaitingWorker) {
    auto ui = std::make_unique<EventLoopDispatcher>();
    bool ran = false;
    std::string caught;
    std::thread worker([&] {
        try {
            ui->invoke([&] { ran = true; });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    });
    // Polling until the call is queued makes reset() destroy the dispatcher while the worker is
    // still blocked in invoke. The worker then gets a runtime_error mentioning "destroyed", and
    // the function never runs.
    while (ui->pending() == 0) // wait until the call is queued
        std::this_thread::sleep_for(1ms);
    ui.reset();
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_NE(caught.find("destroyed"), std::string::npos) << caught;
}

} // namespace
