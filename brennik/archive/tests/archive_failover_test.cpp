// Several archive servers ([DataBase] Servers) against two real private MariaDB servers: the test
// binary's own and a second one of this file. Real port workers (TPolling) archive through the
// store and forward of Spool=1 while the first server stops; a registration goes to the second
// when the first is down; a malformed list stops every archive operation before it connects; an
// insert that is a deadlock's victim is sent again; an insert whose answer does not come is looked
// up (after its connection has been ended) before it is sent again.
//
// The two servers do not replicate: every row stored lands on exactly one of them, so "each value
// exactly once" is "the rows of both together are the values archived, no more, no fewer".
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_schema.h"
#include "archive/dblib_u.h"
#include "archive/settings_u.h"
#include "archive/spool_archive_u.h"
#include "common/notification_bus.h"
#include "common/ui_dispatcher.h"
#include "dblib_fixture.h"
#include "model/polling_u.h"
#include "testsupport/mariadb_environment.h"
#include "testsupport/watchdog.h"

namespace brennik::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

class ArchiveFailoverTest : public ArchiveTest {
protected:
    static void SetUpTestSuite() {
        second_ = new testsupport::MariaDbServer();
        second_->start();
    }
    static void TearDownTestSuite() {
        delete second_;
        second_ = nullptr;
    }

