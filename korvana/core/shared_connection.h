// SharedConnection: the one database connection of the whole viewer.
//
// Guarantees:
// - Statements never overlap: every statement holds the connection's statement lock for the
//   statement and the fetch of all its rows, so the tree load, the channel windows' loads, filters
//   and refreshes, the deletions and the index of any thread run one after the other. The lock is a
//   common::RankedPlainMutex of rank Connection, taken by workers only; the members that the UI
//   thread calls (applyConnectionSettings, connectionSettings, shutDown, isOpen, statementRunning)
//   never touch it, so the UI thread never waits for a statement. In builds with lock checks a UI thread
//   that does wait for it while a statement runs aborts, naming both sides.
// - Every wait for the server is bounded. A statement whose server sends nothing for its time limit
//   fails with common::DbError, whose text ends with "(no answer from the server within N s)":
//   queries (StatementKind::Query) wait at most StatementTimeouts::querySeconds, statements that
//   change the archive (deletions, the index; StatementKind::Change) changeSeconds. Opening the
//   connection waits as the parameters' connect timeout says.
// - Cancel: a statement run with a cancel flag stops within kCancelLatencyMs of the flag being set,
//   also while it waits for the server (a table locked by another client, a server that stopped
//   answering) or for the connection to open, and throws StatementCancelled. A flag already set
//   when the statement's turn comes sends nothing. shutDown() cancels the running statement and
//   every later one in the same way (the program's end).
// - A statement that fails on the client side (connection lost, time limit, cancel) closes the
//   connection; the next statement opens it again. A failed open leaves it closed likewise.
// - The connection is opened lazily, by the first statement that needs it, with the parameters of
//   the last applyConnectionSettings(); it is not opened before. reopen() (the tree load) closes it
//   when it is open and opens it again.
// - The connection is a common::MySqlConnection: cp1251 texts, auto-commit, one statement per call,
//   no login dialog. A local host ("", "localhost") is reached over the unix socket.
// - Further servers (applyConnectionSettings' `moreServers`, e.g. the other nodes of a Galera
//   cluster holding the same archive) make a list with the parameters' own host and port first;
//   database, user, password and time limits are the same for all. With one server nothing below
//   applies and every failure is reported as it is. With several:
//   * A lost or refused connection moves on to the next server of the list, round robin: the
//     client's 2002, 2003, 2005, 2006, 2013, the server's 1053 (shutting down) and 1927
//     (connection killed), and Galera's 1047 (a node outside the primary component, which
//     refuses statements). Opening tries each server once, starting at the current one, and
//     fails with the last server's error when none answers. Other errors (a wrong password, an
//     unknown database) stay on the server and are reported.
//   * A query (StatementKind::Query through query(), execute() or queryEach()) that fails because
//     its connection was lost is run once more, on the next server, before anything is reported.
//     queryEach() does so only while no row has reached its caller. The caller sees one result
//     and nothing of the failed attempt.
//   * A statement that changes the archive (StatementKind::Change: deletions, the index, the
//     statement lists) and withConnection()'s work are never run again: the server may have done
//     the change before the connection broke, so the failure is reported and the next statement
//     goes to the next server. Before such work runs on a connection that was already open, the
//     connection is checked with a ping (one round trip); a connection found lost there, before
//     anything of the work was sent, moves on to the next server at once.
//   * A statement that hits its time limit is reported as before (it is not run again, so the
//     wait stays bounded by one limit); the next statement opens the next server.
//   * Nothing of this touches the callers' state: windows, caches and pagers keep their rows and
//     read on from the next server, which is expected to hold the same archive.
// - Thread-safe: any thread may call any member; the statement members belong on workers.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/lock_check.h"
#include "common/mysql_connection.h"
#include "common/server_list.h"

namespace korvana {

// How long a statement may wait for the server without an answer, in seconds.
struct StatementTimeouts {
    unsigned querySeconds = 30;   // reading: the tree, a channel's rows, the index check
    unsigned changeSeconds = 600; // deletions and adding the index (they rebuild large tables)
};

enum class StatementKind { Query, Change };

struct StatementOptions {
    StatementKind kind = StatementKind::Query;
    // Set by any thread to stop the statement; may be null.
    const std::atomic<bool>* cancel = nullptr;
};

// The longest time from a cancel (flag or shutDown) to the end of the wait it interrupts.
inline constexpr int kCancelLatencyMs = 50;

// The statement was stopped by its cancel flag or by shutDown(); nothing of it is to be shown.
class StatementCancelled : public common::DbError {
public:
    StatementCancelled() : common::DbError(0, "Statement cancelled") {}
};

class SharedConnection {
public:
    SharedConnection() = default;
    SharedConnection(const SharedConnection&) = delete;
    SharedConnection& operator=(const SharedConnection&) = delete;

