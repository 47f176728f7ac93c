// The port cycle step and the channel read, driven step by step on the test's thread with a clock
// of the test's own, against the instrument simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>

#include "common/number_text.h"
#include "model/polling_u.h"
#include "polling_fixture.h"
#include "zavrel.h"

using namespace std::chrono_literals;
using namespace brennik;
using namespace brennik::testing;

namespace {

// A clock that moves only when the test says so.
class ManualClock {
public:
    explicit ManualClock(common::TimePoint start) : now_(start) {}
    // Reads and writes of now_ both take m_, so a reader on another thread never sees a
    // half-written time point.
    common::TimePoint now() const {
        std::lock_guard<std::mutex> g(m_);
        return now_;
    }
    void set(common::TimePoint t) {
        std::lock_guard<std::mutex> g(m_);
        now_ = t;
    }
    // The function captures this, so it must not outlive the clock; in the fixture clock is
    // declared before polling, so it is built first and destroyed last.
    TPolling::ClockFn fn() {
        return [this] { return now(); };
    }

private:
    mutable std::mutex m_;
    common::TimePoint now_;
};

// Every test's clock starts here; due times and expected times are written as offsets from it.
const common::TimePoint T0 = common::makeLocalTime(2008, 3, 14, 10, 0, 0);

class PollingStepTest : public PollingTest {
protected:
    // Members are built in declaration order, so clock exists before polling takes clock.fn(). The
    // first archive hook reads saveToDb at each call, which lets a test switch archiving between
    // reads; archived records what was handed to the archive.
    PollingStepTest()
        : clock(T0),
          polling(tree, bus, ArchiveHooks{[this] { return saveToDb.load(); }, archived.hook()}, clock.fn()) {}

    // Opens the port as the start of collection does, without workers.
    void openPort(ConfigNode& port) {
        // preparePorts is what makes a port usable by cycleStep at all (the last test shows a step
        // on an unprepared port reads nothing); the two ASSERTs then open the handle, and any
        // nonzero status stops the test.
        polling.preparePorts();
        ASSERT_EQ(EX_SetBaudRate(port.com().ComHandle, port.com().BaudRate), 0);
        ASSERT_EQ(EX_OpenCOM(port.com().ComHandle, port.com().PortName.c_str()), 0);
        // Remembered so the destructor knows which handle to close.
        opened = &port;
    }
    // Tests that never call openPort leave opened null and close nothing.
    ~PollingStepTest() override {
        if (opened)
            EX_CloseCOM(opened->com().ComHandle);
    }

    ManualClock clock;
    std::atomic<bool> saveToDb{true};
    TPolling polling;
    ConfigNode* opened = nullptr;
};

TEST_F(PollingStepTest, ChannelsAreReadInDueOrderOnePerStepAndNeverBeforeTheirTime) {
    auto sim = simulator({"--port", "COM3", "--device", "1:3"});
    ConfigNode& port = addPort("COM3");
    ConfigNode& device = addDevice(port, 1, 3);
    ConfigNode& a = addChannel(device, 0, 60);
    ConfigNode& b = addChannel(device, 1, 60);
    ConfigNode& c = addChannel(device, 2, 60);
    // a is due at T0; b and c become due together five seconds later, so only tree order can
    // separate them.
    a.chan().NextPoll = T0;
    b.chan().NextPoll = T0 + 5s;
    c.chan().NextPoll = T0 + 5s;
    openPort(port);

    TCOM& com = port.com();
    // At T0 only a is due, so the step reads exactly one channel and reschedules it from the read
    // time: T0 + 60 s period = T0 + 60 s. The value comes from the simulator on the open
    // pseudo-terminal.
    polling.cycleStep(com);
    EXPECT_EQ(com.CurrentChannel, &a);
    EXPECT_EQ(channelReads(*sim, "COM3"), (std::vector<std::pair<int, int>>{{3, 0}}));
    EXPECT_EQ(a.chan().LastResult, 0);
    EXPECT_DOUBLE_EQ(a.chan().Value, 300.25); // the simulator's value of address 3, channel 0
    EXPECT_EQ(a.chan().ValueTime, T0);
    EXPECT_EQ(a.chan().NextPoll, T0 + 60s);

    // Nothing else is due at T0 + 4 s: the step chooses b but does not read it.
    clock.set(T0 + 4s);
    polling.cycleStep(com);
    EXPECT_EQ(com.CurrentChannel, nullptr);
    EXPECT_EQ(channelReads(*sim, "COM3").size(), 1u);

    clock.set(T0 + 5s);
    // At T0 + 5 s both b and c are due: each step reads just one, b first, and the third step
    // finds nothing due (a waits until T0 + 60 s) and clears CurrentChannel.
    polling.cycleStep(com);
    EXPECT_EQ(com.CurrentChannel, &b);
    polling.cycleStep(com);
    EXPECT_EQ(com.CurrentChannel, &c);
    polling.cycleStep(com);
    EXPECT_EQ(com.CurrentChannel, nullptr);
    EXPECT_EQ(channelReads(*sim, "COM3"), (std::vector<std::pair<int, int>>{{3, 0}, {3, 1}, {3, 2}}));
    // Rescheduled from their read time: 5 s + 60 s period = T0 + 65 s.
    EXPECT_EQ(b.chan().NextPoll, T0 + 65s);
    EXPECT_EQ(c.chan().NextPoll, T0 + 65s);
    EXPECT_DOUBLE_EQ(c.chan().Value, 302.25);

    // One archive record per read, in read order; valueTime is the clock at the step that read the
    // channel.
    const auto reads = archived.reads();
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].number, 0);
    EXPECT_EQ(reads[1].number, 1);
    EXPECT_EQ(reads[2].number, 2);
    EXPECT_EQ(reads[2].valueTime, T0 + 5s);

    // The measurement column gets its texts on the UI thread (this one).
    EXPECT_EQ(a.measurement(), "");
    // The texts are queued by the reads and only applied when the UI thread processes its events,
    // so before this call the column is still empty.
    ui.processEvents();
    EXPECT_EQ(a.measurement(), "300.25");
    EXPECT_EQ(b.measurement(), "301.25");
    EXPECT_EQ(c.measurement(), "302.25");
}

