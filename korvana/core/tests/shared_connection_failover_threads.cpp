// The shared connection with further servers: two private MariaDB servers hold the same archive;
// the first one stops in the middle of a session (idle, or while a statement waits on it) and the
// connection goes on with the second, round robin. Queries run again there; changes of the archive
// run again only when nothing of them had been sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "archive_fixture.h"
#include "common/mysql_connection.h"
#include "core/channel_data.h"
#include "core/channel_pager.h"
#include "core/shared_connection.h"
#include "testsupport/mariadb_server.h"
#include "testsupport/watchdog.h"

namespace korvana {
namespace {

constexpr std::string_view kDatabase = "kv_failover";
constexpr std::chrono::seconds kHang{60};

// How often `statement` reached `server` from `mark` on.
std::size_t received(const testsupport::MariaDbServer& server, std::size_t mark,
                     const std::string& statement) {
    const auto log = server.readGeneralLog(mark);
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), statement));
}

class TwoServers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        first_ = std::make_unique<testsupport::MariaDbServer>();
        second_ = std::make_unique<testsupport::MariaDbServer>();
    }
    static void TearDownTestSuite() {
        first_.reset();
        second_.reset();
    }

    void SetUp() override {
        for (testsupport::MariaDbServer* server : {first_.get(), second_.get()}) {
            if (!server->isRunning())
                server->start();
            server->dropDatabaseIfExists(kDatabase);
            server->createDatabase(kDatabase);
            for (std::string_view statement : testing::kArchiveTables)
                server->runSql(statement, kDatabase);
            // The same archive on both: 300 rows of channel 1 and 100 of channel 2.
            server->runSql(
                "INSERT INTO data (DATA_ID, CHANNEL_ID, DateTime, Value, Status) SELECT seq, "
                "1 + (seq > 300), '2024-01-01' + INTERVAL seq DIV 2 SECOND, seq, 0 FROM seq_1_to_400",
                kDatabase);
        }
        connection_.applyConnectionSettings(first().params(kDatabase), {},
                                            {{second().host(), static_cast<std::uint16_t>(second().port())}});
    }
    void TearDown() override { connection_.close(); }

    static testsupport::MariaDbServer& first() { return *first_; }
    static testsupport::MariaDbServer& second() { return *second_; }
    std::int64_t countOn(testsupport::MariaDbServer& server, std::string_view where) {
        return server.query("SELECT COUNT(*) FROM data WHERE " + std::string(where), kDatabase).integer(0, 0);
    }

    SharedConnection connection_;

private:
    static std::unique_ptr<testsupport::MariaDbServer> first_;
    static std::unique_ptr<testsupport::MariaDbServer> second_;
};

std::unique_ptr<testsupport::MariaDbServer> TwoServers::first_;
std::unique_ptr<testsupport::MariaDbServer> TwoServers::second_;

TEST_F(TwoServers, AWindowsPagesReadOnFromTheNextServerWhenTheFirstStops) {
    const ChannelPager pager(connection_, 1);
    const ChannelPage firstPage = pager.first(100);
    ASSERT_EQ(firstPage.size(), 100u);
    EXPECT_EQ(connection_.currentServer(), 0u);
    const ChannelPage kept = firstPage;

    first().stop();
    const std::size_t mark = second().generalLogMark();
    const ChannelPage next = pager.after(firstPage.keys.back(), 100);

    // The page after the last row shown, from the second server, in order and without a gap.
    ASSERT_EQ(next.size(), 100u);
    EXPECT_EQ(next.keys.front().id, 101);
    EXPECT_EQ(next.keys.back().id, 200);
    EXPECT_EQ(next.rows.front().value, 101.0);
    EXPECT_EQ(connection_.currentServer(), 1u);
    EXPECT_EQ(received(second(), mark,
                       pageStatementText(1, "", PageDirection::Forward, firstPage.keys.back(), 101)),
              1u);
    // What the window held before is untouched.
    EXPECT_EQ(firstPage.keys, kept.keys);
    // A whole load (the channel window's fetch) goes to the second server as well.
    EXPECT_EQ(fetchChannelData(connection_, channelQueryText(2)).rows.size(), 100u);
}

TEST_F(TwoServers, AChangeOnAConnectionLostWhileIdleRunsOnceOnTheNextServer) {
    EXPECT_EQ(connection_.query("SELECT COUNT(*) FROM data").integer(0, 0), 400);
    first().stop();
    const std::size_t mark = second().generalLogMark();
    const std::string statement = "DELETE FROM Data WHERE Channel_ID = 2";
    EXPECT_EQ(connection_.execute(statement, {StatementKind::Change, nullptr}), 100u);
    EXPECT_EQ(received(second(), mark, statement), 1u);
    EXPECT_EQ(countOn(second(), "CHANNEL_ID = 2"), 0);
    EXPECT_EQ(countOn(second(), "CHANNEL_ID = 1"), 300);
    // A statement list (one transaction) likewise starts on a live server.
    runStatementList(connection_, {"DELETE FROM Data WHERE Channel_ID = 1 AND Value > 250"});
    EXPECT_EQ(countOn(second(), "CHANNEL_ID = 1"), 250);
}

