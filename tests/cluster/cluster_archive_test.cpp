// The archive on a three-node Galera cluster. Collectors are the Brennik program (collecting from
// the instrument simulator on pseudo-terminals) or the registration code itself; the viewer's side
// is korvana's core (SharedConnection, the tree load, the channel fetch). Every test works in an
// archive database of its own on the binary's one cluster; a test that kills a node brings it back.
//
// The simulator's channels count up by one per read (ramps), so a channel's stored values show a
// lost value (a gap), a value stored twice (a repeat) and a value out of read order at once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <csignal>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/headless_u.h"
#include "archive/archive_schema.h"
#include "archive/dblib_u.h"
#include "archive/settings_u.h"
#include "common/ini_file.h"
#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "common/ui_dispatcher.h"
#include "core/archive_tree.h"
#include "core/channel_data.h"
#include "core/shared_connection.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/config_tree.h"
#include "model/dev_u.h"
#include "model/itemslib_u.h"
#include "model/net_u.h"
#include "model/project_file.h"
#include "testsupport/galera_cluster.h"
#include "testsupport/simulator_process.h"
#include "testsupport/watchdog.h"

using namespace brennik;
using testsupport::eventually;
using testsupport::GaleraCluster;
using testsupport::GaleraEnvironment;
using testsupport::SimulatorProcess;
using testsupport::TempFolder;

