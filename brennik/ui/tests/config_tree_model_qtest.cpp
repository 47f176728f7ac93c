// The tree window's item model: a mirror of the configuration tree that follows every change, made
// on the UI thread at once, made on a worker when the UI thread's event loop runs.
#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/cp1251.h"
#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "model/itemslib_u.h"
#include "qt/qt_text.h"
#include "qt/qt_ui_dispatcher.h"
#include "windows/config_tree_model.h"

namespace brennik::ui {
namespace {

using Guard = std::lock_guard<ConfigTree::Lock>;
using Tester = QAbstractItemModelTester;
// QTest::qWaitFor returns as soon as its condition holds, so this long bound costs nothing when a
// test passes and only limits how long a failing one hangs.
constexpr int waitMs = 60000; // an upper bound for a wait on a condition, never a measure

// The host reader given to every TreeOperations in this file. It is a plain function so that both
// Collector and WorkerOps can pass it by name.
LocalHost testHost() {
    return LocalHost{"PC", "10.0.0.1"};
}

// The collector's objects the tree window works with, on the test's (UI) thread.
struct Collector {
    // Members are built in declaration order. The dispatcher comes before the bus that posts
    // through it, and the bus comes before the operations that notify on it. Reordering these
    // fields would hand each later member an unbuilt dependency.
    QtUiDispatcher ui;
    common::NotificationBus bus{ui};
    // Any confirmation the tree operations ask for is answered No unless a test scripts other
    // answers. The channel-delete step scripts Yes.
    common::ScriptedOperator prompt{common::Answer::No};
    ConfigTree tree;
    TreeOperations ops{tree, bus, prompt, testHost};

