/*
 * Checks that NotificationBus delivers a raised notification to its subscribers in subscription
 * order. From the thread that runs the EventLoopDispatcher, delivery happens before raise returns.
 * From a worker thread, delivery is handed to that dispatcher and raise blocks until the UI thread
 * has run the handlers. In the worker tests the test thread plays the UI thread by calling
 * runUntil, and each worker ends by posting a flag that runUntil waits for. Further tests pin down
 * subscriber changes during a delivery, nested raises, handler exceptions and several raisers at
 * once.
 */
#include "common/notification_bus.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;
using common::Notification;
using common::NotificationBus;

constexpr auto kLongWait = 60s; // only a hang would reach it

using Received = std::tuple<std::string, Notification, int, int>;

// Each of the six kinds listed maps to its name with the SX_ prefix.
TEST(NotificationName, NamesEveryKind) {
    const std::pair<Notification, const char*> table[] = {
        {Notification::NetConfigSingleExState, "SX_NetConfigSingleExState"},
        {Notification::NetConfigCycleExState, "SX_NetConfigCycleExState"},
        {Notification::NetConfigSelect, "SX_NetConfigSelect"},
        {Notification::NetConfigTreeChange, "SX_NetConfigTreeChange"},
        {Notification::NetConfigProjectState, "SX_NetConfigProjectState"},
        {Notification::NetConfigAccessState, "SX_NetConfigAccessState"},
    };
    for (const auto& [kind, name] : table)
        EXPECT_STREQ(common::notificationName(kind), name);
}

TEST(NotificationBus, DeliversToEverySubscriberInOrderBeforeRaiseReturns) {
    common::EventLoopDispatcher ui;
    NotificationBus bus(ui);
    // dispatcher() gives back the very dispatcher passed to the constructor.
    EXPECT_EQ(&bus.dispatcher(), &ui);
    std::vector<Received> got;
    bus.subscribe([&](Notification k, int a, int b) { got.emplace_back("tree", k, a, b); });
    bus.subscribe([&](Notification k, int a, int b) { got.emplace_back("panel", k, a, b); });
    // Raised from the thread that runs the dispatcher: both handlers have run, in subscription
    // order, by the time raise returns.
    bus.raise(Notification::NetConfigSelect, 3, 1);
    EXPECT_EQ(got, (std::vector<Received>{{"tree", Notification::NetConfigSelect, 3, 1},
                                          {"panel", Notification::NetConfigSelect, 3, 1}}));
    bus.raise(Notification::NetConfigProjectState, 0, 2);
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3], (Received{"panel", Notification::NetConfigProjectState, 0, 2}));
    EXPECT_EQ(ui.pending(), 0u); // nothing went through the queue
}

