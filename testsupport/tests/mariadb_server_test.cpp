/*
 * Tests the shared MariaDB server that the test suite starts, and the MariaDbServer class behind
 * it. Most tests use the one server from MariaDbEnvironment::server(), so each test that creates a
 * database drops it first and leaves it in place. The tests check logins over TCP and the socket,
 * server settings, the general-log reader, stop and start, a start from a short-lived thread, and
 * the removal of folders left by earlier runs. Two tests build their own MariaDbServer, so their
 * folders and processes are separate from the shared server.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/mysql_connection.h"
#include "testsupport/mariadb_environment.h"

namespace {

using common::DbError;
using common::MySqlConnection;
using testsupport::MariaDbEnvironment;

// Running this at namespace scope does the registration during static initialisation, before main
// and so before any test uses MariaDbEnvironment::server().
const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

// Opens a new connection for each call and returns the account the server matched, as user@host,
// so callers can tell which host entry accepted the login.
std::string currentUser(const common::MySqlParams& params) {
    MySqlConnection connection(params);
    // The text is copied into a std::string before `connection` goes out of scope at the end of
    // this function.
    return std::string(connection.query("SELECT CURRENT_USER()").text(0, 0));
}

TEST(MariaDbServer, TestUserLogsInOverTcpAndOverTheSocket) {
    auto& server = MariaDbEnvironment::server();
    // The same user has to match the '%' host entry over TCP and the localhost entry over the
    // socket, so the server must have both accounts.
    EXPECT_EQ(currentUser(server.params()), server.user() + "@%");
    EXPECT_EQ(currentUser(server.socketParams()), server.user() + "@localhost");
}

// The FAIL line is reached only when the constructor does not throw; the error code is checked so
// that a wrong password is not confused with an unreachable server.
TEST(MariaDbServer, PasswordsAreChecked) {
    auto params = MariaDbEnvironment::server().params();
    params.password = "not-the-password";
    try {
        MySqlConnection connection(params);
        FAIL() << "login with a wrong password succeeded";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), 1045u) << e.what();
    }
}

// The administrator logs in only through adminParams; the same name with an empty password over
// TCP must be refused.
TEST(MariaDbServer, AdministratorIsReachableOverTheSocketOnly) {
    auto& server = MariaDbEnvironment::server();
    EXPECT_EQ(currentUser(server.adminParams()), "root@localhost");
    common::MySqlParams overTcp = server.params();
    overTcp.user = "root";
    overTcp.password = "";
    // The braces build a temporary inside the macro, so the connection is opened and closed within
    // the check.
    EXPECT_THROW(MySqlConnection{overTcp}, DbError);
}

// Pins three server settings that the other tests rely on: case-insensitive table names (value 1),
// the utf8mb4 character set, and a listener on the loopback address only.
TEST(MariaDbServer, ServerSettings) {
    auto result = MariaDbEnvironment::server().query(
        "SELECT @@lower_case_table_names AS lctn, @@character_set_server AS cs, @@bind_address AS bind");
    EXPECT_EQ(result.integer(0, "lctn"), 1);
    EXPECT_EQ(result.text(0, "cs"), "utf8mb4");
    EXPECT_EQ(result.text(0, "bind"), "127.0.0.1");
}

TEST(MariaDbServer, GeneralLogGivesTheTestUsersStatementsInOrder) {
    auto& server = MariaDbEnvironment::server();
    // The database is dropped first so that a copy left by an earlier run cannot make
    // createDatabase fail.
    server.dropDatabaseIfExists("fixture_log");
    server.createDatabase("fixture_log");
    // The mark is taken after the setup statements, so the setup does not appear in the log read
    // below.
    const std::size_t mark = server.generalLogMark();
    {
        // The inner scope closes the connection before the log is read, so all three statements
        // have been executed by then.
        MySqlConnection connection(server.params("fixture_log"));
        connection.execute("CREATE TABLE t (a INT)");
        server.runSql("SELECT 'administrator statement'"); // not reported
        connection.execute("INSERT INTO t VALUES (1)");
        connection.execute("SELECT a\nFROM t\nWHERE a = 1");
    }
    const std::vector<std::string> expected = {"CREATE TABLE t (a INT)", "INSERT INTO t VALUES (1)",
                                               "SELECT a\nFROM t\nWHERE a = 1"};
    // The comparison is exact: only the test user's statements, in the order they ran, with line
    // breaks inside a statement kept.
    EXPECT_EQ(server.readGeneralLog(mark), expected);

    // Entries before the mark are left out.
    const std::size_t later = server.generalLogMark();
    // A temporary connection runs one statement after `later`, so the read from `later` must
    // return it and nothing logged earlier.
    MySqlConnection(server.params()).execute("SELECT 2");
    EXPECT_EQ(server.readGeneralLog(later), std::vector<std::string>{"SELECT 2"});
}

TEST(MariaDbServer, StopAndStartKeepTheDataAndThePort) {
    auto& server = MariaDbEnvironment::server();
    server.dropDatabaseIfExists("fixture_restart");
    server.createDatabase("fixture_restart");
    server.runSql("CREATE TABLE kept (v INT)", "fixture_restart");
    server.runSql("INSERT INTO kept VALUES (42)", "fixture_restart");
    // The port is saved before stop() to show that start() reuses the same port and not a new one.
    const unsigned port = server.port();

    server.stop();
    EXPECT_FALSE(server.isRunning());
    try {
        MySqlConnection connection(server.params());
        FAIL() << "connected to a stopped server";
    } catch (const DbError& e) {
        // Codes from 2000 up are client-side errors, so the failure comes from not reaching the
        // server and not from a login refused by the server.
        EXPECT_GE(e.code(), 2000u) << e.what(); // a client error
    }

    server.start();
    EXPECT_TRUE(server.isRunning());
    EXPECT_EQ(server.port(), port);
    // The table written before stop() must still be readable, so start() reuses the same data
    // directory.
    MySqlConnection connection(server.params("fixture_restart"));
    EXPECT_EQ(connection.query("SELECT v FROM kept").integer(0, 0), 42);
}

// The server is started on a thread that has ended after join(), so the server process must not
// depend on that thread.
TEST(MariaDbServer, ServerStartedFromAThreadThatEndsKeepsRunning) {
    std::filesystem::path folder;
    {
        testsupport::MariaDbServer own;
        folder = own.folder();
        std::thread([&] { own.start(); }).join();
        // A server tied to the ended thread would be shutting down now; this one keeps answering.
        for (int i = 0; i < 10; ++i) {
            MySqlConnection connection(own.params());
            EXPECT_EQ(connection.query("SELECT 1").integer(0, 0), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(own.isRunning());
        own.stop();
        EXPECT_FALSE(own.isRunning());
        // The general log is still on disk after stop(), and the folder is removed only when `own`
        // is destroyed at the end of the block.
        EXPECT_TRUE(std::filesystem::exists(folder / "data" / "general.log"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder)); // removed with the server
}

TEST(MariaDbServer, FoldersOfEndedRunsAreRemovedOthersKept) {
    namespace fs = std::filesystem;
    // The test folders are created beside the shared server's folder, which is where a new
    // MariaDbServer looks for folders to remove.
    const fs::path base = MariaDbEnvironment::server().folder().parent_path();
    // Two hours in the past makes the prepared folders look old, so their age does not keep them.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const auto makeFolder = [&](const std::string& name) {
        const fs::path folder = base / name;
        fs::create_directories(folder / "data");
        // Each prepared folder gets an owner.lock file and a data subfolder, like the folder of a
        // run.
        std::ofstream(folder / "owner.lock").put('x');
        fs::last_write_time(folder, longAgo);
        return folder;
    };
    const fs::path ended = makeFolder("brennik-mariadb-testended");
    const fs::path running = makeFolder("brennik-mariadb-testrunning");
    // This folder has no owner.lock and keeps the current time, so it must survive the cleanup.
    const fs::path fresh = base / "brennik-mariadb-testfresh"; // being made: no lock yet
    fs::create_directories(fresh);
    // Its name lacks the prefix of the server folders, so it must be kept even though it is old.
    const fs::path foreign = base / "other-program-testfolder";
    fs::create_directories(foreign);
    fs::last_write_time(foreign, longAgo);

    // The owner of `running` holds its lock.
    const int lock = ::open((running / "owner.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // LOCK_NB makes the call fail instead of wait if someone already holds the lock; success means
    // this test now owns `running` until close().
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    {
        // Only constructing the server must run the cleanup and set up a data directory with the
        // mysql system database, without starting the server.
        testsupport::MariaDbServer another; // looks for abandoned folders; not started
        EXPECT_TRUE(fs::exists(another.dataDirectory() / "mysql"));
        EXPECT_FALSE(another.isRunning());
    }
    // Only the old folder whose lock nobody holds is removed; the locked, lock-less and foreign
    // folders all remain.
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(foreign));
    ::close(lock);
    fs::remove_all(running);
    fs::remove_all(fresh);
    fs::remove_all(foreign);
}

} // namespace