    // ApplyConnectionSettings: the parameters and time limits of the next opening and of the next
    // statements, and the further servers to fail over to (see above). An open connection stays
    // open with its old parameters until reopen() or close(). A list of servers different from the
    // last one starts again at its first server. Never waits for a statement.
    void applyConnectionSettings(const common::MySqlParams& params, const StatementTimeouts& timeouts = {},
                                 const std::vector<common::ServerAddress>& moreServers = {});
    common::MySqlParams connectionSettings() const;
    StatementTimeouts timeouts() const;
    // The further servers of the last applyConnectionSettings().
    std::vector<common::ServerAddress> moreServers() const;
    // The server the connection uses or opens next: 0 for the parameters' own, i for moreServers[i - 1].
    std::size_t currentServer() const { return server_.load(); }

    // Closes the connection when it is open and opens it with the current parameters.
    void reopen(const StatementOptions& options = {});
    // Closes the connection; the next operation opens it again (waits for a running statement).
    // Never throws.
    void close() noexcept;
    // Whether the connection is open now; never waits.
    bool isOpen() const { return open_.load(); }

    // One statement without rows (rows it may return are dropped); returns the affected rows.
    std::uint64_t execute(std::string_view sql, const StatementOptions& options = {});
    // One query and all its rows.
    common::MySqlResult query(std::string_view sql, const StatementOptions& options = {});
    // One query whose rows are handed to `onRow` while they are received (see
    // common::MySqlConnection::queryEach); the lock is held until the last row.
    void queryEach(std::string_view sql, const std::function<void(const common::MySqlRowView& row)>& onRow,
                   const StatementOptions& options = {});

    // Runs `work` with the open connection, holding the lock for all of it: for a sequence of
    // statements that must not be interleaved with others (a transaction) and for callers that read
    // a result through the C API themselves. Waits for the server inside `work` are bounded and
    // cancellable as above; `work` that sees a wait fail calls failed() to learn why. `work` may
    // close the connection (e.g. to abandon a result it stops reading); the next operation opens it
    // again.
    void withConnection(const std::function<void(common::MySqlConnection& connection)>& work,
                        const StatementOptions& options = {});

    // Inside withConnection's `work`, after a call of the C API failed: throws StatementCancelled
    // when a cancel interrupted it, else `error` with the time limit named when the limit ended it.
    [[noreturn]] static void failed(const common::DbError& error);

    // The program ends: the running statement stops within kCancelLatencyMs and every later one
    // throws StatementCancelled without being sent. Never waits. Not undone.
    void shutDown() noexcept;
    // Whether a statement holds the connection now (for diagnostics and tests).
    bool statementRunning() const { return running_.load(); }

private:
    // How a failed attempt of `work` may be repeated on the next server.
    enum class Rerun {
        Never,           // it may have changed the archive or handed out results
        WhileUndelivered // a query: while `delivered` (if any) says nothing reached the caller
    };
    void hold(const StatementOptions& options, bool fresh,
              const std::function<void(common::MySqlConnection& connection)>& work, Rerun rerun,
              const std::size_t* delivered = nullptr);
    common::MySqlConnection& openLocked(); // statement lock held
    void moveToNextServer();               // statement lock held
    std::size_t serverCount() const;
    common::MySqlParams paramsNow(std::size_t server) const;

    mutable std::mutex paramsMutex_; // guards params_, timeouts_ and moreServers_; never held across I/O
    common::MySqlParams params_;
    StatementTimeouts timeouts_;
    std::vector<common::ServerAddress> moreServers_;
    std::atomic<std::size_t> server_{0}; // written under the statement lock or by a new server list

    common::RankedPlainMutex mutex_{common::LockRank::Connection, "the shared database connection"};
    std::optional<common::MySqlConnection> connection_; // statement lock
    std::atomic<bool> shutDown_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> open_{false};
};

// Runs `statements` in order in one transaction on the shared connection (START TRANSACTION, the
// statements, COMMIT), all under one hold of the lock, as statements of kind Change. The first
// failure stops the list: the transaction is rolled back, so on a transactional table engine
// (InnoDB, the server's default) none of the list's statements stays done, and the failure is
// rethrown as common::DbError with the server's text. An empty list sends nothing.
void runStatementList(SharedConnection& connection, const std::vector<std::string>& statements,
                      const StatementOptions& options = {StatementKind::Change, nullptr});

} // namespace korvana
