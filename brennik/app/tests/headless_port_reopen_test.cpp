// A COM port that goes away while the Brennik program collects and comes back under the same name
// (a USB adapter pulled out and plugged in again): the instrument simulator of that port is stopped,
// which removes its pseudo-terminal and its COMn link, and started again. The archive is the test
// binary's private MariaDB server.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/headless_u.h"
#include "app_fixture.h"
#include "common/ini_file.h"

using namespace brennik;
using namespace brennik::app;
using namespace brennik::app_test;

namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// One row of table data, with the address of its channel's device (3 on COM3, 1 on COM4).
struct DataRow {
    std::int64_t id;
    int address;
    int status;
    double value;
};

class HeadlessPortReopen : public CollectorTest {
protected:
    // COM3: HV 860 at address 3, channel 0 answers 7.5; COM4: ZF 73 at address 1, a ramp. Each port
    // has a simulator of its own, so COM3 can go while COM4 stays.
    std::unique_ptr<SimulatorProcess> com3Simulator() {
        return std::make_unique<SimulatorProcess>(
            ZAVREL_SIM_PATH, ports(),
            std::vector<std::string>{"--port", "COM3", "--device", "1:3", "--channel", "1:3:0=const(7.5)"},
            testsupport::SimulatorOptions{.verbose = true});
    }
    std::unique_ptr<SimulatorProcess> com4Simulator() {
        return std::make_unique<SimulatorProcess>(
            ZAVREL_SIM_PATH, ports(),
            std::vector<std::string>{"--port", "COM4", "--device", "46:1", "--channel", "46:1:0=ramp(0,1)"});
    }
    std::string project() {
        addChannel(addDevice(addPort("COM3"), 1, 3, cp("Котёл")), 0, 0, cp("Температура"));
        addChannel(addDevice(addPort("COM4", 19200), 46, 1, cp("Счётчик")), 0, 0, cp("Уровень"));
        return writeProjectFile();
    }
    std::string settings(bool reopenPorts) {
        const std::string path = writeSettings(true);
        if (!reopenPorts) {
            common::IniFile ini;
            EXPECT_TRUE(ini.load(path));
            ini.writeBool("Main", "ReopenPorts", false);
            EXPECT_TRUE(ini.save(path, 0600));
        }
        return path;
    }

    std::vector<DataRow> rows() {
        const common::MySqlResult r = server().query(
            "SELECT t.DATA_ID, d.Address, t.Status, t.Value FROM data t JOIN channel c ON c.CHANNEL_ID = "
            "t.CHANNEL_ID JOIN device d ON d.DEVICE_ID = c.DEVICE_ID ORDER BY t.DATA_ID",
            database);
        std::vector<DataRow> out;
        for (std::size_t i = 0; i < r.rowCount(); ++i)
            out.push_back(DataRow{r.integer(i, 0), static_cast<int>(r.integer(i, 1)),
                                  static_cast<int>(r.integer(i, 2)), r.number(i, 3)});
        return out;
    }
    // COM3 rows after the row `after` whose status is success (`ok`) or a failure (!ok).
    std::size_t com3Rows(std::int64_t after, bool ok) {
        const std::int64_t n = count(
            "SELECT COUNT(*) FROM data t JOIN channel c ON c.CHANNEL_ID = t.CHANNEL_ID JOIN device d ON "
            "d.DEVICE_ID = c.DEVICE_ID WHERE d.Address = 3 AND t.DATA_ID > " +
            std::to_string(after) + " AND t.Status " + (ok ? "= 0" : "<> 0"));
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }
    std::int64_t lastRow() { return count("SELECT COALESCE(MAX(DATA_ID), 0) FROM data"); }

    // COM3's rows in order: answers, then (from its first failed read on) the outage, then answers
    // again once it is back.
    struct Com3Rows {
        std::size_t before = 0, failed = 0, after = 0;
        std::size_t failedAfterBack = 0; // failed reads that follow an answer after the outage
        std::set<int> codes;             // the statuses of the failed reads
        bool valuesKept = true;          // every row holds 7.5 (a failed read keeps the last value)
    };
    Com3Rows com3Phases() {
        Com3Rows c;
        for (const DataRow& r : rows()) {
            if (r.address != 3)
                continue;
            c.valuesKept = c.valuesKept && r.value == 7.5;
            if (r.status != 0) {
                c.codes.insert(r.status);
                ++(c.after > 0 ? c.failedAfterBack : c.failed);
            } else {
                ++(c.failed > 0 ? c.after : c.before);
            }
        }
        return c;
    }

    // Collects until COM3 has answered, stops COM3's simulator until its reads fail, starts it again.
    // Returns the last row before COM3 went away (`lostAfter`) and before it was back (`backAfter`).
    struct Outage {
        std::int64_t lostAfter = 0;
        std::int64_t backAfter = 0;
    };
    Outage loseCom3AndBringItBack(BrennikProcess& run, std::unique_ptr<SimulatorProcess>& com3) {
        Outage o;
        EXPECT_TRUE(eventually([&] { return !run.running() || com3Rows(0, true) >= 3; })) << run.err();
        EXPECT_TRUE(run.running()) << run.err();
        o.lostAfter = lastRow();
        com3.reset(); // SIGTERM: the simulator closes its terminal and removes the link COM3
        EXPECT_TRUE(eventually([&] { return com3Rows(o.lostAfter, false) >= 3; })) << run.err();
        com3 = com3Simulator(); // the same COM3, a new pseudo-terminal behind it
        o.backAfter = lastRow();
        return o;
    }
};

