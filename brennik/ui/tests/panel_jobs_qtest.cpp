// The node property panels' jobs against the instrument simulator on pseudo-terminals: the three
// connection checks, the COM port search, the device search with "Отмена", and "Считать конфиг.".
#include "panel_fixture.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <memory>

#include "logic/panel_jobs.h"
#include "logic/panel_rules.h"
#include "panels/fchan_u.h"
#include "panels/fcom_u.h"
#include "panels/fdev_u.h"
#include "panels/fnet_u.h"
#include "qt/qt_text.h"

namespace brennik::ui {
namespace {

using namespace panel_test;
using common::Notification;

// Expected Memo1 texts shared by the port check and by the device search when the port cannot be
// opened, so both panels must word these outcomes identically.
const char* const kPortOk = "Ok! COM-порт доступен для обмена с приборами.";
const char* const kPortAbsent = "COM-порт отсутствует";
const char* const kPortBusy = "COM-порт занят другой программой";
const char* const kNoAnswer = "Ошибка при приеме данных из COM-порта";

// Another port object holding a port open, as another program would.
class PortHolder {
public:
    // Opens the port on construction and keeps it open until destruction. A failed open is
    // reported but the holder is still built, so the test goes on and then fails on its own
    // expectations.
    explicit PortHolder(const std::string& portName) : handle_(EX_CreateCOM()) {
        EXPECT_EQ(EX_OpenCOM(handle_, portName.c_str()), ZV_OK) << portName;
    }
    ~PortHolder() {
        EX_CloseCOM(handle_);
        EX_FreeCOM(&handle_);
    }

private:
    ZvHandle handle_;
};

// Every text a panel's Memo1 takes, in order (UTF-8).
class MemoRecord {
public:
    // The panel must own a QPlainTextEdit named Memo1. Each textChanged appends the full plain
    // text at that moment, so a job that writes "Ждите..." and then its result leaves exactly two
    // entries.
    explicit MemoRecord(QWidget& panel) : memo_(panel.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))) {
        QObject::connect(memo_, &QPlainTextEdit::textChanged, &receiver_,
                         [this] { texts.push_back(memo_->toPlainText().toStdString()); });
    }
    std::string text() const { return memo_->toPlainText().toStdString(); }
    std::vector<std::string> texts;

private:
    QPlainTextEdit* memo_;
    QObject receiver_; // the connection ends with the record
};

// Every position a panel's Gauge1 takes, with whether the bar and "Отмена" were shown then.
class ProgressRecord {
public:
    explicit ProgressRecord(QWidget& panel)
        : gauge(panel.findChild<QProgressBar*>(QStringLiteral("Gauge1"))),
          cancel(panel.findChild<QPushButton*>(QStringLiteral("Button3"))) {
        // QProgressBar emits valueChanged only when the value really changes, so repeated
        // positions are recorded once.
        QObject::connect(gauge, &QProgressBar::valueChanged, &receiver_, [this](int value) {
            values.push_back(value);
            // The flag only ever goes from true to false. A panel without a Button3, such as the
            // net panel, counts as showing "Отмена" every time.
            shownEachTime = shownEachTime && !gauge->isHidden() && (!cancel || !cancel->isHidden());
        });
    }
    QProgressBar* gauge;
    QPushButton* cancel;
    std::vector<int> values;
    bool shownEachTime = true;

private:
    QObject receiver_; // the connection ends with the record
};

// Clicks a named button only if it exists and is enabled. A failed ASSERT here returns from this
// helper alone, marking the test failed while the caller goes on. QTest::mouseClick delivers the
// events synchronously, so the click handler has run when this returns.
void click(QWidget& panel, const char* button) {
    auto* b = control<QPushButton>(panel, button);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled()) << button;
    QTest::mouseClick(b, Qt::LeftButton);
}

class PanelJobsTest : public PanelTest {
protected:
    // Waits until the panel's job has ended (its last notification has been delivered by then).
    static bool idle(NodePanel& panel) {
        return waitFor([&] { return !panel.busy(); });
    }
    // Raises only the access state. The exchange state is left alone, so exchangeStates() shows
    // only what a job itself raises.
    void raiseFullAccess() { bus.raise(Notification::NetConfigAccessState, 0, 1); }
};

