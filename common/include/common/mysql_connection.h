// MySqlConnection: one connection to a MySQL/MariaDB server through MariaDB Connector/C.
//
// Guarantees:
// - Every statement is committed at once (autocommit on); one statement per call (the client's
//   multi-statement mode is off, so a ';' inside a text can never start a second statement).
// - The connection's character set is cp1251: texts go to the server and come back as cp1251
//   bytes, and the server converts them to and from its columns' character sets.
// - Every failure throws DbError with the client's or server's text and error number.
// - Move-only; the destructor closes the connection. A connection is used by one thread at a time.
//
// Where the server is reached: a host that is empty or "localhost" means the local server over
// its unix socket, whose path is `socket` when given, else the environment variable
// MYSQL_UNIX_PORT, else the client library's built-in path (/run/mysqld/mysqld.sock). Any other
// host is reached over TCP at `port` (0: the environment variable MYSQL_TCP_PORT, else 3306).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/mysql_error.h"
#include "common/mysql_result.h"

struct st_mysql;

namespace common {

struct MySqlParams {
    std::string host;     // "" or "localhost": the unix socket; anything else: TCP
    std::string database; // "" connects without a current database
    std::string user;
    std::string password;
    unsigned port = 0;  // 0: the client's default port
    std::string socket; // unix socket path for a local host; "": the client's default
    unsigned connectTimeoutSeconds = 5;
    unsigned readTimeoutSeconds = 0;  // 0: wait for the server without limit
    unsigned writeTimeoutSeconds = 0; // 0: wait for the server without limit
    // Waits for the connection's socket in place of the client library's own poll(), in every wait
    // of connecting, sending and receiving: `socket` is ready to read (`isRead` non-zero) or to
    // write; `timeoutMs` is the library's limit for this wait (-1 or 0: none). Returns above 0 when
    // the socket is ready, 0 when the time is up, below 0 to give up (the operation then fails with
    // a lost connection). The library calls it only for waits with a time limit, so a caller that
    // sets it also sets the read and write timeouts. Null: the library's own wait.
    int (*ioWait)(int socket, char isRead, int timeoutMs) = nullptr;
};

class MySqlConnection {
public:
    // Connects; throws DbError when the server cannot be reached or refuses the login.
    explicit MySqlConnection(const MySqlParams& params);
    MySqlConnection(MySqlConnection&& other) noexcept;
    MySqlConnection& operator=(MySqlConnection&& other) noexcept;
    MySqlConnection(const MySqlConnection&) = delete;
    MySqlConnection& operator=(const MySqlConnection&) = delete;
    ~MySqlConnection();

    // Closes the connection; later operations throw DbError. Closing twice does nothing.
    void close() noexcept;
    bool isOpen() const { return handle_ != nullptr; }

    // Runs a statement; rows it may return are read and dropped.
    void execute(std::string_view sql);
    // Runs a query and returns all its rows (an empty result for statements without rows).
    MySqlResult query(std::string_view sql);
    // Runs a query and hands each row to `onRow` while it is being received (for large results:
    // no copy of the whole result is kept). An exception thrown by `onRow` stops the reading and
    // propagates after the rest of the rows have been drained.
    void queryEach(std::string_view sql, const std::function<void(const MySqlRowView& row)>& onRow);

    // Rows changed, inserted or deleted by the last execute().
    std::uint64_t affectedRows() const { return affectedRows_; }
    // AUTO_INCREMENT value given by the last INSERT.
    std::uint64_t lastInsertId() const;

    // `text` with the characters that end or break a quoted text (quotes, backslash, NUL, CR, LF,
    // Ctrl-Z) escaped for this connection's character set, for use between '...' or "...".
    std::string escape(std::string_view text) const;
    // `name` as a quoted identifier: between backticks, embedded backticks doubled.
    static std::string quoteIdentifier(std::string_view name);

    // CREATE DATABASE / DROP DATABASE with the name quoted as an identifier. `characterSet`
    // (e.g. "utf8mb4") becomes the database's default character set; "" keeps the server's.
    void createDatabase(std::string_view name, std::string_view characterSet = {});
    void dropDatabase(std::string_view name);
    // Makes `name` the current database.
    void selectDatabase(std::string_view name);

    // The underlying client handle, for calls this layer does not wrap.
    st_mysql* handle() const { return handle_.get(); }

private:
    struct Closer {
        void operator()(st_mysql* handle) const noexcept;
    };
    st_mysql* requireOpen() const;
    [[noreturn]] void fail() const;
    void runQuery(std::string_view sql);
    void drainResults();

    std::unique_ptr<st_mysql, Closer> handle_;
    std::uint64_t affectedRows_ = 0;
};

} // namespace common