TEST_F(TwoServers, OpeningSkipsRefusedServersRoundRobinAndReportsWhenNoneAnswers) {
    first().stop();
    EXPECT_EQ(connection_.query("SELECT COUNT(*) FROM data").integer(0, 0), 400);
    EXPECT_EQ(connection_.currentServer(), 1u);

    // The first comes back, the second goes: the list wraps round to the first.
    first().start();
    second().stop();
    const std::size_t mark = first().generalLogMark();
    EXPECT_EQ(connection_.query("SELECT COUNT(*) FROM data WHERE Channel_ID = 1").integer(0, 0), 300);
    EXPECT_EQ(connection_.currentServer(), 0u);
    EXPECT_EQ(received(first(), mark, "SELECT COUNT(*) FROM data WHERE Channel_ID = 1"), 1u);

    // None answers: the client's error. The lost connection moved on to the second server, the
    // opening went round the list from there once, and the next opening starts there again.
    first().stop();
    try {
        connection_.query("SELECT 1");
        ADD_FAILURE() << "no server answers, yet the query succeeded";
    } catch (const StatementCancelled&) {
        ADD_FAILURE() << "reported as cancelled";
    } catch (const common::DbError& e) {
        EXPECT_TRUE(e.code() == 2002 || e.code() == 2003 || e.code() == 2013) << e.code() << " " << e.what();
    }
    EXPECT_EQ(connection_.currentServer(), 1u);
    EXPECT_FALSE(connection_.isOpen());
}

TEST_F(TwoServers, WithOneServerALostConnectionIsReportedAsBefore) {
    connection_.applyConnectionSettings(first().params(kDatabase));
    EXPECT_EQ(connection_.query("SELECT COUNT(*) FROM data").integer(0, 0), 400);
    first().stop();
    const std::size_t mark = second().generalLogMark();
    EXPECT_THROW(connection_.query("SELECT COUNT(*) FROM data"), common::DbError);
    EXPECT_EQ(received(second(), mark, "SELECT COUNT(*) FROM data"), 0u);
    EXPECT_EQ(connection_.currentServer(), 0u);
}

// A statement that waits on the first server for a table another client holds locked; the first
// server ends while it waits (killed: a server that shuts down may end the lock holder's connection
// first and let the statement run).
struct WaitingStatement {
    const char* name;
    StatementKind kind;
    const char* sql;
    bool runsAgain; // on the second server, with its result
};

class StatementCutByTheStop : public TwoServers, public ::testing::WithParamInterface<WaitingStatement> {};

TEST_P(StatementCutByTheStop, QueriesRunAgainOnTheNextServerChangesAreReported) {
    const WaitingStatement& c = GetParam();
    EXPECT_EQ(connection_.query("SELECT 1").integer(0, 0), 1); // open on the first server
    common::MySqlConnection locker(first().adminParams(kDatabase));
    locker.execute("LOCK TABLES data WRITE");
    const std::size_t firstMark = first().generalLogMark();
    const std::size_t secondMark = second().generalLogMark();

    std::optional<std::uint64_t> affected;
    std::optional<std::int64_t> rows;
    std::string error;
    {
        testsupport::Watchdog watchdog("a statement whose server stopped while it waited", kHang);
        std::thread worker([&] {
            try {
                if (c.kind == StatementKind::Query)
                    rows = connection_.query(c.sql).integer(0, 0);
                else
                    affected = connection_.execute(c.sql, {c.kind, nullptr});
            } catch (const std::exception& e) {
                error = e.what();
            }
        });
        // The statement reached the first server and waits for the lock there.
        while (received(first(), firstMark, c.sql) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        first().kill();
        worker.join();
    }
    EXPECT_EQ(connection_.currentServer(), 1u);
    if (c.runsAgain) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(rows, std::optional<std::int64_t>(300));
        EXPECT_EQ(received(second(), secondMark, c.sql), 1u);
    } else {
        EXPECT_NE(error, "");
        EXPECT_FALSE(affected.has_value());
        EXPECT_EQ(received(second(), secondMark, c.sql), 0u);
        EXPECT_EQ(countOn(second(), "CHANNEL_ID = 1"), 300);
        first().start();
        EXPECT_EQ(countOn(first(), "CHANNEL_ID = 1"), 300); // it never got the lock
    }
    // The next statement goes to the second server.
    EXPECT_EQ(connection_.query("SELECT COUNT(*) FROM data WHERE Channel_ID = 2").integer(0, 0), 100);
}

INSTANTIATE_TEST_SUITE_P(
    TwoServers, StatementCutByTheStop,
    ::testing::Values(WaitingStatement{"Query", StatementKind::Query,
                                       "SELECT COUNT(*) FROM data WHERE CHANNEL_ID = 1", true},
                      WaitingStatement{"Deletion", StatementKind::Change,
                                       "DELETE FROM data WHERE CHANNEL_ID = 1 AND Value > 100", false}),
    [](const ::testing::TestParamInfo<WaitingStatement>& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvana
