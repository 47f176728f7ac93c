// Storing a channel's latest read in the archive, against a real MariaDB server.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "common/mysql_error.h"
#include "dblib_fixture.h"

namespace brennik::testing {
namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

using ArchiveInsertTest = ArchiveTest;

// A channel as the polling leaves it after a read.
struct ReadChannel {
    // ReadChannel stands in for the channel as polling leaves it; the tests show that the
    // identifier, value, time and status set here are the four things the insert writes.
    ReadChannel(std::int32_t channelId, double value, common::TimePoint time, std::int32_t status)
        : chan("COM-archive-test", "Tree-archive-test") {
        chan.ChannelID = channelId;
        chan.setValue(value, time);
        chan.setStatus(status);
    }
    // The two names given to TChan are lock names used only by this test; archiveChannelRead reads
    // only the channel's own fields.
    TChan chan;
};

// The 640 milliseconds never reach the archive: every expected statement and stored DateTime shows
// whole seconds only.
const common::TimePoint kExampleTime = common::makeLocalTime(2008, 3, 14, 9, 5, 7, 640);

TEST_F(ArchiveInsertTest, StoresTheReadWithOneInsert) {
    ReadChannel read(7, 12.5, kExampleTime, 0);
    RecordingOperator op;
    const std::size_t mark = server().generalLogMark();

    // A return of 1 means one row was stored; the failure tests below expect 0 with one message.
    EXPECT_EQ(archiveChannelRead(read.chan, params(), op), 1);

    EXPECT_EQ(
        server().readGeneralLog(mark),
        std::vector<std::string>{
            R"(INSERT INTO Data (Channel_ID, DateTime, Value, Status) VALUES (7,"2008-03-14 09:05:07",12.5,0))"});
    // DECIMAL(15,8) gives the value back with eight decimals, so 12.5 reads back as 12.50000000.
    EXPECT_EQ(field("SELECT CONCAT_WS('|', CHANNEL_ID, DateTime, Value, Status) FROM data"),
              "7|2008-03-14 09:05:07|12.50000000|0");
    EXPECT_TRUE(op.prompts().empty());
}

// The literal is the shortest general text, not a fixed-point one. For example, 1e-6 is written as
// 1E-6, and 42.0 as 42. The sum 0.1 + 0.2, which is not exactly 0.3 as a double, is still written
// as 0.3.
TEST_F(ArchiveInsertTest, ValuesAreWrittenAsGeneralNumberText) {
    struct Case {
        double value;
        const char* literal; // in the statement
        const char* stored;  // as DECIMAL(15,8) gives it back
    };
    const Case cases[] = {
        {0.0, "0", "0.00000000"},         {-273.15, "-273.15", "-273.15000000"},
        {1e-6, "1E-6", "0.00000100"},     {1234567.125, "1234567.125", "1234567.12500000"},
        {0.1 + 0.2, "0.3", "0.30000000"}, {42.0, "42", "42.00000000"},
    };
    RecordingOperator op;
    // Each case uses its own channel identifier, so the SELECT at the end of the loop finds that
    // case's row and no earlier one.
    std::int32_t channelId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        ReadChannel read(channelId, c.value, kExampleTime, 0);
        // The mark is taken anew for each case, so the log read back holds only this case's
        // insert.
        const std::size_t mark = server().generalLogMark();
        EXPECT_EQ(archiveChannelRead(read.chan, params(), op), 1);
        const std::string expected = "INSERT INTO Data (Channel_ID, DateTime, Value, Status) VALUES (" +
                                     std::to_string(channelId) + ",\"2008-03-14 09:05:07\"," + c.literal +
                                     ",0)";
        EXPECT_EQ(server().readGeneralLog(mark), std::vector<std::string>{expected});
        EXPECT_EQ(field("SELECT Value FROM data WHERE CHANNEL_ID=" + std::to_string(channelId)), c.stored);
        ++channelId;
    }
    EXPECT_TRUE(op.prompts().empty());
}

TEST_F(ArchiveInsertTest, FailedReadIsStoredWithThePreviousValue) {
    ReadChannel read(3, 3.25, kExampleTime, 0);
    RecordingOperator op;
    ASSERT_EQ(archiveChannelRead(read.chan, params(), op), 1);
    // A failed read: status -14, the value stays, the time moves on.
    read.chan.setStatus(-14);
    // The value is set again unchanged with a time two minutes later, the way polling records a
    // failed read.
    read.chan.setValue(read.chan.Value, common::makeLocalTime(2008, 3, 14, 9, 7, 7));
    ASSERT_EQ(archiveChannelRead(read.chan, params(), op), 1);

    // Ordering by DATA_ID puts the rows in insertion order, so the good read comes before the
    // failed one.
    EXPECT_EQ(
        field("SELECT GROUP_CONCAT(CONCAT_WS('|', CHANNEL_ID, DateTime, Value, Status) ORDER BY DATA_ID "
              "SEPARATOR ';') FROM data"),
        "3|2008-03-14 09:05:07|3.25000000|0;3|2008-03-14 09:07:07|3.25000000|-14");
    EXPECT_TRUE(op.prompts().empty());
}

