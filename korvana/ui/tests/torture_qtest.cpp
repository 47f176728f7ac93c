// The viewer's window under random operator commands while its archive server comes and goes. It
// passes when nothing crashes, the UI thread never stops answering for the watchdog's limit (a
// deadlock), and the lock checks stay silent (they abort the process otherwise).
//
//   KORVANA_TORTURE_SECONDS  how long the commands run (default 30)
//   KORVANA_TORTURE_SEED     replays a run: every run prints its seed first
//
// The run prints the UI thread's longest stall (the largest gap between two ticks of a 10 ms
// heartbeat timer; the test's operator answers every message box at once); scripts/bench-ui-stall
// runs it longer and collects that figure.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "testsupport/heartbeat_watchdog.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

using Clock = std::chrono::steady_clock;

using testsupport::environmentNumber;
using testsupport::HeartbeatWatchdog;

class Torture : public ViewerTest {
protected:
    void TearDown() override {
        server().thaw();
        if (!server().isRunning())
            server().start();
        ViewerTest::TearDown();
    }
};

void clickIfEnabled(QAbstractButton* button) {
    if (button->isEnabled())
        button->click();
}

TEST_F(Torture, RandomCommandsWhileTheArchiveComesAndGoesNeverHangOrCrash) {
    const unsigned seed =
        static_cast<unsigned>(environmentNumber("KORVANA_TORTURE_SEED", std::random_device{}()));
    const long seconds = environmentNumber("KORVANA_TORTURE_SECONDS", 30);
    std::cout << "torture: seed " << seed << " (KORVANA_TORTURE_SEED=" << seed << " replays it), " << seconds
              << " s" << std::endl;
    std::mt19937 random(seed);

    fillDemo(300);
    openWindow();
    window().resize(1100, 720);
    window().show();
    TfrmMain& w = window();
    TDataWorkPanel& p = panel();
    QTreeView* view = w.treeView();

    HeartbeatWatchdog watchdog(std::chrono::seconds(20), seed);
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { watchdog.beat(); });
    heartbeat.start();

    // A random node of the tree, or nullopt while it is empty.
    const auto randomNode = [&]() -> std::optional<std::size_t> {
        const std::size_t n = model().tree().size();
        if (n == 0)
            return std::nullopt;
        return static_cast<std::size_t>(random() % n);
    };
    const auto randomWindow = [&]() -> TfrmChild* {
        const QList<TfrmChild*> windows = w.childWindows();
        return windows.isEmpty() ? nullptr : windows[static_cast<int>(random() % windows.size())];
    };
    const auto setTick = [&](Qt::CheckState state) {
        if (const auto node = randomNode())
            model().setData(model().indexOf(*node), state, Qt::CheckStateRole);
    };

    int commands = 0;
    std::map<std::string, int> counts;
    const std::vector<std::pair<const char*, std::function<void()>>> operatorCommands = {
        {"loadTree", [&] { w.loadTree(); }},
        {"tick", [&] { setTick(Qt::Checked); }},
        {"tick", [&] { setTick(Qt::Checked); }},
        {"untick", [&] { setTick(Qt::Unchecked); }},
        {"select",
         [&] {
             if (const auto node = randomNode())
                 view->setCurrentIndex(model().indexOf(*node));
         }},
        {"closeWindow",
         [&] {
             if (TfrmChild* c = randomWindow())
                 c->parentWidget()->close();
         }},
        {"filter",
         [&] {
             p.cbFilter1()->setCurrentIndex(static_cast<int>(random() % 3));
             p.cbFilter2()->setCurrentIndex(static_cast<int>(random() % p.cbFilter2()->count()));
             p.edFilterValue()->setText(QString::number(10 + random() % 150));
             clickIfEnabled(p.btnFilter());
         }},
        {"filterCancel", [&] { clickIfEnabled(p.btnFilterCancel()); }},
        {"search",
         [&] {
             p.cbSearch02()->setCurrentIndex(static_cast<int>(random() % 3));
             p.edSearch()->setText(QString::number(random() % 10));
             clickIfEnabled(p.btnSearch());
         }},
        {"searchNext", [&] { clickIfEnabled(p.btnSearchNext()); }},
        {"searchNext", [&] { clickIfEnabled(p.btnSearchNext()); }},
        {"refresh",
         [&] {
             p.edRefresh()->setTime(QTime(0, 0, 1 + static_cast<int>(random() % 2)));
             clickIfEnabled(p.btnRefresh());
         }},
        {"refreshCancel", [&] { clickIfEnabled(p.btnRefreshCancel()); }},
        {"delete",
         [&] {
             // Mostly a clear of one node's data; now and then a node deleted from the archive, or a
             // window's own deletion of its data.
             const unsigned kind = random() % 6;
             if (kind < 3) {
                 if (const auto node = randomNode()) {
                     view->setCurrentIndex(model().indexOf(*node));
                     w.runTreeCommand(kind == 0 ? TreeCommand::DeleteNode : TreeCommand::ClearNode);
                 }
             } else if (TfrmChild* c = randomWindow()) {
                 clickIfEnabled(kind == 3 ? c->btnFilterDel() : c->btnAllDel());
             }
         }},
    };

    // The archive server freezes and thaws, or stops and starts again, every few seconds, from a
    // thread of its own (they are not the UI thread's work).
    std::map<std::string, int> faults;
    std::atomic<bool> faultsEnd{false}, serverEnded{false};
    std::thread archive([&, faultRandom = std::mt19937(seed + 1)]() mutable {
        while (!faultsEnd) {
            const auto until = Clock::now() + std::chrono::milliseconds(1000 + faultRandom() % 3000);
            const auto pause = [&] {
                while (!faultsEnd && Clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            };
            switch (faultRandom() % 3) {
            case 0:
                server().freeze();
                ++faults["serverFrozen"];
                pause();
                server().thaw();
                break;
            case 1:
                server().stop();
                ++faults["serverStopped"];
                pause();
                server().start();
                break;
            default:
                pause();
                break;
            }
        }
        serverEnded = true;
    });

    w.loadTree();
    QTimer commandTimer;
    commandTimer.setInterval(25);
    QObject::connect(&commandTimer, &QTimer::timeout, [&] {
        const auto& [name, command] = operatorCommands[random() % operatorCommands.size()];
        ++counts[name];
        ++commands;
        command();
    });
    commandTimer.start();
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    commandTimer.stop();

    // The server back to normal; the window must still answer and end cleanly.
    faultsEnd = true;
    while (!serverEnded)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    archive.join();
    const auto closing = Clock::now();
    closeWindow(); // "Выход": closes the windows, waits for the workers
    const auto closed = Clock::now();
    heartbeat.stop();

    std::cout << "torture: " << commands << " commands";
    for (const auto& [name, n] : counts)
        std::cout << ", " << name << " " << n;
    for (const auto& [name, n] : faults)
        std::cout << ", " << name << " " << n;
    std::cout << "; " << prompt_.prompts().size() << " message boxes answered" << std::endl;
    std::cout << "torture: longest UI stall "
              << std::chrono::duration_cast<std::chrono::milliseconds>(watchdog.longest()).count() << " ms"
              << std::endl;
    std::cout << "torture: the program ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(closed - closing).count()
              << " ms after \"Выход\"" << std::endl;
    EXPECT_GT(commands, seconds * 10) << "the UI thread kept taking commands";
}

} // namespace
} // namespace korvana::ui::testing