namespace {

const auto* const kGalera = testsupport::registerGaleraEnvironment(SETUP_SCRIPT);

class BrennikProcess : public testsupport::ChildProcess {
public:
    explicit BrennikProcess(const std::vector<std::string>& arguments)
        : ChildProcess(BRENNIK_PATH, arguments, SIGKILL) {}
};

// One collector's plant: a computer with one COM port, an HV 860 at address 3 whose channels 0 and 1
// count up from `firstRamp` and `secondRamp`.
struct Station {
    const char* computer;
    const char* ip;
    const char* port;
    int firstRamp;
    int secondRamp;
};

// The tables of the network, each as text rows in key order: compared between nodes.
constexpr const char* kNetworkDumps[] = {
    "SELECT COMPUTER_ID, Name, IP, Mask FROM computer ORDER BY COMPUTER_ID",
    "SELECT PORT_ID, COMPUTER_ID, Name, Type FROM port ORDER BY PORT_ID",
    "SELECT COM_ID, PORT_ID, Number, BaudRate FROM com_port ORDER BY COM_ID",
    "SELECT DEVICE_ID, COM_ID, Address, Name, Type FROM device ORDER BY DEVICE_ID",
    "SELECT CHANNEL_ID, DEVICE_ID, Number, Name FROM channel ORDER BY CHANNEL_ID",
    // Table data in one line: rows, key sum and a digest of every row.
    "SELECT COUNT(*), SUM(DATA_ID), BIT_XOR(CRC32(CONCAT_WS('|', DATA_ID, CHANNEL_ID, DateTime, Value, "
    "Status))) FROM data",
};

class ClusterArchive : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = GaleraEnvironment::skipReason(); !reason.empty())
            GTEST_SKIP() << reason;
        cluster = &GaleraEnvironment::cluster();
        // A node killed by an earlier test that failed half-way comes back first.
        for (int n = 0; n < cluster->size(); ++n)
            if (!cluster->isRunning(n))
                cluster->restart(n);
        ::setenv("ZAVREL_PORTS_DIR", ports().c_str(), 1);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        database = "cluster_";
        for (char c : std::string(info->name()))
            database +=
                static_cast<char>(std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '_');
        database = database.substr(0, 60);
        cluster->runSql(0, "DROP DATABASE IF EXISTS `" + database + "`");
        cluster->createDatabase(0, database);
        // As "Создать БД" makes a new archive: the six tables, the index of data, the registration lock.
        for (std::string_view statement : kArchiveTableStatements)
            cluster->runSql(0, statement, database);
        cluster->runSql(0, kArchiveIndexStatement, database);
        cluster->runSql(0, kRegistrationLockTableStatement, database);
    }

    ArchiveConnectionParams archiveParams(int node) const {
        ArchiveConnectionParams p;
        p.host = cluster->host();
        p.database = database;
        p.user = cluster->user();
        p.password = cluster->password();
        p.port = static_cast<std::uint16_t>(cluster->port(node));
        return p;
    }

    // A settings file that archives through `node`, with `extra` keys of [DataBase] ("Spool" = "1"...).
    std::string settingsFile(const std::string& name, int node,
                             const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        TCollectorSettings s;
        const ArchiveConnectionParams p = archiveParams(node);
        s.IP = p.host;
        s.Name = p.database;
        s.User = p.user;
        s.Password = p.password;
        s.Port = p.port;
        s.SaveToDB = true;
        const std::string path = (work.path() / name).string();
        EXPECT_TRUE(writeCollectorSettings(path, s));
        common::IniFile ini;
        EXPECT_TRUE(ini.load(path));
        for (const auto& [key, value] : extra)
            ini.writeString("DataBase", key, value);
        EXPECT_TRUE(ini.save(path, 0600));
        return path;
    }

    // The station's network in `ops`' tree.
    static void buildNetwork(TreeOperations& ops, ConfigTree& tree, const Station& s) {
        ops.newTree();
        ConfigNode& computer = *tree.root(0);
        computer.net().Name = s.computer;
        computer.net().IP = s.ip;
        refreshNodeText(tree, computer);
        ConfigNode& port = *ops.addPort(tree.root(0));
        port.com().PortName = s.port;
        port.com().BaudRate = 19200;
        refreshNodeText(tree, port);
        ops.setChecked(port, CheckState::Checked);
        ConfigNode& device = *ops.addDevice(&port);
        device.dev().DeviceType = 1;
        device.dev().Address = 3;
        device.dev().Name = "HV";
        refreshNodeText(tree, device);
        ops.bringInStep(device);
        for (int number : {0, 1}) {
            ConfigNode& channel = *ops.addChannel(&device);
            channel.chan().Number = static_cast<std::uint16_t>(number);
            channel.chan().Period = 0;
            channel.chan().Name = "ramp" + std::to_string(number);
            refreshNodeText(tree, channel);
            ops.setChecked(channel, CheckState::Checked);
        }
    }

    std::string projectFile(const Station& s) {
        common::EventLoopDispatcher ui;
        common::NotificationBus bus(ui);
        common::ScriptedOperator prompt(common::Answer::Ok);
        ConfigTree tree;
        TreeOperations ops(tree, bus, prompt, [] { return LocalHost{"UNUSED", "192.0.2.1"}; });
        buildNetwork(ops, tree, s);
        const std::string path = (work.path() / (std::string(s.computer) + ".net")).string();
        const ProjectWriteResult written = writeProject(tree, path);
        EXPECT_TRUE(written.ok) << written.error;
        return path;
    }

    std::unique_ptr<SimulatorProcess> simulatorOf(const std::vector<Station>& stations) {
        std::vector<std::string> args;
        for (const Station& s : stations)
            for (const std::string& a :
                 {std::string("--port"), std::string(s.port), std::string("--device"), std::string("1:3"),
                  std::string("--channel"), "1:3:0=ramp(" + std::to_string(s.firstRamp) + ",1)",
                  std::string("--channel"), "1:3:1=ramp(" + std::to_string(s.secondRamp) + ",1)"})
                args.push_back(a);
        return std::make_unique<SimulatorProcess>(ZAVREL_SIM_PATH, ports(), args);
    }

    std::int64_t count(int node, const std::string& sql) {
        try {
            const common::MySqlResult r = cluster->query(node, sql, database);
            return r.empty() ? -1 : r.integer(0, 0);
        } catch (const common::DbError&) {
            return -1;
        }
    }

    // Stored values per channel of the computer, in DATA_ID order, read through `node`.
    std::map<int, std::vector<int>> valuesOf(int node, const std::string& computer) {
        const common::MySqlResult r =
            cluster->query(node,
                           "SELECT c.Number, t.Value FROM data t JOIN channel c ON c.CHANNEL_ID = "
                           "t.CHANNEL_ID JOIN device d "
                           "ON d.DEVICE_ID = c.DEVICE_ID JOIN com_port cp ON cp.COM_ID = d.COM_ID JOIN port "
                           "p ON p.PORT_ID = "
                           "cp.PORT_ID JOIN computer co ON co.COMPUTER_ID = p.COMPUTER_ID WHERE co.Name = '" +
                               computer + "' ORDER BY t.DATA_ID",
                           database);
        std::map<int, std::vector<int>> values;
        for (std::size_t i = 0; i < r.rowCount(); ++i)
            values[static_cast<int>(r.integer(i, 0))].push_back(static_cast<int>(r.number(i, 1)));
        return values;
    }

    // Every node's copy of the network tables and of table data, once the nodes agree (a node
    // applies the others' write sets a moment after they commit); the dumps of node 0.
    std::vector<std::string> expectNodesAgree() {
        std::vector<std::vector<std::string>> dumps(static_cast<std::size_t>(cluster->size()));
        const auto dumpAll = [&] {
            for (int n = 0; n < cluster->size(); ++n) {
                dumps[static_cast<std::size_t>(n)].clear();
                for (const char* sql : kNetworkDumps) {
                    const common::MySqlResult r = cluster->query(n, sql, database);
                    std::string text;
                    for (std::size_t i = 0; i < r.rowCount(); ++i) {
                        for (std::size_t k = 0; k < r.columnCount(); ++k)
                            text += std::string(r.text(i, k)) + "|";
                        text += "\n";
                    }
                    dumps[static_cast<std::size_t>(n)].push_back(text);
                }
            }
            for (const auto& d : dumps)
                if (d != dumps.front())
                    return false;
            return true;
        };
        EXPECT_TRUE(eventually(dumpAll, std::chrono::seconds(60)));
        for (int n = 1; n < cluster->size(); ++n)
            for (std::size_t t = 0; t < std::size(kNetworkDumps); ++t)
                EXPECT_EQ(dumps[static_cast<std::size_t>(n)][t], dumps.front()[t])
                    << "node " << n + 1 << " differs from node 1 in: " << kNetworkDumps[t];
        return dumps.front();
    }

    std::filesystem::path ports() const { return work.path() / "ports"; }

    GaleraCluster* cluster = nullptr;
    TempFolder work;
    std::string database;
};

