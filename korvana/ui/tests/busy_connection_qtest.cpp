// The windows while the shared connection is busy with a statement that waits for the server (a
// table locked by another client, a server that stopped answering): the tree load and the end of
// the program wait for nothing, and a refresh tick that comes while a filter runs leaves the
// filter's cancel button as the filter's end sets it. A hang is caught by the watchdog, which ends
// the test process.
#include <QElapsedTimer>
#include <QThread>
#include <QTimeEdit>
#include <QToolButton>
#include <chrono>
#include <iostream>

#include "core/viewer_texts.h"
#include "testsupport/watchdog.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

constexpr std::chrono::seconds kHang{20};

enum class Blockage { LockedTable, FrozenServer };

struct BlockageCase {
    const char* name;
    Blockage blockage;
};

class BusyConnection : public ViewerTest, public ::testing::WithParamInterface<BlockageCase> {
protected:
    void TearDown() override {
        release();
        ViewerTest::TearDown();
    }

    // Runs the UI thread's events until `done` holds; false after `ms` milliseconds.
    static bool waitFor(const std::function<bool()>& done, int ms = 20000) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return true;
    }

    // The server keeps every statement on table data waiting: the table is write-locked by another
    // client, or the whole server stops answering.
    void block(Blockage blockage) {
        if (blockage == Blockage::LockedTable) {
            locker_.emplace(server().adminParams(database()));
            locker_->execute("LOCK TABLES data WRITE");
        } else {
            server().freeze();
            frozen_ = true;
        }
    }
    // Ends the blockage.
    void release() {
        if (frozen_)
            server().thaw();
        frozen_ = false;
        if (locker_) {
            locker_->execute("UNLOCK TABLES");
            locker_.reset();
        }
    }

    // Ticks a channel node without waiting for its data: its window opens and its load starts.
    void startOpening(int node) {
        EXPECT_TRUE(model().setData(model().indexOf(static_cast<std::size_t>(node)), Qt::Checked,
                                    Qt::CheckStateRole));
    }
    // Waits until a worker's statement holds the shared connection.
    void waitUntilAStatementRuns() {
        ASSERT_TRUE(waitFor([this] { return window().connection().statementRunning(); }))
            << "no statement started";
    }

    bool frozen_ = false;
    std::optional<common::MySqlConnection> locker_;
};

TEST_P(BusyConnection, LoadingTheTreeWhileAChannelLoadsClosesTheWindowsAndWaitsForNothing) {
    fillDemo(20);
    openWindow();
    loadTree();
    ASSERT_NE(tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"})), nullptr);
    block(GetParam().blockage);
    startOpening(nodeOf({"Цех-1", "COM1", "Манометр", "Давление"}));
    waitUntilAStatementRuns();

    QSignalSpy built(&window(), &TfrmMain::treeBuilt);
    {
        testsupport::Watchdog watchdog("\"Загрузить дерево сети\" while a channel loads", kHang);
        window().loadTree(); // "Загрузить дерево сети" on the UI thread
    }
    EXPECT_TRUE(window().childWindows().isEmpty()) << "the windows close before anything waits";
    EXPECT_EQ(window().statusText(), QString::fromUtf8("Формирование дерева, загрузка данных..."));

    release();
    ASSERT_TRUE(built.count() > 0 || built.wait(20000));
    EXPECT_EQ(window().statusText(), QString::fromUtf8("Формирование дерева завершено"));
    EXPECT_EQ(model().tree().size(), 12u); // the tree of the demo network is there again
    EXPECT_TRUE(promptTexts().empty()) << "the cancelled load is not reported: " << promptTexts().front();
}

TEST_P(BusyConnection, ClosingTheProgramWhileAStatementWaitsForTheServerEndsPromptly) {
    fillDemo(20);
    openWindow();
    loadTree();
    ASSERT_NE(tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"})), nullptr);
    block(GetParam().blockage);
    startOpening(nodeOf({"Цех-1", "COM1", "Манометр", "Давление"}));
    waitUntilAStatementRuns();

    QElapsedTimer clock;
    clock.start();
    {
        testsupport::Watchdog watchdog("the program's end while a statement waits for the server", kHang);
        window_->close(); // "Выход"
        window_.reset();  // the program's end: the window and its workers go
    }
    std::cout << "[ info ] the program ended " << clock.elapsed() << " ms after \"Выход\"\n";
    EXPECT_TRUE(promptTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Blockages, BusyConnection,
                         ::testing::Values(BlockageCase{"table_locked_by_another_client",
                                                        Blockage::LockedTable},
                                           BlockageCase{"server_stops_answering", Blockage::FrozenServer}),
                         [](const auto& info) { return std::string(info.param.name); });

using FilterAndRefresh = BusyConnection;

TEST_F(FilterAndRefresh, ARefreshTickWhileAFilterRunsLeavesTheFilterCancelButtonEnabled) {
    fillDemo(30); // values 10, 10.5, ..., 24.5
    openWindow();
    loadTree();
    TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->model()->rowCount(), 30);

    // The filter Value > (12) waits for the locked table, holding the connection.
    block(Blockage::LockedTable);
    panel().cbFilter1()->setCurrentIndex(1); // "значение"
    panel().cbFilter2()->setCurrentIndex(0); // ">"
    panel().edFilterValue()->setText(QStringLiteral("12"));
    QSignalSpy filtered(&window(), &TfrmMain::filterFinished);
    QSignalSpy refreshed(&window(), &TfrmMain::refreshFinished);
    QTest::mouseClick(panel().btnFilter(), Qt::LeftButton);
    waitUntilAStatementRuns();
    EXPECT_FALSE(panel().btnFilterCancel()->isEnabled());

    // A refresh tick comes meanwhile: its load of the window waits behind the filter.
    panel().edRefresh()->setTime(QTime(0, 0, 1));
    QTest::mouseClick(panel().btnRefresh(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return window().runningWorkers() >= 2; })) << "no refresh tick came";
    QTest::mouseClick(panel().btnRefreshCancel(), Qt::LeftButton); // no further ticks

    release();
    ASSERT_TRUE(filtered.count() > 0 || filtered.wait(20000));
    ASSERT_TRUE(refreshed.count() > 0 || refreshed.wait(20000));
    window().waitForWorkers();
    EXPECT_TRUE(w->FilterActive);
    EXPECT_EQ(w->model()->rowCount(), 25) << "the refresh ran the filtered query";
    EXPECT_TRUE(panel().btnFilterCancel()->isEnabled()) << "the filter is on: it can be cancelled";
    EXPECT_TRUE(panel().btnFilter()->isEnabled());

    // And the cancel button does its work.
    QSignalSpy loaded(&window(), &TfrmMain::dataApplied);
    QTest::mouseClick(panel().btnFilterCancel(), Qt::LeftButton);
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(20000));
    EXPECT_EQ(w->model()->rowCount(), 30);
    EXPECT_FALSE(panel().btnFilterCancel()->isEnabled());
}

} // namespace
} // namespace korvana::ui::testing