    // A computer with `ports` ports, each with `devices` devices of `channels` channels.
    void build(int ports, int devices, int channels) {
        // The whole construction runs under the tree lock. newTree leaves the computer at root 0.
        // For example, build(2, 1, 1) gives 1 computer, 2 ports, 2 devices and 2 channels.
        Guard lock(tree.lock());
        ops.newTree();
        ConfigNode* computer = tree.root(0);
        for (int p = 0; p < ports; ++p) {
            ConfigNode* port = ops.addPort(computer);
            for (int d = 0; d < devices; ++d) {
                ConfigNode* device = ops.addDevice(port);
                for (int c = 0; c < channels; ++c)
                    ops.addChannel(device);
            }
        }
    }
    // Walks a path of row numbers: the first row picks a root, and each later row picks a child.
    // So {0, 0, 1} is the second device on the first port of the first computer. The lock is held
    // only for the lookup. If the walk ends at null, the call throws. That includes an empty list,
    // which leaves n null.
    ConfigNode& node(std::initializer_list<std::size_t> rows) {
        Guard lock(tree.lock());
        ConfigNode* n = nullptr;
        for (std::size_t row : rows)
            n = n ? n->child(row) : tree.root(row);
        if (!n)
            throw std::logic_error("no node at that path");
        return *n;
    }
};

// A worker's own tree operations: its notifications go to a bus whose dispatcher belongs to the
// worker, so the worker never waits for the UI thread (which the test keeps from running events).
struct WorkerOps {
    common::EventLoopDispatcher dispatcher;
    common::NotificationBus bus{dispatcher};
    TreeOperations ops;
    // ops is built in the initializer list, after the dispatcher and bus fields it depends on have
    // been constructed in declaration order.
    WorkerOps(ConfigTree& tree, common::OperatorPrompt& prompt) : ops(tree, bus, prompt, testHost) {}
};

// One dump line: two spaces per depth, then id, level, text, measurement and check word. For
// example, line(1, 7, 2, "A", "", "checked") gives "  #7 L2 [A] [] checked".
std::string line(int depth, std::uint64_t id, int level, const std::string& text,
                 const std::string& measurement, const char* check) {
    return std::string(static_cast<std::size_t>(depth) * 2, ' ') + "#" + std::to_string(id) + " L" +
           std::to_string(level) + " [" + text + "] [" + measurement + "] " + check;
}

// Check-state words for the tree side. The model side below uses the same words, so the two dumps
// compare line by line.
const char* checkName(CheckState state) {
    switch (state) {
    case CheckState::Unchecked:
        return "unchecked";
    case CheckState::Checked:
        return "checked";
    case CheckState::Grayed:
        return "grayed";
    }
    return "?";
}

// An invalid variant gives "none", which the tree side never produces. A model cell in column 0
// without a check state therefore makes the dumps differ.
const char* checkName(const QVariant& state) {
    if (!state.isValid())
        return "none";
    switch (state.toInt()) {
    case Qt::Unchecked:
        return "unchecked";
    case Qt::Checked:
        return "checked";
    case Qt::PartiallyChecked:
        return "grayed";
    }
    return "?";
}

// The tree, one line per node in tree order (texts converted to UTF-8 independently of the model).
std::vector<std::string> dumpTree(const ConfigTree& tree) {
    // The lock keeps a worker from changing the tree while it is walked. The walk is pre-order,
    // which matches the order of the model walk below.
    Guard lock(tree.lock());
    std::vector<std::string> lines;
    // A generic lambda cannot name itself, so it is passed itself as `self` to recurse.
    auto walk = [&](auto& self, const ConfigNode& node, int depth) -> void {
        lines.push_back(line(depth, node.id(), node.level(), common::cp1251ToUtf8(node.text()),
                             common::cp1251ToUtf8(node.measurement()), checkName(node.checkState())));
        for (const auto& child : node.children())
            self(self, *child, depth + 1);
    };
    for (const auto& r : tree.roots())
        walk(walk, *r, 0);
    return lines;
}

// The model as a view sees it, in the same form.
std::vector<std::string> dumpModel(const ConfigTreeModel& model) {
    // Reads only what the model holds, through rowCount and index. Column 0 gives the text and
    // check state, and column 1 gives the measurement. No tree lock is taken.
    std::vector<std::string> lines;
    auto walk = [&](auto& self, const QModelIndex& parent, int depth) -> void {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex node = model.index(row, 0, parent);
            const QModelIndex measurement = model.index(row, 1, parent);
            lines.push_back(
                line(depth, model.nodeId(node), model.nodeLevel(node), node.data().toString().toStdString(),
                     measurement.data().toString().toStdString(), checkName(node.data(Qt::CheckStateRole))));
            self(self, node, depth + 1);
        }
    };
    walk(walk, {}, 0);
    return lines;
}

// Counts model signals that arrive on any thread but the UI thread.
struct OffThreadSignals {
    // Atomic because the connected lambda may run on several threads at once.
    std::atomic<int> count{0};
    explicit OffThreadSignals(ConfigTreeModel& model) {
        auto check = [this] {
            // DirectConnection runs this check on the emitting thread. A queued connection would
            // run it on the model's thread and hide any emission made from a worker.
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++count;
        };
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, check, Qt::DirectConnection);
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model, check, Qt::DirectConnection);
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model, check, Qt::DirectConnection);
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, check, Qt::DirectConnection);
        QObject::connect(&model, &ConfigTreeModel::treeSelectionChanged, &model, check, Qt::DirectConnection);
        QObject::connect(&model, &ConfigTreeModel::expandedChanged, &model, check, Qt::DirectConnection);
        QObject::connect(&model, &ConfigTreeModel::treeUpdateEnded, &model, check, Qt::DirectConnection);
    }
};

// Used as the qWaitFor condition. Each call takes the tree lock through dumpTree.
bool mirrorsTree(const ConfigTreeModel& model, const ConfigTree& tree) {
    return dumpModel(model) == dumpTree(tree);
}