// Every case adds a new port below the same computer. Only the simulator's COM5 exists in the
// ports folder, so COM200 is expected to be absent.
TEST_F(PanelJobsTest, PortCheckTellsWhetherThePortCanBeOpened) {
    Simulator sim(ports.path(), {"--port", "COM5", "--device", "3:1"});
    TfCOM panel(context);
    panel.show();
    struct Case {
        const char* portName;
        bool heldElsewhere;
        const char* text;
    };
    const Case cases[] = {
        {"COM5", false, kPortOk},
        {"COM200", false, kPortAbsent},
        {"COM5", true, kPortBusy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.portName) + (c.heldElsewhere ? " held" : ""));
        ConfigNode* port = addPort(c.portName);
        show(panel, port);
        // A fresh record per case keeps earlier cases' memo texts out of the comparison. Clearing
        // notes leaves exchangeStates() with only this check's start (1) and end (0).
        MemoRecord memo(panel);
        notes.clear();
        {
            // The holder is destroyed before the expectations, so the port is free again when
            // openableElsewhere probes COM5 below.
            std::unique_ptr<PortHolder> holder =
                c.heldElsewhere ? std::make_unique<PortHolder>(c.portName) : nullptr;
            click(panel, "Button1");
            ASSERT_TRUE(idle(panel));
        }
        EXPECT_EQ(memo.text(), c.text);
        EXPECT_EQ(memo.texts, (std::vector<std::string>{"Ждите...", c.text}));
        EXPECT_EQ(exchangeStates(), (std::vector<int>{1, 0}));
        // COM5 is probed in every case, including the COM200 one, to show no check leaves the
        // simulator's port open.
        EXPECT_TRUE(openableElsewhere("COM5")) << "the check closes the port it opened";
    }
}

TEST_F(PanelJobsTest, ChecksWithoutASelectedNodeReportAProgramError) {
    TfCOM com(context);
    TfDev dev(context);
    TfChan chan(context);
    for (NodePanel* panel : std::vector<NodePanel*>{&com, &dev, &chan}) {
        SCOPED_TRACE(panel->objectName().toStdString());
        // A null node only clears the selection and skips fill, so each panel runs its check with
        // nothing selected.
        show(*panel, nullptr);
        MemoRecord memo(*panel);
        notes.clear();
        click(*panel, "Button1");
        ASSERT_TRUE(idle(*panel));
        EXPECT_EQ(memo.texts, (std::vector<std::string>{"Ждите...", "Ошибка программы!"}));
        EXPECT_EQ(exchangeStates(), (std::vector<int>{1, 0}));
    }
}

TEST_F(PanelJobsTest, DeviceAndChannelChecksGiveTheInstrumentsAnswer) {
    // Simulator arguments read type:address for a device and type:address:channel for a channel.
    // This gives address 1 a constant 12.5 on channel 0 and an error on channel 1, address 2 no
    // answer at all, and address 4 an error at device level.
    Simulator sim(ports.path(), {"--port", "COM5", "--device", "3:1", "--channel", "3:1:0=const(12.5)",
                                 "--fault", "3:1:1=error(1)", "--device", "3:2", "--fault", "3:2=silence",
                                 "--device", "3:4", "--fault", "3:4=error(2)"});
    ConfigNode* port = addPort("COM5");
    TfDev dev(context);
    TfChan chan(context);
    struct Case {
        int address;
        int channel; // -1: the device check
        const char* text;
    };
    const Case cases[] = {
        {1, -1, "Ok! На связи NG 5846 Q.  Каналов 1.  Уставок 2."},
        {2, -1, kNoAnswer},
        {4, -1, "Входной сигнал превышает максимально допустимый уровень(переполнение)"},
        {1, 0, "Ok! Измеренное значение 12.5"},
        {1, 1, "Обрыв в цепи датчика"},
        {2, 0, kNoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("address " + std::to_string(c.address) + " channel " + std::to_string(c.channel));
        // Each case adds another device of type 3 to the one port and points it at the case's
        // address. Channel cases add a channel below it and use the channel panel instead.
        ConfigNode* device = ops.addDevice(port);
        set(device, 1, "3");
        set(device, 2, std::to_string(c.address));
        NodePanel* panel = &dev;
        ConfigNode* node = device;
        if (c.channel >= 0) {
            node = ops.addChannel(device);
            set(node, 1, std::to_string(c.channel));
            panel = &chan;
        }
        // Read before the check so the check can be shown to leave the stored value untouched. It
        // stays 0 and is unused for device cases.
        const double valueBefore = c.channel >= 0 ? node->chan().Value : 0;
        show(*panel, node);
        MemoRecord memo(*panel);
        notes.clear();
        click(*panel, "Button1");
        ASSERT_TRUE(idle(*panel));
        EXPECT_EQ(memo.texts, (std::vector<std::string>{"Ждите...", c.text}));
        EXPECT_EQ(exchangeStates(), (std::vector<int>{1, 0}));
        if (c.channel >= 0) {
            EXPECT_EQ(node->chan().Value, valueBefore) << "a check does not store the value";
        }
        EXPECT_TRUE(openableElsewhere("COM5"));
    }
}

TEST_F(PanelJobsTest, PortSearchReplacesTheComputersPortsByThePortsFound) {
    Simulator sim(ports.path(), {"--port", "COM3", "--port", "COM8"});
    addPort("COM1", 2, 2);
    addPort("COM2", 1, 1);
    // Counts the computer too: 1 + COM1 with 2 devices of 2 channels (7) + COM2 with 1 device of 1
    // channel (3) = 11.
    const std::size_t nodesBefore = tree.nodeCount();
    TfNet panel(context);
    panel.show();
    raiseFullAccess();
    show(panel, computer);
    ProgressRecord progress(panel);

    // Anything but Yes: nothing happens.
    prompt.script({common::Answer::No});
    // A No answer to the confirmation must leave the panel idle, raise no exchange state and keep
    // every node.
    notes.clear();
    click(panel, "Button1");
    EXPECT_FALSE(panel.busy());
    EXPECT_TRUE(exchangeStates().empty());
    EXPECT_EQ(tree.nodeCount(), nodesBefore);

    // Clearing first means prompts() afterwards holds only the one confirmation asked for this
    // run.
    prompt.clear();
    prompt.script({common::Answer::Yes});
    click(panel, "Button1");
    ASSERT_TRUE(idle(panel));
    const auto asked = prompt.prompts();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].isQuestion);
    EXPECT_EQ(asked[0].buttons, common::Buttons::YesNo);
    EXPECT_EQ(asked[0].caption, cp("Подтверждение"));
    EXPECT_EQ(asked[0].text,
              cp("Выполнить поиск доступных COM-портов?\rТекущая настройка сети будет заменена!"));

    // Ports 3 and 8 are linked by the simulator. Any host serial device also counts, so the
    // expectation follows the machine the test runs on.
    const std::vector<std::string> expected = expectedPortList({3, 8});
    ASSERT_EQ(computer->childCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ConfigNode& port = *computer->child(i);
        EXPECT_EQ(port.com().PortName.str(), expected[i]);
        EXPECT_EQ(port.text(), expected[i] + "/9600");
        EXPECT_EQ(port.com().BaudRate, 9600);
        EXPECT_EQ(port.checkState(), CheckState::Unchecked);
        EXPECT_EQ(port.childCount(), 0u);
    }
    // With 11 nodes before, the old ports' devices and channels are gone and only the computer and
    // the new ports remain.
    EXPECT_EQ(tree.nodeCount(), 1 + expected.size()) << "the old ports went with their devices and channels";
    // The bar is expected to update exactly four times: 64, 128, 192 and 256.
    EXPECT_EQ(progress.values, (std::vector<int>{64, 128, 192, 256}));
    EXPECT_TRUE(progress.shownEachTime);
    EXPECT_TRUE(progress.gauge->isHidden()) << "hidden again once the search has ended";
    EXPECT_EQ(exchangeStates(), (std::vector<int>{1, 0}));
    EXPECT_EQ(seen.project, ProjectModified);
}

class DeviceSearchTest : public PanelJobsTest {
protected:
    // A port on COM5 whose port object waits `timeoutMs` for each answer byte (a silent address
    // costs that long), searching first..last.
    ConfigNode* searchPort(int devices, int first, int last, int timeoutMs = 500) {
        // Every configured device gets one channel, so the tests can see configured devices
        // replaced or kept. Fields 2 and 3 of a port hold the first and last address searched.
        ConfigNode* port = addPort("COM5", devices, 1);
        set(port, 2, std::to_string(first));
        set(port, 3, std::to_string(last));
        // The timeout is set on the handle stored in the port node. EXPECT rather than ASSERT lets
        // the port still be returned if it fails.
        EXPECT_EQ(EX_SetTimeout(port->com().ComHandle, static_cast<std::uint32_t>(timeoutMs)), ZV_OK);
        return port;
    }
    // Device addresses in child order, which the tests compare with the found addresses in
    // ascending order.
    std::vector<int> addresses(const ConfigNode& port) const {
        std::vector<int> found;
        for (const auto& device : port.children())
            found.push_back(device->dev().Address);
        return found;
    }
};

