/*
 * Wraps one MySQL client handle. The constructor opens the connection with fixed options, and each
 * statement goes through runQuery. Its result is then copied whole (query), only counted (execute)
 * or streamed row by row (queryEach). Every path ends with drainResults, so the connection is
 * ready for its next statement. Errors become DbError carrying the client's code and text through
 * fail. requireOpen registers the calling thread with the client library before each use, and
 * BlockingScope marks the time spent waiting on the server so the lock checks can see it.
 */
#include "common/mysql_connection.h"

#include "common/lock_check.h"

#include <errmsg.h>
#include <mysql.h>

#include <cctype>
#include <type_traits>
#include <vector>

#include "common/mysql_library.h"

namespace common {

namespace {

// Frees a result set; for a result that is still being received this reads and drops the rest.
struct ResultFree {
    void operator()(MYSQL_RES* result) const noexcept { mysql_free_result(result); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFree>;

// Takes the column count and names from the result; each name is copied using its reported length.
std::vector<std::string> columnNamesOf(MYSQL_RES* result) {
    const unsigned count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::vector<std::string> names;
    names.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        names.emplace_back(fields[i].name, fields[i].name_length);
    }
    return names;
}

// Turns a refused option into DbError with the client's error code and text.
void setOption(MYSQL* handle, mysql_option option, const void* value) {
    if (mysql_options(handle, option, value) != 0) {
        throw DbError(mysql_errno(handle),
                      std::string("MySQL client option refused: ") + mysql_error(handle));
    }
}

} // namespace

void MySqlConnection::Closer::operator()(st_mysql* handle) const noexcept {
    mysql_close(handle);
}

// The thread is registered before mysql_init, and the handle is owned right after it, so any later
// throw closes it through Closer. The scope spans connecting and the autocommit call.
MySqlConnection::MySqlConnection(const MySqlParams& params) {
    prepareMySqlClientThread();
    const lockcheck::BlockingScope io("in a database statement");
    MYSQL* handle = mysql_init(nullptr);
    if (handle == nullptr) {
        throw DbError(CR_OUT_OF_MEMORY, "MySQL client ran out of memory");
    }
    handle_.reset(handle);

    // Set before connecting, so the session and escape both use cp1251.
    setOption(handle, MYSQL_SET_CHARSET_NAME, "cp1251");
    // The connect timeout is always passed, even when 0; the read and write timeouts are set only
    // when positive, leaving the library's own otherwise.
    const unsigned connectTimeout = params.connectTimeoutSeconds;
    setOption(handle, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    if (params.readTimeoutSeconds > 0) {
        const unsigned readTimeout = params.readTimeoutSeconds;
        setOption(handle, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    }
    if (params.writeTimeoutSeconds > 0) {
        const unsigned writeTimeout = params.writeTimeoutSeconds;
        setOption(handle, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
    }
    // mysql_optionsv is variadic, so the static_assert is the only check that the callback's
    // parameter types match the library's.
    if (params.ioWait != nullptr) {
        static_assert(std::is_same_v<my_socket, int> && std::is_same_v<my_bool, char>,
                      "MySqlParams::ioWait has the client library's signature");
        if (mysql_optionsv(handle, MARIADB_OPT_IO_WAIT, params.ioWait) != 0) {
            throw DbError(mysql_errno(handle),
                          std::string("MySQL client option refused: ") + mysql_error(handle));
        }
    }
    // The server must never read files of this machine on a statement's request.
    const unsigned localInfile = 0;
    setOption(handle, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    // A lost connection is reported, never silently re-established.
    const my_bool reconnect = 0;
    setOption(handle, MYSQL_OPT_RECONNECT, &reconnect);

    // Empty strings become null so the library applies its own defaults for host, database and
    // socket.
    const char* host = params.host.empty() ? nullptr : params.host.c_str();
    const char* database = params.database.empty() ? nullptr : params.database.c_str();
    const char* socket = params.socket.empty() ? nullptr : params.socket.c_str();
    // Client flags 0: in particular no CLIENT_MULTI_STATEMENTS.
    if (mysql_real_connect(handle, host, params.user.c_str(), params.password.c_str(), database, params.port,
                           socket, 0) == nullptr) {
        // handle_ already owns the handle, so this throw closes it.
        fail();
    }
    // Autocommit is the server's default; it is switched on only where the server says it is off.
    unsigned int status = 0;
    // If the status cannot be read, autocommit is switched on explicitly as well.
    if (mariadb_get_infov(handle, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0 ||
        (status & SERVER_STATUS_AUTOCOMMIT) == 0) {
        if (mysql_autocommit(handle, 1) != 0) {
            fail();
        }
    }
}

// The moved-from object keeps a null handle, so its later calls throw "Not connected" and its
// destructor closes nothing.
MySqlConnection::MySqlConnection(MySqlConnection&& other) noexcept
    : handle_(std::move(other.handle_)), affectedRows_(other.affectedRows_) {}

MySqlConnection& MySqlConnection::operator=(MySqlConnection&& other) noexcept {
    if (this != &other) {
        handle_ = std::move(other.handle_);
        affectedRows_ = other.affectedRows_;
    }
    return *this;
}

MySqlConnection::~MySqlConnection() = default;

// Later calls on this object throw through requireOpen; closing twice does nothing more.
void MySqlConnection::close() noexcept {
    handle_.reset();
}

// Registers the calling thread on every use because a connection may be used from more than one
// thread.
st_mysql* MySqlConnection::requireOpen() const {
    if (!handle_) {
        throw DbError(0, "Not connected to the MySQL server");
    }
    prepareMySqlClientThread();
    return handle_.get();
}

// Always throws, using the handle's last error code and text; an empty text is replaced so the
// message is never blank.
void MySqlConnection::fail() const {
    MYSQL* handle = handle_.get();
    unsigned code = mysql_errno(handle);
    std::string text = mysql_error(handle);
    if (text.empty()) {
        text = "Unknown MySQL error";
    }
    throw DbError(code, text);
}

// Passes an explicit length, so the SQL need not be NUL-terminated.
void MySqlConnection::runQuery(std::string_view sql) {
    MYSQL* handle = requireOpen();
    if (mysql_real_query(handle, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
        fail();
    }
}

// Reads and drops the further results a statement may have produced (stored procedures).
void MySqlConnection::drainResults() {
    // mysql_next_result returns a positive value on error, a negative one when no result is left
    // and 0 for another result. Each result is stored and freed at once; a null store is an error
    // only when the statement has columns.
    MYSQL* handle = handle_.get();
    while (mysql_more_results(handle)) {
        const int status = mysql_next_result(handle);
        if (status > 0) {
            fail();
        }
        if (status < 0) {
            break;
        }
        ResultPtr result(mysql_store_result(handle));
        if (!result && mysql_field_count(handle) != 0) {
            fail();
        }
    }
}

// affectedRows_ becomes the affected-row count for a statement without columns, or the row count
// of the stored and then discarded result set.
void MySqlConnection::execute(std::string_view sql) {
    runQuery(sql);
    MYSQL* handle = handle_.get();
    if (mysql_field_count(handle) == 0) {
        affectedRows_ = mysql_affected_rows(handle);
    } else {
        ResultPtr result(mysql_store_result(handle));
        if (!result) {
            fail();
        }
        const lockcheck::BlockingScope io("in a database statement");
        affectedRows_ = mysql_num_rows(result.get());
    }
    drainResults();
}

// Copies every row into a MySqlResult; the stored set is freed before draining so the next result
// can be read. A statement without columns gives an empty result.
MySqlResult MySqlConnection::query(std::string_view sql) {
    runQuery(sql);
    MYSQL* handle = handle_.get();
    if (mysql_field_count(handle) == 0) {
        affectedRows_ = mysql_affected_rows(handle);
        drainResults();
        return MySqlResult();
    }
    ResultPtr stored(mysql_store_result(handle));
    if (!stored) {
        const lockcheck::BlockingScope io("in a database statement");
        fail();
    }
    MySqlResult result(columnNamesOf(stored.get()));
    while (MYSQL_ROW row = mysql_fetch_row(stored.get())) {
        result.appendRow(row, mysql_fetch_lengths(stored.get()));
    }
    affectedRows_ = result.rowCount();
    stored.reset();
    drainResults();
    return result;
}

// Streams rows with mysql_use_result instead of storing them. Each row's fields are copied into
// one reused buffer, so the view handed to onRow is valid only during that call.
void MySqlConnection::queryEach(std::string_view sql,
                                const std::function<void(const MySqlRowView& row)>& onRow) {
    runQuery(sql);
    MYSQL* handle = handle_.get();
    if (mysql_field_count(handle) == 0) {
        affectedRows_ = mysql_affected_rows(handle);
        drainResults();
        return;
    }
    ResultPtr streamed(mysql_use_result(handle));
    if (!streamed) {
        const lockcheck::BlockingScope io("in a database statement");
        fail();
    }
    const std::vector<std::string> names = columnNamesOf(streamed.get());
    const std::size_t count = names.size();
    std::vector<MySqlFieldRef> fields(count);
    std::string bytes;
    std::uint64_t rows = 0;
    try {
        // A null row means either the end or a read error; the check after the loop tells which.
        while (MYSQL_ROW row = mysql_fetch_row(streamed.get())) {
            const unsigned long* lengths = mysql_fetch_lengths(streamed.get());
            bytes.clear();
            for (std::size_t i = 0; i < count; ++i) {
                if (row[i] == nullptr) {
                    // A SQL NULL gets the default reference, the same value appendRow uses for
                    // NULL.
                    fields[i] = MySqlFieldRef{};
                } else {
                    // Stores an offset rather than a pointer because appending may move the
                    // buffer.
                    fields[i] = MySqlFieldRef{bytes.size(), lengths[i], false};
                    bytes.append(row[i], lengths[i]);
                }
            }
            onRow(MySqlRowView(names, bytes.data(), fields.data()));
            ++rows;
        }
    } catch (...) {
        // The caller's exception wins; freeing the result reads the rest of the rows. If the
        // connection cannot be brought back in step it is closed, so later calls say so.
        streamed.reset();
        try {
            // Draining after freeing brings the protocol back in step; if even that fails, the
            // connection is closed.
            drainResults();
        } catch (const DbError&) {
            close();
        }
        throw;
    }
    if (mysql_errno(handle) != 0) {
        fail();
    }
    // Counts the rows handed to onRow.
    affectedRows_ = rows;
    streamed.reset();
    drainResults();
}

std::uint64_t MySqlConnection::lastInsertId() const {
    return mysql_insert_id(requireOpen());
}

// 2n+1 bytes is the most escaping can produce, e.g. 3 input bytes need at most 7; the library
// reports failure as (unsigned long)-1.
std::string MySqlConnection::escape(std::string_view text) const {
    MYSQL* handle = requireOpen();
    std::string out(text.size() * 2 + 1, '\0');
    const unsigned long length =
        mysql_real_escape_string(handle, out.data(), text.data(), static_cast<unsigned long>(text.size()));
    if (length == static_cast<unsigned long>(-1)) {
        fail();
    }
    out.resize(length);
    return out;
}

// Wraps the name in backticks and doubles each backtick inside: a`b becomes `a``b`. It needs no
// connection.
std::string MySqlConnection::quoteIdentifier(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted.push_back('`');
    for (char c : name) {
        if (c == '`') {
            quoted.push_back('`');
        }
        quoted.push_back(c);
    }
    quoted.push_back('`');
    return quoted;
}

// The character set is placed in the SQL unquoted, so it may hold only letters, digits and
// underscores; an empty one leaves the server's default.
void MySqlConnection::createDatabase(std::string_view name, std::string_view characterSet) {
    std::string sql = "CREATE DATABASE " + quoteIdentifier(name);
    if (!characterSet.empty()) {
        for (char c : characterSet) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') {
                throw DbError(0, "Invalid character set name '" + std::string(characterSet) + "'");
            }
        }
        sql += " CHARACTER SET ";
        sql += characterSet;
    }
    execute(sql);
}

void MySqlConnection::dropDatabase(std::string_view name) {
    execute("DROP DATABASE " + quoteIdentifier(name));
}

// Copies the name to get the NUL-terminated string the library expects.
void MySqlConnection::selectDatabase(std::string_view name) {
    MYSQL* handle = requireOpen();
    if (mysql_select_db(handle, std::string(name).c_str()) != 0) {
        fail();
    }
}

} // namespace common
