#include "core/shared_connection.h"

#include <mysql.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/mysql_library.h"

namespace korvana {

namespace {

using Clock = std::chrono::steady_clock;

// What the waits of the statement running on this thread answer to, and how they ended.
struct WaitContext {
    const std::atomic<bool>* cancel = nullptr;   // the statement's own flag; may be null
    const std::atomic<bool>* shutDown = nullptr; // the connection's
    int limitMs = 0;                             // the statement's limit for one wait
    bool connecting = false;                     // opening: the library's own limits apply
    bool cancelled = false;
    bool timedOut = false;
    int timedOutAfterMs = 0;
    bool reported = false; // failed() has turned the failure into what the caller sees

    bool cancelRequested() const {
        return (cancel != nullptr && cancel->load()) || (shutDown != nullptr && shutDown->load());
    }
};

thread_local WaitContext* currentWait = nullptr;

// MySqlParams::ioWait of the shared connection: polls the socket in slices of kCancelLatencyMs so
// that a cancel ends the wait at once, and applies the statement's time limit.
int waitForServer(int socket, char isRead, int timeoutMs) {
    WaitContext* context = currentWait;
    int limitMs = timeoutMs > 0 ? timeoutMs : -1;
    if (context != nullptr && !context->connecting) {
        limitMs = context->limitMs;
    }
    const Clock::time_point start = Clock::now();
    pollfd entry{};
    entry.fd = socket;
    entry.events = isRead != 0 ? POLLIN : POLLOUT;
    for (;;) {
        if (context != nullptr && context->cancelRequested()) {
            context->cancelled = true;
            errno = ECANCELED;
            return -1;
        }
        int slice = kCancelLatencyMs;
        if (limitMs >= 0) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (spent >= limitMs) {
                if (context != nullptr) {
                    context->timedOut = true;
                    context->timedOutAfterMs = limitMs;
                }
                errno = ETIMEDOUT;
                return 0;
            }
            slice = static_cast<int>(std::min<long long>(slice, limitMs - spent));
        }
        entry.revents = 0;
        const int ready = ::poll(&entry, 1, slice);
        if (ready > 0) {
            return ready;
        }
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
    }
}

// Installs a wait context on this thread for one statement.
class WaitScope {
public:
    explicit WaitScope(WaitContext& context) : previous_(currentWait) { currentWait = &context; }
    ~WaitScope() { currentWait = previous_; }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    WaitContext* previous_;
};

bool isClientError(unsigned code) {
    return code >= 2000 && code < 3000;
}

// The connection is gone or the server refuses to serve it: another server may answer.
bool isLostConnection(unsigned code) {
    switch (code) {
    case 2002: // CR_CONNECTION_ERROR: no server at the socket or port
    case 2003: // CR_CONN_HOST_ERROR: no server at the host
    case 2005: // CR_UNKNOWN_HOST
    case 2006: // CR_SERVER_GONE_ERROR
    case 2013: // CR_SERVER_LOST
    case 1047: // ER_UNKNOWN_COM_ERROR: a Galera node outside the primary component
    case 1053: // ER_SERVER_SHUTDOWN
    case 1927: // ER_CONNECTION_KILLED
        return true;
    default:
        return false;
    }
}

int secondsText(int ms) {
    return (ms + 999) / 1000;
}

} // namespace

void SharedConnection::applyConnectionSettings(const common::MySqlParams& params,
                                               const StatementTimeouts& timeouts,
                                               const std::vector<common::ServerAddress>& moreServers) {
    std::lock_guard lock(paramsMutex_);
    const bool sameServers =
        params.host == params_.host && params.port == params_.port && moreServers == moreServers_;
    params_ = params;
    timeouts_ = timeouts;
    timeouts_.querySeconds = std::max(1u, timeouts_.querySeconds);
    timeouts_.changeSeconds = std::max(1u, timeouts_.changeSeconds);
    moreServers_ = moreServers;
    if (!sameServers) {
        server_ = 0;
    }
}

common::MySqlParams SharedConnection::connectionSettings() const {
    std::lock_guard lock(paramsMutex_);
    return params_;
}

StatementTimeouts SharedConnection::timeouts() const {
    std::lock_guard lock(paramsMutex_);
    return timeouts_;
}