// The range 2..11 contains the three simulated devices at addresses 2, 7 and 11. The port starts
// checked with two configured devices, and both must be gone afterwards.
TEST_F(DeviceSearchTest, FoundDevicesGetTheirCatalogueNameAndChannels) {
    Simulator sim(ports.path(),
                  {"--port", "COM5", "--device", "16:2", "--device", "13:7", "--device", "3:11"});
    ConfigNode* port = searchPort(2, 2, 11);
    ops.setChecked(*port, CheckState::Checked);
    TfCOM panel(context);
    panel.show();
    raiseFullAccess();
    show(panel, port);
    ProgressRecord progress(panel);
    MemoRecord memo(panel);
    notes.clear();

    click(panel, "Button2");
    EXPECT_FALSE(progress.gauge->isHidden());
    EXPECT_FALSE(progress.cancel->isHidden());
    // The bar's range is set synchronously by the click, from the port's first and last address.
    EXPECT_EQ(progress.gauge->minimum(), 2);
    EXPECT_EQ(progress.gauge->maximum(), 11);
    ASSERT_TRUE(idle(panel));

    // Progress reached the bar for every address while the bar and "Отмена" were shown.
    ASSERT_FALSE(progress.values.empty());
    EXPECT_EQ(progress.values.front(), 2);
    EXPECT_EQ(progress.values.back(), 11);
    // Steps of exactly one mean no address was skipped or visited twice: 2..11 gives ten values.
    for (std::size_t i = 1; i < progress.values.size(); ++i)
        EXPECT_EQ(progress.values[i], progress.values[i - 1] + 1);
    EXPECT_TRUE(progress.shownEachTime);
    EXPECT_TRUE(progress.gauge->isHidden());
    EXPECT_TRUE(progress.cancel->isHidden());

    struct Expected {
        int address;
        int type;
        const char* name;
        int channels;
    };
    const Expected devices[] = {{2, 16, "HV 869", 8}, {7, 13, "WQ-5", 3}, {11, 3, "NG 5846 Q", 1}};
    ASSERT_EQ(port->childCount(), 3u) << "the two configured devices went";
    for (std::size_t d = 0; d < 3; ++d) {
        const Expected& e = devices[d];
        const ConfigNode& device = *port->child(d);
        SCOPED_TRACE(e.name);
        EXPECT_EQ(device.dev().Address, e.address);
        EXPECT_EQ(device.dev().DeviceType, e.type);
        EXPECT_EQ(device.dev().Name.str(), e.name);
        EXPECT_EQ(device.text(), e.name);
        EXPECT_EQ(device.dev().PortName.str(), "COM5");
        ASSERT_EQ(device.childCount(), static_cast<std::size_t>(e.channels));
        for (int k = 0; k < e.channels; ++k) {
            const ConfigNode& channel = *device.child(static_cast<std::size_t>(k));
            const TChan& chan = channel.chan();
            EXPECT_EQ(chan.Number, k);
            // Channels are named by position from 1 while Number starts at 0, so channel k is
            // called "Канал k+1".
            EXPECT_EQ(chan.Name.str(), cp("Канал " + std::to_string(k + 1)));
            EXPECT_EQ(channel.text(), chan.Name.str());
            EXPECT_EQ(chan.DeviceAddress, e.address);
            EXPECT_EQ(chan.DeviceType, e.type);
            EXPECT_EQ(chan.DeviceName.str(), e.name);
            EXPECT_EQ(chan.ComHandle, port->com().ComHandle);
        }
    }
    // A search leaves the port unchecked in both the tree's check state and the port record.
    EXPECT_EQ(port->checkState(), CheckState::Unchecked);
    EXPECT_EQ(port->com().Checked, 0);
    EXPECT_EQ(exchangeStates(), (std::vector<int>{1, 0}));
    EXPECT_EQ(raised(Notification::NetConfigProjectState), (std::vector<int>{ProjectModified}));
    EXPECT_TRUE(openableElsewhere("COM5")) << "the search closes the port it opened";
    EXPECT_EQ(memo.texts, (std::vector<std::string>{"Найдено приборов: 3"})) << "the summary when it ends";
}

