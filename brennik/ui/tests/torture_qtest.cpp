// The collector's window under random operator commands while its lines and its archive server come
// and go. It passes when nothing crashes, the UI thread never stops answering for the watchdog's
// limit (a deadlock), and the lock checks stay silent (they abort the process otherwise).
//
//   BRENNIK_TORTURE_SECONDS  how long the commands run (default 30)
//   BRENNIK_TORTURE_SEED     replays a run: every run prints its seed first
//
// The run prints the UI thread's longest stall (the largest gap between two ticks of a 10 ms
// heartbeat timer); scripts/bench-ui-stall runs it longer and collects that figure.
#include "collector_window_fixture.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include "archive/archive_schema.h"
#include "panels/property_panel.h"
#include "testsupport/heartbeat_watchdog.h"
#include "testsupport/mariadb_environment.h"

namespace brennik::ui::test {
namespace {

// Registered with gtest at static initialization. The Torture fixture reaches the environment's
// server through server().
const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

using Clock = std::chrono::steady_clock;

using testsupport::environmentNumber;
using testsupport::HeartbeatWatchdog;

// The operator answering every question and message at once, as a person clicking OK would, but
// on the UI thread: a worker that asks waits for the UI thread, as it does with message boxes.
class AnsweringOperator : public common::OperatorPrompt {
public:
    explicit AnsweringOperator(common::UiDispatcher& ui) : ui_(ui) {}
    common::Answer ask(const std::string&, const std::string&, common::Buttons buttons,
                       common::Answer) override {
        // The empty job makes every question and message pass through the UI thread, as a real
        // dialog would. A worker that asks while the UI thread waits for it therefore shows up in
        // the watchdog.
        ui_.invoke([] {});
        ++asked;
        // Ok for Ok and OkCancel. Yes for any other set of buttons, so every question is agreed
        // to.
        return buttons == common::Buttons::Ok         ? common::Answer::Ok
               : buttons == common::Buttons::OkCancel ? common::Answer::Ok
                                                      : common::Answer::Yes;
    }
    void message(const std::string&, const std::string&) override {
        ui_.invoke([] {});
        ++messages;
    }
    // Atomic because workers may ask from their own threads while the UI thread prints the totals
    // at the end.
    std::atomic<int> asked{0}, messages{0};

private:
    common::UiDispatcher& ui_;
};

class Torture : public CollectorWindowTest {
protected:
    // Each run starts from a freshly made archive database. The ports variable is set before
    // startLines, so the simulator and the collector use the same ports folder.
    void SetUp() override {
        database = "brennik_ui_torture";
        server().dropDatabaseIfExists(database);
        server().createDatabase(database);
        for (std::string_view statement : kArchiveTableStatements)
            server().runSql(statement, database);
        ::setenv("ZAVREL_PORTS_DIR", ports().c_str(), 1);
        startLines();
    }
    // Undoes any fault the plant thread left: the server is thawed and started again if needed.
    // Collection is stopped and the window destroyed before the simulator goes away.
    void TearDown() override {
        server().thaw();
        if (!server().isRunning())
            server().start();
        if (window && window->collection().running())
            window->netTree()->stopCollection();
        window.reset();
        simulator.reset();
    }

    static testsupport::MariaDbServer& server() { return testsupport::MariaDbEnvironment::server(); }
    std::filesystem::path ports() const { return folder.path() / "ports"; }

    // COM1 answers at addresses 3 and 4 and COM2 at address 3, matching the project's devices. The
    // plant thread also calls this to bring the lines back.
    void startLines() {
        simulator = std::make_unique<testsupport::SimulatorProcess>(
            ZAVREL_SIM_PATH, ports(),
            std::vector<std::string>{"--port", "COM1", "--device", "1:3", "--device", "1:4", "--port", "COM2",
                                     "--device", "1:3"});
    }

