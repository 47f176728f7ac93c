// Collection with real port workers against the instrument simulator on pseudo-terminals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "common/operator_prompt.h"
#include "model/polling_u.h"
#include "polling_fixture.h"
#include "zavrel.h"

using namespace std::chrono_literals;
using namespace brennik;
using namespace brennik::testing;

namespace {

// An operator who keeps a message open until the test closes it.
class HoldingOperator : public common::OperatorPrompt {
public:
    // Answers every question with Ok at once, so only message() can keep a worker waiting.
    common::Answer ask(const std::string&, const std::string&, common::Buttons, common::Answer) override {
        return common::Answer::Ok;
    }
    // Records the text, marks a message as showing and wakes waitShowing(), then blocks the
    // calling worker until close() sets closed_. Both waits share cv_, so notify_all is needed to
    // reach the right waiter. Once closed_ is true it stays true, so any later message() returns
    // at once.
    void message(const std::string&, const std::string& text) override {
        std::unique_lock<std::mutex> g(m_);
        texts_.push_back(text);
        showing_ = true;
        cv_.notify_all();
        cv_.wait(g, [this] { return closed_; });
        showing_ = false;
    }
    // True as soon as a message is open; false if none opens within a minute. In the
    // database-error test this tells the test that the COM3 worker is parked inside its archive
    // call.
    bool waitShowing() {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, 60s, [this] { return showing_; });
    }
    // Releases the blocked message() and every later one, because closed_ is never reset.
    void close() {
        std::lock_guard<std::mutex> g(m_);
        closed_ = true;
        cv_.notify_all();
    }
    // Checked after stopWorkers returns, to show that the stop could not finish before the message
    // was closed.
    bool closed() {
        std::lock_guard<std::mutex> g(m_);
        return closed_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> texts_;
    // showing_ and closed_ are guarded by m_ and waited on through cv_.
    bool showing_ = false;
    bool closed_ = false;
};

// Whether the serial port `name` is free: another port object can open it.
bool portIsFree(const char* name) {
    // A fresh port object tries to open the line. A result of 0 means no other object holds it.
    // Only a successful open is closed again, and the probe handle is freed either way, so the
    // check leaves the port as it found it.
    ZvHandle probe = EX_CreateCOM();
    const std::int32_t opened = EX_OpenCOM(probe, name);
    if (opened == 0)
        EX_CloseCOM(probe);
    EX_FreeCOM(&probe);
    return opened == 0;
}

// Builds a TPolling over the fixture's tree and bus. Its archive hooks are a check that always
// answers true and the recorder's hook, so every read handed to the archive lands in `archived`.
class PollingCollectTest : public PollingTest {
protected:
    PollingCollectTest() : polling(tree, bus, ArchiveHooks{[] { return true; }, archived.hook()}) {}
    // The destructor body runs before `polling` and the base members (tree, bus, archived) are
    // destroyed. Workers are therefore stopped before those objects go, even when an ASSERT ends a
    // test early. A repeated stop does nothing, as the first test checks.
    ~PollingCollectTest() override { polling.stopWorkers(); }

    // Runs the UI thread's queue until `condition` holds; false after a minute.
    bool serveUntil(const std::function<bool()>& condition) { return ui.runUntil(condition, 60s); }

    // COM3 and COM4, each with two devices (1:3, 1:4) of two channels always due (period 0).
    std::unique_ptr<SimulatorProcess> twoBusyPorts() {
        // The simulator's ports and devices mirror the tree built below: device type 1 at
        // addresses 3 and 4 on each port.
        auto sim = simulator({"--port", "COM3", "--device", "1:3", "--device", "1:4", "--port", "COM4",
                              "--device", "1:3", "--device", "1:4"});
        for (const char* name : {"COM3", "COM4"}) {
            ConfigNode& port = addPort(name);
            for (int address : {3, 4}) {
                ConfigNode& device = addDevice(port, 1, address);
                addChannel(device, 0, 0);
                addChannel(device, 1, 0);
            }
        }
        return sim;
    }

