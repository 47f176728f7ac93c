#include "core/shared_connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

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

int secondsText(int ms) {
    return (ms + 999) / 1000;
}

} // namespace

void SharedConnection::applyConnectionSettings(const common::MySqlParams& params,
                                               const StatementTimeouts& timeouts) {
    std::lock_guard lock(paramsMutex_);
    params_ = params;
    timeouts_ = timeouts;
    timeouts_.querySeconds = std::max(1u, timeouts_.querySeconds);
    timeouts_.changeSeconds = std::max(1u, timeouts_.changeSeconds);
}

common::MySqlParams SharedConnection::connectionSettings() const {
    std::lock_guard lock(paramsMutex_);
    return params_;
}

StatementTimeouts SharedConnection::timeouts() const {
    std::lock_guard lock(paramsMutex_);
    return timeouts_;
}

common::MySqlParams SharedConnection::paramsNow() const {
    std::lock_guard lock(paramsMutex_);
    common::MySqlParams params = params_;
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

common::MySqlConnection& SharedConnection::openLocked() {
    if (!connection_ || !connection_->isOpen()) {
        connection_.reset();
        WaitContext* context = currentWait;
        if (context != nullptr) {
            context->connecting = true;
        }
        try {
            connection_.emplace(paramsNow());
        } catch (...) {
            if (context != nullptr) {
                context->connecting = false;
            }
            throw;
        }
        if (context != nullptr) {
            context->connecting = false;
        }
    }
    return *connection_;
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
    hold(options, false, work);
}

void SharedConnection::reopen(const StatementOptions& options) {
    hold(options, true, [](common::MySqlConnection&) {});
}

void SharedConnection::hold(const StatementOptions& options, bool fresh,
                            const std::function<void(common::MySqlConnection& connection)>& work) {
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
    try {
        if (fresh) {
            connection_.reset();
        }
        work(openLocked());
    } catch (const StatementCancelled&) {
        connection_.reset();
        throw;
    } catch (const common::DbError& e) {
        if (context.cancelled || context.timedOut || isClientError(e.code())) {
            connection_.reset(); // its state is unknown: the next statement opens it anew
        }
        failed(e);
    } catch (...) {
        if (context.cancelled || context.timedOut) {
            connection_.reset();
        }
        throw;
    }
}

void SharedConnection::close() noexcept {
    std::lock_guard lock(mutex_);
    connection_.reset();
    open_ = false;
}

std::uint64_t SharedConnection::execute(std::string_view sql, const StatementOptions& options) {
    std::uint64_t affected = 0;
    withConnection(
        [&](common::MySqlConnection& c) {
            c.execute(sql);
            affected = c.affectedRows();
        },
        options);
    return affected;
}

common::MySqlResult SharedConnection::query(std::string_view sql, const StatementOptions& options) {
    common::MySqlResult result;
    withConnection([&](common::MySqlConnection& c) { result = c.query(sql); }, options);
    return result;
}

void SharedConnection::queryEach(std::string_view sql,
                                 const std::function<void(const common::MySqlRowView& row)>& onRow,
                                 const StatementOptions& options) {
    withConnection([&](common::MySqlConnection& c) { c.queryEach(sql, onRow); }, options);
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
