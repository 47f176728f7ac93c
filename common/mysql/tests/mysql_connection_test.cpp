/*
 * Integration tests of MySqlConnection against a live MariaDB server reached through the test
 * support environment. A fixture gives each test its own freshly created database, and each test
 * opens connections to it, runs statements and checks results, error codes and the server's exact
 * texts. Several tests also create a database named "victim" and check afterwards that it still
 * exists, which shows that a hostile name or a two-statement text ran nothing beyond the one
 * intended statement. The last test stops and restarts the shared server, and its restart is what
 * leaves the server usable for any test that runs later.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/mysql_connection.h"
#include "testsupport/mariadb_environment.h"

namespace {

using common::DbError;
using common::MySqlConnection;
using common::MySqlParams;
using testsupport::MariaDbEnvironment;

// The call runs during the file's static initialisation, before main and so before any test.
const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

// Turns bytes into upper-case hexadecimal, two digits per byte, e.g. the bytes 0x0A 0xFF give
// "0AFF"; this matches the server's HEX() output and makes a failed comparison print raw bytes
// instead of text in an unknown code page.
std::string hex(std::string_view bytes) {
    std::string out;
    // Two digits plus the terminating zero that snprintf writes.
    char digits[3];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", c);
        out += digits;
    }
    return out;
}

// An empty `part` always matches.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A new, empty database for one test.
class MySqlConnectionTest : public ::testing::Test {
protected:
    // The database name comes from the running test's name: for OneStatementPerCall it becomes
    // "mysql_onestatementpercall". Lower-casing makes database_ equal to what the server reports,
    // which tests compare with DATABASE() and with error texts. Dropping first removes a database
    // left by an earlier run, so each test starts empty.
    void SetUp() override {
        // The server keeps database names in lower case; names hold at most 64 characters.
        database_ = std::string("mysql_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A longer name keeps its first 64 characters, prefix included.
        database_.resize(std::min<std::size_t>(database_.size(), 64));
        std::transform(database_.begin(), database_.end(), database_.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        server().dropDatabaseIfExists(database_);
        server().createDatabase(database_);
    }
    // Its params() with a database name give the connection settings for that database.
    testsupport::MariaDbServer& server() { return MariaDbEnvironment::server(); }
    // Each call opens a separate connection to this test's database.
    MySqlConnection connect() { return MySqlConnection(server().params(database_)); }

    std::string database_;
};

// One connection attempt: `change` edits the default settings for the test's database, then the
// connection must either succeed (code 0) or throw DbError with exactly `code` and a text
// containing `textPart`.
struct ConnectCase {
    const char* name;
    void (*change)(MySqlParams&);
    unsigned code;        // 0: connects
    const char* textPart; // part of the client's or server's text
};

TEST_F(MySqlConnectionTest, ConnectReportsTheServersAndClientsTexts) {
    const std::vector<ConnectCase> cases = {
        {"good login over TCP", [](MySqlParams&) {}, 0, ""},
        {"good login over the socket",
         [](MySqlParams& p) {
             // The socket settings replace the whole set, so the database is carried over to keep
             // the DATABASE() check valid. `change` is a plain function pointer, so this lambda
             // captures nothing and uses the static server() instead of the fixture's member.
             const auto socketParams = MariaDbEnvironment::server().socketParams(p.database);
             p = socketParams;
         },
         0, ""},
        {"wrong password", [](MySqlParams& p) { p.password = "wrong"; }, 1045,
         "Access denied for user 'brennik_test'@'127.0.0.1' (using password: YES)"},
        {"unknown user", [](MySqlParams& p) { p.user = "nobody"; }, 1045, "Access denied for user 'nobody'"},
        {"unknown database", [](MySqlParams& p) { p.database = "no_such_archive"; }, 1049,
         "Unknown database 'no_such_archive'"},
        {"nobody listens on the port", [](MySqlParams& p) { p.port = 1; }, 2002,
         "Can't connect to server on '127.0.0.1'"},
        {"socket path without a server",
         [](MySqlParams& p) {
             // With host "localhost" the client uses the Unix socket instead of TCP, so the path
             // it fails to open appears in the error text.
             p.host = "localhost";
             p.socket = "/nonexistent/mysqld.sock";
         },
         2002, "/nonexistent/mysqld.sock"},
    };
    for (const auto& c : cases) {
        // Names the case in every failure reported inside this iteration.
        SCOPED_TRACE(c.name);
        MySqlParams params = server().params(database_);
        c.change(params);
        // A successful connection must land in the test's database, not merely open.
        if (c.code == 0) {
            MySqlConnection connection(params);
            EXPECT_TRUE(connection.isOpen());
            EXPECT_EQ(connection.query("SELECT DATABASE()").text(0, 0), database_);
            continue;
        }
        // Only DbError counts as the expected failure; another exception type ends the test with
        // an error, and a connection that opens is reported by ADD_FAILURE while the loop goes on
        // to the next case.
        try {
            MySqlConnection connection(params);
            ADD_FAILURE() << "connected";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
            EXPECT_TRUE(contains(e.what(), c.textPart)) << e.what();
        }
    }
}

TEST_F(MySqlConnectionTest, SessionIsCp1251WithAutocommit) {
    auto connection = connect();
    // The session must use cp1251 in all three directions and commit each statement by itself.
    const auto result =
        connection.query("SELECT @@character_set_client AS client, @@character_set_results AS results, "
                         "@@character_set_connection AS conn, @@autocommit AS autocommit");
    EXPECT_EQ(result.text(0, "client"), "cp1251");
    EXPECT_EQ(result.text(0, "results"), "cp1251");
    EXPECT_EQ(result.text(0, "conn"), "cp1251");
    EXPECT_EQ(result.integer(0, "autocommit"), 1);

    // Committed at once: another connection sees the row without any commit.
    connection.execute("CREATE TABLE t (v INT)");
    connection.execute("INSERT INTO t VALUES (5)");
    EXPECT_EQ(connection.affectedRows(), 1u);
    // A second session sees the row although the first issued no COMMIT, which holds only when
    // autocommit is on.
    MySqlConnection other(server().params(database_));
    EXPECT_EQ(other.query("SELECT v FROM t").integer(0, 0), 5);
}

// The table stores utf8mb4 while the session speaks cp1251: the first comparison shows the bytes
// come back unchanged, the second that the server stored them converted to the expected UTF-8
// characters rather than as the raw cp1251 bytes.
TEST_F(MySqlConnectionTest, RussianTextRoundTripsAsCp1251AndIsStoredAsTheRightCharacters) {
    // "Привет, мир! Ёё №" in cp1251
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xA8\xB8 \xB9";
    const std::string utf8 = "Привет, мир! Ёё №";

    auto connection = connect();
    connection.execute("CREATE TABLE computer (Name CHAR(100)) CHARACTER SET utf8mb4");
    connection.execute("INSERT INTO computer (Name) VALUES (\"" + connection.escape(cp1251) + "\")");
    const auto back =
        connection.query("SELECT Name, HEX(CONVERT(Name USING utf8mb4)) AS stored FROM computer");
    EXPECT_EQ(hex(back.text(0, "Name")), hex(cp1251));
    EXPECT_EQ(back.text(0, "stored"), hex(utf8));
}

TEST_F(MySqlConnectionTest, EscapedTextsAreStoredAsWritten) {
    // The entry built with length 9 keeps its zero byte, which construction from the bare literal
    // would cut off at the zero.
    const std::vector<std::string> texts = {
        "plain",
        "quote \" inside",
        "back\\slash",
        "both \\\" mixed",
        "apostrophe ' here",
        std::string("zero\0byte", 9),
        "line\r\nbreaks",
        "ends with backslash\\",
        "\xC4\xE0\xF2\xF7\xE8\xEA \"\xD2-1\" \\ \xF6\xE5\xF5", // Датчик "Т-1" \ цех
    };
    auto connection = connect();
    connection.execute(
        "CREATE TABLE channel (CHANNEL_ID INT NOT NULL PRIMARY KEY AUTO_INCREMENT, Name CHAR(100))");
    // Each text goes in through escape() inside double quotes and is read back by the id
    // lastInsertId() reports, so every quote, backslash, zero byte and line break must reach the
    // server as the original bytes.
    for (const auto& text : texts) {
        SCOPED_TRACE(hex(text));
        // Table and column names appear here in other letter cases than at creation ("Channel",
        // "Channel_ID", "name"), so this also checks that such spellings reach the same table.
        connection.execute("INSERT INTO Channel(Name) VALUES (\"" + connection.escape(text) + "\")");
        const auto id = connection.lastInsertId();
        const auto back = connection.query("SELECT Name FROM CHANNEL WHERE Channel_ID=" + std::to_string(id));
        ASSERT_EQ(back.rowCount(), 1u);
        EXPECT_EQ(hex(back.text(0, "name")), hex(text));
        // The escaped text also finds its row.
        EXPECT_EQ(
            connection.query("SELECT Channel_ID FROM Channel WHERE Name=\"" + connection.escape(text) + "\"")
                .integer(0, 0),
            static_cast<std::int64_t>(id));
    }
}

// The table is created in lower case and then used as Computer and COMPUTER; SHOW TABLES listing a
// single table "computer" shows no second table appeared under another spelling. Result columns
// are likewise looked up in any case.
TEST_F(MySqlConnectionTest, TableNamesInAnyLetterCaseReachTheLowerCaseTable) {
    auto connection = connect();
    connection.execute("CREATE TABLE computer (COMPUTER_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, "
                       "Name CHAR(100), IP CHAR(17), Mask CHAR(17))");
    connection.execute("INSERT INTO Computer(Name, IP, Mask) VALUES (\"PC\",\"10.0.0.1\",\"255.0.0.0\")");
    // The first row of a new table gets id 1, which the UPDATE below relies on.
    EXPECT_EQ(connection.lastInsertId(), 1u);
    connection.execute("UPDATE COMPUTER SET IP=\"10.0.0.2\" WHERE Computer_ID=1");
    EXPECT_EQ(connection.affectedRows(), 1u);
    const auto result = connection.query("SELECT Computer_ID, IP, MASK FROM COMPUTER WHERE Name=\"PC\"");
    ASSERT_EQ(result.rowCount(), 1u);
    EXPECT_EQ(result.integer(0, "COMPUTER_ID"), 1);
    EXPECT_EQ(result.text(0, "ip"), "10.0.0.2");
    EXPECT_EQ(result.text(0, "Mask"), "255.0.0.0");
    const auto tables = connection.query("SHOW TABLES");
    ASSERT_EQ(tables.rowCount(), 1u);
    EXPECT_EQ(tables.text(0, 0), "computer");
}

// The name holds a backtick followed by a statement; the general log must show one CREATE DATABASE
// with the backtick doubled, so the whole text is one quoted name, and "victim" must survive both
// the creation and the drop.
TEST_F(MySqlConnectionTest, HostileDatabaseNameCannotRunASecondStatement) {
    server().dropDatabaseIfExists("victim");
    server().createDatabase("victim");
    const std::string hostile = "x`; drop database victim; #";
    MySqlConnection connection(server().params());

    // Only log lines written after this mark are read, so earlier statements of the test do not
    // count.
    const std::size_t mark = server().generalLogMark();
    connection.createDatabase(hostile);
    EXPECT_EQ(server().readGeneralLog(mark),
              std::vector<std::string>{"CREATE DATABASE `x``; drop database victim; #`"});
    EXPECT_TRUE(server().databaseExists("victim"));
    EXPECT_TRUE(server().databaseExists(hostile));

    // The new database is usable under its name.
    MySqlConnection inside(server().params(hostile));
    inside.execute("CREATE TABLE data (v INT)");
    EXPECT_EQ(inside.query("SELECT DATABASE()").text(0, 0), hostile);

    connection.dropDatabase(hostile);
    EXPECT_FALSE(server().databaseExists(hostile));
    EXPECT_TRUE(server().databaseExists("victim"));
}

// Two statements in one text must be refused as a syntax error (1064) instead of being run one
// after another; the surviving "victim" shows the DROP never ran.
TEST_F(MySqlConnectionTest, OneStatementPerCall) {
    server().dropDatabaseIfExists("victim");
    server().createDatabase("victim");
    auto connection = connect();
    try {
        connection.execute("SELECT 1; DROP DATABASE victim");
        FAIL() << "two statements ran";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), 1064u) << e.what();
        EXPECT_TRUE(contains(e.what(), "You have an error in your SQL syntax")) << e.what();
    }
    EXPECT_TRUE(server().databaseExists("victim"));
}

// Wraps the name in backticks and doubles each backtick inside: "``" has two, which become four,
// plus the outer pair gives six; the empty name gives just the pair.
TEST_F(MySqlConnectionTest, QuoteIdentifier) {
    EXPECT_EQ(MySqlConnection::quoteIdentifier("archive"), "`archive`");
    EXPECT_EQ(MySqlConnection::quoteIdentifier("a`b"), "`a``b`");
    EXPECT_EQ(MySqlConnection::quoteIdentifier("``"), "``````");
    EXPECT_EQ(MySqlConnection::quoteIdentifier(""), "``");
}

// createDatabase accepts a character set, which the server must record as the database's default;
// a set name carrying extra text must be refused with DbError. Errors keep the server's code and
// exact text: 1007 for an existing database, 1008 for dropping one that is gone.
TEST_F(MySqlConnectionTest, CreateDatabaseWithCharacterSetAndErrors) {
    MySqlConnection connection(server().params());
    // This name is not the fixture's, so a database left by an earlier run is removed here.
    server().dropDatabaseIfExists("mysql_charset_db");
    connection.createDatabase("mysql_charset_db", "utf8mb4");
    const auto cs = server().query("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA "
                                   "WHERE SCHEMA_NAME = 'mysql_charset_db'");
    ASSERT_EQ(cs.rowCount(), 1u);
    EXPECT_EQ(cs.text(0, 0), "utf8mb4");

    try {
        connection.createDatabase("mysql_charset_db");
        FAIL() << "created twice";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), 1007u);
        EXPECT_EQ(std::string(e.what()), "Can't create database 'mysql_charset_db'; database exists");
    }
    EXPECT_THROW(connection.createDatabase("other", "utf8mb4; DROP"), DbError);
    connection.dropDatabase("mysql_charset_db");
    try {
        connection.dropDatabase("mysql_charset_db");
        FAIL() << "dropped twice";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), 1008u);
        EXPECT_EQ(std::string(e.what()), "Can't drop database 'mysql_charset_db'; database doesn't exist");
    }
}

// The server reports the table with the lower-case names of both database and table, although the
// query wrote "Device".
TEST_F(MySqlConnectionTest, StatementErrorsCarryTheServersText) {
    auto connection = connect();
    try {
        connection.query("SELECT Name FROM Device");
        FAIL() << "query on a missing table succeeded";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), 1146u);
        EXPECT_EQ(std::string(e.what()), "Table '" + database_ + ".device' doesn't exist");
    }
    // The connection stays usable after an error.
    EXPECT_EQ(connection.query("SELECT 7").integer(0, 0), 7);
}

// DECIMAL(15,8) comes back as text with all eight decimals, and number() parses it; by position,
// column 1 is Value. For a multi-row INSERT lastInsertId() is the id of the first row, here 1.
TEST_F(MySqlConnectionTest, QueryResultsAndStatementsWithoutRows) {
    auto connection = connect();
    connection.execute(
        "CREATE TABLE data (DATA_ID INT NOT NULL PRIMARY KEY AUTO_INCREMENT, Value DECIMAL(15,8), "
        "Status INT(3))");
    connection.execute("INSERT INTO Data (Value, Status) VALUES (12.5,0),(NULL,-14),(-0.000001,-1003)");
    EXPECT_EQ(connection.affectedRows(), 3u);
    EXPECT_EQ(connection.lastInsertId(), 1u); // the first row of a multi-row insert

    const auto rows = connection.query("SELECT DATA_ID, Value, Status FROM data ORDER BY DATA_ID");
    ASSERT_EQ(rows.rowCount(), 3u);
    EXPECT_EQ(rows.text(0, "Value"), "12.50000000");
    EXPECT_DOUBLE_EQ(rows.number(0, "value"), 12.5);
    EXPECT_TRUE(rows.isNull(1, "Value"));
    EXPECT_EQ(rows.integer(1, "Status"), -14);
    EXPECT_DOUBLE_EQ(rows.number(2, 1), -0.000001);

    EXPECT_TRUE(connection.query("SELECT * FROM data WHERE Status = 99").empty());
    // A DELETE through query() gives a result with no columns; it removes the two rows with
    // negative Status (-14 and -1003), leaving one.
    const auto none = connection.query("DELETE FROM data WHERE Status < 0");
    EXPECT_EQ(none.columnCount(), 0u);
    EXPECT_EQ(connection.affectedRows(), 2u);

    // execute() of a statement with rows reads and drops them.
    connection.execute("SELECT * FROM data");
    // This query can only run once the previous SELECT's rows are gone; the count 1 is the row
    // with Status 0.
    EXPECT_EQ(connection.query("SELECT COUNT(*) FROM data").integer(0, 0), 1);
}

// seq_1_to_5000 is MariaDB's sequence table of the numbers 1 to 5000, so the sum is 5000 × 5001 /
// 2 = 12502500. Comparing data_id with column 1 (Status) relies on the ids being given in the
// order of the sequence; affectedRows() afterwards must equal the rows streamed.
TEST_F(MySqlConnectionTest, QueryEachStreamsEveryRow) {
    auto connection = connect();
    connection.execute("CREATE TABLE data (DATA_ID INT NOT NULL PRIMARY KEY AUTO_INCREMENT, Status INT)");
    connection.execute("INSERT INTO data (Status) SELECT seq FROM seq_1_to_5000");
    std::int64_t sum = 0;
    std::size_t count = 0;
    connection.queryEach("SELECT DATA_ID, Status, NULL AS nothing FROM data",
                         [&](const common::MySqlRowView& row) {
                             EXPECT_EQ(row.size(), 3u);
                             EXPECT_EQ(row.integer("data_id"), row.integer(1));
                             EXPECT_TRUE(row.isNull("NOTHING"));
                             sum += row.integer("Status");
                             ++count;
                         });
    EXPECT_EQ(count, 5000u);
    EXPECT_EQ(sum, 5000 * 5001 / 2);
    EXPECT_EQ(connection.affectedRows(), 5000u);

    // An exception of the callback stops the reading; the connection stays in step.
    std::size_t seen = 0;
    // The callback throws on the tenth row, so exactly ten calls happen; the COUNT(*) that follows
    // shows the connection accepts a new statement after the interrupted read.
    EXPECT_THROW(connection.queryEach("SELECT Status FROM data",
                                      [&](const common::MySqlRowView&) {
                                          if (++seen == 10) {
                                              throw std::runtime_error("enough");
                                          }
                                      }),
                 std::runtime_error);
    EXPECT_EQ(seen, 10u);
    EXPECT_EQ(connection.query("SELECT COUNT(*) FROM data").integer(0, 0), 5000);
}

// A moved-from connection reports closed, close() may be called twice, and both statements and
// escape() on a closed connection throw DbError.
TEST_F(MySqlConnectionTest, ClosedAndMovedConnections) {
    auto connection = connect();
    MySqlConnection moved = std::move(connection);
    EXPECT_FALSE(connection.isOpen()); // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_TRUE(moved.isOpen());
    EXPECT_EQ(moved.query("SELECT 1").integer(0, 0), 1);

    moved.close();
    moved.close();
    EXPECT_FALSE(moved.isOpen());
    try {
        moved.execute("SELECT 1");
        FAIL() << "closed connection ran a statement";
    } catch (const DbError& e) {
        EXPECT_EQ(std::string(e.what()), "Not connected to the MySQL server");
    }
    EXPECT_THROW((void)moved.escape("x"), DbError);
}

// Each thread opens and uses its own connection and writes only its own slot, chosen by `i`
// captured by value. Exceptions are caught inside the thread and stored as text, because one
// leaving the thread's function would end the program; the main thread checks them after join().
TEST_F(MySqlConnectionTest, ConnectionsWorkOnOtherThreads) {
    std::vector<std::int64_t> results(3, 0);
    std::vector<std::string> failures(3);
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back([&, i] {
            try {
                MySqlConnection connection(server().params(database_));
                results[i] = connection.query("SELECT " + std::to_string(10 + i)).integer(0, 0);
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(results, (std::vector<std::int64_t>{10, 11, 12}));
    EXPECT_EQ(failures, std::vector<std::string>(3));
}

// Stopping the server breaks the open connection and refuses new ones (2002); after start() the
// table created before the stop is still there and holds only row 2, since the insert before the
// restart failed.
TEST_F(MySqlConnectionTest, ServerGoingAwayIsReportedAndLaterConnectionsWorkAgain) {
    auto connection = connect();
    connection.execute("CREATE TABLE data (v INT)");
    server().stop();
    try {
        connection.execute("INSERT INTO data VALUES (1)");
        FAIL() << "statement ran on a stopped server";
    } catch (const DbError& e) {
        // 2006 "Server has gone away" or 2013 "Lost connection" depending on when the client notices.
        EXPECT_TRUE(e.code() == 2006u || e.code() == 2013u) << e.code() << " " << e.what();
        // The text must be non-empty whichever of the two codes was reported.
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    try {
        MySqlConnection again(server().params(database_));
        FAIL() << "connected to a stopped server";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), 2002u) << e.what();
    }
    server().start();
    auto fresh = connect();
    fresh.execute("INSERT INTO data VALUES (2)");
    EXPECT_EQ(fresh.query("SELECT v FROM data").integer(0, 0), 2);
}

} // namespace