TEST_F(ArchiveInsertTest, ValueThatIsNotANumberIsStoredAsNull) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    RecordingOperator op;
    for (double v : values) {
        // NaN and both infinities are written as NULL in place of a number literal; the status is
        // passed through unchanged.
        ReadChannel read(5, v, kExampleTime, -1003);
        const std::size_t mark = server().generalLogMark();
        EXPECT_EQ(archiveChannelRead(read.chan, params(), op), 1);
        EXPECT_EQ(
            server().readGeneralLog(mark),
            std::vector<std::string>{
                R"(INSERT INTO Data (Channel_ID, DateTime, Value, Status) VALUES (5,"2008-03-14 09:05:07",NULL,-1003))"});
    }
    EXPECT_EQ(count("data"), 3);
    EXPECT_EQ(field("SELECT COUNT(*) FROM data WHERE Value IS NULL AND Status=-1003 AND CHANNEL_ID=5"), "3");
    EXPECT_TRUE(op.prompts().empty());
}

// This checks the opposite of the port workers, which keep one connection: each call here
// connects, sends one statement and disconnects.
TEST_F(ArchiveInsertTest, EveryValueUsesAConnectionOfItsOwn) {
    RecordingOperator op;
    const std::size_t mark = server().generalLogMark();
    for (int i = 0; i < 3; ++i) {
        ReadChannel read(9, i, kExampleTime, 0);
        ASSERT_EQ(archiveChannelRead(read.chan, params(), op), 1);
    }
    std::map<int, int> queriesPerConnection;
    for (const auto& entry : server().generalLogEntries(mark)) {
        // A Connect entry adds its connection with zero queries, so a connection that sent nothing
        // would still be counted and would fail the one-query check.
        if (entry.command == "Connect")
            queriesPerConnection.emplace(entry.connection, 0);
        else if (entry.command == "Query")
            ++queriesPerConnection[entry.connection];
    }
    EXPECT_EQ(queriesPerConnection.size(), 3u);
    for (const auto& [connection, queries] : queriesPerConnection)
        EXPECT_EQ(queries, 1) << "connection " << connection;
    EXPECT_TRUE(testUserConnectionsClosed());
}

TEST_F(ArchiveInsertTest, ServerErrorShowsTheMessageAndStoresNothing) {
    struct Case {
        const char* name;
        double value;
        const char* prepare; // run before the insert
        const char* statement;
    };
    // The drop case must come last. The table is not made again, so any case after it would fail
    // for the missing table instead of its own reason.
    const Case cases[] = {
        // Too large for DECIMAL(15,8): the strict server refuses it.
        {"out of range", 1e20, nullptr,
         R"(INSERT INTO Data (Channel_ID, DateTime, Value, Status) VALUES (7,"2008-03-14 09:05:07",1E20,0))"},
        {"no table data", 12.5, "DROP TABLE data",
         R"(INSERT INTO Data (Channel_ID, DateTime, Value, Status) VALUES (7,"2008-03-14 09:05:07",12.5,0))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare)
            connect().execute(c.prepare);
        std::string serverText;
        try {
            // The same statement is run over a test connection first, to get the server's exact
            // error text that the message must repeat.
            connect().execute(c.statement);
        } catch (const common::DbError& e) {
            serverText = e.what();
        }
        ASSERT_FALSE(serverText.empty());

        ReadChannel read(7, c.value, kExampleTime, 0);
        RecordingOperator op;
        EXPECT_EQ(archiveChannelRead(read.chan, params(), op), 0);
        ASSERT_EQ(op.prompts().size(), 1u);
        EXPECT_FALSE(op.prompts()[0].question);
        EXPECT_EQ(op.prompts()[0].caption, kCaption);
        EXPECT_EQ(op.prompts()[0].text, databaseErrorPrefix() + serverText);
        // With table data dropped, counting its rows would itself fail, so the row check is made
        // only for the case that keeps the table.
        if (!c.prepare) {
            EXPECT_EQ(count("data"), 0);
        }
    }
    EXPECT_TRUE(testUserConnectionsClosed());
}

TEST_F(ArchiveInsertTest, UnreachableServerShowsTheClientTextAndStoresNothing) {
    server().stop();
    // The destructor starts the server again even when an assertion ends the test early, so later
    // tests still find it running.
    RestartAtEnd restart(server());
    std::string clientText;
    try {
        // The probe connects with the same parameters the archive uses, so its error is the client
        // library's own text for this failure.
        common::MySqlConnection probe(archiveMySqlParams(params()));
    } catch (const common::DbError& e) {
        clientText = e.what();
    }
    ASSERT_FALSE(clientText.empty());

    ReadChannel read(7, 12.5, kExampleTime, 0);
    RecordingOperator op;
    EXPECT_EQ(archiveChannelRead(read.chan, params(), op), 0);
    ASSERT_EQ(op.prompts().size(), 1u);
    EXPECT_FALSE(op.prompts()[0].question);
    EXPECT_EQ(op.prompts()[0].caption, kCaption);
    EXPECT_EQ(op.prompts()[0].text, databaseErrorPrefix() + clientText);
}

} // namespace
} // namespace brennik::testing