TEST_F(HeadlessPortReopen, ALostPortIsOpenedAgainAndCollectionResumesWithoutARestart) {
    createArchive();
    auto com3 = com3Simulator();
    auto com4 = com4Simulator();
    BrennikProcess run({"--collect", project(), "--settings", settings(true), "--yes"});
    const Outage outage = loseCom3AndBringItBack(run, com3);

    ASSERT_TRUE(eventually([&] { return !run.running() || com3Rows(outage.backAfter, true) >= 3; }))
        << run.err();
    ASSERT_TRUE(com3->waitForRequests("COM3", 3)) << "the collector talks to the new simulator";
    run.signal(SIGTERM);
    ASSERT_EQ(run.wait(), ExitOk) << run.err();

    // One line when COM3 went, one when it came back; nothing about COM4.
    const std::string err = run.err();
    EXPECT_EQ(occurrences(err, "COM3: the port is gone ("), 1u) << err;
    EXPECT_EQ(occurrences(err, "); reopening it every 1..30 s\n"), 1u) << err;
    EXPECT_EQ(occurrences(err, "COM3: the port is open again\n"), 1u) << err;
    EXPECT_EQ(occurrences(err, "COM4: the port"), 0u) << err;
    EXPECT_LT(err.find("COM3: the port is gone ("), err.find("COM3: the port is open again")) << err;
    EXPECT_EQ(err.find("Ошибка"), std::string::npos) << err;

    // COM3: answers, then failed reads with the library's port codes (each archived with the value
    // it kept), then answers again; never a failure after it was back.
    const Com3Rows phases = com3Phases();
    EXPECT_GE(phases.before, 3u);
    EXPECT_GE(phases.failed, 3u);
    EXPECT_GE(phases.after, 3u);
    EXPECT_EQ(phases.failedAfterBack, 0u);
    EXPECT_TRUE(phases.valuesKept);
    for (int code : phases.codes)
        EXPECT_TRUE(code == -7 || code == -8 || (code <= -11 && code >= -14)) << code;

    // COM4 went on undisturbed: its ramp 0, 1, 2, ... without a failed read.
    std::int64_t expected = 0;
    for (const DataRow& r : rows()) {
        if (r.address != 1)
            continue;
        EXPECT_EQ(r.status, 0) << "row " << r.id;
        EXPECT_DOUBLE_EQ(r.value, static_cast<double>(expected++)) << "row " << r.id;
    }
    EXPECT_GT(expected, 0);
}

TEST_F(HeadlessPortReopen, APortAbsentAtTheStartIsOpenedWhenItAppears) {
    createArchive();
    auto com4 = com4Simulator(); // COM3 is not there yet: an adapter still to be plugged in
    BrennikProcess run({"--collect", project(), "--settings", settings(true), "--yes"});
    ASSERT_TRUE(eventually([&] { return !run.running() || com3Rows(0, false) >= 3; })) << run.err();
    auto com3 = com3Simulator();
    const std::int64_t plugged = lastRow();
    ASSERT_TRUE(eventually([&] { return !run.running() || com3Rows(plugged, true) >= 3; })) << run.err();
    run.signal(SIGTERM);
    ASSERT_EQ(run.wait(), ExitOk) << run.err();

    const std::string err = run.err();
    EXPECT_EQ(occurrences(err, "Port COM3 ("), 1u) << "named at the start: " << err;
    EXPECT_EQ(occurrences(err, "COM3: the port is open again\n"), 1u) << err;
    EXPECT_EQ(occurrences(err, "the port is gone"), 0u) << err;
    const Com3Rows phases = com3Phases();
    EXPECT_EQ(phases.before, 0u);
    EXPECT_GE(phases.failed, 3u);
    EXPECT_GE(phases.after, 3u);
    EXPECT_EQ(phases.failedAfterBack, 0u);
}

TEST_F(HeadlessPortReopen, WithReopenPortsOffALostPortStaysFailed) {
    createArchive();
    auto com3 = com3Simulator();
    auto com4 = com4Simulator();
    BrennikProcess run({"--collect", project(), "--settings", settings(false), "--yes"});
    const Outage outage = loseCom3AndBringItBack(run, com3);

    // Every step of the COM3 worker ends with a pause of 10 ms, so 300 reads after the simulator
    // came back span at least 3 s: three times the first reopen wait.
    ASSERT_TRUE(eventually([&] { return !run.running() || com3Rows(outage.backAfter, false) >= 300; }))
        << run.err();
    run.signal(SIGTERM);
    ASSERT_EQ(run.wait(), ExitOk) << run.err();

    EXPECT_TRUE(com3->requests("COM3").empty()) << "the port was never opened again";
    const Com3Rows phases = com3Phases();
    EXPECT_GE(phases.failed, 300u);
    EXPECT_EQ(phases.after, 0u);
    for (int code : phases.codes)
        EXPECT_TRUE(code == -7 || code == -8 || (code <= -11 && code >= -14)) << code;
    const std::string err = run.err();
    EXPECT_EQ(occurrences(err, "the port is gone"), 0u) << err;
    EXPECT_EQ(occurrences(err, "the port is open again"), 0u) << err;
}

} // namespace