// The figures of a collector's summary: "Collection ran ...: N channels, R reads, ..." and
// "Spool ...: K values kept, D delivered, W waiting for the next run, ...".
struct RunFigures {
    long reads = -1;
    long kept = -1;
    long delivered = -1;
    long waiting = -1;
};

RunFigures figuresOf(const std::string& out) {
    RunFigures f;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(Collection ran [0-9.]+ s: \d+ channels, (\d+) reads)")))
        f.reads = std::stol(m[1]);
    if (std::regex_search(out, m, std::regex(R"((\d+) values kept, (\d+) delivered, (\d+) waiting)"))) {
        f.kept = std::stol(m[1]);
        f.delivered = std::stol(m[2]);
        f.waiting = std::stol(m[3]);
    }
    return f;
}

// Values 0, 1, 2, ... from `first` on: each read stored once, in the order of the reads.
void expectRamp(const std::vector<int>& values, int first, const std::string& what) {
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values[i], first + static_cast<int>(i))
            << what << ": value " << i << " of " << values.size() << " (a gap is a lost value, a repeat "
            << "a value stored twice)";
}

TEST_F(ClusterArchive, NodesStartSyncedAndReplicateTheArchive) {
    for (int n = 0; n < cluster->size(); ++n) {
        EXPECT_EQ(cluster->stateComment(n), "Synced") << "node " << n + 1;
        EXPECT_EQ(cluster->clusterSize(n), 3) << "node " << n + 1;
        EXPECT_LT(cluster->port(n), 32768u) << "client port below the ephemeral range";
    }
    // The settings that the archive relies on, on every node.
    for (int n = 0; n < cluster->size(); ++n) {
        const common::MySqlResult r = cluster->query(
            n, "SELECT @@binlog_format, @@default_storage_engine, @@innodb_autoinc_lock_mode, "
               "@@wsrep_auto_increment_control, @@auto_increment_increment, @@lower_case_table_names");
        EXPECT_EQ(r.text(0, 0), "ROW");
        EXPECT_EQ(r.text(0, 1), "InnoDB");
        EXPECT_EQ(r.integer(0, 2), 2);
        EXPECT_EQ(r.integer(0, 3), 1);
        EXPECT_EQ(r.integer(0, 4), 3) << "auto-increment spaced by the cluster size";
        EXPECT_EQ(r.integer(0, 5), 1);
    }
    // The test user reaches every node over TCP, and a row written through one node is read through the
    // others.
    common::MySqlConnection writer(cluster->params(1, database));
    writer.execute("INSERT INTO computer (Name, IP, Mask) VALUES ('X', '192.0.2.1', '255.255.255.0')");
    for (int n = 0; n < cluster->size(); ++n) {
        common::MySqlConnection reader(cluster->params(n, database));
        reader.execute("SET SESSION wsrep_sync_wait = 1");
        EXPECT_EQ(reader.query("SELECT Name FROM computer").text(0, 0), "X") << "node " << n + 1;
    }
}