    void SetUp() override {
        ArchiveTest::SetUp();
        second_->dropDatabaseIfExists(database());
        second_->createDatabase(database());
        for (std::string_view statement : kArchiveTableStatements)
            second_->runSql(statement, database());
        std::string pattern = (fs::temp_directory_path() / "brennik-failover-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // The test's archive on the first server, the second server after it.
    ArchiveConnectionParams bothServers() const {
        ArchiveConnectionParams p = params();
        p.servers = {{second_->host(), static_cast<std::uint16_t>(second_->port())}};
        return p;
    }
    std::int64_t rowsOn(testsupport::MariaDbServer& s, std::string_view table) const {
        return s.query("SELECT COUNT(*) FROM " + std::string(table), database()).integer(0, 0);
    }

    // `ports` ports named after lines that do not exist (every read fails at once and is archived),
    // one device with two channels each, period 0.
    void build(int ports) {
        ConfigNode& pc = net.addComputer("FAILOVER-PC", "10.0.0.1", "255.0.0.0");
        for (int p = 0; p < ports; ++p) {
            ConfigNode& port = net.addPort(pc, "COM" + std::to_string(230 + p), 9600);
            ConfigNode& device = net.addDevice(port, "D", 1, 1);
            for (std::uint16_t number : {0, 1}) {
                ConfigNode& channel = net.addChannel(device, "H" + std::to_string(number), number);
                channel.chan().Checked = 1;
                channel.chan().setPeriod(0);
            }
        }
        RecordingOperator op;
        ASSERT_TRUE(registerNetwork(net.tree, bothServers(), op));
    }

    // Collection over the tree with every read archived by `archive` (returns 1, 2 or 0).
    struct Collection {
        Collection(Network& net, bool parallel, std::function<int(const ChannelReading&)> archive)
            : bus(ui), polling(net.tree, bus,
                               ArchiveHooks{[] { return true; },
                                            [this, archive](const ChannelReading& reading) {
                                                const int result = archive(reading);
                                                (result == 1 ? inserted : result == 2 ? kept : lost)++;
                                                return result;
                                            }}) {
            polling.setParallelPorts(parallel);
            polling.setReopenPorts(false);
            polling.preparePorts();
            polling.startWorkers();
        }
        ~Collection() { stop(); }
        // Serves the UI thread until `until` holds; a hang is the watchdog's.
        void waitFor(const std::function<bool()>& until) {
            while (!until())
                ui.runUntil(until, 20ms);
        }
        void stop() {
            if (polling.running())
                polling.stopWorkers([this] { ui.processEvents(); });
            ui.processEvents();
        }
        int archived() const { return inserted + kept + lost; }

        common::EventLoopDispatcher ui;
        common::NotificationBus bus;
        std::atomic<int> inserted{0};
        std::atomic<int> kept{0};
        std::atomic<int> lost{0};
        TPolling polling;
    };

    static testsupport::MariaDbServer* second_;
    fs::path folder_;
    Network net;
};

testsupport::MariaDbServer* ArchiveFailoverTest::second_ = nullptr;

TEST_F(ArchiveFailoverTest, ValuesGoOnToTheSecondServerWhenTheFirstStopsEachExactlyOnce) {
    testsupport::Watchdog watchdog("failover of collecting workers", 120s);
    build(2);
    const ArchiveConnectionParams where = bothServers();
    ASSERT_EQ(archiveServerInUse(where), 0u);
    RestartAtEnd restart(server());
    {
        SpoolArchiver spool((folder_ / "Brennik.spool").string(), spoolLimitBytes(8),
                            [where] { return where; }, nullptr, 20ms);
        Collection collection(net, true, [&spool](const ChannelReading& r) { return spool.archive(r); });
        collection.waitFor([&] { return collection.inserted >= 40; });
        ASSERT_EQ(rowsOn(*second_, "data"), 0) << "the first server takes the values while it runs";

        server().stop();
        collection.waitFor([&] { return rowsOn(*second_, "data") >= 40; });
        EXPECT_EQ(archiveServerInUse(where), 1u);
        collection.stop();
        spool.waitUntilDelivered(60s);

        const SpoolStatus status = spool.status();
        EXPECT_EQ(status.waiting, 0u);
        EXPECT_EQ(status.lost, 0u);
        EXPECT_EQ(status.dropped, 0u);
        EXPECT_EQ(collection.lost, 0);
        server().start();
        // Every value archived is a row on exactly one of the servers.
        EXPECT_EQ(rowsOn(server(), "data") + rowsOn(*second_, "data"), collection.archived())
            << "inserted " << collection.inserted << ", kept in the spool " << collection.kept
            << ", delivered " << status.delivered;
        EXPECT_EQ(status.delivered, static_cast<std::uint64_t>(collection.kept.load()));
    }
    // The workers' rows on the second server come channel by channel in the order of their reads.
    const auto order =
        second_->query("SELECT COUNT(*) FROM data a JOIN data b ON a.CHANNEL_ID = b.CHANNEL_ID AND "
                       "a.DATA_ID < b.DATA_ID AND a.DateTime > b.DateTime",
                       database());
    EXPECT_EQ(order.integer(0, 0), 0);
}

TEST_F(ArchiveFailoverTest, ARegistrationGoesToTheSecondServerWhenTheFirstIsDown) {
    RestartAtEnd restart(server());
    server().stop();
    ConfigNode& pc = net.addComputer("SECOND-PC", "10.0.0.2", "255.0.0.0");
    net.addChannel(net.addDevice(net.addPort(pc, "COM7", 9600), "D", 1, 3), "H", 0);
    RecordingOperator op;
    ASSERT_TRUE(registerNetwork(net.tree, bothServers(), op)) << op.prompts().size();
    EXPECT_TRUE(op.prompts().empty());
    EXPECT_EQ(rowsOn(*second_, "computer"), 1);
    EXPECT_EQ(rowsOn(*second_, "channel"), 1);
    // Its lock table was made there, with its one row.
    EXPECT_EQ(rowsOn(*second_, "registration_lock"), 1);
    // The first server is back, but the second stays in use until it fails.
    server().start();
    EXPECT_EQ(archiveUnreachableReason(bothServers()), "");
    EXPECT_EQ(archiveServerInUse(bothServers()), 1u);
}

TEST_F(ArchiveFailoverTest, WithNoServerAnsweringTheWaitGetsAReasonAndTheRegistrationAMessage) {
    RestartAtEnd restartFirst(server());
    RestartAtEnd restartSecond(*second_);
    server().stop();
    second_->stop();
    EXPECT_NE(archiveUnreachableReason(bothServers()), "");
    ConfigNode& pc = net.addComputer("NOBODY-PC", "10.0.0.3", "255.0.0.0");
    net.addPort(pc, "COM8", 9600);
    RecordingOperator op;
    EXPECT_FALSE(registerNetwork(net.tree, bothServers(), op));
    ASSERT_EQ(op.prompts().size(), 1u);
    EXPECT_EQ(op.prompts()[0].text.rfind(databaseErrorPrefix(), 0), 0u);
}

TEST_F(ArchiveFailoverTest, AMalformedServersEntryStopsEveryArchiveOperationBeforeItConnects) {
    TCollectorSettings settings;
    settings.IP = server().host();
    settings.Port = static_cast<std::uint16_t>(server().port());
    settings.Name = database();
    settings.User = server().user();
    settings.Password = server().password();
    settings.Servers = second_->host() + ":" + std::to_string(second_->port()) + ",db3";
    const ArchiveConnectionParams where = archiveConnectionParams(settings);
    const std::string problem = cp(
        "Ошибка в файле настроек: значение \"db3\" ключа Servers раздела DataBase не имеет вида адрес:порт "
        "(не указан порт).");
    ASSERT_EQ(where.serversError, problem);

    const std::size_t mark = server().generalLogMark();
    ConfigNode& pc = net.addComputer("TYPO-PC", "10.0.0.4", "255.0.0.0");
    net.addPort(pc, "COM9", 9600);
    RecordingOperator op;
    EXPECT_FALSE(registerNetwork(net.tree, where, op));
    ASSERT_EQ(op.prompts().size(), 1u);
    EXPECT_EQ(op.prompts()[0].text, databaseErrorPrefix() + problem);
    try {
        insertDataRow(where, 1, common::makeLocalTime(2026, 12, 13, 7, 0, 0), 1.5, 0);
        ADD_FAILURE() << "the insert ran";
    } catch (const common::DbError& e) {
        EXPECT_EQ(e.what(), problem);
    }
    EXPECT_TRUE(server().generalLogEntries(mark).empty()) << "no connection was made";
    EXPECT_EQ(rowsOn(*second_, "computer"), 0);
}

// An account with the grants of the single-server archive only (nothing on registration_lock):
// with one server it registers without the lock row, as before; with a list of servers the
// registration needs it and fails with its own message until the account may change the row.
TEST_F(ArchiveFailoverTest, ARegistrationWithSeveralServersNeedsTheLockRow) {
    server().runSql(kRegistrationLockTableStatement, database());
    const std::string account = "'reg_limited'@'%'";
    server().runSql("DROP USER IF EXISTS " + account);
    server().runSql("CREATE USER " + account + " IDENTIFIED BY 'Limited-pa55'");
    for (const char* table : {"computer", "port", "com_port", "device", "channel"})
        server().runSql("GRANT SELECT, INSERT, UPDATE ON `" + database() + "`." + table + " TO " + account);
    server().runSql("GRANT INSERT ON `" + database() + "`.data TO " + account);
    ArchiveConnectionParams limited = params();
    limited.user = "reg_limited";
    limited.password = "Limited-pa55";
    ConfigNode& pc = net.addComputer("LIMITED-PC", "10.0.0.5", "255.0.0.0");
    net.addChannel(net.addDevice(net.addPort(pc, "COM5", 9600), "D", 1, 2), "H", 0);

    struct Case {
        const char* name;
        const char* grant; // on registration_lock, before the registration
        bool severalServers;
        bool registered;
    };
    for (const Case& c : {Case{"one server, no grant", nullptr, false, true},
                          Case{"several servers, no grant", nullptr, true, false},
                          Case{"several servers, INSERT and UPDATE only", "INSERT, UPDATE", true, false},
                          Case{"several servers, the grant", "SELECT, INSERT, UPDATE", true, true}}) {
        SCOPED_TRACE(c.name);
        if (c.grant)
            server().runSql(std::string("GRANT ") + c.grant + " ON `" + database() +
                            "`.registration_lock TO " + account);
        ArchiveConnectionParams where = limited;
        if (c.severalServers)
            where.servers = {{second_->host(), static_cast<std::uint16_t>(second_->port())}};
        RecordingOperator op;
        EXPECT_EQ(registerNetwork(net.tree, where, op), c.registered);
        if (c.registered) {
            EXPECT_TRUE(op.prompts().empty());
        } else {
            ASSERT_EQ(op.prompts().size(), 1u);
            EXPECT_EQ(op.prompts()[0].text.rfind(
                          databaseErrorPrefix() + cp("Таблица registration_lock недоступна: "), 0),
                      0u)
                << op.prompts()[0].text;
        }
    }
    EXPECT_EQ(count("computer"), 1);
    server().runSql("DROP USER " + account);
}

// An insert that loses a deadlock (the server undoes it, error 1213; a lost certification on a
// Galera cluster is the same error) is sent again and stored once. The deadlock is made on one
// server: a trigger on data takes two rows of a table in turn, and a heavier transaction of the
// test holds the second and then asks for the first, so the insert is the victim.
TEST_F(ArchiveFailoverTest, AnInsertThatLosesADeadlockIsSentAgainAndStoredOnce) {
    testsupport::Watchdog watchdog("an insert and a deadlock", 60s);
    server().runSql("CREATE TABLE hold (ID INT PRIMARY KEY, X INT) ENGINE=InnoDB", database());
    server().runSql("INSERT INTO hold VALUES (1, 0), (2, 0)", database());
    server().runSql("CREATE TABLE filler (ID INT PRIMARY KEY) ENGINE=InnoDB", database());
    server().runSql("CREATE TRIGGER data_takes_both AFTER INSERT ON data FOR EACH ROW BEGIN "
                    "UPDATE hold SET X = X + 1 WHERE ID = 1; UPDATE hold SET X = X + 1 WHERE ID = 2; END",
                    database());
    common::MySqlConnection other = connect();
    other.execute("START TRANSACTION");
    for (int i = 0; i < 100; ++i) // heavier than the insert, so never the victim
        other.execute("INSERT INTO filler VALUES (" + std::to_string(i) + ")");
    other.execute("UPDATE hold SET X = X + 1 WHERE ID = 2");

    const std::size_t mark = server().generalLogMark();
    std::string failure;
    std::thread insert([&] {
        try {
            insertDataRow(params(), 7, common::makeLocalTime(2026, 12, 13, 8, 0, 0), 2.5, 0);
        } catch (const common::DbError& e) {
            failure = e.what();
        }
    });
    // The insert holds row 1 and waits for row 2 (in its trigger, which shows as the statement).
    while (server()
               .query("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = "
                      "'UPDATE hold SET X = X + 1 WHERE ID = 2'")
               .integer(0, 0) == 0)
        std::this_thread::sleep_for(5ms);
    other.execute("UPDATE hold SET X = X + 1 WHERE ID = 1"); // the deadlock: the insert is undone
    other.execute("COMMIT");
    insert.join();

    EXPECT_EQ(failure, "");
    EXPECT_EQ(count("data"), 1);
    const auto inserts = server().readGeneralLog(mark);
    EXPECT_EQ(std::count_if(inserts.begin(), inserts.end(),
                            [](const std::string& s) { return s.rfind("INSERT INTO Data", 0) == 0; }),
              2)
        << "sent twice, stored once";
    EXPECT_EQ(server().query("SELECT X FROM hold WHERE ID = 1", database()).integer(0, 0), 2);
}

// A port worker's insert whose answer does not come within the read timeout (the server is slow,
// not gone: a trigger sleeps once) has an unknown outcome. The worker ends that connection with
// KILL, waits until it is gone, looks for the row and, not finding it, sends it again: every value
// is stored once and no message is shown. Takes the read timeout (kArchiveInsertTimeoutSeconds).
TEST_F(ArchiveFailoverTest, AnInsertWithoutAnAnswerIsLookedUpAfterItsConnectionEndsAndStoredOnce) {
    testsupport::Watchdog watchdog("an insert without an answer", 120s);
    build(1);
    server().runSql("CREATE TABLE slow_once (ID INT) ENGINE=Aria", database()); // kept by a rollback
    server().runSql(
        "CREATE TRIGGER data_slow_once BEFORE INSERT ON data FOR EACH ROW BEGIN "
        "IF (SELECT COUNT(*) FROM slow_once) > 0 THEN DELETE FROM slow_once; DO SLEEP(60); END IF; END",
        database());
    std::mutex messagesMutex;
    std::vector<std::string> messages;
    class Messages : public common::OperatorPrompt {
    public:
        Messages(std::mutex& m, std::vector<std::string>& all) : m_(m), all_(all) {}
        common::Answer ask(const std::string&, const std::string&, common::Buttons, common::Answer) override {
            return common::Answer::Cancel;
        }
        void message(const std::string&, const std::string& text) override {
            std::lock_guard<std::mutex> g(m_);
            all_.push_back(text);
        }

    private:
        std::mutex& m_;
        std::vector<std::string>& all_;
    } prompt(messagesMutex, messages);

    const ArchiveConnectionParams where = params();
    Collection collection(net, false,
                          [&](const ChannelReading& r) { return archiveChannelRead(r, where, prompt); });
    collection.waitFor([&] { return collection.inserted >= 5; });
    const std::size_t mark = server().generalLogMark();
    server().runSql("INSERT INTO slow_once VALUES (1)", database());
    collection.waitFor(
        [&] { return server().readGeneralLog(mark).size() > 0 && rowsOn(server(), "slow_once") == 0; });
    const int before = collection.inserted;
    collection.waitFor([&] { return collection.inserted >= before + 5; });
    collection.stop();

    EXPECT_EQ(collection.lost, 0);
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0]);
    EXPECT_EQ(count("data"), collection.inserted.load()) << "every value once";
    const auto log = server().readGeneralLog(mark);
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("KILL ", 0) == 0; }),
        1);
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& s) { return s.rfind("SELECT COUNT(*) AS N FROM Data", 0) == 0; }),
        1);
}

