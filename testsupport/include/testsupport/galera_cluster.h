// GaleraCluster: a private MariaDB Galera cluster of a few nodes on this machine's loopback address,
// for tests that need a real multi-primary archive (one cluster per test binary, see
// GaleraEnvironment below).
//
// The cluster lives in a new temporary folder (prefix "brennik-galera-", under $TMPDIR when that
// path is short enough for the unix sockets and, as root, open to the servers' account, else /tmp). Node n
// (0-based) has the folder "node<n+1>" with its data directory "data", temporary files' folder "tmp", unix
// socket "mysqld.sock", pid file and error log "error.log". Every node listens for clients, for the cluster's
// group traffic, for incremental state transfers (IST) and for full ones (SST, rsync) on four ports of its
// own, all below the ephemeral port range (a port in that range may be taken by any outgoing connection while
// its node is down, and the node then cannot join again). The ports are chosen free when the object is made
// and kept for its life, so a node restarted after a kill comes back where it was.
//
// Server settings: ROW binary log format, InnoDB, innodb_autoinc_lock_mode=2 and the automatic
// auto-increment spacing of the nodes (wsrep_auto_increment_control, on by default), full state
// transfers with rsync, table names compared without letter case, utf8mb4, a small buffer pool,
// redo log and write-set cache, no flush per commit (innodb_flush_log_at_trx_commit=2).
//
// Who runs the servers: as root, every server (and the data directories' creation) runs as the
// account "mysql": a joining node's rsync transfer must write its data directory, and rsync's daemon
// started by root would drop to "nobody". The folder is then made readable for that account (0755,
// owned by it). A server process does not outlive the test process, however that ends: it is
// killed when the object's own launcher thread ends; folders left behind by crashed runs are
// removed when the next GaleraCluster is made.
//
// Accounts, as MariaDbServer's: the test user (user()/password()) with every privilege over TCP and
// the sockets; "root" without a password over each node's socket only.
//
// The Galera library (galera-4) is looked for in the usual places; providerPath() says where,
// ensureProvider() installs it through the repository's scripts/setup when it is missing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/mysql_connection.h"

namespace testsupport {

class GaleraCluster {
public:
    // The path of libgalera_smm.so, "" when it is not installed.
    static std::string providerPath();
    // The path of libgalera_smm.so, installing galera-4 and rsync through `setupScript` (the
    // repository's scripts/setup) when it is missing. Returns "" and sets `failure` (the setup's
    // output) when installing is impossible (no root and no sudo, no package source...).
    static std::string ensureProvider(const std::string& setupScript, std::string& failure);

    // Makes the folder and chooses the ports; starts nothing. Throws std::runtime_error.
    explicit GaleraCluster(int nodes = 3, std::string provider = providerPath());
    ~GaleraCluster();
    GaleraCluster(const GaleraCluster&) = delete;
    GaleraCluster& operator=(const GaleraCluster&) = delete;

    // Bootstraps node 0 (made on the first start, with the test user), then lets every other node
    // join and waits until each is Synced (up to three minutes a node). Nodes that run are left as
    // they are. Throws std::runtime_error with the failing node's error log.
    void start();
    // SIGTERM to every running node, the last one first, each waited for (SIGKILL after two
    // minutes). Idempotent; the next start() bootstraps again from node 0.
    void stop();

    // SIGKILL to node `n` (no shutdown: its connections break, the others drop it from the
    // cluster after the group's suspect timeout); returns once the process has ended.
    void kill(int n);
    // Starts node `n` again and waits until it is Synced. A node that ended without a shutdown
    // first has its position recovered from InnoDB (--wsrep-recover, as the service's start does),
    // so it catches up by IST when another node's write-set cache still holds what it missed, else
    // by a full copy (SST). With no other node running it bootstraps the cluster again.
    void restart(int n);
    bool isRunning(int n);

    int size() const { return static_cast<int>(nodes_.size()); }
    std::string host() const { return "127.0.0.1"; }
    unsigned port(int n) const;
    std::string socketPath(int n) const;
    std::filesystem::path nodeFolder(int n) const;
    const std::filesystem::path& folder() const { return folder_; }
    std::string user() const { return "brennik_test"; }
    std::string password() const { return "Test-pa55word"; }

    // Connection parameters of the test user over TCP to node `n`, and of its administrator (socket).
    common::MySqlParams params(int n, std::string_view database = {}) const;
    common::MySqlParams adminParams(int n, std::string_view database = {}) const;

    // wsrep_local_state_comment of node `n` ("Synced", "Joining", "Donor/Desynced", ...), "" when
    // it does not answer; and the cluster size it sees (0 when it does not answer).
    std::string stateComment(int n);
    int clusterSize(int n);

    // Administrator statements on node `n`.
    void runSql(int n, std::string_view sql, std::string_view database = {});
    common::MySqlResult query(int n, std::string_view sql, std::string_view database = {});
    // Creates a database (utf8mb4) through node `n`; the cluster replicates it.
    void createDatabase(int n, std::string_view name);

    std::string errorLog(int n) const;

private:
    struct Node {
        unsigned clientPort = 0;
        unsigned groupPort = 0; // group communication
        unsigned istPort = 0;   // incremental state transfer
        unsigned sstPort = 0;   // full state transfer (rsync)
        pid_t pid = -1;
    };
    void launch(int n, bool bootstrap);
    void waitUntilSynced(int n);
    void install(int n);
    void createTestUser();

    class Launcher;
    std::unique_ptr<Launcher> launcher_;
    std::filesystem::path folder_;
    std::string provider_;
    int lockFd_ = -1;
    std::vector<Node> nodes_;
    bool userCreated_ = false;
    uid_t serverUid_ = 0; // the account that runs the servers when this process is root
    gid_t serverGid_ = 0;
    bool dropPrivileges_ = false;
};

// GaleraEnvironment: one private cluster per test binary, as a GoogleTest environment.
//   const auto* const kGalera = testsupport::registerGaleraEnvironment(SETUP_SCRIPT);
// The cluster is made and started by the first test that asks for it (cluster()), and stopped with
// its folder removed when the binary's environments are torn down. When the Galera library is
// missing the first ask installs it through the setup script; skipReason() is then non-empty when
// that was impossible (the tests skip with it), and cluster() throws when the cluster would not
// start (the asking test fails).
class GaleraEnvironment : public ::testing::Environment {
public:
    static GaleraCluster& cluster();
    // "" when the cluster can run here; else why not (galera-4 missing and not installable).
    static std::string skipReason();

    explicit GaleraEnvironment(std::string setupScript) : setupScript_(std::move(setupScript)) {}
    void SetUp() override;
    void TearDown() override;

private:
    GaleraCluster& startedCluster();
    const std::string& provider();

    std::string setupScript_;
    std::mutex mutex_;
    bool providerLooked_ = false;
    std::string provider_;
    std::string skipReason_;
    std::unique_ptr<GaleraCluster> cluster_;
    std::string startFailure_;
};

::testing::Environment* registerGaleraEnvironment(const std::string& setupScript);

} // namespace testsupport