// Every change here is made on the UI thread and never runs the event loop. The model must
// therefore follow each change before the call returns.
TEST(ConfigTreeModel, MirrorFollowsTreeOperationsOnTheUiThreadWithoutTheEventLoop) {
    Collector c;
    c.ops.newTree();
    ConfigTreeModel model(c.tree, c.ui);
    // Fatal mode makes QAbstractItemModelTester abort the test on the first broken model rule.
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    OffThreadSignals offThread(model);
    ASSERT_EQ(dumpModel(model), dumpTree(c.tree));

    struct Step {
        const char* what;
        std::function<void(Collector&)> run;
    };
    const std::vector<Step> steps = {
        {"two ports on the computer",
         [](Collector& c) {
             // Each *ToSelection operation acts on the selected node, so a select call comes
             // before each group.
             c.tree.select(&c.node({0}));
             c.ops.addPortToSelection();
             c.ops.addPortToSelection();
         }},
        {"devices and channels on the first port",
         [](Collector& c) {
             // Two devices go on the first port, then three channels on its second device at path
             // {0, 0, 1}.
             c.tree.select(&c.node({0, 0}));
             c.ops.addDeviceToSelection();
             c.ops.addDeviceToSelection();
             c.tree.select(&c.node({0, 0, 1}));
             for (int i = 0; i < 3; ++i)
                 c.ops.addChannelToSelection();
         }},
        {"a device renamed",
         [](Collector& c) {
             c.tree.select(&c.node({0, 0, 1}));
             // Field 0 of a device is set with cp1251 text. The step's text in the model must then
             // match the tree's converted text.
             c.ops.setField(LevelDevice, 0, cp("Термометр «Север»"));
         }},
        {"a port's baud rate changes its text",
         [](Collector& c) {
             c.tree.select(&c.node({0, 1}));
             // A port field set to a numeric string. The step's name says this changes the port's
             // text.
             c.ops.setField(LevelPort, 1, "19200");
         }},
        {"a device's check box clicked, then a channel's",
         [](Collector& c) {
             // The device is clicked first, then one of its channels, so the check states of
             // parent and child both change.
             c.ops.clickCheckBox(c.node({0, 0, 1}));
             c.ops.clickCheckBox(c.node({0, 0, 1, 2}));
         }},
        {"measurements on channels",
         [](Collector& c) {
             // The second text is cp1251 like the first, so the model's UTF-8 conversion is
             // compared with the dump's.
             c.tree.setMeasurement(c.node({0, 0, 1, 0}), cp("21,5 °C"));
             c.tree.setMeasurement(c.node({0, 0, 1, 1}), cp("Обрыв"));
         }},
        {"the selected channel deleted",
         [](Collector& c) {
             c.tree.select(&c.node({0, 0, 1, 1}));
             // Yes answers the delete confirmation. An ASSERT failing here returns only from this
             // lambda, and the loop's comparison still runs.
             c.prompt.script({common::Answer::Yes});
             ASSERT_TRUE(c.ops.deleteSelectedChannel());
         }},
        {"the first port removed with everything below it",
         [](Collector& c) {
             // The removal runs under the lock and inside a TreeUpdate, the same pairing the
             // worker test uses.
             Guard lock(c.tree.lock());
             TreeUpdate update(c.tree);
             c.tree.remove(c.node({0, 0}));
         }},
        {"a second computer", [](Collector& c) { c.ops.freshComputer(); }},
        {"the tree cleared", [](Collector& c) { c.tree.clear(); }},
        {"a new tree", [](Collector& c) { c.ops.newTree(); }},
    };
    // Each step is followed by a full comparison. SCOPED_TRACE names the step in any failure.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run(c);
        EXPECT_EQ(dumpModel(model), dumpTree(c.tree));
    }
    // Every signal must have been emitted on the UI thread.
    EXPECT_EQ(offThread.count.load(), 0);
    // Every change was applied at once: nothing was left for the event loop.
    EXPECT_EQ(c.ui.drain(), 0);
}

