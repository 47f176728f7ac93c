// SharedConnection: the one database connection of the whole viewer.
//
// Guarantees:
// - Statements never overlap: every operation holds the connection's mutex for the statement and
//   the fetch of all its rows, so the tree load, the channel windows' loads, filters and refreshes
//   and the deletions of any thread run one after the other.
// - The connection is opened lazily, by the first operation that needs it, with the parameters of
//   the last applyConnectionSettings(); it is not opened before. reopen() (the tree load) closes it
//   when it is open and opens it again.
// - Every failure (connecting included: connection errors show only when the connection is used)
//   throws common::DbError with the client's or server's text. A connection that failed to open
//   stays closed; the next operation tries again.
// - The connection is a common::MySqlConnection: cp1251 texts, auto-commit, one statement per call,
//   no login dialog. A local host ("", "localhost") is reached over the unix socket.
// - Thread-safe: any thread may call any member.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mysql_connection.h"

namespace korvana {

class SharedConnection {
public:
    SharedConnection() = default;
    SharedConnection(const SharedConnection&) = delete;
    SharedConnection& operator=(const SharedConnection&) = delete;

    // ApplyConnectionSettings: the parameters of the next opening. An open connection stays open
    // with its old parameters until reopen() or close().
    void applyConnectionSettings(const common::MySqlParams& params);
    common::MySqlParams connectionSettings() const;

    // Closes the connection when it is open and opens it with the current parameters.
    void reopen();
    // Closes the connection; the next operation opens it again. Never throws.
    void close() noexcept;
    bool isOpen() const;

    // One statement without rows (rows it may return are dropped); returns the affected rows.
    std::uint64_t execute(std::string_view sql);
    // One query and all its rows.
    common::MySqlResult query(std::string_view sql);
    // One query whose rows are handed to `onRow` while they are received (see
    // common::MySqlConnection::queryEach); the mutex is held until the last row.
    void queryEach(std::string_view sql, const std::function<void(const common::MySqlRowView& row)>& onRow);

    // Runs `work` with the open connection, holding the mutex for all of it: for a sequence of
    // statements that must not be interleaved with others (a transaction) and for callers that read
    // a result through the C API themselves. `work` may close the connection (e.g. to abandon a
    // result it stops reading); the next operation opens it again.
    void withConnection(const std::function<void(common::MySqlConnection& connection)>& work);

private:
    common::MySqlConnection& openLocked(); // mutex held

    mutable std::mutex mutex_;
    common::MySqlParams params_;
    std::optional<common::MySqlConnection> connection_;
};

// Runs `statements` in order in one transaction on the shared connection (START TRANSACTION, the
// statements, COMMIT), all under one hold of the mutex. The first failure stops the list: the
// transaction is rolled back, so on a transactional table engine (InnoDB, the server's default)
// none of the list's statements stays done, and the failure is rethrown as common::DbError with the
// server's text. An empty list sends nothing.
void runStatementList(SharedConnection& connection, const std::vector<std::string>& statements);

} // namespace korvana