// With 500 ms per silent address, the sweep of 0..255 is slow enough to cancel after address 4 and
// before the device at 200 is reached.
TEST_F(DeviceSearchTest, CancelKeepsWhatWasFoundAndClosesThePortItOpened) {
    Simulator sim(ports.path(),
                  {"--port", "COM5", "--device", "3:1", "--device", "3:3", "--device", "3:200"});
    ConfigNode* port = searchPort(0, 0, 255);
    TfCOM panel(context);
    panel.show();
    raiseFullAccess();
    show(panel, port);
    ProgressRecord progress(panel);
    MemoRecord memo(panel);
    notes.clear();

    click(panel, "Button2");
    // Waiting for position 4 means addresses 1 and 3 have been asked before "Отмена" is clicked.
    ASSERT_TRUE(waitFor([&] { return progress.gauge->value() >= 4; }));
    click(panel, "Button3");
    ASSERT_TRUE(idle(panel));

    EXPECT_EQ(addresses(*port), (std::vector<int>{1, 3}));
    // Only positions up to the address in progress may appear, so the device at 200 is never
    // asked.
    EXPECT_LT(progress.values.back(), 200) << "the search ended after the address in progress";
    EXPECT_EQ(memo.text(), "Найдено приборов: 2");
    EXPECT_TRUE(progress.cancel->isHidden());
    EXPECT_EQ(exchangeStates(), (std::vector<int>{1, 0}));
    EXPECT_TRUE(openableElsewhere("COM5"));
}

TEST_F(DeviceSearchTest, APortThatWasOpenStaysOpen) {
    Simulator sim(ports.path(), {"--port", "COM5", "--device", "3:2"});
    ConfigNode* port = searchPort(0, 1, 3);
    // The port object is opened by the test itself before the search starts.
    ASSERT_EQ(EX_OpenCOM(port->com().ComHandle, "COM5"), ZV_OK);
    TfCOM panel(context);
    raiseFullAccess();
    show(panel, port);
    click(panel, "Button2");
    ASSERT_TRUE(idle(panel));
    EXPECT_EQ(addresses(*port), (std::vector<int>{2}));
    // Still held by the port's own handle, so another object cannot open it. The close below
    // returns ZV_OK only because it was still open.
    EXPECT_FALSE(openableElsewhere("COM5"));
    EXPECT_EQ(EX_CloseCOM(port->com().ComHandle), ZV_OK) << "still open after the search";
}

// Each case adds a fresh port with two configured devices, so the tree grows across cases. The
// before and after snapshots cover the whole tree.
TEST_F(DeviceSearchTest, APortThatCannotBeOpenedKeepsItsDevices) {
    Simulator sim(ports.path(), {"--port", "COM5", "--device", "3:1"});
    struct Case {
        const char* portName;
        bool heldElsewhere;
        const char* text;
    };
    const Case cases[] = {{"COM200", false, kPortAbsent}, {"COM5", true, kPortBusy}};
    TfCOM panel(context);
    raiseFullAccess();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portName);
        ConfigNode* port = searchPort(2, 0, 255);
        set(port, 0, c.portName);
        std::vector<std::uint64_t> before;
        // Node ids in traversal order. Equality means no node was removed, added or reordered.
        tree.forEach([&](const ConfigNode& n) { before.push_back(n.id()); });
        show(panel, port);
        MemoRecord memo(panel);
        notes.clear();
        {
            std::unique_ptr<PortHolder> holder =
                c.heldElsewhere ? std::make_unique<PortHolder>(c.portName) : nullptr;
            click(panel, "Button2");
            ASSERT_TRUE(idle(panel));
        }
        std::vector<std::uint64_t> after;
        tree.forEach([&](const ConfigNode& n) { after.push_back(n.id()); });
        EXPECT_EQ(after, before) << "the configured devices stay";
        EXPECT_EQ(memo.text(), c.text);
        EXPECT_EQ(exchangeStates(), (std::vector<int>{1, 0}));
        EXPECT_TRUE(raised(Notification::NetConfigProjectState).empty());
        EXPECT_TRUE(control<QPushButton>(panel, "Button3")->isHidden());
    }
}