TEST(ConfigTreeModel, WorkerChangesAppearWhenTheEventLoopRunsAndNeverBefore) {
    Collector c;
    // Builds one computer with one port. Workers below find the port again by id.
    c.build(1, 0, 0);
    ConfigTreeModel model(c.tree, c.ui);
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    OffThreadSignals offThread(model);
    // The spies count signals so the test can show that none arrive before the event loop runs.
    QSignalSpy selections(&model, &ConfigTreeModel::treeSelectionChanged);
    QSignalSpy expansions(&model, &ConfigTreeModel::expandedChanged);
    QSignalSpy updatesEnded(&model, &ConfigTreeModel::treeUpdateEnded);
    const std::uint64_t portId = c.node({0, 0}).id();

    // Runs `work` on a worker holding the tree lock; the model shows nothing of it until the UI
    // thread runs its event loop, then all of it.
    auto onWorker = [&](const std::function<void(TreeOperations&)>& work) {
        // Snapshot taken before the worker starts. The worker is joined before the checks, so all
        // its changes are already in the tree.
        const std::vector<std::string> before = dumpModel(model);
        const int signalsBefore = selections.count() + expansions.count() + updatesEnded.count();
        // WorkerOps is built on the worker, so its notifications go to the worker's own dispatcher
        // and the worker never waits for the UI thread.
        std::thread worker([&] {
            WorkerOps w(c.tree, c.prompt);
            Guard lock(c.tree.lock());
            work(w.ops);
        });
        worker.join();
        // The test has not run the event loop yet, so the model must still show the old tree and
        // no signal may have come.
        EXPECT_EQ(dumpModel(model), before);
        EXPECT_EQ(selections.count() + expansions.count() + updatesEnded.count(), signalsBefore);
        // qWaitFor runs the event loop while it waits, which lets the posted pass apply the
        // worker's changes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return mirrorsTree(model, c.tree); }, waitMs));
        EXPECT_EQ(dumpModel(model), dumpTree(c.tree));
    };

    // 50 devices with 3 channels each in one tree update; some changed, some removed again.
    std::uint64_t selectedId = 0;
    // Devices 0, 7, 14, 21, 28, 35, 42 and 49 are removed, 8 in all, which leaves 42 rows. Devices
    // 1 to 5 survive. Device 4 loses its first channel, and device 5 ends selected and expanded.
    onWorker([&](TreeOperations& ops) {
        TreeUpdate update(c.tree);
        ConfigNode* port = c.tree.findById(portId);
        std::vector<ConfigNode*> devices;
        for (int i = 0; i < 50; ++i) {
            ConfigNode* device = ops.addDevice(port);
            c.tree.setText(*device, cp("Прибор ") + std::to_string(i));
            for (int k = 0; k < 3; ++k)
                ops.addChannel(device);
            devices.push_back(device);
        }
        c.tree.setMeasurement(*devices[1]->child(0), cp("1,5 В"));
        ops.clickCheckBox(*devices[2]);
        ops.clickCheckBox(*devices[3]->child(1));
        for (int i = 0; i < 50; i += 7)
            c.tree.remove(*devices[static_cast<std::size_t>(i)]);
        c.tree.remove(*devices[4]->child(0));
        c.tree.select(devices[5]);
        c.tree.setExpanded(*devices[5], true);
        selectedId = devices[5]->id();
    });
    EXPECT_EQ(model.rowCount(model.indexOf(portId)), 50 - 8);
    // One selection signal, one expansion signal and one treeUpdateEnded are expected for the
    // whole TreeUpdate, each carrying the selected device's id where one is sent.
    ASSERT_EQ(selections.count(), 1);
    EXPECT_EQ(selections.at(0).at(0).toULongLong(), selectedId);
    ASSERT_EQ(expansions.count(), 1);
    EXPECT_EQ(expansions.at(0).at(0).toULongLong(), selectedId);
    EXPECT_EQ(expansions.at(0).at(1).toBool(), true);
    EXPECT_EQ(updatesEnded.count(), 1);

    // A second round after the first has been shown: the selected device goes, another comes.
    onWorker([&](TreeOperations& ops) {
        // Removing the selected device and adding one keeps 42 rows. The measurement goes on the
        // first channel of the port's first device.
        c.tree.remove(*c.tree.findById(selectedId));
        ops.addChannel(ops.addDevice(c.tree.findById(portId)));
        c.tree.setMeasurement(*c.tree.findById(portId)->child(0)->child(0), cp("Обрыв"));
    });
    EXPECT_EQ(model.rowCount(model.indexOf(portId)), 50 - 8);
    ASSERT_EQ(selections.count(), 2);
    // Id 0 in the selection signal means the removal cleared the selection.
    EXPECT_EQ(selections.at(1).at(0).toULongLong(), 0u);
    EXPECT_FALSE(model.indexOf(selectedId).isValid());
    EXPECT_EQ(offThread.count.load(), 0);
}