std::vector<common::ServerAddress> SharedConnection::moreServers() const {
    std::lock_guard lock(paramsMutex_);
    return moreServers_;
}

std::size_t SharedConnection::serverCount() const {
    std::lock_guard lock(paramsMutex_);
    return 1 + moreServers_.size();
}

common::MySqlParams SharedConnection::paramsNow(std::size_t server) const {
    std::lock_guard lock(paramsMutex_);
    common::MySqlParams params = params_;
    server %= 1 + moreServers_.size();
    if (server > 0) {
        params.host = moreServers_[server - 1].host;
        params.port = moreServers_[server - 1].port;
        params.socket.clear(); // the socket path belongs to the first server
    }
    // The library hands its waits to the hook only when they have a limit; the hook then applies
    // the statement's own (query or change limit) and the cancel.
    if (params.readTimeoutSeconds == 0) {
        params.readTimeoutSeconds = timeouts_.querySeconds;
    }
    if (params.writeTimeoutSeconds == 0) {
        params.writeTimeoutSeconds = timeouts_.querySeconds;
    }
    params.ioWait = &waitForServer;
    return params;
}

void SharedConnection::moveToNextServer() {
    const std::size_t count = serverCount();
    server_ = (server_.load() + 1) % count;
}

common::MySqlConnection& SharedConnection::openLocked() {
    if (connection_ && connection_->isOpen()) {
        return *connection_;
    }
    connection_.reset();
    WaitContext* context = currentWait;
    struct Connecting {
        WaitContext* context;
        explicit Connecting(WaitContext* c) : context(c) {
            if (context != nullptr) {
                context->connecting = true;
            }
        }
        ~Connecting() {
            if (context != nullptr) {
                context->connecting = false;
            }
        }
    } connecting(context);
    const std::size_t count = serverCount();
    for (std::size_t tried = 1;; ++tried) {
        try {
            connection_.emplace(paramsNow(server_.load()));
            return *connection_;
        } catch (const common::DbError& e) {
            const bool cancelled = context != nullptr && context->cancelled;
            if (count == 1 || cancelled || !isLostConnection(e.code())) {
                throw;
            }
            moveToNextServer();
            if (tried >= count) {
                throw; // every server refused; the next opening starts where this one started
            }
            if (context != nullptr) {
                context->timedOut = false; // the connect limit of the server left behind
            }
        }
    }
}
void SharedConnection::failed(const common::DbError& error) {
    WaitContext* context = currentWait;
    if (context == nullptr || context->reported) {
        throw error;
    }
    context->reported = true;
    if (context->cancelled) {
        throw StatementCancelled();
    }
    if (context->timedOut) {
        throw common::DbError(error.code(),
                              std::string(error.what()) + " (no answer from the server within " +
                                  std::to_string(secondsText(context->timedOutAfterMs)) + " s)");
    }
    throw error;
}

void SharedConnection::withConnection(const std::function<void(common::MySqlConnection& connection)>& work,
                                      const StatementOptions& options) {
    hold(options, false, work, Rerun::Never);
}

void SharedConnection::reopen(const StatementOptions& options) {
    hold(
        options, true, [](common::MySqlConnection&) {}, Rerun::WhileUndelivered);
}