TEST(NotificationBus, UnsubscribedHandlersGetNothing) {
    common::EventLoopDispatcher ui;
    NotificationBus bus(ui);
    int a = 0, b = 0;
    // subscribe returns an id that unsubscribe later takes, and two subscriptions get different
    // ids.
    const auto idA = bus.subscribe([&](Notification, int, int) { ++a; });
    const auto idB = bus.subscribe([&](Notification, int, int) { ++b; });
    EXPECT_NE(idA, idB);
    bus.unsubscribe(idA);
    bus.unsubscribe(12345); // unknown ids are ignored
    bus.raise(Notification::NetConfigTreeChange, 0, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST(NotificationBus, WorkerRaiseWaitsUntilTheUiThreadDelivered) {
    common::EventLoopDispatcher ui;
    NotificationBus bus(ui);
    const std::thread::id uiId = std::this_thread::get_id();
    bool delivered = false; // written by the handler on the UI thread
    std::thread::id handlerThread;
    bus.subscribe([&](Notification k, int a, int b) {
        EXPECT_EQ(k, Notification::NetConfigSingleExState);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 1);
        handlerThread = std::this_thread::get_id();
        delivered = true;
    });
    bool deliveredWhenRaiseReturned = false;
    bool workerDone = false; // UI thread only
    std::thread worker([&] {
        bus.raise(Notification::NetConfigSingleExState, 0, 1);
        // This is read on the worker right after raise returns, and it is true only if raise
        // waited for the UI thread's delivery.
        deliveredWhenRaiseReturned = delivered;
        ui.post([&] { workerDone = true; }); // wakes the UI thread's runUntil
    });
    // runUntil runs posted work on the test thread, including the delivery, until workerDone is
    // set by the worker's last post.
    EXPECT_TRUE(ui.runUntil([&] { return workerDone; }, kLongWait));
    worker.join();
    EXPECT_TRUE(deliveredWhenRaiseReturned);
    // The handler ran on the dispatcher's thread, not on the worker.
    EXPECT_EQ(handlerThread, uiId);
}

TEST(NotificationBus, UnsubscribingDuringADeliverySkipsTheRemovedHandler) {
    common::EventLoopDispatcher ui;
    NotificationBus bus(ui);
    std::vector<std::string> got;
    // Both ids start at 0 because handler A captures them by reference before they are assigned. A
    // reads idB only when it runs, by which time B's subscribe has assigned it.
    NotificationBus::SubscriptionId idB = 0, idA = 0;
    idA = bus.subscribe([&](Notification, int, int) {
        got.push_back("A");
        bus.unsubscribe(idB); // a later subscriber goes away
        bus.unsubscribe(idA); // and this one removes itself
    });
    idB = bus.subscribe([&](Notification, int, int) { got.push_back("B"); });
    bus.subscribe([&](Notification, int, int) { got.push_back("C"); });
    bus.raise(Notification::NetConfigTreeChange, 0, 0);
    // Trace: A runs and removes B and itself, so B is skipped and C still runs. On the second
    // raise only C is left.
    EXPECT_EQ(got, (std::vector<std::string>{"A", "C"}));
    bus.raise(Notification::NetConfigTreeChange, 0, 0);
    EXPECT_EQ(got, (std::vector<std::string>{"A", "C", "C"}));
}

TEST(NotificationBus, SubscribingDuringADeliveryTakesEffectForTheNextNotification) {
    common::EventLoopDispatcher ui;
    NotificationBus bus(ui);
    std::vector<std::string> got;
    bool added = false;
    bus.subscribe([&](Notification, int, int) {
        got.push_back("A");
        if (!added) {
            added = true;
            // The flag makes sure only one extra subscriber is added. That subscriber is not
            // called in the delivery that added it; it is called on the second raise, after A.
            bus.subscribe([&](Notification, int, int) { got.push_back("new"); });
        }
    });
    bus.raise(Notification::NetConfigSelect, 4, 0);
    EXPECT_EQ(got, (std::vector<std::string>{"A"}));
    bus.raise(Notification::NetConfigSelect, 4, 0);
    EXPECT_EQ(got, (std::vector<std::string>{"A", "A", "new"}));
}

TEST(NotificationBus, HandlersMayRaiseNestedNotifications) {
    common::EventLoopDispatcher ui;
    NotificationBus bus(ui);
    std::vector<std::pair<std::string, Notification>> got;
    bus.subscribe([&](Notification k, int, int) {
        got.emplace_back("first", k);
        if (k == Notification::NetConfigTreeChange)
            bus.raise(Notification::NetConfigProjectState, 0, 0);
    });
    bus.subscribe([&](Notification k, int, int) { got.emplace_back("second", k); });
    // Trace: the first handler raises ProjectState, which reaches both handlers before the outer
    // TreeChange delivery moves on to the second handler.
    bus.raise(Notification::NetConfigTreeChange, 0, 0);
    using P = std::pair<std::string, Notification>;
    EXPECT_EQ(got, (std::vector<P>{{"first", Notification::NetConfigTreeChange},
                                   {"first", Notification::NetConfigProjectState},
                                   {"second", Notification::NetConfigProjectState},
                                   {"second", Notification::NetConfigTreeChange}}));
}

TEST(NotificationBus, HandlerExceptionReachesTheRaisingWorker) {
    common::EventLoopDispatcher ui;
    NotificationBus bus(ui);
    bool later = false;
    bus.subscribe([](Notification, int, int) { throw std::runtime_error("handler failed"); });
    bus.subscribe([&](Notification, int, int) { later = true; });
    // The first handler throws: raise on the UI thread passes the exception on, and the second
    // handler is not run.
    EXPECT_THROW(bus.raise(Notification::NetConfigAccessState, 0, 1), std::runtime_error);

    std::string caught;
    bool done = false; // UI thread only
    std::thread worker([&] {
        try {
            // On a worker, the exception thrown by the handler on the UI thread is rethrown by the
            // worker's own raise.
            bus.raise(Notification::NetConfigAccessState, 0, 0);
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        ui.post([&] { done = true; });
    });
    EXPECT_TRUE(ui.runUntil([&] { return done; }, kLongWait));
    worker.join();
    EXPECT_EQ(caught, "handler failed");
    // later is still false after both raises, because the throwing handler ends each delivery
    // before the second subscriber.
    EXPECT_FALSE(later);
}

TEST(NotificationBus, WorkersRaisingTogetherEachGetTheirDelivery) {
    common::EventLoopDispatcher ui;
    NotificationBus bus(ui);
    int total = 0; // UI thread only
    // Each delivery adds the raising worker's number w.
    bus.subscribe([&](Notification, int a, int) { total += a; });
    int finished = 0; // UI thread only
    std::vector<std::thread> workers;
    for (int w = 1; w <= 3; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 100; ++i)
                bus.raise(Notification::NetConfigCycleExState, w, 0);
            ui.post([&] { ++finished; });
        });
    // finished reaches 3 only after every worker's last raise has returned.
    EXPECT_TRUE(ui.runUntil([&] { return finished == 3; }, kLongWait));
    for (auto& t : workers)
        t.join();
    // Each of the 3 workers raises 100 times with a = w, so the total is 100 × (1 + 2 + 3) = 600
    // only if every raise was delivered exactly once.
    EXPECT_EQ(total, 100 * (1 + 2 + 3));
}

} // namespace