// A UI-thread change must first apply whatever a worker left queued, so the model never applies a
// change to a node it does not yet hold.
TEST(ConfigTreeModel, UiThreadChangeAppliesTheWorkersQueuedChangesFirst) {
    Collector c;
    c.build(1, 0, 0);
    ConfigTreeModel model(c.tree, c.ui);
    Tester tester(&model, Tester::FailureReportingMode::Fatal);

    std::uint64_t deviceId = 0;
    std::thread worker([&] {
        WorkerOps w(c.tree, c.prompt);
        Guard lock(c.tree.lock());
        deviceId = w.ops.addDevice(&c.node({0, 0}))->id();
    });
    worker.join();
    // The worker's add is still waiting for the event loop, so the device is not yet in the model.
    ASSERT_FALSE(model.indexOf(deviceId).isValid()); // queued for the event loop

    // The UI thread renames the device the worker added: the add comes first, then the rename,
    // before setText returns.
    c.tree.setText(*c.tree.findById(deviceId), cp("Манометр"));
    const QModelIndex device = model.indexOf(deviceId);
    ASSERT_TRUE(device.isValid());
    EXPECT_EQ(device.data().toString(), QStringLiteral("Манометр"));
    EXPECT_EQ(dumpModel(model), dumpTree(c.tree));
    // Only the posted pass runs here, and it must leave the model as the synchronous apply already
    // made it.
    c.ui.drain(); // the posted pass finds nothing left
    EXPECT_EQ(dumpModel(model), dumpTree(c.tree));
}

// Each side changes only its own port: the worker the second, the UI thread the first. The test
// checks that the model ends equal to the tree.
TEST(ConfigTreeModel, WorkerAndUiThreadChangingTogetherEndWithTheSameTree) {
    Collector c;
    c.build(2, 1, 1);
    ConfigTreeModel model(c.tree, c.ui);
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    OffThreadSignals offThread(model);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        WorkerOps w(c.tree, c.prompt);
        // Each round takes the lock on its own, so the UI thread can interleave. Rounds 2, 5, …,
        // 38 remove the port's first device, 13 removals, so the port ends with 1 + 40 − 13 = 28
        // devices.
        for (int round = 0; round < 40; ++round) {
            Guard lock(c.tree.lock());
            ConfigNode* port = c.tree.root(0)->child(1);
            ConfigNode* device = w.ops.addDevice(port);
            w.ops.addChannel(device);
            w.ops.addChannel(device);
            c.tree.setMeasurement(*device->child(1), std::to_string(round));
            if (round % 3 == 2)
                c.tree.remove(*port->child(0));
        }
        done = true;
    });
    // Meanwhile the UI thread changes its own part and runs its event loop.
    for (int n = 1; n <= 60; ++n) {
        {
            Guard lock(c.tree.lock());
            ConfigNode& port = *c.tree.root(0)->child(0);
            // The first port's first device, built by build, is never removed, so
            // child(0)->child(0) stays valid. Every tenth pass adds a device, six in all.
            c.tree.setMeasurement(*port.child(0)->child(0), std::to_string(n));
            if (n % 10 == 0)
                c.ops.addDevice(&port);
        }
        // Running events here lets the worker's posted changes reach the model while both threads
        // keep changing the tree.
        QCoreApplication::processEvents();
    }
    // The worker is joined only after it reports done, and the event loop keeps running during the
    // wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, waitMs));
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return mirrorsTree(model, c.tree); }, waitMs));
    EXPECT_EQ(dumpModel(model), dumpTree(c.tree));
    EXPECT_EQ(offThread.count.load(), 0);
}