void SharedConnection::hold(const StatementOptions& options, bool fresh,
                            const std::function<void(common::MySqlConnection& connection)>& work, Rerun rerun,
                            const std::size_t* delivered) {
    WaitContext context;
    context.cancel = options.cancel;
    context.shutDown = &shutDown_;
    if (context.cancelRequested()) {
        throw StatementCancelled(); // nothing is sent for a statement cancelled before it began
    }
    const StatementTimeouts limits = timeouts();
    const unsigned seconds =
        options.kind == StatementKind::Change ? limits.changeSeconds : limits.querySeconds;
    context.limitMs = static_cast<int>(std::min(seconds, 24u * 3600u) * 1000u);

    std::unique_lock lock(mutex_);
    if (context.cancelRequested()) {
        throw StatementCancelled(); // cancelled while it waited for its turn
    }
    const WaitScope scope(context);
    const common::lockcheck::BlockingScope io("running a database statement");
    running_ = true;
    struct Done {
        SharedConnection& self;
        ~Done() {
            self.open_ = self.connection_ && self.connection_->isOpen();
            self.running_ = false;
        }
    } done{*this};
    const bool several = serverCount() > 1;
    const bool query = options.kind == StatementKind::Query && rerun == Rerun::WhileUndelivered;
    if (fresh) {
        connection_.reset();
    }
    for (int attempt = 1;; ++attempt) {
        bool opening = true;
        try {
            const bool wasOpen = connection_ && connection_->isOpen();
            common::MySqlConnection* c = &openLocked();
            if (several && wasOpen && !query) {
                // Work that is never repeated starts only on a connection known to be alive, so that a
                // connection lost while it was idle moves on before anything is sent.
                common::prepareMySqlClientThread();
                if (mysql_ping(c->handle()) != 0) {
                    const unsigned code = mysql_errno(c->handle());
                    if (context.cancelled) {
                        throw StatementCancelled();
                    }
                    const common::DbError error(code, mysql_error(c->handle()));
                    connection_.reset();
                    if (context.timedOut) {
                        moveToNextServer(); // a server that does not answer: the next statement goes on
                        failed(error);
                    }
                    if (!isLostConnection(code)) {
                        failed(error);
                    }
                    moveToNextServer();
                    c = &openLocked();
                }
            }
            opening = false;
            work(*c);
            return;
        } catch (const StatementCancelled&) {
            connection_.reset();
            throw;
        } catch (const common::DbError& e) {
            if (context.cancelled || context.timedOut || isClientError(e.code())) {
                connection_.reset(); // its state is unknown: the next statement opens it anew
            }
            const bool lost = !context.cancelled && isLostConnection(e.code());
            if (several && !opening && (lost || context.timedOut)) {
                connection_.reset();
                moveToNextServer(); // opening already went round the list itself
                if (lost && !context.timedOut && query && attempt == 1 &&
                    (delivered == nullptr || *delivered == 0)) {
                    context.reported = false;
                    continue; // a query that failed with its connection runs once more, on the next server
                }
            }
            failed(e);
        } catch (...) {
            if (context.cancelled || context.timedOut) {
                connection_.reset();
            }
            throw;
        }
    }
}

void SharedConnection::close() noexcept {
    std::lock_guard lock(mutex_);
    connection_.reset();
    open_ = false;
}

std::uint64_t SharedConnection::execute(std::string_view sql, const StatementOptions& options) {
    std::uint64_t affected = 0;
    hold(
        options, false,
        [&](common::MySqlConnection& c) {
            c.execute(sql);
            affected = c.affectedRows();
        },
        Rerun::WhileUndelivered);
    return affected;
}

common::MySqlResult SharedConnection::query(std::string_view sql, const StatementOptions& options) {
    common::MySqlResult result;
    hold(
        options, false, [&](common::MySqlConnection& c) { result = c.query(sql); }, Rerun::WhileUndelivered);
    return result;
}

void SharedConnection::queryEach(std::string_view sql,
                                 const std::function<void(const common::MySqlRowView& row)>& onRow,
                                 const StatementOptions& options) {
    std::size_t delivered = 0;
    hold(
        options, false,
        [&](common::MySqlConnection& c) {
            c.queryEach(sql, [&](const common::MySqlRowView& row) {
                ++delivered;
                onRow(row);
            });
        },
        Rerun::WhileUndelivered, &delivered);
}

void SharedConnection::shutDown() noexcept {
    shutDown_ = true;
}

void runStatementList(SharedConnection& connection, const std::vector<std::string>& statements,
                      const StatementOptions& options) {
    if (statements.empty()) {
        return;
    }
    connection.withConnection(
        [&](common::MySqlConnection& c) {
            c.execute("START TRANSACTION");
            try {
                for (const std::string& statement : statements) {
                    c.execute(statement);
                }
                c.execute("COMMIT");
            } catch (const common::DbError&) {
                try {
                    c.execute("ROLLBACK");
                } catch (const common::DbError&) {
                    // The connection is no longer usable (lost, or its state unknown): close it so the
                    // server rolls the transaction back and the next user opens a fresh one. The
                    // statement's failure below is what the operator is told.
                    c.close();
                }
                throw;
            }
        },
        options);
}

} // namespace korvana
