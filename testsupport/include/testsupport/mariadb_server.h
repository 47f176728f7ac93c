// MariaDbServer: a private MariaDB server for one test binary.
//
// The server lives in a new temporary folder (under $TMPDIR when that path is short enough for a
// unix socket, else /tmp): data directory "data", its own temporary files' folder "tmp" (so that
// servers of parallel test runs never share one), unix socket "mysqld.sock", pid file, error log,
// and the general query log "data/general.log" that records every statement the server receives.
// It listens on the loopback address at a free port, compares table names without letter case
// (--lower-case-table-names=1), and its default character set is utf8mb4.
//
// Accounts: the test user (user()/password()) may log in over TCP and over the socket and holds
// every privilege; the administrator "root" has no password and may log in over the socket only.
//
// start() after stop() starts the same data directory again on the same port, so tests can take
// the server away while a client works and bring it back. The destructor stops the server and
// removes the folder. A server process does not outlive its test process, however that ends (it is
// sent SIGTERM when the MariaDbServer's own launcher thread ends); folders left behind by crashed
// runs are removed when the next MariaDbServer is created.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "common/mysql_connection.h"

namespace testsupport {

// One entry of the general query log.
struct GeneralLogEntry {
    int connection = 0;   // the server's connection id
    std::string command;  // "Connect", "Query", "Init DB", "Quit", ...
    std::string argument; // for "Query": the statement's bytes as received
};

class MariaDbServer {
public:
    // Creates the folder and its data directory (mariadb-install-db); does not start the server.
    // Throws std::runtime_error with the installer's output when that fails.
    MariaDbServer();
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    // Starts the server and waits (up to two minutes) until it answers; throws std::runtime_error
    // with the server's error log when it does not come up. The first start creates the test user.
    void start();
    // SIGTERM, then waits until the server has ended (SIGKILL after two minutes). Idempotent.
    void stop();
    // SIGKILL, as at a crash: the server ends at once, without ending a statement or a connection
    // first (a statement waiting for a lock never runs); start() then recovers the data directory.
    // Idempotent.
    void kill();
    bool isRunning();
    // Freezes the running server (SIGSTOP): it keeps its connections, but answers nothing, so
    // clients hang in their statements and connects until thaw() (SIGCONT) or their timeouts.
    // Returns once every thread of the server has stopped. stop() and the destructor thaw a frozen
    // server first.
    void freeze();
    void thaw();

    std::string host() const { return "127.0.0.1"; }
    unsigned port() const { return port_; }
    std::string socketPath() const { return (folder_ / "mysqld.sock").string(); }
    std::string user() const { return "brennik_test"; }
    std::string password() const { return "Test-pa55word"; }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path dataDirectory() const { return folder_ / "data"; }
    // The server's own folder for temporary tables and files.
    std::filesystem::path temporaryDirectory() const { return folder_ / "tmp"; }

    // Connection parameters of the test user over TCP, over the unix socket, and of the
    // administrator (socket); `database` "" connects without a current database.
    common::MySqlParams params(std::string_view database = {}) const;
    common::MySqlParams socketParams(std::string_view database = {}) const;
    common::MySqlParams adminParams(std::string_view database = {}) const;

    // Administrator helpers over the C API. Database names are quoted as identifiers; new databases
    // get the character set utf8mb4.
    void createDatabase(std::string_view name);
    void dropDatabaseIfExists(std::string_view name);
    bool databaseExists(std::string_view name);
    void runSql(std::string_view sql, std::string_view database = {});
    common::MySqlResult query(std::string_view sql, std::string_view database = {});

    // Byte size of the general query log now: a mark to read later entries from.
    std::size_t generalLogMark() const;
    // Entries of the general query log from byte `from` on, of every connection except the
    // administrator's.
    std::vector<GeneralLogEntry> generalLogEntries(std::size_t from = 0) const;
    // The statements ("Query" entries) among generalLogEntries(from), in the order received.
    std::vector<std::string> readGeneralLog(std::size_t from = 0) const;
    // The server's error log (start-up and shutdown messages).
    std::string errorLog() const;

private:
    void install();
    void launch();
    bool waitUntilAnswering(std::string& failure);
    void createTestUser();

    class Launcher;
    std::unique_ptr<Launcher> launcher_;
    std::filesystem::path folder_;
    int lockFd_ = -1;
    unsigned port_ = 0;
    pid_t pid_ = -1;
    bool userCreated_ = false;
};

} // namespace testsupport
