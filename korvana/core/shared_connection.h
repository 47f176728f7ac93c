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
    // statements. An open connection stays open with its old parameters until reopen() or close().
    // Never waits for a statement.
    void applyConnectionSettings(const common::MySqlParams& params, const StatementTimeouts& timeouts = {});
    common::MySqlParams connectionSettings() const;
    StatementTimeouts timeouts() const;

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
    void hold(const StatementOptions& options, bool fresh,
              const std::function<void(common::MySqlConnection& connection)>& work);
    common::MySqlConnection& openLocked(); // statement lock held
    common::MySqlParams paramsNow() const;

    mutable std::mutex paramsMutex_; // guards params_ and timeouts_; never held across I/O
    common::MySqlParams params_;
    StatementTimeouts timeouts_;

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
