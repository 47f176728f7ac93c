/*
 * Exercises checkConnectionJob and createDatabaseJob against a live MariaDB server from the test
 * environment, and gridConnectionParams on its own. Each test builds the five grid values from the
 * server's host, user, password and port, and changes one of them. It then runs a job with a
 * RecordingOperator in place of the operator and checks the prompts shown: caption, code page 1251
 * text, icon, buttons and preselected answer. It also checks what the server holds afterwards. The
 * server's general log, read from a mark taken just before a job, shows which statements that job
 * sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive_schema.h"
#include "archive/dbset_jobs.h"
#include "common/cp1251.h"
#include "common/mysql_connection.h"
#include "common/operator_prompt.h"
#include "testsupport/mariadb_environment.h"

namespace {

using brennik::checkConnectionJob;
using brennik::createDatabaseJob;
using brennik::CreateDatabaseResult;
using brennik::DbGridValues;
using common::Answer;
using common::Buttons;
using testsupport::MariaDbEnvironment;

// Runs during static initialisation, before any test starts; kMariaDb is not read below, and the
// tests reach the server through MariaDbEnvironment::server().
const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

// The texts the operator sees, in code page 1251.
// "Соединение с SQL-сервером установлено!"
const std::string kConnected =
    "\xD1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5 \xF1 SQL-\xF1\xE5\xF0\xE2\xE5\xF0\xEE\xEC "
    "\xF3\xF1\xF2\xE0\xED\xEE\xE2\xEB\xE5\xED\xEE!";
// "Ошибка соединения с SQL-сервером:\r"
const std::string kConnectFailed = "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF \xF1 "
                                   "SQL-\xF1\xE5\xF0\xE2\xE5\xF0\xEE\xEC:\r";
// "Ошибка работы с SQL-сервером!\r"
const std::string kWorkFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF0\xE0\xE1\xEE\xF2\xFB \xF1 SQL-\xF1\xE5\xF0\xE2\xE5"
    "\xF0\xEE\xEC!\r";

// "Внимание! База данных "NAME" уже существует!\rДля продолжения необходимо удалить ее и всю\r
//  содержащуюся в ней информацию. Продолжить?"
std::string existsQuestion(const std::string& name) {
    // The name is spliced in unchanged, so it must already be in code page 1251; every name used
    // below is ASCII, which is the same in both encodings.
    return "\xC2\xED\xE8\xEC\xE0\xED\xE8\xE5! \xC1\xE0\xE7\xE0 \xE4\xE0\xED\xED\xFB\xF5 \"" + name +
           "\" \xF3\xE6\xE5 \xF1\xF3\xF9\xE5\xF1\xF2\xE2\xF3\xE5\xF2!\r"
           "\xC4\xEB\xFF \xEF\xF0\xEE\xE4\xEE\xEB\xE6\xE5\xED\xE8\xFF "
           "\xED\xE5\xEE\xE1\xF5\xEE\xE4\xE8\xEC\xEE "
           "\xF3\xE4\xE0\xEB\xE8\xF2\xFC \xE5\xE5 \xE8 \xE2\xF1\xFE\r"
           "\xF1\xEE\xE4\xE5\xF0\xE6\xE0\xF9\xF3\xFE\xF1\xFF \xE2 \xED\xE5\xE9 "
           "\xE8\xED\xF4\xEE\xF0\xEC\xE0\xF6"
           "\xE8\xFE. \xCF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC?";
}

// "База данных "NAME" успешно создана!"
std::string createdMessage(const std::string& name) {
    // Built like existsQuestion: the name goes between the quotes as given.
    return "\xC1\xE0\xE7\xE0 \xE4\xE0\xED\xED\xFB\xF5 \"" + name +
           "\" \xF3\xF1\xEF\xE5\xF8\xED\xEE "
           "\xF1\xEE\xE7\xE4\xE0\xED\xE0!";
}

// ScriptedOperator that also keeps the preselected button of each question.
class RecordingOperator : public common::ScriptedOperator {
public:
    using ScriptedOperator::ScriptedOperator;
    // Records the preselected answer before the base class picks the answer, so preselected_ gains
    // one entry per question in call order.
    Answer ask(const std::string& caption, const std::string& text, Buttons buttons,
               Answer preselected) override {
        preselected_.push_back(preselected);
        return ScriptedOperator::ask(caption, text, buttons, preselected);
    }
    std::vector<Answer> preselected_;
};

class DbSetJobsTest : public ::testing::Test {
protected:
    // One server shared by all tests, so each test works on databases with its own names and drops
    // them before use.
    testsupport::MariaDbServer& server() { return MariaDbEnvironment::server(); }

    // Field order is host, database, user, password, port as text; tests copy this and change one
    // field at a time.
    DbGridValues grid(const std::string& database) {
        return {server().host(), database, server().user(), server().password(),
                std::to_string(server().port())};
    }

    // The only prompt shown must be a message with this text (code page 1251; the cases are written
    // in UTF-8). A text ending in "(" stands for the client's text with the system's error number
    // after it, which differs with the moment the refusal is noticed (ECONNREFUSED or EINPROGRESS).
    static void expectOneMessage(const RecordingOperator& op, const std::string& text) {
        const auto prompts = op.prompts();
        // ASSERT_EQ returns only from this helper, so a looping caller goes on to its next case;
        // it also keeps prompts[0] from being read when no prompt was shown.
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_FALSE(prompts[0].isQuestion);
        EXPECT_EQ(prompts[0].caption, "Brennik v1.32");
        if (!text.empty() && text.back() == '(') {
            EXPECT_EQ(prompts[0].text.substr(0, text.size()), text);
            EXPECT_EQ(prompts[0].text.back(), ')');
        } else {
            EXPECT_EQ(prompts[0].text, text);
        }
    }

    // Sorted so that comparisons do not depend on the order in which the server lists the tables.
    std::vector<std::string> tables(const std::string& database) {
        const auto result = server().query("SHOW TABLES", database);
        std::vector<std::string> names;
        for (std::size_t r = 0; r < result.rowCount(); ++r) {
            names.emplace_back(result.text(r, 0));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The schema's table names plus registration_lock, which is made by its own statement; sorted
    // the same way as tables() so the two compare directly.
    static std::vector<std::string> archiveTables() {
        std::vector<std::string> names(brennik::kArchiveTableNames.begin(),
                                       brennik::kArchiveTableNames.end());
        names.emplace_back("registration_lock");
        std::sort(names.begin(), names.end());
        return names;
    }

    // A database with a table of one row, standing for an archive that holds data.
    void makeFilledDatabase(const std::string& name) {
        // Dropping first means the table always starts with exactly one row, even after an earlier
        // run left this database behind.
        server().dropDatabaseIfExists(name);
        server().createDatabase(name);
        server().runSql("CREATE TABLE keep_me (v INT)", name);
        server().runSql("INSERT INTO keep_me VALUES (7)", name);
    }
};

// change edits a copy of the grid in place; failureText is UTF-8 and is converted to 1251 before
// comparing; connects is the expected return of checkConnectionJob.
struct CheckCase {
    const char* name;
    void (*change)(DbGridValues& grid, const testsupport::MariaDbServer& server);
    bool connects;
    const char* failureText; // after "Ошибка соединения с SQL-сервером:\r"
};

TEST_F(DbSetJobsTest, CheckShowsWhetherTheConnectionWasMade) {
    server().dropDatabaseIfExists("jobs_check");
    server().createDatabase("jobs_check");
    const std::vector<CheckCase> cases = {
        {"all five values", [](DbGridValues&, const testsupport::MariaDbServer&) {}, true, ""},
        {"no database named", [](DbGridValues& g, const testsupport::MariaDbServer&) { g.database = ""; },
         true, ""},
        {"port beyond 16 bits keeps its low 16 bits",
         [](DbGridValues& g, const testsupport::MariaDbServer& s) {
             // Example: with the server on 3306 the text is "68842"; the connection still succeeds
             // because only the low 16 bits, 3306, are used.
             g.port = std::to_string(s.port() + 65536);
         },
         true, ""},
        {"wrong password", [](DbGridValues& g, const testsupport::MariaDbServer&) { g.password = "wrong"; },
         false, "Access denied for user 'brennik_test'@'127.0.0.1' (using password: YES)"},
        {"unknown database",
         [](DbGridValues& g, const testsupport::MariaDbServer&) { g.database = "jobs_no_such_db"; }, false,
         "Unknown database 'jobs_no_such_db'"},
        {"port text that is not a number",
         [](DbGridValues& g, const testsupport::MariaDbServer&) { g.port = "33o6"; }, false,
         "'33o6' не является целым числом"},
        {"nobody listens on the port",
         [](DbGridValues& g, const testsupport::MariaDbServer&) { g.port = "1"; }, false,
         "Can't connect to server on '127.0.0.1' ("},
    };
    // Each case gets a fresh grid and a fresh operator, so prompts from one case never count
    // against the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbGridValues values = grid("jobs_check");
        c.change(values, server());
        RecordingOperator op;
        EXPECT_EQ(checkConnectionJob(values, op), c.connects);
        // Success expects kConnected alone; failure expects the fixed prefix followed by the
        // client's or server's text.
        expectOneMessage(op, c.connects ? kConnected : kConnectFailed + common::utf8ToCp1251(c.failureText));
        // A failure carries the error picture, the success the plain one.
        EXPECT_EQ(op.prompts()[0].icon, c.connects ? common::Icon::Information : common::Icon::Error);
    }
}

TEST_F(DbSetJobsTest, CreateMakesTheSixTablesWithTheirColumns) {
    const std::string name = "jobs_new_archive";
    server().dropDatabaseIfExists(name);
    RecordingOperator op;
    // Taken before the job so that readGeneralLog returns only the statements this job sent.
    const std::size_t mark = server().generalLogMark();

    EXPECT_EQ(createDatabaseJob(grid(name), op), CreateDatabaseResult::Created);
    expectOneMessage(op, createdMessage(name));
    EXPECT_EQ(tables(name), archiveTables());

    // Expected order: the database with utf8mb4, each schema table statement, the index on data,
    // then the registration_lock table last.
    std::vector<std::string> expectedStatements = {
        "CREATE DATABASE `jobs_new_archive` CHARACTER SET utf8mb4"};
    expectedStatements.insert(expectedStatements.end(), brennik::kArchiveTableStatements.begin(),
                              brennik::kArchiveTableStatements.end());
    expectedStatements.emplace_back("CREATE INDEX data_channel_time ON data (CHANNEL_ID, DateTime)");
    expectedStatements.emplace_back(brennik::kRegistrationLockTableStatement);
    EXPECT_EQ(server().readGeneralLog(mark), expectedStatements);

    // The columns as the server made them, table by table in creation order.
    const auto columns =
        server().query("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY, EXTRA "
                       "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                       name +
                       "' ORDER BY FIELD(TABLE_NAME, 'computer', 'port', 'com_port', "
                       "'device', 'channel', 'data'), ORDINAL_POSITION");
    // Each entry is the six selected columns joined by single spaces; an empty COLUMN_KEY or EXTRA
    // leaves a double or trailing space, which is part of the expected text.
    const std::vector<std::string> expected = {
        "registration_lock LOCK_ID int(11) NO PRI ", // not among the six: first
        "registration_lock Taken bigint(20) NO  ",
        "computer COMPUTER_ID int(10) NO PRI auto_increment",
        "computer Name char(100) YES  ",
        "computer IP char(17) YES  ",
        "computer Mask char(17) YES  ",
        "port PORT_ID int(10) NO PRI auto_increment",
        "port COMPUTER_ID int(10) NO  ",
        "port Name char(255) YES  ",
        "port Type char(100) YES  ",
        "com_port COM_ID int(10) NO PRI auto_increment",
        "com_port PORT_ID int(10) NO  ",
        "com_port Number int(2) YES  ",
        "com_port BaudRate int(7) YES  ",
        "device DEVICE_ID int(10) NO PRI auto_increment",
        "device COM_ID int(10) NO  ",
        "device Name char(100) YES  ",
        "device Type int(2) YES  ",
        "device Address char(100) YES  ",
        "channel CHANNEL_ID int(10) NO PRI auto_increment",
        "channel DEVICE_ID int(10) NO  ",
        "channel Name char(100) YES  ",
        "channel Number int(3) YES  ",
        "data DATA_ID int(100) NO PRI auto_increment",
        "data CHANNEL_ID int(10) NO MUL ",
        "data DateTime datetime YES  ",
        "data Value decimal(15,8) YES  ",
        "data Status int(3) YES  ",
    };
    std::vector<std::string> actual;
    for (std::size_t r = 0; r < columns.rowCount(); ++r) {
        std::string line;
        for (std::size_t c = 0; c < columns.columnCount(); ++c) {
            // No space before the first column, one before each later column.
            line += (c == 0 ? "" : " ") + std::string(columns.text(r, c));
        }
        actual.push_back(line);
    }
    EXPECT_EQ(actual, expected);

    // The one index besides the primary keys: data by channel, then time.
    const auto index =
        server().query("SELECT INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME FROM information_schema.STATISTICS "
                       "WHERE TABLE_SCHEMA = '" +
                       name + "' AND INDEX_NAME <> 'PRIMARY' ORDER BY TABLE_NAME, SEQ_IN_INDEX");
    std::vector<std::string> indexColumns;
    for (std::size_t r = 0; r < index.rowCount(); ++r) {
        indexColumns.push_back(std::string(index.text(r, 0)) + " " + std::string(index.text(r, 1)) + " " +
                               std::string(index.text(r, 2)));
    }
    EXPECT_EQ(indexColumns,
              (std::vector<std::string>{"data_channel_time 1 CHANNEL_ID", "data_channel_time 2 DateTime"}));

    // Russian texts go in through a cp1251 connection and are stored as the right characters.
    common::MySqlConnection connection(server().params(name));
    // The stored bytes are then read back as hex and compared with their UTF-8 form, showing that
    // the connection converted from 1251 instead of storing the raw bytes.
    connection.execute(
        "INSERT INTO Computer(Name, IP, Mask) VALUES (\"\xD1\xE5\xF2\xFC\",\"1\",\"2\")"); // "Сеть"
    EXPECT_EQ(server().query("SELECT HEX(Name) FROM computer", name).text(0, 0), "D0A1D0B5D182D18C");
}

TEST_F(DbSetJobsTest, ExistingDatabaseAnsweredNoChangesNothing) {
    const std::string name = "jobs_existing_no";
    makeFilledDatabase(name);
    // Cancel is passed to the constructor, but the scripted No is the answer this question gets.
    RecordingOperator op(Answer::Cancel);
    op.script({Answer::No});
    const std::size_t mark = server().generalLogMark();

    EXPECT_EQ(createDatabaseJob(grid(name), op), CreateDatabaseResult::Declined);
    const auto prompts = op.prompts();
    ASSERT_EQ(prompts.size(), 1u); // the question and no further message
    EXPECT_TRUE(prompts[0].isQuestion);
    EXPECT_EQ(prompts[0].caption, "Brennik v1.32");
    EXPECT_EQ(prompts[0].text, existsQuestion(name));
    EXPECT_EQ(prompts[0].buttons, Buttons::YesNo);
    // No is preselected, so simply confirming the question keeps the existing data.
    EXPECT_EQ(op.preselected_, std::vector<Answer>{Answer::No});

    // An empty log means no statement was sent after the refusal.
    EXPECT_EQ(server().readGeneralLog(mark), std::vector<std::string>{}); // no statement reached the server
    EXPECT_EQ(tables(name), std::vector<std::string>{"keep_me"});
    // The original row, value 7, is still there.
    EXPECT_EQ(server().query("SELECT v FROM keep_me", name).integer(0, 0), 7);
}

TEST_F(DbSetJobsTest, ExistingDatabaseAnsweredOtherThanYesIsLeftAlone) {
    const std::string name = "jobs_existing_cancel";
    makeFilledDatabase(name);
    // No answer is scripted here; the result is still Declined and only the question is shown.
    RecordingOperator op(Answer::Cancel); // e.g. the window's close box
    EXPECT_EQ(createDatabaseJob(grid(name), op), CreateDatabaseResult::Declined);
    EXPECT_EQ(op.prompts().size(), 1u);
    EXPECT_EQ(tables(name), std::vector<std::string>{"keep_me"});
}

TEST_F(DbSetJobsTest, ExistingDatabaseAnsweredYesIsRecreated) {
    const std::string name = "jobs_existing_yes";
    makeFilledDatabase(name);
    RecordingOperator op;
    op.script({Answer::Yes});
    const std::size_t mark = server().generalLogMark();

    // Yes leads to a drop and then a fresh creation, reported by a second prompt.
    EXPECT_EQ(createDatabaseJob(grid(name), op), CreateDatabaseResult::Created);
    const auto prompts = op.prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, existsQuestion(name));
    EXPECT_FALSE(prompts[1].isQuestion);
    EXPECT_EQ(prompts[1].text, createdMessage(name));
    EXPECT_EQ(tables(name), archiveTables());
    const auto statements = server().readGeneralLog(mark);
    // Guards the two indexed reads below.
    ASSERT_GE(statements.size(), 2u);
    // The drop comes before the creation, so the old table keep_me is gone and only the archive
    // tables remain.
    EXPECT_EQ(statements[0], "DROP DATABASE `jobs_existing_yes`");
    EXPECT_EQ(statements[1], "CREATE DATABASE `jobs_existing_yes` CHARACTER SET utf8mb4");
}

TEST_F(DbSetJobsTest, HostileDatabaseNameIsOnlyEverAName) {
    server().dropDatabaseIfExists("victim");
    server().createDatabase("victim");
    // The backtick, semicolon and hash must stay inside one quoted identifier; if they did not,
    // the server could drop victim.
    const std::string hostile = "arch`; drop database victim; #";
    server().dropDatabaseIfExists(hostile);

    RecordingOperator first;
    EXPECT_EQ(createDatabaseJob(grid(hostile), first), CreateDatabaseResult::Created);
    expectOneMessage(first, createdMessage(hostile));
    // victim surviving shows that the name was sent as a single identifier.
    EXPECT_TRUE(server().databaseExists("victim"));
    EXPECT_EQ(tables(hostile), archiveTables());

    // Again: it exists now; Yes drops and recreates that database and no other.
    server().runSql("INSERT INTO data (CHANNEL_ID) VALUES (1)", hostile);
    RecordingOperator second;
    second.script({Answer::Yes});
    EXPECT_EQ(createDatabaseJob(grid(hostile), second), CreateDatabaseResult::Created);
    ASSERT_EQ(second.prompts().size(), 2u);
    EXPECT_EQ(second.prompts()[0].text, existsQuestion(hostile));
    EXPECT_TRUE(server().databaseExists("victim"));
    EXPECT_EQ(server().query("SELECT COUNT(*) FROM data", hostile).integer(0, 0), 0);
    // Removed at the end, unlike the other test databases, so the odd name does not linger between
    // runs.
    server().dropDatabaseIfExists(hostile);
}

// Unlike CheckCase, change gets no server, because no case here depends on the server's port.
struct CreateFailureCase {
    const char* name;
    void (*change)(DbGridValues& grid);
    const char* failureText; // after "Ошибка работы с SQL-сервером!\r"
};

TEST_F(DbSetJobsTest, CreateFailuresShowTheServersOrClientsText) {
    // The empty name is refused by the server ("Incorrect database name"), whereas the same empty
    // name lets checkConnectionJob connect.
    const std::vector<CreateFailureCase> cases = {
        {"wrong password", [](DbGridValues& g) { g.password = "wrong"; },
         "Access denied for user 'brennik_test'@'127.0.0.1' (using password: YES)"},
        {"port text that is not a number", [](DbGridValues& g) { g.port = "abc"; },
         "'abc' не является целым числом"},
        {"no database name", [](DbGridValues& g) { g.database = ""; }, "Incorrect database name ''"},
        {"nobody listens on the port", [](DbGridValues& g) { g.port = "1"; },
         "Can't connect to server on '127.0.0.1' ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbGridValues values = grid("jobs_failure");
        c.change(values);
        RecordingOperator op;
        EXPECT_EQ(createDatabaseJob(values, op), CreateDatabaseResult::Failed);
        expectOneMessage(op, kWorkFailed + common::utf8ToCp1251(c.failureText));
        EXPECT_EQ(op.prompts()[0].icon, common::Icon::Error);
    }
    // None of the failing cases created the database.
    EXPECT_FALSE(server().databaseExists("jobs_failure"));
}

// The user may create but not drop, so after Yes the drop fails without a prompt. The following
// CREATE DATABASE then fails because the database still exists, and that error is the one shown.
TEST_F(DbSetJobsTest, DropThatFailsIsPassedOverAndTheCreationReportsWhatStands) {
    // A user who may use the database but not drop it.
    const std::string name = "jobs_no_drop";
    makeFilledDatabase(name);
    // Dropping the user first lets a rerun create it again without an error.
    server().runSql("DROP USER IF EXISTS 'nodrop'@'%'");
    server().runSql("CREATE USER 'nodrop'@'%' IDENTIFIED BY 'pw'");
    server().runSql("GRANT SELECT, INSERT, CREATE ON `jobs_no_drop`.* TO 'nodrop'@'%'");
    DbGridValues values = grid(name);
    values.user = "nodrop";
    values.password = "pw";
    RecordingOperator op;
    op.script({Answer::Yes});

    EXPECT_EQ(createDatabaseJob(values, op), CreateDatabaseResult::Failed);
    const auto prompts = op.prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, existsQuestion(name));
    // The server's text is plain ASCII, so it is appended without conversion.
    EXPECT_EQ(prompts[1].text, kWorkFailed + "Can't create database 'jobs_no_drop'; database exists");
    // The failed run leaves the original table in place.
    EXPECT_EQ(tables(name), std::vector<std::string>{"keep_me"});
}

TEST(GridConnectionParams, PortCellAndDatabase) {
    // Fields in grid order: host, database, user, password, port text.
    const DbGridValues values{"db.local", "archive", "op", "secret", "70000"};
    const auto with = brennik::gridConnectionParams(values, true);
    EXPECT_EQ(with.host, "db.local");
    EXPECT_EQ(with.database, "archive");
    EXPECT_EQ(with.user, "op");
    EXPECT_EQ(with.password, "secret");
    // 70000 does not fit in 16 bits; 70000 − 65536 = 4464, the low 16 bits.
    EXPECT_EQ(with.port, 4464u);
    // With false the database is left empty, while the values passed in still name one.
    EXPECT_EQ(brennik::gridConnectionParams(values, false).database, "");
    // An empty port and "-" both give port 0.
    for (const char* zero : {"", "-"}) {
        DbGridValues v = values;
        v.port = zero;
        EXPECT_EQ(brennik::gridConnectionParams(v, true).port, 0u);
    }
    DbGridValues bad = values;
    // A port with a fractional part is not an integer, so the call throws DbError instead of
    // returning.
    bad.port = "3306.0";
    EXPECT_THROW(brennik::gridConnectionParams(bad, true), common::DbError);
}

} // namespace
