// Several collectors, one archive: two Brennik programs with projects of two computers register
// their networks in the same archive database and collect into it at the same time, each from an
// instrument simulator of its own. Both projects have the same devices at the same addresses with
// the same channel numbers and names, so a value filed under the other computer's channel shows.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/headless_u.h"
#include "app_fixture.h"
#include "common/ini_file.h"
#include "model/net_u.h"

using namespace brennik;
using namespace brennik::app;
using namespace brennik::app_test;

namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

// One computer of the plant: its name and address in the project, its two COM ports, and what its
// simulator answers: channel 0 of the HV 860 at address 3 a constant, channel 1 a ramp from
// `rampStart` (one step per read), channel 0 of the ZF 73 at address 1 another constant.
struct Station {
    const char* computer;
    const char* ip;
    const char* boilerPort;
    const char* meterPort;
    double temperature;
    double rampStart;
    double level;
};

constexpr Station kStations[] = {
    {"STATION1", "192.0.2.7", "COM3", "COM4", 11.5, 0, 41},
    {"STATION2", "192.0.2.8", "COM5", "COM6", 22.5, 1000, 42},
};

std::string number(double v) {
    std::string text = std::to_string(v);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return text;
}

class TwoCollectors : public CollectorTest {
protected:
    // The station's project file, written from a tree of its own computer.
    std::string projectOf(const Station& s) {
        ops.newTree();
        ConfigNode& computer = *tree.root(0);
        computer.net().Name = s.computer;
        computer.net().IP = s.ip;
        refreshNodeText(tree, computer);
        ConfigNode& boiler = addDevice(addPort(s.boilerPort), 1, 3, cp("Котёл"));
        addChannel(boiler, 0, 0, cp("Температура"));
        addChannel(boiler, 1, 0, cp("Счётчик"));
        addChannel(addDevice(addPort(s.meterPort, 19200), 46, 1, cp("Уровнемер")), 0, 0, cp("Уровень"));
        const std::string path = (work.path() / (std::string(s.computer) + ".net")).string();
        const ProjectWriteResult written = writeProject(tree, path);
        EXPECT_TRUE(written.ok) << written.error;
        return path;
    }
    std::unique_ptr<SimulatorProcess> simulatorOf(const Station& s) {
        return std::make_unique<SimulatorProcess>(
            ZAVREL_SIM_PATH, ports(),
            std::vector<std::string>{"--port", s.boilerPort, "--device", "1:3", "--channel",
                                     "1:3:0=const(" + number(s.temperature) + ")", "--channel",
                                     "1:3:1=ramp(" + number(s.rampStart) + ",1)", "--port", s.meterPort,
                                     "--device", "46:1", "--channel",
                                     "46:1:0=const(" + number(s.level) + ")"});
    }
};

// Every data row with the computer, port, device address and channel number it is filed under.
constexpr const char* kRowsWithOwners =
    "SELECT co.Name, p.Name, d.Address, c.Number, t.Status, t.Value FROM data t "
    "JOIN channel c ON c.CHANNEL_ID = t.CHANNEL_ID JOIN device d ON d.DEVICE_ID = c.DEVICE_ID "
    "JOIN com_port cp ON cp.COM_ID = d.COM_ID JOIN port p ON p.PORT_ID = cp.PORT_ID "
    "JOIN computer co ON co.COMPUTER_ID = p.COMPUTER_ID ORDER BY t.DATA_ID";