// Two collectors archive through nodes 1 and 2 at the same time; the viewer's core reads through
// node 3: every value once, in read order per channel, filed under its own collector's channels,
// and every node holds the same rows with the same keys.
TEST_F(ClusterArchive, TwoCollectorsThroughTwoNodesAndTheViewerThroughTheThird) {
    const std::vector<Station> stations = {{"NORTH", "192.0.2.7", "COM3", 0, 100000},
                                           {"SOUTH", "192.0.2.8", "COM5", 200000, 300000}};
    // The collectors' account holds what docs/deployment.md grants a collector on a cluster.
    const std::string account = "'cluster_collector'@'127.0.0.1'";
    cluster->runSql(1, "DROP USER IF EXISTS " + account);
    cluster->runSql(1, "CREATE USER " + account + " IDENTIFIED BY 'Collector-pa55'");
    for (const char* table : {"computer", "port", "com_port", "device", "channel", "registration_lock"})
        cluster->runSql(1, "GRANT SELECT, INSERT, UPDATE ON `" + database + "`." + table + " TO " + account);
    cluster->runSql(1, "GRANT SELECT, INSERT ON `" + database + "`.data TO " + account);
    const std::vector<std::pair<std::string, std::string>> collectorAccount = {
        {"User", "cluster_collector"}, {"Password", "Collector-pa55"}};
    auto simulator = simulatorOf(stations);
    BrennikProcess first({"--collect", projectFile(stations[0]), "--settings",
                          settingsFile("north.ini", 0, collectorAccount), "--yes", "--quiet"});
    BrennikProcess second({"--collect", projectFile(stations[1]), "--settings",
                           settingsFile("south.ini", 1, collectorAccount), "--yes", "--quiet"});
    const std::string everyChannel = "SELECT COUNT(*) FROM (SELECT CHANNEL_ID FROM data GROUP BY CHANNEL_ID "
                                     "HAVING COUNT(*) >= 50) AS c";
    ASSERT_TRUE(
        eventually([&] { return !first.running() || !second.running() || count(2, everyChannel) == 4; },
                   std::chrono::seconds(120)))
        << first.err() << second.err();
    first.signal(SIGTERM);
    second.signal(SIGTERM);
    ASSERT_EQ(first.wait(), app::ExitOk) << first.err();
    ASSERT_EQ(second.wait(), app::ExitOk) << second.err();
    for (const BrennikProcess* run : {&first, &second})
        EXPECT_EQ(run->err().find("rror"), std::string::npos) << run->err();

    const std::vector<std::string> agreed = expectNodesAgree();
    // The nodes space their keys: each collector's rows carry the key offset of its node, and the
    // two offsets differ, so rows inserted at once through two nodes never compete for a key.
    const common::MySqlResult offsets = cluster->query(
        0,
        "SELECT MIN(t.DATA_ID % 3), MAX(t.DATA_ID % 3) FROM data t JOIN channel c ON c.CHANNEL_ID = "
        "t.CHANNEL_ID GROUP BY c.DEVICE_ID",
        database);
    ASSERT_EQ(offsets.rowCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(offsets.integer(i, 0), offsets.integer(i, 1)) << "one offset per collector";
    EXPECT_NE(offsets.integer(0, 0), offsets.integer(1, 0));

    // The viewer's core on node 3: the tree, then each channel's rows as a channel window loads them.
    korvana::SharedConnection viewer;
    viewer.applyConnectionSettings(cluster->params(2, database));
    const korvana::ArchiveTree tree = korvana::buildNetworkTree(korvana::loadTreeRows(viewer));
    std::map<std::pair<std::string, int>, std::int32_t> channelIds;
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (tree.node(i).level == korvana::NodeLevel::Channel)
            channelIds[{tree.node(tree.pathTo(i).front()).caption, tree.node(i).channelNumber}] =
                tree.node(i).id;
    ASSERT_EQ(channelIds.size(), 4u) << "two computers with two channels each";
    long total = 0;
    for (const Station& s : stations) {
        const auto direct = valuesOf(0, s.computer);
        for (const auto& [number, start] : {std::pair{0, s.firstRamp}, std::pair{1, s.secondRamp}}) {
            const std::string what = std::string(s.computer) + " channel " + std::to_string(number);
            const korvana::FetchResult fetched = korvana::fetchChannelData(
                viewer, korvana::channelQueryText(channelIds.at({s.computer, number})));
            std::vector<int> values;
            for (const korvana::MeasurementRow& row : fetched.rows) {
                EXPECT_EQ(row.status, 0);
                values.push_back(static_cast<int>(row.value));
            }
            ASSERT_GE(values.size(), 50u) << what;
            expectRamp(values, start, what + " as the viewer reads it on node 3");
            EXPECT_EQ(values, direct.at(number)) << what << ": node 3's rows are node 1's, in key order";
            total += static_cast<long>(values.size());
        }
    }
    std::printf("two collectors through nodes 1 and 2: %ld values, each read back once through node 3; "
                "table data the same on every node (rows|key sum|digest): %s",
                total, agreed.back().c_str());
}

// The same network registered at the same moment by two collectors through two nodes: row locks do
// not span nodes, so the registrations must collide in certification and the loser run again. Each
// round starts from an empty archive; the two registrations are let go together.
TEST_F(ClusterArchive, SameNetworkRegisteredThroughTwoNodesAtOnceIsOneSetOfRows) {
    const Station station{"EAST", "192.0.2.9", "COM7", 0, 0};
    constexpr int kRounds = 4;
    // Transactions of the two nodes that lost to another node's (certification failures and
    // transactions aborted for a replicated one): evidence that the registrations did collide.
    const auto conflicts = [&] {
        std::int64_t sum = 0;
        for (int n = 0; n < 2; ++n) {
            const common::MySqlResult r = cluster->query(
                n, "SELECT SUM(VARIABLE_VALUE) FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN "
                   "('WSREP_LOCAL_CERT_FAILURES', 'WSREP_LOCAL_BF_ABORTS')");
            sum += r.integer(0, 0);
        }
        return sum;
    };
    const std::int64_t conflictsBefore = conflicts();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round > 0) {
            for (const char* table : {"data", "channel", "device", "com_port", "port", "computer"})
                cluster->runSql(0, std::string("DELETE FROM ") + table, database);
        }
        struct Collector {
            common::EventLoopDispatcher ui;
            common::NotificationBus bus{ui};
            common::ScriptedOperator prompt{common::Answer::Ok};
            ConfigTree tree;
            TreeOperations ops{tree, bus, prompt, [] { return LocalHost{"UNUSED", "192.0.2.1"}; }};
            bool registered = false;
        };
        std::array<Collector, 2> collectors;
        for (Collector& c : collectors)
            buildNetwork(c.ops, c.tree, station);
        std::barrier together(2);
        std::vector<std::thread> threads;
        {
            testsupport::Watchdog watchdog("two registrations through two nodes", std::chrono::minutes(3));
            for (int k = 0; k < 2; ++k)
                threads.emplace_back([&, k] {
                    Collector& c = collectors[static_cast<std::size_t>(k)];
                    const ArchiveConnectionParams params = archiveParams(k);
                    together.arrive_and_wait();
                    c.registered = registerNetwork(c.tree, params, c.prompt);
                });
            for (std::thread& t : threads)
                t.join();
        }
        for (Collector& c : collectors)
            EXPECT_TRUE(c.registered)
                << (c.prompt.prompts().empty() ? std::string() : c.prompt.prompts().back().text);
        expectNodesAgree();
        for (const auto& [table, rows] :
             {std::pair{"computer", 1}, std::pair{"port", 1}, std::pair{"com_port", 1},
              std::pair{"device", 1}, std::pair{"channel", 2}})
            EXPECT_EQ(count(2, std::string("SELECT COUNT(*) FROM ") + table), rows) << table;
        // Both collectors hold the keys of the one set of rows.
        std::array<std::vector<std::int32_t>, 2> channelIds;
        for (std::size_t k = 0; k < 2; ++k)
            collectors[k].tree.forEach([&](ConfigNode& node) {
                if (node.level() == LevelChannel)
                    channelIds[k].push_back(node.chan().ChannelID);
            });
        EXPECT_EQ(channelIds[0], channelIds[1]);
        const common::MySqlResult stored =
            cluster->query(2, "SELECT CHANNEL_ID FROM channel ORDER BY Number", database);
        ASSERT_EQ(stored.rowCount(), 2u);
        ASSERT_EQ(channelIds[0].size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(channelIds[0][i], stored.integer(i, 0));
    }
    std::printf("%d rounds of two registrations at once through nodes 1 and 2: one set of rows each time; "
                "transactions that lost a certification conflict meanwhile: %lld\n",
                kRounds, static_cast<long long>(conflicts() - conflictsBefore));
}