// Which channel a step chooses. The port is not open, so a chosen due channel is read and fails,
// which is enough to see the choice.
struct ChoiceCase {
    const char* name;
    std::uint8_t checked[3]; // Checked of a, b, c (2: grayed)
    int offsetSeconds[3];    // NextPoll of a, b, c relative to now
    int chosen;              // index of the channel read, -1 none
};

// Lets gtest name each case by its name field in failure messages.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class PollingChoiceTest : public PollingStepTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(PollingChoiceTest, TheCheckedChannelDueLongestIsRead) {
    const ChoiceCase& k = GetParam();
    ConfigNode& port = addPort("COM7");
    ConfigNode& first = addDevice(port, 1, 3);
    ConfigNode& second = addDevice(port, 1, 4);
    ConfigNode* channels[3] = {&addChannel(first, 0, 60), &addChannel(first, 1, 60),
                               &addChannel(second, 0, 60)};
    // No read leaves this value behind, so a LastResult still equal to it shows the channel was
    // not read.
    const std::int32_t untouched = 4711;
    for (int i = 0; i < 3; ++i) {
        channels[i]->chan().Checked = k.checked[i];
        channels[i]->chan().NextPoll = T0 + std::chrono::seconds(k.offsetSeconds[i]);
        channels[i]->chan().LastResult = untouched;
    }
    // Prepared but never opened: the chosen channel's read fails with a nonzero result, which
    // still marks it as read.
    polling.preparePorts();
    polling.cycleStep(port.com());

    for (int i = 0; i < 3; ++i) {
        TChan& ch = channels[i]->chan();
        if (i == k.chosen) {
            EXPECT_NE(ch.LastResult, untouched) << "channel " << i << " was read";
            EXPECT_NE(ch.LastResult, 0) << "the port is not open";
            // Even a failed read reschedules one period from now, and the clock was never moved:
            // T0 + 60 s.
            EXPECT_EQ(ch.NextPoll, T0 + 60s);
        } else {
            EXPECT_EQ(ch.LastResult, untouched) << "channel " << i << " was not read";
        }
    }
    // For example EarliestWins: all three are checked with offsets 0, -3 and -2, so b at -3 is due
    // longest and index 1 is read.
    EXPECT_EQ(port.com().CurrentChannel, k.chosen < 0 ? nullptr : channels[k.chosen]);
    EXPECT_EQ(archived.reads().size(), k.chosen < 0 ? 0u : 1u);
}