// A check-box click only calls the handler with the node id. The model changes only once the tree
// itself changes.
TEST(ConfigTreeModel, CheckBoxClickCallsTheHandlerAndLeavesTheModelToTheTree) {
    Collector c;
    c.build(1, 1, 2);
    ConfigTreeModel model(c.tree, c.ui);
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    const std::uint64_t device = c.node({0, 0, 0}).id();
    const std::uint64_t channel = c.node({0, 0, 0, 1}).id();

    std::vector<std::uint64_t> clicked;
    const QModelIndex none;
    // Without a handler, setData is refused.
    EXPECT_FALSE(model.setData(model.indexOf(device), Qt::Checked, Qt::CheckStateRole)); // no handler yet
    model.setCheckHandler([&](std::uint64_t id) { clicked.push_back(id); });

    struct Case {
        const char* what;
        QModelIndex index;
        int role;
        bool accepted;
        // The value passed to setData is not forwarded. The handler gets only the id, and the tree
        // decides the new state.
        std::uint64_t handled; // 0: the handler is not called
    };
    // Only a valid index in column 0 with the check-state role is accepted. Another column,
    // another role or an invalid index is refused and calls nothing.
    const Case cases[] = {
        {"device check box", model.indexOf(device, 0), Qt::CheckStateRole, true, device},
        {"channel check box", model.indexOf(channel, 0), Qt::CheckStateRole, true, channel},
        {"measurement column", model.indexOf(device, 1), Qt::CheckStateRole, false, 0},
        {"text edit", model.indexOf(device, 0), Qt::EditRole, false, 0},
        {"no index", none, Qt::CheckStateRole, false, 0},
    };
    const std::vector<std::string> before = dumpModel(model);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clicked.clear();
        EXPECT_EQ(model.setData(k.index, Qt::Unchecked, k.role), k.accepted);
        EXPECT_EQ(clicked, k.handled ? std::vector<std::uint64_t>{k.handled} : std::vector<std::uint64_t>{});
        // The handler only records ids, so nothing in the tree changes and the model must stay as
        // it was.
        EXPECT_EQ(dumpModel(model), before); // the model waits for the tree
    }

    // Flags: a check box in the tree column only; three-state for all but channels.
    EXPECT_TRUE(model.flags(model.indexOf(device, 0)) & Qt::ItemIsUserCheckable);
    // Parents take three states, while a channel is only checked or unchecked.
    EXPECT_TRUE(model.flags(model.indexOf(device, 0)) & Qt::ItemIsUserTristate);
    EXPECT_TRUE(model.flags(model.indexOf(channel, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.indexOf(channel, 0)) & Qt::ItemIsUserTristate);
    EXPECT_FALSE(model.flags(model.indexOf(device, 1)) & Qt::ItemIsUserCheckable);
    // The measurement column has no check state at all, not even unchecked.
    EXPECT_FALSE(model.data(model.indexOf(device, 1), Qt::CheckStateRole).isValid());

    // With the tree window's rule as the handler, the click flows through the tree into the model.
    model.setCheckHandler([&](std::uint64_t id) { c.ops.clickCheckBox(*c.tree.findById(id)); });
    // One of the device's two channels becomes checked, so the device shows PartiallyChecked.
    ASSERT_EQ(model.indexOf(channel).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    ASSERT_TRUE(model.setData(model.indexOf(channel), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.indexOf(channel).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.indexOf(device).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_EQ(dumpModel(model), dumpTree(c.tree));
}

TEST(ConfigTreeModel, MeasurementColumnFollowsSetMeasurement) {
    Collector c;
    c.build(1, 1, 1);
    ConfigTreeModel model(c.tree, c.ui);
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    ConfigNode& channel = c.node({0, 0, 0, 0});
    const QModelIndex text = model.indexOf(channel.id(), 0);
    const QModelIndex measurement = model.indexOf(channel.id(), 1);
    const QString name = text.data().toString();

    // The headers are compared as UTF-8 literals, so the model must return them already converted.
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Дерево сети"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Измерение"));
    EXPECT_EQ(model.columnCount(), 2);

    struct Case {
        const char* utf8; // set on the tree as cp1251
        const char* shown;
    };
    // CR LF in a measurement is shown as LF alone, and an empty measurement shows as empty.
    const Case cases[] = {
        {"23,4 °C", "23,4 °C"}, {"Обрыв датчика", "Обрыв датчика"}, {"1\r\n2", "1\n2"}, {"", ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.utf8);
        // A new spy is made per case, so each case must emit exactly one dataChanged, covering
        // only the measurement cell.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        c.tree.setMeasurement(channel, cp(k.utf8));
        EXPECT_EQ(measurement.data().toString(), QString::fromUtf8(k.shown));
        EXPECT_EQ(text.data().toString(), name);
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toModelIndex(), measurement);
        EXPECT_EQ(changed.at(0).at(1).toModelIndex(), measurement);
    }

    // From a worker, the measurement shows once the event loop has run.
    std::thread worker([&] { c.tree.setMeasurement(channel, cp("7 мА")); });
    worker.join();
    // The measurement set on the worker is not applied yet, so the cell still shows the empty
    // value of the last case.
    EXPECT_EQ(measurement.data().toString(), QString());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return measurement.data().toString() == QStringLiteral("7 мА"); }, waitMs));
}

