// QtUiDispatcher: work handed to the UI thread from workers, in order, with waiting and failures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/qt/qt_ui_dispatcher.h"

namespace common::qt {
namespace {

TEST(QtUiDispatcher, InvokeOnTheUiThreadRunsAtOnce) {
    QtUiDispatcher ui;
    // The dispatcher is created on the test's main thread, which runs the QApplication, so that
    // thread counts as the UI thread.
    EXPECT_TRUE(ui.onUiThread());
    bool ran = false;
    // On the UI thread invoke() calls the function directly, without the event loop turning.
    ui.invoke([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(QtUiDispatcher, InvokeFromAWorkerRunsOnTheUiThreadAndWaits) {
    QtUiDispatcher ui;
    const std::thread::id uiThread = std::this_thread::get_id();
    std::atomic<bool> workerDone{false};
    std::thread::id ranOn;
    // Starts true, so the check below passes only if the worker really saw false.
    bool workerSawOnUiThread = true;
    int value = 0;
    std::thread worker([&] {
        workerSawOnUiThread = ui.onUiThread();
        ui.invoke([&] {
            ranOn = std::this_thread::get_id();
            value = 42;
        });
        // invoke() returned: the function has run.
        EXPECT_EQ(value, 42);
        workerDone = true;
    });
    // The invoked function can run only while this thread turns the event loop inside qWaitFor.
    EXPECT_TRUE(QTest::qWaitFor([&] { return workerDone.load(); }, 10000));
    worker.join();
    EXPECT_FALSE(workerSawOnUiThread);
    EXPECT_EQ(ranOn, uiThread);
}

TEST(QtUiDispatcher, AnExceptionOfAnInvokedFunctionReachesTheWorker) {
    QtUiDispatcher ui;
    std::atomic<bool> done{false};
    std::string caught;
    std::thread worker([&] {
        try {
            // The exception thrown on the UI thread is carried back and rethrown from invoke() on
            // the worker.
            ui.invoke([] { throw std::runtime_error("failed on the UI thread"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_EQ(caught, "failed on the UI thread");
}

TEST(QtUiDispatcher, PostedFunctionsRunInOrderAndAThrowingOneIsDropped) {
    QtUiDispatcher ui;
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            if (i == 10)
                ui.post([] { throw std::runtime_error("posted failure"); });
            ui.post([&order, i] { order.push_back(i); });
        }
    });
    // post() does not wait, so the worker ends while all 51 functions are still queued.
    worker.join();
    EXPECT_TRUE(order.empty()); // nothing runs before the UI thread's event loop turns
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 50; }, 10000));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(QtUiDispatcher, DrainRunsWhatIsQueuedNow) {
    QtUiDispatcher ui;
    int ran = 0;
    // drain() runs the queued functions at once on the calling thread and returns how many ran.
    ui.post([&] { ++ran; });
    ui.post([&] { ++ran; });
    EXPECT_EQ(ui.drain(), 2);
    EXPECT_EQ(ran, 2);
    // The queue is empty now, so a second drain runs nothing.
    EXPECT_EQ(ui.drain(), 0);
}

TEST(QtUiDispatcher, DestroyingTheDispatcherReleasesAWaitingWorker) {
    auto ui = std::make_unique<QtUiDispatcher>();
    std::atomic<bool> released{false};
    std::string caught;
    std::thread worker([&] {
        try {
            ui->invoke([] {});
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        released = true;
    });
    // Wait until the call is queued, without turning the event loop that would run it.
    while (ui->pending() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(released.load());
    // Destroying the dispatcher makes the waiting invoke() throw std::runtime_error, so the worker
    // is not left blocked.
    ui.reset();
    worker.join();
    EXPECT_TRUE(released.load());
    EXPECT_EQ(caught, "the UI dispatcher has gone");
}

} // namespace
} // namespace common::qt