// The same without a server to look on: the server freezes while the insert runs, so neither the
// insert's answer nor a new connection comes. The value goes into the spool with a note; once the
// server answers, the delivery ends the lost connection, looks, and stores the value once.
// Takes the read timeout and a connect timeout.
TEST_F(ArchiveFailoverTest, AnInsertLostWithNoServerToLookOnIsSpooledAndLookedUpBeforeItsDelivery) {
    testsupport::Watchdog watchdog("an insert lost while the server is frozen", 150s);
    build(1);
    server().runSql("CREATE TABLE slow_once (ID INT) ENGINE=Aria", database());
    server().runSql(
        "CREATE TRIGGER data_slow_once BEFORE INSERT ON data FOR EACH ROW BEGIN "
        "IF (SELECT COUNT(*) FROM slow_once) > 0 THEN DELETE FROM slow_once; DO SLEEP(60); END IF; END",
        database());
    const ArchiveConnectionParams where = params();
    SpoolArchiver spool((folder_ / "Brennik.spool").string(), spoolLimitBytes(8), [where] { return where; },
                        nullptr, 20ms);
    Collection collection(net, false, [&spool](const ChannelReading& r) { return spool.archive(r); });
    collection.waitFor([&] { return collection.inserted >= 5; });
    const std::size_t mark = server().generalLogMark();
    server().runSql("INSERT INTO slow_once VALUES (1)", database());
    collection.waitFor([&] { return rowsOn(server(), "slow_once") == 0; }); // an insert sleeps now
    {
        struct Thaw {
            testsupport::MariaDbServer& s;
            ~Thaw() { s.thaw(); }
        } thaw{server()};
        server().freeze();
        collection.waitFor([&] { return collection.kept >= 1; });
    }
    collection.waitFor([&] { return spool.status().delivered >= 1 && spool.status().waiting == 0; });
    collection.stop();
    ASSERT_TRUE(spool.waitUntilDelivered(60s));
    // The lost insert's statement has ended (killed, or done) before the count.
    while (server()
               .query("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep'")
               .integer(0, 0) > 0)
        std::this_thread::sleep_for(10ms);

    EXPECT_EQ(collection.lost, 0);
    EXPECT_EQ(spool.status().lost, 0u);
    EXPECT_EQ(count("data"), collection.archived())
        << "inserted " << collection.inserted << ", kept " << collection.kept;
    const auto log = server().readGeneralLog(mark);
    EXPECT_GE(
        std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("KILL ", 0) == 0; }),
        1);
}

} // namespace
} // namespace brennik::testing