// kill -9 of the node a collector writes to, in the middle of collection, and its return: the
// collector moves on to the next server of its list, keeps in its spool what it cannot store
// meanwhile, and in the end every read is stored once, in read order; the node rejoins and holds the
// same rows as the others.
TEST_F(ClusterArchive, NodeKilledUnderACollectorAndBroughtBack) {
    const Station station{"WEST", "192.0.2.10", "COM9", 0, 500000};
    auto simulator = simulatorOf({station});
    const std::string servers = cluster->host() + ":" + std::to_string(cluster->port(1)) + "," +
                                cluster->host() + ":" + std::to_string(cluster->port(2));
    const std::string settings = settingsFile("west.ini", 0, {{"Servers", servers}, {"Spool", "1"}});
    BrennikProcess collector({"--collect", projectFile(station), "--settings", settings, "--yes", "--quiet"});
    const auto rowsSeenBy = [&](int node) { return count(node, "SELECT COUNT(*) FROM data"); };

    ASSERT_TRUE(
        eventually([&] { return !collector.running() || rowsSeenBy(1) >= 100; }, std::chrono::seconds(120)))
        << collector.err();
    ASSERT_TRUE(collector.running()) << collector.err();
    const std::int64_t beforeKill = rowsSeenBy(1);
    const auto killed = std::chrono::steady_clock::now();
    cluster->kill(0);
    // Moving on: rows keep coming through the other nodes while node 1 is away (after the few
    // seconds the cluster takes to drop it).
    const std::int64_t atKill = rowsSeenBy(1);
    ASSERT_TRUE(eventually([&] { return !collector.running() || rowsSeenBy(1) >= atKill + 4; },
                           std::chrono::seconds(120)))
        << collector.err();
    const double firstRowsSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    ASSERT_TRUE(eventually([&] { return !collector.running() || rowsSeenBy(1) >= beforeKill + 100; },
                           std::chrono::seconds(120)))
        << collector.err();
    const double movedOnSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    const std::int64_t whileAway = rowsSeenBy(1);
    const auto restarted = std::chrono::steady_clock::now();
    const std::size_t logMark = cluster->errorLog(0).size();
    cluster->restart(0);
    const std::string rejoinLog = cluster->errorLog(0).substr(logMark);
    const char* transfer = rejoinLog.find("IST received") != std::string::npos ? "IST"
                           : rejoinLog.find("SST received") != std::string::npos
                               ? "SST"
                               : "a transfer not named in its log";
    const double rejoinSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count();
    ASSERT_TRUE(eventually([&] { return !collector.running() || rowsSeenBy(0) >= whileAway + 100; },
                           std::chrono::seconds(120)))
        << collector.err();
    collector.signal(SIGTERM);
    ASSERT_EQ(collector.wait(), app::ExitOk) << collector.err();
    const RunFigures figures = figuresOf(collector.out());
    ASSERT_GE(figures.reads, 0) << collector.out();
    ASSERT_GE(figures.waiting, 0) << collector.out();

    expectNodesAgree();
    std::array<std::int64_t, 3> perNode{};
    for (int n = 0; n < 3; ++n)
        perNode[static_cast<std::size_t>(n)] = rowsSeenBy(n);
    // Read through the node that was killed: it holds every row.
    const auto values = valuesOf(0, station.computer);
    ASSERT_EQ(values.size(), 2u);
    long stored = 0, distinct = 0;
    for (const auto& [number, start] : {std::pair{0, station.firstRamp}, std::pair{1, station.secondRamp}}) {
        const std::vector<int>& v = values.at(number);
        expectRamp(v, start, "channel " + std::to_string(number));
        stored += static_cast<long>(v.size());
        distinct += static_cast<long>(std::set<int>(v.begin(), v.end()).size());
    }
    EXPECT_EQ(stored, distinct) << "no value stored twice";
    EXPECT_EQ(stored + figures.waiting, figures.reads)
        << "every read stored or still in the spool: none lost";
    EXPECT_EQ(perNode[0], stored);
    std::printf(
        "kill -9 of node 1 under a collector: %lld rows before the kill; the first rows through another "
        "node %.1f s after the kill, 100 more within %.1f s; node 1 restarted, rejoined by %s and Synced in "
        "%.1f s; in the end %ld reads, %ld rows stored (%ld distinct: %ld stored twice), %ld values kept in "
        "the spool and %ld delivered, %ld waiting, %ld lost; rows on nodes 1/2/3: %lld/%lld/%lld\n",
        static_cast<long long>(beforeKill), firstRowsSeconds, movedOnSeconds, transfer, rejoinSeconds,
        figures.reads, stored, distinct, stored - distinct, figures.kept, figures.delivered, figures.waiting,
        figures.reads - stored - figures.waiting, static_cast<long long>(perNode[0]),
        static_cast<long long>(perNode[1]), static_cast<long long>(perNode[2]));
}