// TieAcrossDevices: a is unchecked, b (first device) and c (second device) are both due at -2, and
// b wins by coming first in tree order. DueExactlyNow: offset 0 counts as due, +1 does not, and c,
// though earlier, is unchecked. EarliestNotYetDue: the earliest checked channel is at +1, so
// nothing is read.
INSTANTIATE_TEST_SUITE_P(
    Choices, PollingChoiceTest,
    ::testing::Values(ChoiceCase{"EarliestWins", {1, 1, 1}, {0, -3, -2}, 1},
                      ChoiceCase{"TieKeepsTheFirstInTreeOrder", {1, 1, 1}, {-2, -2, -2}, 0},
                      ChoiceCase{"TieAcrossDevices", {0, 1, 1}, {-9, -2, -2}, 1},
                      ChoiceCase{"UncheckedDoesNotCount", {1, 0, 1}, {0, -5, -1}, 2},
                      ChoiceCase{"GrayedDoesNotCount", {1, 2, 1}, {0, -5, -1}, 2},
                      ChoiceCase{"DueExactlyNow", {1, 1, 0}, {0, 1, -5}, 0},
                      ChoiceCase{"EarliestNotYetDue", {1, 1, 0}, {2, 1, -5}, -1},
                      ChoiceCase{"NoneChecked", {0, 2, 0}, {-1, -1, -1}, -1}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(PollingStepTest, AFailedReadKeepsTheValueShowsADashAndIsArchivedWithItsStatus) {
    TempFolder configFolder;
    const auto config = configFolder.path() / "sim.conf";
    // The simulator's config file makes channel 0 of address 3 answer a constant 12.5.
    std::ofstream(config) << "port COM3\ndevice 1:3\nchannel 1:3:0 = const(12.5)\n";
    auto sim = simulator({"--config", config.string()});
    ConfigNode& port = addPort("COM3");
    ConfigNode& device = addDevice(port, 1, 3);
    ConfigNode& channel = addChannel(device, 0, 30);
    channel.chan().NextPoll = T0;
    openPort(port);

    // readChannel reads at once, outside the schedule; the first archive record comes from here.
    EXPECT_EQ(polling.readChannel(channel.chan(), channel), 0);
    ui.processEvents();
    EXPECT_EQ(channel.measurement(), "12.5");

    // The instrument falls silent.
    std::ofstream(config) << "port COM3\ndevice 1:3\nchannel 1:3:0 = const(99)\nfault 1:3 = silence\n";
    // After the reload the device answers nothing, so the new constant 99 never arrives.
    sim->reload();
    clock.set(T0 + 30s);
    polling.cycleStep(port.com());
    TChan& ch = channel.chan();
    EXPECT_EQ(ch.LastResult, ZV_E_READ_TIMEOUT);
    EXPECT_DOUBLE_EQ(ch.Value, 12.5) << "a failed read keeps the previous value";
    // The read time still advances to the failed read while Value keeps 12.5.
    EXPECT_EQ(ch.ValueTime, T0 + 30s);
    // Next due is the failed read's time plus the 30 s period: T0 + 30 s + 30 s = T0 + 60 s.
    EXPECT_EQ(ch.NextPoll, T0 + 60s) << "retried one period later, not sooner";
    ui.processEvents();
    EXPECT_EQ(channel.measurement(), "-");

    const auto reads = archived.reads();
    // Both reads are archived; the failed one carries the kept value together with its error
    // status.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_DOUBLE_EQ(reads[0].value, 12.5);
    EXPECT_EQ(reads[0].status, 0);
    EXPECT_DOUBLE_EQ(reads[1].value, 12.5);
    EXPECT_EQ(reads[1].status, ZV_E_READ_TIMEOUT);
    EXPECT_EQ(reads[1].valueTime, T0 + 30s);
}

TEST_F(PollingStepTest, SaveToDbIsAskedAtEachRead) {
    auto sim = simulator({"--port", "COM3", "--device", "1:3"});
    ConfigNode& port = addPort("COM3");
    ConfigNode& channel = addChannel(addDevice(port, 1, 3), 5, 10);
    openPort(port);

    std::vector<int> observed;
    // The observer is called after each read; the test expects 1 when the read went to the archive
    // and -1 when saveToDb was off.
    polling.onRead([&](const TChan& ch, const ConfigNode& node, int archivedResult) {
        EXPECT_EQ(&ch, &channel.chan());
        EXPECT_EQ(&node, &channel);
        observed.push_back(archivedResult);
    });
    // true, false, false, true: two reads are archived, while all four still reach the instrument
    // and the observer.
    const bool settings[] = {true, false, false, true};
    for (bool on : settings) {
        saveToDb = on;
        EXPECT_EQ(polling.readChannel(channel.chan(), channel), 0);
    }
    EXPECT_EQ(archived.reads().size(), 2u);
    EXPECT_EQ(observed, (std::vector<int>{1, -1, -1, 1})) << "the observer hears of every read";
    EXPECT_EQ(channelReads(*sim, "COM3").size(), 4u) << "every read reaches the instrument";
}

TEST_F(PollingStepTest, AMeasurementForANodeDeletedMeanwhileIsDropped) {
    auto sim = simulator({"--port", "COM3", "--device", "1:3"});
    ConfigNode& port = addPort("COM3");
    ConfigNode& device = addDevice(port, 1, 3);
    ConfigNode& gone = addChannel(device, 0, 10);
    ConfigNode& stays = addChannel(device, 1, 10);
    openPort(port);
    polling.readChannel(gone.chan(), gone);
    polling.readChannel(stays.chan(), stays);
    // gone is removed after its read queued a text but before the UI thread ran.
    tree.remove(gone);
    // Both queued events are processed, yet only stays receives its text.
    EXPECT_EQ(ui.processEvents(), 2);
    EXPECT_EQ(stays.measurement(), "301.25");
    EXPECT_EQ(tree.nodeCount(), 4u);
}

TEST_F(PollingStepTest, AStepOfAPortThatWasNotPreparedReadsNothing) {
    ConfigNode& port = addPort("COM3");
    ConfigNode& channel = addChannel(addDevice(port, 1, 3), 0, 10);
    channel.chan().LastResult = 4711;
    // No simulator and no preparePorts: the step reads nothing, leaving LastResult and the archive
    // as they were.
    polling.cycleStep(port.com()); // Node not set
    EXPECT_EQ(channel.chan().LastResult, 4711);
    EXPECT_TRUE(archived.reads().empty());
}

} // namespace