    // Two ports, two devices on the first, two channels each, period 0 and 1 s.
    std::string writeTortureProject() {
        // The project is built in a tree, bus and quiet operator of its own, separate from the
        // window it is later opened in.
        common::EventLoopDispatcher loop;
        common::NotificationBus bus(loop);
        common::ScriptedOperator quiet;
        ConfigTree tree;
        TreeOperations ops(tree, bus, quiet, [] { return LocalHost{"STATION", "192.0.2.1"}; });
        ops.newTree();
        for (const auto& [portName, addresses] :
             {std::pair<const char*, std::vector<int>>{"COM1", {3, 4}}, {"COM2", {3}}}) {
            ConfigNode& port = *ops.addPort(tree.root(0));
            port.com().PortName = portName;
            refreshNodeText(tree, port);
            for (int address : addresses) {
                ConfigNode& dev = *ops.addDevice(&port);
                dev.dev().DeviceType = 1;
                dev.dev().Address = static_cast<std::uint8_t>(address);
                refreshNodeText(tree, dev);
                ops.bringInStep(dev);
                for (int number : {0, 1}) {
                    ConfigNode& chan = *ops.addChannel(&dev);
                    chan.chan().Number = static_cast<std::uint16_t>(number);
                    // Channel 0 gets period 0 and channel 1 gets period 1.
                    chan.chan().Period = number;
                    refreshNodeText(tree, chan);
                }
            }
        }
        ops.clickCheckBox(*tree.root(0));
        const std::string path = dir() + "torture.net";
        // EXPECT rather than ASSERT, because the function must still return a path.
        EXPECT_TRUE(writeProject(tree, path).ok);
        return path;
    }

    std::string database;
    std::unique_ptr<testsupport::SimulatorProcess> simulator;
};

// A random row of the view (any level), or an invalid index when the tree is empty.
QModelIndex randomIndex(QAbstractItemModel& model, std::mt19937& random) {
    // Walks down from the root for at most four levels. Past the first level it stops early one
    // time in four, so shallow rows are picked as well as deep ones.
    QModelIndex index;
    for (int depth = 0; depth < 4; ++depth) {
        const int rows = model.rowCount(index);
        // An empty tree, or a node without children, ends the walk. For an empty tree the index
        // stays invalid.
        if (rows == 0 || (depth > 0 && random() % 4 == 0))
            break;
        index = model.index(static_cast<int>(random() % rows), 0, index);
    }
    return index;
}

TEST_F(Torture, RandomCommandsWhileLinesAndTheArchiveComeAndGoNeverHangOrCrash) {
    // A given seed replays a run; otherwise random_device picks one, which is printed.
    const unsigned seed =
        static_cast<unsigned>(environmentNumber("BRENNIK_TORTURE_SEED", std::random_device{}()));
    const long seconds = environmentNumber("BRENNIK_TORTURE_SECONDS", 30);
    std::cout << "torture: seed " << seed << " (BRENNIK_TORTURE_SEED=" << seed << " replays it), " << seconds
              << " s" << std::endl;
    std::mt19937 random(seed);

    // The pristine copy is kept so each "open" command overwrites plant.net with it. Edits and
    // deletions therefore do not pile up across opens.
    const std::string pristine = writeTortureProject();
    const std::string project = dir() + "plant.net";
    std::filesystem::copy_file(pristine, project, std::filesystem::copy_options::overwrite_existing);
    TCollectorSettings s;
    s.IP = server().host();
    s.Name = database;
    s.User = server().user();
    s.Password = server().password();
    s.Port = static_cast<std::uint16_t>(server().port());
    s.SaveToDB = true;
    s.Load = true;
    s.Project = project;
    // Points the window at the test server's database with archiving on and the project loaded at
    // startup.
    ASSERT_TRUE(writeCollectorSettings(settingsPath(), s));

    AnsweringOperator answering(ui);
    TfrmMain::Options options;
    options.programDir = dir();
    options.settingsPath = settingsPath();
    options.ui = &ui;
    options.prompt = &answering;
    options.files = &files;
    // Help, About and the settings dialog become empty callbacks, so no modal window ever blocks
    // the command loop.
    options.openHelp = [](const std::string&) {};
    options.showAbout = [](QWidget*) {};
    options.showSettingsDialog = [](TCollectorSettings&, QWidget*) {};
    options.hostReader = [] { return LocalHost{"STATION", "192.0.2.1"}; };
    window = std::make_unique<TfrmMain>(options);
    window->startUp();
    window->resize(1000, 600);
    window->show();
    TfrmMain& w = *window;
    TfrmNetTree& tree = *w.netTree();
    QTreeView* view = tree.treeView();
    const TfrmNetTree::Actions& a = tree.actions();

    // A 20 s limit between beats; beat() runs on each 10 ms tick, and longest() gives the largest
    // gap.
    HeartbeatWatchdog watchdog(std::chrono::seconds(20), seed);
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { watchdog.beat(); });
    heartbeat.start();