// Two of the three nodes killed under a collector: the last one has no majority and refuses every
// statement, so the collector keeps its reads in the spool until an operator makes that node a
// cluster of its own (pc.bootstrap) and the two others rejoin it. In the end every read is stored
// once, in read order, on every node.
TEST_F(ClusterArchive, TwoNodesLostTheCollectorSpoolsUntilTheClusterTakesWritesAgain) {
    const Station station{"SOUTHWEST", "192.0.2.11", "COM11", 0, 700000};
    auto simulator = simulatorOf({station});
    const std::string servers = cluster->host() + ":" + std::to_string(cluster->port(1)) + "," +
                                cluster->host() + ":" + std::to_string(cluster->port(2));
    const std::string settings = settingsFile("southwest.ini", 0, {{"Servers", servers}, {"Spool", "1"}});
    const std::string spool = spoolFilePath(settings);
    BrennikProcess collector({"--collect", projectFile(station), "--settings", settings, "--yes", "--quiet"});
    const auto rowsSeenBy = [&](int node) { return count(node, "SELECT COUNT(*) FROM data"); };
    const auto spoolBytes = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(spool, error);
        return error ? std::uintmax_t{0} : size;
    };

    ASSERT_TRUE(
        eventually([&] { return !collector.running() || rowsSeenBy(2) >= 100; }, std::chrono::seconds(120)))
        << collector.err();
    const std::int64_t beforeKill = rowsSeenBy(2);
    cluster->kill(0);
    cluster->kill(1);
    // Node 3 alone is no primary component: the inserts fail everywhere and the reads go to the spool
    // (a header of 24 bytes, 36 bytes a record).
    ASSERT_TRUE(eventually([&] { return !collector.running() || spoolBytes() >= 24 + 36 * 100; },
                           std::chrono::seconds(120)))
        << collector.err();
    ASSERT_TRUE(collector.running()) << collector.err();
    const common::MySqlResult status = cluster->query(2, "SHOW GLOBAL STATUS LIKE 'wsrep_cluster_status'");
    EXPECT_EQ(status.text(0, 1), "non-Primary");
    const std::int64_t spooledRecords = static_cast<std::int64_t>((spoolBytes() - 24) / 36);

    // The operator's way back: node 3 becomes the cluster, the others join it.
    cluster->runSql(2, "SET GLOBAL wsrep_provider_options='pc.bootstrap=YES'");
    ASSERT_TRUE(eventually([&] { return cluster->stateComment(2) == "Synced"; }, std::chrono::seconds(60)));
    cluster->restart(0);
    cluster->restart(1);
    const std::int64_t whole = rowsSeenBy(0);
    ASSERT_TRUE(eventually([&] { return !collector.running() || rowsSeenBy(0) >= whole + 100; },
                           std::chrono::seconds(120)))
        << collector.err();
    collector.signal(SIGTERM);
    ASSERT_EQ(collector.wait(), app::ExitOk) << collector.err();
    const RunFigures figures = figuresOf(collector.out());
    ASSERT_GE(figures.reads, 0) << collector.out();
    ASSERT_GE(figures.kept, 0) << collector.out();

    expectNodesAgree();
    const auto values = valuesOf(1, station.computer);
    ASSERT_EQ(values.size(), 2u);
    long stored = 0, distinct = 0;
    for (const auto& [number, start] : {std::pair{0, station.firstRamp}, std::pair{1, station.secondRamp}}) {
        const std::vector<int>& v = values.at(number);
        expectRamp(v, start, "channel " + std::to_string(number));
        stored += static_cast<long>(v.size());
        distinct += static_cast<long>(std::set<int>(v.begin(), v.end()).size());
    }
    EXPECT_GE(figures.kept, spooledRecords) << "the reads of the outage went through the spool";
    EXPECT_EQ(figures.delivered + figures.waiting, figures.kept);
    EXPECT_EQ(stored, distinct) << "no value stored twice";
    EXPECT_EQ(stored + figures.waiting, figures.reads)
        << "every read stored or still in the spool: none lost";
    std::printf(
        "two nodes killed under a collector: %lld rows before; node 3 alone refused writes and the "
        "collector kept %ld values in its spool (%ld delivered, %ld waiting) until node 3 was bootstrapped "
        "and the others rejoined; in the end %ld reads, %ld rows stored (%ld stored twice), %ld lost, the "
        "same rows on all three nodes\n",
        static_cast<long long>(beforeKill), figures.kept, figures.delivered, figures.waiting, figures.reads,
        stored, stored - distinct, figures.reads - stored - figures.waiting);
}

