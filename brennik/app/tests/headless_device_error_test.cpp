// Device error markers from the instrument to the archive: the Brennik program collects from the
// instrument simulator, whose channels answer "$n" markers from the device range and far outside it
// (where -1000 - n would read as success, as a positive number or as one of the library's own codes),
// and stores every such read in the private MariaDB server as a failure with the value 0.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "app/headless_u.h"
#include "app_fixture.h"

using namespace brennik;
using namespace brennik::app;
using namespace brennik::app_test;

namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

struct MarkerCase {
    const char* fault; // the simulator's fault of the channel; empty: none
    int status;        // the status every archived read of the channel carries
    double value;      // and its value
};

class DeviceErrorArchive : public CollectorTest {};

TEST_F(DeviceErrorArchive, MarkersAreArchivedAsFailuresWhateverTheirNumber) {
    // HV 860 at address 3 on COM3, one channel per case; channel 9 answers its value (309.25).
    const MarkerCase cases[] = {
        {"error(2)", -1002, 0},   {"error(-5)", -995, 0},         {"error(-900)", -100, 0},
        {"error(-901)", -21, 0},  {"error(-999)", -21, 0},        {"error(-1000)", -21, 0},
        {"error(-1001)", -21, 0}, {"error(-2147483648)", -21, 0}, {"error(2147483647)", -21, 0},
        {"", 0, 309.25},
    };
    createArchive();
    std::vector<std::string> simulator{"--port", "COM3", "--device", "1:3"};
    ConfigNode& device = addDevice(addPort("COM3"), 1, 3, cp("Котёл"));
    for (int number = 0; number < static_cast<int>(std::size(cases)); ++number) {
        addChannel(device, number, 0, cp("Канал ") + std::to_string(number));
        if (*cases[number].fault != '\0') {
            simulator.push_back("--fault");
            simulator.push_back("1:3:" + std::to_string(number) + "=" + cases[number].fault);
        }
    }
    const std::string project = writeProjectFile();
    SimulatorProcess sim(ZAVREL_SIM_PATH, ports(), simulator);

    BrennikProcess run({"--collect", project, "--settings", writeSettings(true), "--yes"});
    // Every channel archived at least twice.
    const std::string perChannel = "SELECT COUNT(*) FROM (SELECT CHANNEL_ID FROM data GROUP BY CHANNEL_ID "
                                   "HAVING COUNT(*) >= 2) AS c";
    ASSERT_TRUE(eventually([&] { return !run.running() || count(perChannel) == std::ssize(cases); }))
        << run.out() << run.err();
    ASSERT_TRUE(run.running()) << run.err();
    run.signal(SIGTERM);
    ASSERT_EQ(run.wait(), ExitOk) << run.err();

    const common::MySqlResult rows =
        server().query("SELECT c.Number, COUNT(*), MIN(t.Status), MAX(t.Status), MIN(t.Value), MAX(t.Value) "
                       "FROM data t JOIN channel c ON c.CHANNEL_ID = t.CHANNEL_ID GROUP BY c.CHANNEL_ID "
                       "ORDER BY c.Number",
                       database);
    ASSERT_EQ(rows.rowCount(), std::size(cases));
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        const int number = static_cast<int>(rows.integer(r, 0));
        ASSERT_EQ(number, static_cast<int>(r));
        const MarkerCase& c = cases[number];
        SCOPED_TRACE(*c.fault != '\0' ? c.fault : "no fault");
        EXPECT_GE(rows.integer(r, 1), 2);
        EXPECT_EQ(rows.integer(r, 2), c.status);
        EXPECT_EQ(rows.integer(r, 3), c.status);
        EXPECT_DOUBLE_EQ(rows.number(r, 4), c.value);
        EXPECT_DOUBLE_EQ(rows.number(r, 5), c.value);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM data WHERE Status > 0 OR (Status < 0 AND Status > -100 AND "
                    "Status <> -21)"),
              0)
        << "no marker became success, a positive status or another library code";
    const std::string out = run.out();
    EXPECT_NE(out.find("Collection ran"), std::string::npos) << out;
    EXPECT_NE(out.find(" " + std::to_string(std::size(cases)) + " channels, "), std::string::npos) << out;
}

} // namespace