    // depth counts command handlers running inside one another's nested event loops.
    int commands = 0, depth = 0;
    std::map<std::string, int> counts;
    // Fires an action only when an operator could: when it is enabled and visible.
    const auto trigger = [&](QAction* action) {
        if (action->isEnabled() && action->isVisible())
            action->trigger();
    };
    const std::vector<std::pair<const char*, std::function<void()>>> operatorCommands = {
        {"select",
         [&] {
             if (view->isEnabled()) // a disabled view takes no clicks or keys
                 view->setCurrentIndex(randomIndex(*view->model(), random));
         }},
        {"tick",
         [&] {
             const QModelIndex index = randomIndex(*view->model(), random);
             if (index.isValid() && view->isEnabled())
                 view->model()->setData(index, Qt::Checked, Qt::CheckStateRole);
         }},
        {"period",
         [&] {
             if (!view->isEnabled())
                 return;
             // The tree's lock is held while the selection is read and the field is set. The
             // period is changed only when no exchange is running.
             std::lock_guard<ConfigTree::Lock> lock(w.tree().lock());
             ConfigNode* node = w.tree().selected();
             if (node && node->level() == LevelChannel && tree.state().exchange == 0)
                 w.ops().setField(LevelChannel, 3, std::to_string(random() % 3));
         }},
        {"emptyClick",
         [&] {
             QWidget* viewport = view->viewport();
             // A point near the bottom of the viewport, usually below the last row, so the release
             // lands on empty space.
             const QPoint below(5, viewport->height() - 2);
             QMouseEvent release(QEvent::MouseButtonRelease, below, viewport->mapToGlobal(below),
                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
             QApplication::sendEvent(viewport, &release);
         }},
        {"popup",
         [&] {
             // Emits the context menu signal directly, then hides popup PM1 so it never stays open
             // over the window.
             emit view->customContextMenuRequested(QPoint(5, 5));
             if (QMenu* popup = tree.findChild<QMenu*>(QStringLiteral("PM1")))
                 popup->hide();
         }},
        {"panelButton",
         [&] {
             PropertyPanel* panel = tree.visiblePanel();
             if (!panel)
                 return;
             // Only buttons an operator could press: enabled and visible in the panel.
             std::vector<QPushButton*> buttons;
             for (QPushButton* b : panel->findChildren<QPushButton*>())
                 if (b->isEnabled() && b->isVisibleTo(panel))
                     buttons.push_back(b);
             if (!buttons.empty())
                 buttons[random() % buttons.size()]->click();
         }},
        {"run", [&] { trigger(a.Run); }},
        {"stop", [&] { trigger(a.Stop); }},
        {"new", [&] { trigger(a.New); }},
        {"open",
         [&] {
             if (!a.Open->isEnabled())
                 return;
             std::filesystem::copy_file(pristine, project, std::filesystem::copy_options::overwrite_existing);
             // Queues the path the file chooser answers for the Open action; it is cleared
             // afterwards, so no later open finds it.
             files.opens.push_back(project);
             trigger(a.Open);
             files.opens.clear();
         }},
        {"add",
         [&] {
             QAction* adds[] = {a.ComAdd, a.DevAdd, a.ChanAdd};
             trigger(adds[random() % 3]);
         }},
        {"delete",
         [&] {
             QAction* deletes[] = {a.ComDel, a.DevDel, a.ChanDel};
             trigger(deletes[random() % 3]);
         }},
    };

    // Faults of the plant, every few seconds, from a thread of their own (they are not the UI
    // thread's work): a line goes and comes back; the archive server freezes and thaws, or stops
    // and starts again.
    std::map<std::string, int> faults;
    std::atomic<bool> faultsEnd{false}, plantEnded{false};
    // The fault thread has its own generator seeded with seed + 1, so one seed replays both the
    // commands and the faults.
    std::thread plant([&, faultRandom = std::mt19937(seed + 1)]() mutable {
        while (!faultsEnd) {
            // Each fault lasts between 1500 and 4499 ms.
            const auto until = Clock::now() + std::chrono::milliseconds(1500 + faultRandom() % 3000);
            const auto pause = [&] {
                // Sleeps in 20 ms steps, so the end flag cuts a pause short.
                while (!faultsEnd && Clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            };
            // Four equally likely cases; the last only pauses, with no fault.
            switch (faultRandom() % 4) {
            case 0:
                // Destroying the simulator process takes the lines away until startLines brings
                // them back.
                simulator.reset();
                ++faults["linesGone"];
                pause();
                startLines();
                break;
            case 1:
                server().freeze();
                ++faults["serverFrozen"];
                pause();
                server().thaw();
                break;
            case 2:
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
        plantEnded = true;
    });

    QTimer commandTimer;
    commandTimer.setInterval(25);
    // A command every 25 ms, so at most about 40 per second.
    QObject::connect(&commandTimer, &QTimer::timeout, [&] {
        if (depth >= 3)
            return; // commands of nested loops (a start's registration, a stop) go at most this deep
        ++depth;
        // Picks one command uniformly and counts it by name for the summary.
        const auto& [name, command] = operatorCommands[random() % operatorCommands.size()];
        ++counts[name];
        ++commands;
        command();
        --depth;
    });
    commandTimer.start();
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // Runs the UI thread's events and drains the dispatcher's queued jobs, which answer the
    // workers' invokes.
    while (Clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        ui.drain();
    }
    commandTimer.stop();

    // The plant back to normal; the window must still answer and stop cleanly.
    faultsEnd = true;
    while (!plantEnded) { // the UI loop goes on meanwhile: a worker may be waiting for it
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        ui.drain();
    }
    plant.join();
    // Collection may still be running after the last random command, so it is stopped here.
    if (w.collection().running())
        tree.stopCollection();
    // Waits up to 50 rounds, each of at most about 70 ms, for the exchange to end.
    for (int i = 0; i < 50 && tree.state().exchange != 0; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    heartbeat.stop();

    std::cout << "torture: " << commands << " commands";
    for (const auto& [name, n] : counts)
        std::cout << ", " << name << " " << n;
    for (const auto& [name, n] : faults)
        std::cout << ", " << name << " " << n;
    std::cout << "; " << answering.asked << " questions, " << answering.messages << " messages answered"
              << std::endl;
    std::cout << "torture: longest UI stall "
              << std::chrono::duration_cast<std::chrono::milliseconds>(watchdog.longest()).count() << " ms"
              << std::endl;
    // At least 10 commands a second. With a 25 ms timer this fails only if the UI thread stalls
    // for long stretches.
    EXPECT_GT(commands, seconds * 10) << "the UI thread kept taking commands";
    EXPECT_FALSE(w.collection().running());
}

} // namespace
} // namespace brennik::ui::test