TEST(ConfigTreeModel, PicturesShowWhileSwitchedOnAndTheIndexHasAnIcon) {
    Collector c;
    c.build(1, 1, 1);
    ConfigTreeModel model(c.tree, c.ui);
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    // Eight solid 16 by 16 icons with distinct hues. They are compared by cacheKey, which
    // identifies the icon the model was given.
    QVector<QIcon> icons;
    for (int i = 0; i < 8; ++i) {
        QPixmap pixmap(16, 16);
        pixmap.fill(QColor::fromHsv(i * 40, 200, 200));
        icons.append(QIcon(pixmap));
    }
    const std::vector<ConfigNode*> nodes = {&c.node({0}), &c.node({0, 0}), &c.node({0, 0, 0}),
                                            &c.node({0, 0, 0, 0})};

    struct Case {
        const char* what;
        bool shown;
        int iconCount;
    };
    // The cases run in order and share the model, so wasShown carries over from the previous case.
    const Case cases[] = {
        {"off with no icons", false, 0},   {"on with no icons", true, 0},
        {"on with every icon", true, 8},   {"on with the first three", true, 3},
        {"off with every icon", false, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const bool wasShown = model.picturesShown();
        model.setPictures(icons.mid(0, k.iconCount));
        model.setPicturesShown(k.shown);
        EXPECT_EQ(model.picturesShown(), k.shown);
        // Repaint signals are expected when pictures were shown before or are shown now. Turning
        // them off from off sends none.
        if (wasShown || k.shown) { // views are told to repaint the pictures
            EXPECT_GT(changed.count(), 0);
        } else {
            EXPECT_EQ(changed.count(), 0);
        }
        for (ConfigNode* node : nodes) {
            const int picture = node->picture();
            const QVariant decoration = model.indexOf(node->id(), 0).data(Qt::DecorationRole);
            SCOPED_TRACE(picture);
            // A decoration appears only while pictures are shown and the node's picture number
            // falls within the icons given. With three icons, a node with picture 5 shows none.
            if (k.shown && picture >= 0 && picture < k.iconCount)
                EXPECT_EQ(decoration.value<QIcon>().cacheKey(), icons[picture].cacheKey());
            else
                EXPECT_FALSE(decoration.isValid());
            // The measurement column never has a picture.
            EXPECT_FALSE(model.indexOf(node->id(), 1).data(Qt::DecorationRole).isValid());
        }
    }
}

// build(2, 2, 2) gives 1 computer, 2 ports, 4 devices and 8 channels: 15 nodes.
TEST(ConfigTreeModel, IndexOfAndNodeIdMapBothWays) {
    Collector c;
    c.build(2, 2, 2);
    ConfigTreeModel model(c.tree, c.ui);
    Tester tester(&model, Tester::FailureReportingMode::Fatal);

    int visited = 0;
    c.tree.forEach([&](const ConfigNode& node) {
        for (int column : {0, 1}) {
            const QModelIndex index = model.indexOf(node.id(), column);
            ASSERT_TRUE(index.isValid());
            EXPECT_EQ(index.column(), column);
            EXPECT_EQ(index.row(), static_cast<int>(node.indexInParent()));
            EXPECT_EQ(model.nodeId(index), node.id());
            EXPECT_EQ(model.nodeLevel(index), node.level());
            // Both columns of a node share the column-0 index of its parent as their parent. Roots
            // have none.
            EXPECT_EQ(index.parent(), node.parent() ? model.indexOf(node.parent()->id()) : QModelIndex());
            EXPECT_EQ(model.index(index.row(), column, index.parent()), index);
        }
        ++visited;
    });
    EXPECT_EQ(visited, 1 + 2 + 4 + 8);

    const std::uint64_t removed = c.node({0, 1, 1}).id();
    {
        Guard lock(c.tree.lock());
        c.tree.remove(c.node({0, 1, 1}));
    }
    // Id 0, a removed id, and ids never issued all give an invalid index.
    const std::uint64_t unknown[] = {0, removed, 100000, ~std::uint64_t{0}};
    for (std::uint64_t id : unknown)
        EXPECT_FALSE(model.indexOf(id).isValid()) << id;
    // The model has only two columns, so column 2 is refused.
    EXPECT_FALSE(model.indexOf(c.node({0}).id(), 2).isValid());
    // An invalid index maps to id 0 and level −1.
    EXPECT_EQ(model.nodeId(QModelIndex()), 0u);
    EXPECT_EQ(model.nodeLevel(QModelIndex()), -1);
}

TEST(ConfigTreeModel, SelectionAndExpandedFlagAreSignalledWithTheNodeId) {
    Collector c;
    c.build(2, 1, 0);
    ConfigNode& port = c.node({0, 0});
    const std::uint64_t portId = port.id();
    const std::uint64_t deviceId = c.node({0, 0, 0}).id();
    // The expanded flag is set before the model exists, so it must come from the model's first
    // copy of the tree and not from a signal.
    c.tree.setExpanded(c.node({0}), true); // before the model: taken with the first copy
    ConfigTreeModel model(c.tree, c.ui);
    QSignalSpy selections(&model, &ConfigTreeModel::treeSelectionChanged);
    QSignalSpy expansions(&model, &ConfigTreeModel::expandedChanged);
    EXPECT_TRUE(model.nodeExpanded(model.indexOf(c.node({0}).id())));
    EXPECT_FALSE(model.nodeExpanded(model.indexOf(portId)));
    EXPECT_FALSE(model.nodeExpanded(QModelIndex()));

    c.tree.select(&c.node({0, 0, 0}));
    c.tree.setExpanded(port, true);
    // The expanded flag reads the same through an index in either column.
    EXPECT_TRUE(model.nodeExpanded(model.indexOf(portId, 1)));
    c.tree.setExpanded(port, false);
    EXPECT_FALSE(model.nodeExpanded(model.indexOf(portId)));
    {
        // Removing the selected node (here with its port) clears the selection first.
        Guard lock(c.tree.lock());
        // The selected device is under the port. Removing the port sends a selection signal with
        // id 0, and the port and device leave the model.
        c.tree.remove(port);
    }
    ASSERT_EQ(selections.count(), 2);
    EXPECT_EQ(selections.at(0).at(0).toULongLong(), deviceId);
    EXPECT_EQ(selections.at(1).at(0).toULongLong(), 0u);
    ASSERT_EQ(expansions.count(), 2);
    EXPECT_EQ(expansions.at(0).at(0).toULongLong(), portId);
    EXPECT_EQ(expansions.at(0).at(1).toBool(), true);
    EXPECT_EQ(expansions.at(1).at(0).toULongLong(), portId);
    EXPECT_EQ(expansions.at(1).at(1).toBool(), false);
    EXPECT_FALSE(model.indexOf(portId).isValid());
    EXPECT_FALSE(model.indexOf(deviceId).isValid());
}

// The model is destroyed while a worker's changes are still posted for it.
TEST(ConfigTreeModel, DestroyedWithChangesStillQueuedIsSafe) {
    Collector c;
    c.build(1, 0, 0);
    auto model = std::make_unique<ConfigTreeModel>(c.tree, c.ui);

    std::thread worker([&] {
        WorkerOps w(c.tree, c.prompt);
        Guard lock(c.tree.lock());
        for (int i = 0; i < 10; ++i)
            w.ops.addChannel(w.ops.addDevice(&c.node({0, 0})));
    });
    worker.join();
    // Destroys the model before any event runs, so its posted pass is left without a target.
    model.reset();

    // The posted pass is still queued; it runs and finds the model gone.
    EXPECT_GT(c.ui.drain(), 0);
    // The tree no longer calls the destroyed model.
    c.tree.setText(c.node({0}), cp("Другое имя"));
    {
        Guard lock(c.tree.lock());
        // The tree no longer calls the destroyed model, so these changes must not reach it.
        c.tree.remove(c.node({0, 0, 3}));
    }
    c.ui.drain();

    // A new model starts from the tree as it is now.
    ConfigTreeModel again(c.tree, c.ui);
    Tester tester(&again, Tester::FailureReportingMode::Fatal);
    EXPECT_EQ(dumpModel(again), dumpTree(c.tree));
    // Ten devices were added and the fourth was removed, which leaves 9 rows under the port.
    EXPECT_EQ(again.rowCount(again.indexOf(c.node({0, 0}).id())), 9);
}

} // namespace
} // namespace brennik::ui