    TPolling polling;
};

TEST_F(PollingCollectTest, StartGivesEveryPortAnOpenLineAndAWorkerAndStopClosesThem) {
    auto sim = simulator({"--port", "COM3", "--device", "1:3", "--port", "COM4", "--device", "1:5"});
    ConfigNode& polled = addPort("COM3");
    ConfigNode& a = addChannel(addDevice(polled, 1, 3), 0, 0);
    ConfigNode& quiet = addPort("COM4", 19200);
    ConfigNode& quietDevice = addDevice(quiet, 1, 5);
    addChannel(quietDevice, 0, 0, false);
    quietDevice.child(0)->chan().Checked = 2; // a grayed box does not count either
    ConfigNode& empty = addPort("COM6");      // no link: cannot be opened, still gets a worker
    // A due time an hour in the past makes channel a eligible at the first step.
    a.chan().NextPoll = common::Clock::now() - 1h;

    // preparePorts runs before any worker exists. The loop checks that it bound every port's
    // record to its node and cleared CurrentChannel, including COM6, which has no link.
    polling.preparePorts();
    for (ConfigNode* p : {&polled, &quiet, &empty}) {
        EXPECT_EQ(p->com().Node, p);
        EXPECT_EQ(p->com().CurrentChannel, nullptr);
    }
    // Starting publishes the cycle state (0, 1), which the fixture's bus subscriber appends to
    // cycleStates.
    polling.startWorkers();
    EXPECT_TRUE(polling.running());
    EXPECT_EQ(cycleStates, (std::vector<std::pair<int, int>>{{0, 1}}));
    for (ConfigNode* p : {&polled, &quiet, &empty})
        EXPECT_NE(p->com().Worker, nullptr);
    std::uint16_t baud = 0;
    // The quiet port's line is open at its configured 19200 baud, even though no channel on it is
    // ever read.
    EXPECT_EQ(EX_GetBaudRate(quiet.com().ComHandle, &baud), 0);
    EXPECT_EQ(baud, 19200) << "the port's own rate, without a connection check before";
    // Both lines are held open by their workers, so the probe cannot open them.
    EXPECT_FALSE(portIsFree("COM3"));
    EXPECT_FALSE(portIsFree("COM4"));

    // Twenty archived reads show steady collection. With period 0, only COM3's one checked channel
    // keeps coming due.
    ASSERT_TRUE(archived.waitForCount(20));
    // The measurement text changes only through the UI thread's queue, so the test serves that
    // queue until the value appears.
    ASSERT_TRUE(serveUntil([&] { return a.measurement() == "300.25"; }));
    // A second start while collection runs is refused with logic_error.
    EXPECT_THROW(polling.startWorkers(), std::logic_error);

    TThreadCycle* worker = polled.com().Worker;
    // stopWorkers calls the given function while it waits; here it keeps the UI queue served. An
    // empty result means no worker ended through an error.
    const auto failures = polling.stopWorkers([this] { ui.processEvents(); });
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(polling.running());
    // Stopping publishes (0, 0) after the earlier (0, 1).
    EXPECT_EQ(cycleStates, (std::vector<std::pair<int, int>>{{0, 1}, {0, 0}}));
    EXPECT_TRUE(worker->ended());
    // The pointer kept before the stop still names the ended worker, so stopping does not clear
    // it.
    EXPECT_EQ(polled.com().Worker, worker) << "the port keeps its last worker";
    EXPECT_EQ(polled.com().Node, &polled);
    EXPECT_TRUE(portIsFree("COM3"));
    EXPECT_TRUE(portIsFree("COM4"));

    // COM4's only channel is neither checked nor grayed-as-checked, so the simulator never saw a
    // read request on COM4.
    EXPECT_TRUE(channelReads(*sim, "COM4").empty()) << "no checked channel: never read";
    for (const ArchivedRead& r : archived.reads()) {
        EXPECT_EQ(r.port, "COM3");
        EXPECT_EQ(r.status, 0);
    }
    // A second stop does nothing.
    EXPECT_TRUE(polling.stopWorkers().empty());
    EXPECT_EQ(cycleStates.size(), 2u);
}

// Checks that due times, not configuration order, decide the order of reads, and that no channel
// is read early.
TEST_F(PollingCollectTest, ChannelsDueLaterAreReadInTheOrderOfTheirDueTimes) {
    auto sim = simulator({"--port", "COM3", "--device", "1:3"});
    ConfigNode& port = addPort("COM3");
    ConfigNode& device = addDevice(port, 1, 3);
    // A period of an hour makes each channel come due once during the test.
    ConfigNode& a = addChannel(device, 0, 3600);
    ConfigNode& b = addChannel(device, 1, 3600);
    ConfigNode& c = addChannel(device, 2, 3600);
    const common::TimePoint now = common::Clock::now();
    // Channel a is due now, while b and c share a due time one second later. The expected order a,
    // b, c shows that the tie goes to b.
    a.chan().NextPoll = now;
    b.chan().NextPoll = now + 1s;
    c.chan().NextPoll = now + 1s;
    polling.preparePorts();
    polling.startWorkers();
    ASSERT_TRUE(archived.waitForCount(3));
    polling.stopWorkers();

    EXPECT_EQ(channelReads(*sim, "COM3"), (std::vector<std::pair<int, int>>{{3, 0}, {3, 1}, {3, 2}}));
    const auto reads = archived.reads();
    ASSERT_EQ(reads.size(), 3u);
    // b's value time is never earlier than its due time, and c follows no earlier than b.
    EXPECT_GE(reads[1].valueTime, now + 1s) << "never read before its due time";
    EXPECT_GE(reads[2].valueTime, reads[1].valueTime);
}

TEST_F(PollingCollectTest, APortThatCannotBeOpenedFailsItsReadsOncePerPeriodWhileOthersRead) {
    // A COM9 link pointing at nothing makes every open of that port fail.
    std::filesystem::create_symlink("/nonexistent/brennik-test-port", ports.path() / "COM9");
    auto sim = simulator({"--port", "COM3", "--device", "1:3"});
    ConfigNode& good = addPort("COM3");
    addChannel(addDevice(good, 1, 3), 0, 0);
    ConfigNode& absent = addPort("COM9");
    // The lost channel has a 1 s period, so its failed reads should be spaced at least a second
    // apart.
    ConfigNode& lost = addChannel(addDevice(absent, 1, 3), 0, 1);

    // What the library answers for a read through a port object that is not open.
    ZvHandle closed = EX_CreateCOM();
    double ignored = 0;
    // Probes the status a port object that was never opened returns for a read. The test then
    // expects the worker to archive exactly this status for COM9, rather than skipping the read.
    const std::int32_t notOpen = EX_GetDeviceData(closed, 1, 3, 0, &ignored);
    EX_FreeCOM(&closed);
    ASSERT_NE(notOpen, 0);

    polling.preparePorts();
    polling.startWorkers();
    // Three COM9 reads give at least two intervals to check below.
    ASSERT_TRUE(archived.waitFor([](const std::vector<ArchivedRead>& r) {
        int lostReads = 0;
        for (const auto& x : r)
            lostReads += x.port == "COM9";
        return lostReads >= 3;
    }));
    // A failed read shows "-" as the channel's measurement once the UI thread has processed it.
    EXPECT_TRUE(serveUntil([&] { return lost.measurement() == "-"; }));
    polling.stopWorkers();
    // The unopenable port does not end its worker; it keeps trying.
    EXPECT_TRUE(polling.endedWorkers().empty());

    const auto lostReads = archived.readsOf("COM9", 3, 0);
    ASSERT_GE(lostReads.size(), 3u);
    for (std::size_t i = 0; i < lostReads.size(); ++i) {
        EXPECT_EQ(lostReads[i].status, notOpen);
        EXPECT_EQ(lostReads[i].value, 0.0);
        if (i > 0) {
            // Consecutive failed attempts are at least one period apart.
            EXPECT_GE(lostReads[i].valueTime - lostReads[i - 1].valueTime, 1s)
                << "tried again one period later";
        }
    }
    const auto goodReads = archived.readsOf("COM3", 3, 0);
    // COM3's period-0 channel, read in the meantime, has more reads than COM9's and all of them
    // are good.
    EXPECT_GT(goodReads.size(), lostReads.size());
    for (const auto& r : goodReads)
        EXPECT_EQ(r.status, 0);
}

TEST_F(PollingCollectTest, TwoPortsNeverHaveTwoReadsInProgressAtOnce) {
    auto sim = twoBusyPorts();
    // Sleeping 1 ms inside each archive call widens the window in which a call from the other port
    // could overlap, if the lock allowed it.
    archived.during = [](const ChannelReading&) { std::this_thread::sleep_for(1ms); };
    polling.preparePorts();
    polling.startWorkers();
    ASSERT_TRUE(archived.waitFor([](const std::vector<ArchivedRead>& r) {
        std::size_t com3 = 0;
        for (const auto& x : r)
            com3 += x.port == "COM3";
        // At least 50 reads per port give the ports plenty of chances to overlap.
        return com3 >= 50 && r.size() - com3 >= 50;
    }));
    polling.stopWorkers();
    // No two archive calls ever overlapped, so by default one lock serializes the steps of all
    // ports.
    EXPECT_EQ(archived.maxInFlight(), 1);
    // Every read of the archive has its exchange in the simulator's logs, all of them good.
    std::size_t archivedCount = archived.reads().size();
    // Each archived read matches exactly one read request in the two simulator logs.
    EXPECT_EQ(channelReads(*sim, "COM3").size() + channelReads(*sim, "COM4").size(), archivedCount);
}

TEST_F(PollingCollectTest, WithParallelPortsTheLinesOverlapAndEachPortStillReadsOneAtATime) {
    auto sim = twoBusyPorts();
    // The first archive call of a port waits until the other port is inside an archive call too:
    // with one poll lock for both that never happens (the wait ends after a minute, and `met` stays
    // false); with a poll lock per port it happens at once.
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, int> inside;
    // Both values are guarded by m and read after the stop.
    int mostInsideOnePort = 0;
    bool met = false;
    archived.during = [&](const ChannelReading& channel) {
        std::unique_lock<std::mutex> g(m);
        int& mine = inside[channel.PortName.str()];
        mostInsideOnePort = std::max(mostInsideOnePort, ++mine);
        // The size check comes first, so the two operator[] lookups only read existing entries and
        // never add a port.
        if (inside.size() == 2 && inside["COM3"] > 0 && inside["COM4"] > 0) {
            met = true;
            cv.notify_all();
        }
        // After `met` becomes true every later call passes straight through; before that the wait
        // is bounded at a minute.
        cv.wait_for(g, 60s, [&] { return met; });
        --mine;
    };
    // Ports are not run in parallel unless asked.
    EXPECT_FALSE(polling.parallelPorts());
    polling.setParallelPorts(true);
    polling.preparePorts();
    polling.startWorkers();
    EXPECT_THROW(polling.setParallelPorts(false), std::logic_error) << "not while collection runs";
    ASSERT_TRUE(archived.waitFor([](const std::vector<ArchivedRead>& r) {
        return ArchiveRecorder::count(r, "COM3", 3, 0) >= 10 && ArchiveRecorder::count(r, "COM4", 4, 1) >= 10;
    }));
    polling.stopWorkers();
    {
        std::lock_guard<std::mutex> g(m);
        EXPECT_TRUE(met) << "two ports were inside their steps at the same time";
        EXPECT_EQ(mostInsideOnePort, 1) << "one read per step: a port never has two at once";
    }
    // With a lock per port, exactly two archive calls ran at once: one per port, never more.
    EXPECT_EQ(archived.maxInFlight(), 2);
    // Every read of the archive has its exchange in the simulator's logs.
    EXPECT_EQ(channelReads(*sim, "COM3").size() + channelReads(*sim, "COM4").size(), archived.reads().size());
    // Each port still reads its channels in due order, one per step: with period 0 they take turns.
    for (const char* name : {"COM3", "COM4"}) {
        const auto reads = channelReads(*sim, name);
        ASSERT_GE(reads.size(), 8u);
        // With period 0, due order cycles device 3 channels 0 and 1, then device 4 channels 0 and
        // 1. The first eight reads must repeat this four-read turn twice.
        const std::vector<std::pair<int, int>> turn{{3, 0}, {3, 1}, {4, 0}, {4, 1}};
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(reads[i], turn[i % 4]) << name << " read " << i;
    }
}

TEST_F(PollingCollectTest, StopWaitsForAWorkerShowingADatabaseErrorThenEndsAllAndClosesThePorts) {
    auto sim = simulator({"--port", "COM3", "--device", "1:3", "--port", "COM4", "--device", "1:3"});
    ConfigNode& first = addPort("COM3");
    addChannel(addDevice(first, 1, 3), 0, 0);
    ConfigNode& second = addPort("COM4");
    addChannel(addDevice(second, 1, 3), 0, 0);

    HoldingOperator operatorPrompt;
    std::atomic<bool> shown{false};
    archived.during = [&](const ChannelReading& channel) {
        // exchange makes only the first COM3 archive call open the message; later calls pass
        // through.
        if (channel.PortName == "COM3" && !shown.exchange(true))
            operatorPrompt.message("Brennik v1.32", "database error");
    };
    polling.preparePorts();
    polling.startWorkers();
    // The COM3 worker is now blocked inside message(), within its step.
    ASSERT_TRUE(operatorPrompt.waitShowing());

    // While the message is open the worker holds the poll lock: the other port reads nothing.
    const std::size_t com4Reads = channelReads(*sim, "COM4").size();
    int pumps = 0;
    const auto failures = polling.stopWorkers([&] {
        ui.processEvents();
        // On the third pump, confirm that COM4 is still idle. Then close the message so the COM3
        // worker can leave its step and the stop can complete.
        if (++pumps == 3) {
            EXPECT_EQ(channelReads(*sim, "COM4").size(), com4Reads);
            operatorPrompt.close();
        }
    });
    // closed() being true shows that stopWorkers returned only after the third pump had closed the
    // message.
    EXPECT_TRUE(operatorPrompt.closed()) << "the stop returned only after the message was closed";
    EXPECT_GE(pumps, 3);
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(first.com().Worker->ended());
    EXPECT_TRUE(second.com().Worker->ended());
    EXPECT_TRUE(portIsFree("COM3"));
    EXPECT_TRUE(portIsFree("COM4"));
    // The last published cycle state is the stopped one.
    EXPECT_EQ(cycleStates.back(), (std::pair<int, int>{0, 0}));
}

TEST_F(PollingCollectTest, CheckingAndUncheckingChannelsTakesEffectAtTheNextStep) {
    auto sim = simulator({"--port", "COM3", "--device", "1:3"});
    ConfigNode& port = addPort("COM3");
    ConfigNode& device = addDevice(port, 1, 3);
    ConfigNode& a = addChannel(device, 0, 0);
    // b starts unchecked, so no read of it appears until it is checked.
    ConfigNode& b = addChannel(device, 1, 0, false);
    polling.preparePorts();
    polling.startWorkers();
    ASSERT_TRUE(archived.waitForCount(3));
    EXPECT_TRUE(archived.readsOf("COM3", 3, 1).empty());

    ops.setChecked(b, CheckState::Checked); // under the port's scan lock
    ASSERT_TRUE(archived.waitFor([](const auto& r) { return ArchiveRecorder::count(r, "COM3", 3, 1) >= 3; }));

    ops.setChecked(a, CheckState::Unchecked);
    const std::size_t aReads = archived.readsOf("COM3", 3, 0).size();
    const std::size_t bReads = archived.readsOf("COM3", 3, 1).size();
    // Waiting for five more reads of b gives a several steps in which to show up if it were still
    // read.
    ASSERT_TRUE(archived.waitFor(
        [&](const auto& r) { return ArchiveRecorder::count(r, "COM3", 3, 1) >= bReads + 5; }));
    EXPECT_EQ(archived.readsOf("COM3", 3, 0).size(), aReads) << "an unchecked channel is no longer read";

    // Checked again, it is eligible at once: its due time passed long ago.
    ops.setChecked(a, CheckState::Checked);
    ASSERT_TRUE(
        archived.waitFor([&](const auto& r) { return ArchiveRecorder::count(r, "COM3", 3, 0) > aReads; }));
    polling.stopWorkers();
}

TEST_F(PollingCollectTest, AnErrorEscapingAStepEndsThatPortsWorkerOnly) {
    auto sim = simulator({"--port", "COM3", "--device", "1:3", "--port", "COM4", "--device", "1:3"});
    ConfigNode& broken = addPort("COM3");
    addChannel(addDevice(broken, 1, 3), 0, 0);
    ConfigNode& healthy = addPort("COM4");
    addChannel(addDevice(healthy, 1, 3), 0, 0);
    // Every archive call for COM3 throws, so that port's first step ends with an exception.
    archived.during = [](const ChannelReading& channel) {
        if (channel.PortName == "COM3")
            throw std::runtime_error("archive exploded");
    };
    polling.preparePorts();
    polling.startWorkers();
    // The COM3 worker ends on its own, without a stop. eventually() polls for this for up to a
    // minute.
    ASSERT_TRUE(eventually([&] { return broken.com().Worker->ended(); }));
    // The ended worker is reported with its port name and the exception's text.
    const auto ended = polling.endedWorkers();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].portName, "COM3");
    EXPECT_EQ(ended[0].what, "archive exploded");

    const std::size_t before = archived.readsOf("COM4", 3, 0).size();
    ASSERT_TRUE(archived.waitFor(
        [&](const auto& r) { return ArchiveRecorder::count(r, "COM4", 3, 0) >= before + 5; }));
    // COM3 received exactly one request: the exception in the first archive call ended its worker.
    EXPECT_EQ(channelReads(*sim, "COM3").size(), 1u) << "the broken port's worker read once and ended";

    // Stopping reports the same failure again and still closes the broken port's line.
    const auto failures = polling.stopWorkers();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].portName, "COM3");
    EXPECT_TRUE(portIsFree("COM3")) << "its port is closed by the stop all the same";
}