// The viewer's core reads through node 3 with nodes 1 and 2 as its further servers; node 3 dies
// between two reads: the next read comes from another node, on the same SharedConnection, with the
// same rows.
TEST_F(ClusterArchive, ViewerCoreMovesOnWhenItsNodeDies) {
    common::MySqlConnection writer(cluster->params(0, database));
    writer.execute("INSERT INTO computer (Name, IP, Mask) VALUES ('C', '192.0.2.1', '255.255.255.0')");
    const std::int64_t computer = static_cast<std::int64_t>(writer.lastInsertId());
    writer.execute("INSERT INTO port (COMPUTER_ID, Name, Type) VALUES (" + std::to_string(computer) +
                   ", 'COM1', 0)");
    const std::int64_t port = static_cast<std::int64_t>(writer.lastInsertId());
    writer.execute("INSERT INTO com_port (PORT_ID, Number, BaudRate) VALUES (" + std::to_string(port) +
                   ", 1, 9600)");
    const std::int64_t com = static_cast<std::int64_t>(writer.lastInsertId());
    writer.execute("INSERT INTO device (COM_ID, Address, Name, Type) VALUES (" + std::to_string(com) +
                   ", 1, 'D', 1)");
    const std::int64_t device = static_cast<std::int64_t>(writer.lastInsertId());
    writer.execute("INSERT INTO channel (DEVICE_ID, Number, Name) VALUES (" + std::to_string(device) +
                   ", 0, 'K')");
    const auto channel = static_cast<std::int32_t>(writer.lastInsertId());
    for (int i = 0; i < 200; ++i)
        writer.execute("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) VALUES (" +
                       std::to_string(channel) + ", '2026-01-01 00:00:00' + INTERVAL " + std::to_string(i) +
                       " SECOND, " + std::to_string(i) + ", 0)");
    expectNodesAgree();

    korvana::SharedConnection viewer;
    common::MySqlParams params = cluster->params(2, database);
    viewer.applyConnectionSettings(
        params, {},
        {common::ServerAddress{cluster->host(), static_cast<std::uint16_t>(cluster->port(0))},
         common::ServerAddress{cluster->host(), static_cast<std::uint16_t>(cluster->port(1))}});
    const auto read = [&] {
        std::vector<double> values;
        for (const korvana::MeasurementRow& row :
             korvana::fetchChannelData(viewer, korvana::channelQueryText(channel)).rows)
            values.push_back(row.value);
        return values;
    };
    const std::vector<double> before = read();
    ASSERT_EQ(before.size(), 200u);
    EXPECT_EQ(viewer.currentServer(), 0u);
    EXPECT_TRUE(viewer.isOpen());
    cluster->kill(2);
    std::vector<double> after;
    {
        testsupport::Watchdog watchdog("a read after the viewer's node died", std::chrono::minutes(2));
        after = read();
    }
    EXPECT_EQ(after, before);
    EXPECT_NE(viewer.currentServer(), 0u) << "the read came from another node";
    // The tree load (a reopen) works on the node it moved to as well.
    EXPECT_EQ(korvana::loadTreeRows(viewer).size(), 1u);
    cluster->restart(2);
    EXPECT_EQ(cluster->stateComment(2), "Synced");
}

} // namespace