TEST_F(TwoCollectors, RegisterTheirOwnRowsAndFileEveryValueUnderTheirOwnChannels) {
    createArchive();
    // The collectors' account holds only what docs/deployment.md grants a collector: SELECT,
    // INSERT and UPDATE on the five tables of the network, INSERT alone on table data.
    server().runSql("DROP USER IF EXISTS 'brennik_collector'@'127.0.0.1'");
    server().runSql("CREATE USER 'brennik_collector'@'127.0.0.1' IDENTIFIED BY 'Collector-pa55'");
    for (const char* table : {"computer", "port", "com_port", "device", "channel"})
        server().runSql("GRANT SELECT, INSERT, UPDATE ON `" + database + "`." + table +
                        " TO 'brennik_collector'@'127.0.0.1'");
    server().runSql("GRANT INSERT ON `" + database + "`.data TO 'brennik_collector'@'127.0.0.1'");
    const std::string settings = writeSettings(true);
    {
        common::IniFile ini;
        ASSERT_TRUE(ini.load(settings));
        ini.writeString("DataBase", "User", "brennik_collector");
        ini.writeString("DataBase", "Password", "Collector-pa55");
        ASSERT_TRUE(ini.save(settings, 0600));
    }
    std::vector<std::unique_ptr<SimulatorProcess>> simulators;
    std::vector<std::string> projects;
    for (const Station& s : kStations) {
        simulators.push_back(simulatorOf(s));
        projects.push_back(projectOf(s));
    }
    // Started together: their registrations and then their inserts overlap.
    BrennikProcess first({"--collect", projects[0], "--settings", settings, "--yes"});
    BrennikProcess second({"--collect", projects[1], "--settings", settings, "--yes"});

    const std::string perChannel = "SELECT COUNT(*) FROM (SELECT CHANNEL_ID FROM data GROUP BY CHANNEL_ID "
                                   "HAVING COUNT(*) >= 20) AS c";
    ASSERT_TRUE(eventually([&] { return !first.running() || !second.running() || count(perChannel) == 6; }))
        << first.err() << second.err();
    ASSERT_TRUE(first.running()) << first.err();
    ASSERT_TRUE(second.running()) << second.err();
    first.signal(SIGTERM);
    second.signal(SIGTERM);
    EXPECT_EQ(first.wait(), ExitOk) << first.err();
    EXPECT_EQ(second.wait(), ExitOk) << second.err();
    for (const BrennikProcess* run : {&first, &second}) {
        const std::string err = run->err();
        EXPECT_EQ(err.find("Ошибка"), std::string::npos) << "a database error: " << err;
        EXPECT_EQ(err.find("rror"), std::string::npos) << err;
        EXPECT_NE(run->out().find("Collection ran"), std::string::npos) << run->out();
    }

    // Each computer registered once with its own address, its own two ports, their settings rows,
    // its own two devices and three channels.
    const common::MySqlResult computers =
        server().query("SELECT Name, IP FROM computer ORDER BY Name", database);
    ASSERT_EQ(computers.rowCount(), 2u);
    const common::MySqlResult owned = server().query(
        "SELECT co.Name, p.Name, cp.Number, cp.BaudRate, COUNT(DISTINCT d.DEVICE_ID), COUNT(c.CHANNEL_ID) "
        "FROM computer co JOIN port p ON p.COMPUTER_ID = co.COMPUTER_ID JOIN com_port cp ON cp.PORT_ID = "
        "p.PORT_ID JOIN device d ON d.COM_ID = cp.COM_ID JOIN channel c ON c.DEVICE_ID = d.DEVICE_ID "
        "GROUP BY p.PORT_ID ORDER BY co.Name, p.Name",
        database);
    ASSERT_EQ(owned.rowCount(), 4u);
    for (std::size_t i = 0; i < std::size(kStations); ++i) {
        const Station& s = kStations[i];
        SCOPED_TRACE(s.computer);
        EXPECT_EQ(computers.text(i, 0), s.computer);
        EXPECT_EQ(computers.text(i, 1), s.ip);
        const std::size_t boiler = 2 * i, meter = 2 * i + 1;
        EXPECT_EQ(owned.text(boiler, 0), s.computer);
        EXPECT_EQ(owned.text(boiler, 1), s.boilerPort);
        EXPECT_EQ(owned.text(boiler, 2), std::string(s.boilerPort).substr(3));
        EXPECT_EQ(owned.integer(boiler, 3), 9600);
        EXPECT_EQ(owned.integer(boiler, 4), 1);
        EXPECT_EQ(owned.integer(boiler, 5), 2);
        EXPECT_EQ(owned.text(meter, 0), s.computer);
        EXPECT_EQ(owned.text(meter, 1), s.meterPort);
        EXPECT_EQ(owned.integer(meter, 3), 19200);
        EXPECT_EQ(owned.integer(meter, 4), 1);
        EXPECT_EQ(owned.integer(meter, 5), 1);
    }
    for (const char* table : {"port", "com_port", "device"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 4) << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM channel"), 6);

    // Every row is filed under a channel of one of the two networks, and holds that channel's value:
    // the constants exactly, the ramps 0, 1, 2, ... and 1000, 1001, ... in the order of the rows.
    const common::MySqlResult data = server().query(kRowsWithOwners, database);
    EXPECT_EQ(static_cast<std::int64_t>(data.rowCount()), dataRows()) << "rows without a channel of theirs";
    using Key = std::tuple<std::string, std::string, int, int>; // computer, port, address, channel
    std::map<Key, std::vector<double>> values;
    for (std::size_t r = 0; r < data.rowCount(); ++r) {
        ASSERT_EQ(data.integer(r, 4), 0) << "row " << r << ": every read succeeds";
        values[Key(std::string(data.text(r, 0)), std::string(data.text(r, 1)),
                   static_cast<int>(data.integer(r, 2)), static_cast<int>(data.integer(r, 3)))]
            .push_back(data.number(r, 5));
    }
    ASSERT_EQ(values.size(), 6u);
    for (const Station& s : kStations) {
        SCOPED_TRACE(s.computer);
        const std::vector<double>& temperature = values[Key(s.computer, s.boilerPort, 3, 0)];
        const std::vector<double>& ramp = values[Key(s.computer, s.boilerPort, 3, 1)];
        const std::vector<double>& level = values[Key(s.computer, s.meterPort, 1, 0)];
        ASSERT_GE(temperature.size(), 20u);
        ASSERT_GE(ramp.size(), 20u);
        ASSERT_GE(level.size(), 20u);
        for (double v : temperature)
            ASSERT_DOUBLE_EQ(v, s.temperature);
        for (double v : level)
            ASSERT_DOUBLE_EQ(v, s.level);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ASSERT_DOUBLE_EQ(ramp[i], s.rampStart + static_cast<double>(i)) << "read " << i;
    }
}

} // namespace