// A verbose simulator records requests per port. With only address 5 in range and the device at 6,
// exactly one request is made and nothing is found.
TEST_F(DeviceSearchTest, RangeOfOneAddressAsksOnlyItAndAnEmptyPortStaysUnmodified) {
    testsupport::SimulatorOptions verbose;
    verbose.verbose = true;
    testsupport::SimulatorProcess sim(ZAVREL_SIM_PATH, ports.path(), {"--port", "COM5", "--device", "3:6"},
                                      verbose);
    ConfigNode* port = searchPort(0, 5, 5);
    TfCOM panel(context);
    raiseFullAccess();
    show(panel, port);
    ProgressRecord progress(panel);
    notes.clear();
    click(panel, "Button2");
    EXPECT_EQ(progress.gauge->minimum(), 5);
    EXPECT_EQ(progress.gauge->maximum(), 5);
    ASSERT_TRUE(idle(panel));
    // Waits for the simulator to log the request before counting, since its record may lag behind
    // the panel going idle.
    ASSERT_TRUE(sim.waitForRequests("COM5", 1));
    EXPECT_EQ(sim.requests("COM5").size(), 1u);
    EXPECT_EQ(port->childCount(), 0u);
    EXPECT_EQ(control<QPlainTextEdit>(panel, "Memo1")->toPlainText().toStdString(), "Найдено приборов: 0");
    EXPECT_EQ(exchangeStates(), (std::vector<int>{1, 0}));
    EXPECT_TRUE(raised(Notification::NetConfigProjectState).empty()) << "nothing to lose, nothing found";
}

// A first address above the last returns at once. No notification is raised, not even the exchange
// state, and no bar is shown.
TEST_F(DeviceSearchTest, ARangeEndingBeforeItStartsDoesNothing) {
    ConfigNode* port = searchPort(2, 10, 5);
    const std::size_t nodesBefore = tree.nodeCount();
    TfCOM panel(context);
    raiseFullAccess();
    show(panel, port);
    notes.clear();
    click(panel, "Button2");
    EXPECT_FALSE(panel.busy());
    EXPECT_FALSE(panel.searching());
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(tree.nodeCount(), nodesBefore);
    EXPECT_TRUE(control<QProgressBar>(panel, "Gauge1")->isHidden());
}

// Destroying the panel mid-search must end the job before reset() returns, because the
// expectations below are checked without waiting.
TEST_F(DeviceSearchTest, APanelClosedDuringASearchStopsItAndWaits) {
    Simulator sim(ports.path(), {"--port", "COM5", "--device", "3:1"});
    ConfigNode* port = searchPort(0, 0, 255);
    auto panel = std::make_unique<TfCOM>(context);
    raiseFullAccess();
    show(*panel, port);
    notes.clear();
    click(*panel, "Button2");
    auto* gauge = control<QProgressBar>(*panel, "Gauge1");
    ASSERT_TRUE(waitFor([&] { return gauge->value() >= 2; }));
    // Position 2 means address 1 has been asked, so its device is kept.
    panel.reset();
    EXPECT_EQ(exchangeStates(), (std::vector<int>{1, 0}));
    EXPECT_EQ(addresses(*port), (std::vector<int>{1}));
    EXPECT_TRUE(openableElsewhere("COM5"));
}

// The cases run in turn on the same device, so each read replaces the channels of the previous
// case, starting from the two configured ones.
TEST_F(PanelJobsTest, ReadingTheConfigurationBuildsChannelsFromTheTypesGroups) {
    ConfigNode* port = addPort("COM5", 1, 2);
    ConfigNode* device = port->child(0);
    TfDev panel(context);
    raiseFullAccess();
    struct Case {
        const char* type;
        const char* name;
        std::vector<int> numbers;
    };
    // Channel numbers come from the type: type 16 numbers 1..8, type 1 numbers 0..7. Type 14 gives
    // an empty name and no channels.
    const Case cases[] = {
        {"16", "HV 869", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"1", "HV 860", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"14", "", {}}, // not in the catalogue
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        set(device, 1, c.type);
        show(panel, device);
        notes.clear();
        click(panel, "Button2");
        ASSERT_TRUE(idle(panel));
        EXPECT_EQ(device->dev().Name.str(), c.name);
        EXPECT_EQ(device->text(), c.name);
        ASSERT_EQ(device->childCount(), c.numbers.size());
        for (std::size_t n = 0; n < c.numbers.size(); ++n) {
            const TChan& chan = device->child(n)->chan();
            EXPECT_EQ(chan.Number, c.numbers[n]);
            EXPECT_EQ(chan.Name.str(), cp("Канал " + std::to_string(n + 1)));
            EXPECT_EQ(device->child(n)->text(), chan.Name.str());
            EXPECT_EQ(chan.DeviceName.str(), c.name);
            EXPECT_EQ(chan.DeviceType, std::stoi(c.type));
        }
        EXPECT_EQ(exchangeStates(), (std::vector<int>{1, 0}));
        EXPECT_EQ(seen.project, ProjectModified);
    }
}

} // namespace
} // namespace brennik::ui