TEST_F(PollingCollectTest, TheSimulatorKilledMidLineMakesReadsFailWithoutHarm) {
    // Slow answers, so that the kill very likely hits an exchange under way.
    auto sim = simulator({"--port", "COM3", "--device", "1:3", "--fault", "1:3=delay(50)", "--port", "COM4",
                          "--device", "1:3", "--fault", "1:3=delay(50)"});
    for (const char* name : {"COM3", "COM4"})
        addChannel(addDevice(addPort(name), 1, 3), 0, 0);
    polling.preparePorts();
    polling.startWorkers();
    ASSERT_TRUE(archived.waitForCount(6));
    // Killing the simulator leaves its links pointing at terminals that no longer exist.
    sim->kill();
    const std::size_t atKill = archived.reads().size();
    ASSERT_TRUE(archived.waitFor([&](const std::vector<ArchivedRead>& r) {
        std::set<std::string> failing;
        // Starts one past the count at the kill, skipping a read that may have been under way when
        // the simulator died.
        for (std::size_t i = atKill + 1; i < r.size(); ++i)
            if (r[i].status != 0)
                failing.insert(r[i].port);
        return failing.size() == 2;
    })) << "both ports' reads fail after the kill";
    const auto failures = polling.stopWorkers([this] { ui.processEvents(); });
    // Read failures do not end workers, so the stop reports no failures.
    EXPECT_TRUE(failures.empty());
    const auto reads = archived.reads();
    // After the first failure of a port, nothing good comes from it any more.
    for (const char* name : {"COM3", "COM4"}) {
        bool failed = false;
        for (const auto& r : reads) {
            if (r.port != name)
                continue;
            if (failed) {
                EXPECT_NE(r.status, 0);
            }
            failed = failed || r.status != 0;
        }
        EXPECT_TRUE(failed);
    }
}

} // namespace
