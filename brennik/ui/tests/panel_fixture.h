// The node property panels under test: a configuration tree with its operations, the notification
// bus over the Qt dispatcher of this (the UI) thread, a scripted operator, a ports folder of our
// own for the device link library, and a record of every notification.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/cp1251.h"
#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "logic/window_state.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/dev_u.h"
#include "model/itemslib_u.h"
#include "model/net_u.h"
#include "panels/property_panel.h"
#include "qt/qt_text.h"
#include "qt/qt_ui_dispatcher.h"
#include "testsupport/simulator_process.h"
#include "windows/collector_context.h"
#include "zavrel.h"

namespace brennik::ui::panel_test {

// zavrel-sim on a ports folder.
class Simulator : public testsupport::SimulatorProcess {
public:
    Simulator(const std::filesystem::path& portsDir, std::vector<std::string> args)
        : SimulatorProcess(ZAVREL_SIM_PATH, portsDir, std::move(args)) {}
};

// Whether another port object can open the port now (so nobody holds it open).
inline bool openableElsewhere(const std::string& portName) {
    ZvHandle probe = EX_CreateCOM();
    const std::int32_t opened = EX_OpenCOM(probe, portName.c_str());
    if (opened == ZV_OK)
        EX_CloseCOM(probe);
    EX_FreeCOM(&probe);
    return opened == ZV_OK;
}

// The port list the library gives when the ports folder links exactly the ports `linked`: those,
// and every port without a link whose /dev/ttyS{n-1} exists (opens, or fails for another reason
// than absence), checked here without the library.
inline std::vector<std::string> expectedPortList(const std::set<unsigned>& linked) {
    std::vector<std::string> names;
    for (unsigned n = 1; n <= 256; ++n) {
        bool exists = linked.count(n) > 0;
        if (!exists) {
            const std::string path = "/dev/ttyS" + std::to_string(n - 1);
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                exists = true;
            } else {
                exists = errno != ENOENT && errno != ENXIO && errno != ENODEV && errno != EIO;
            }
        }
        if (exists)
            names.push_back("COM" + std::to_string(n));
    }
    return names;
}

// Types `text` into `widget` key by key, as the operator would (any characters, not only ASCII).
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// Waits for `condition` while the UI thread's events run; false after a minute.
template <class Condition> bool waitFor(Condition condition) {
    return QTest::qWaitFor(condition, 60000);
}

struct Note {
    common::Notification kind;
    int first;
    int second;
};

class PanelTest : public ::testing::Test {
public:
    PanelTest()
        : bus(ui), prompt(common::Answer::No), ops(tree, bus, prompt,
                                                   [] {
                                                       return LocalHost{"STATION1", "192.0.2.7"};
                                                   }),
          context{tree, ops, bus, prompt, ui, "/tmp/"} {
        ::setenv(ZV_PORTS_DIR_ENV, ports.path().c_str(), 1);
        subscription = bus.subscribe([this](common::Notification kind, int first, int second) {
            notes.push_back({kind, first, second});
            applyNotification(seen, kind, first, second);
        });
        ops.newTree();
        computer = tree.root(0);
        notes.clear();
    }
    ~PanelTest() override { bus.unsubscribe(subscription); }

    // What the tree window does on a selection: select, fill with the filling mark set.
    void show(PropertyPanel& panel, ConfigNode* node) {
        tree.select(node);
        panel.setFilling(true);
        if (node)
            panel.fill(*node);
        panel.setFilling(false);
    }

    // The UI state a panel follows, as the bus tells it.
    void raiseState(int exchange, int collection, int access) {
        bus.raise(common::Notification::NetConfigSingleExState, 0, exchange);
        bus.raise(common::Notification::NetConfigCycleExState, 0, collection);
        bus.raise(common::Notification::NetConfigAccessState, 0, access);
    }

    // Second arguments of every notification of `kind`, in order.
    std::vector<int> raised(common::Notification kind) const {
        std::vector<int> values;
        for (const Note& n : notes)
            if (n.kind == kind)
                values.push_back(n.second);
        return values;
    }
    std::vector<int> exchangeStates() const { return raised(common::Notification::NetConfigSingleExState); }

    // The operator's messages so far (texts as UTF-8).
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& p : prompt.prompts())
            if (!p.isQuestion) {
                EXPECT_EQ(p.caption, "Brennik v1.32");
                texts.push_back(common::cp1251ToUtf8(p.text));
            }
        return texts;
    }

    // A port below the computer on `portName` with `devices` devices of `channels` channels each.
    ConfigNode* addPort(const std::string& portName, int devices = 0, int channels = 0) {
        ConfigNode* port = ops.addPort(computer);
        tree.select(port);
        ops.setField(LevelPort, 0, portName);
        for (int d = 0; d < devices; ++d) {
            ConfigNode* device = ops.addDevice(port);
            for (int c = 0; c < channels; ++c)
                ops.addChannel(device);
        }
        tree.select(nullptr);
        return port;
    }

    // Sets fields of `node` through the selection, as the panels do.
    void set(ConfigNode* node, int index, const std::string& text) {
        ConfigNode* before = tree.selected();
        tree.select(node);
        ops.setField(node->level(), index, text);
        tree.select(before);
    }

    testsupport::TempFolder ports{"brennik-panels"};
    QtUiDispatcher ui;
    common::NotificationBus bus;
    common::ScriptedOperator prompt;
    ConfigTree tree;
    TreeOperations ops;
    CollectorContext context;
    ConfigNode* computer = nullptr;
    std::vector<Note> notes;
    UiState seen;
    common::NotificationBus::SubscriptionId subscription = 0;
};

// A control of a panel by its object name.
template <class W> W* control(QWidget& panel, const char* name) {
    W* widget = panel.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

} // namespace brennik::ui::panel_test
