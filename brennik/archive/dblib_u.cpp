#include "archive/dblib_u.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <mysql.h>
#include <poll.h>

#include "common/lock_check.h"

#include "archive/archive_questions.h"
#include "archive/archive_schema.h"
#include "archive/archive_statements.h"
#include "archive/settings_u.h"
#include "common/cp1251.h"
#include "common/mysql_error.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/config_tree.h"
#include "model/dev_u.h"
#include "model/net_u.h"
#include "model/polling_u.h"

namespace brennik {

namespace {

// The identifier in column `column` of the first row, or 0 when the query found no row.
std::int32_t firstId(const common::MySqlResult& rows, std::string_view column) {
    return rows.empty() ? 0 : static_cast<std::int32_t>(rows.integer(0, column));
}

// One registration run over one connection. Each step returns false when the operator refused a
// change; database errors leave as common::DbError.
class Registration {
public:
    Registration(common::MySqlConnection& db, common::OperatorPrompt& prompt)
        : db_(db), prompt_(prompt), sql_([&db](std::string_view text) { return db.escape(text); }) {}

    bool node(const ConfigNode& node) {
        switch (node.level()) {
        case LevelComputer:
            return computer(node.net());
        case LevelPort:
            return port(node.com(), node.parent()->net());
        case LevelDevice:
            return device(node.dev(), node.parent()->com());
        case LevelChannel:
            return channel(node.chan(), node.parent()->dev());
        default:
            return true;
        }
    }

private:
    // OK: runs `change` and goes on; anything else ends the registration.
    bool offer(const std::string& question, const std::string& change) {
        if (prompt_.ask(kArchiveCaption, question, common::Buttons::OkCancel, common::Answer::Ok) !=
            common::Answer::Ok)
            return false;
        db_.execute(change);
        return true;
    }

    bool computer(TNet& c) {
        // Locks what it reads (with no index on Name: every row of table computer, and the place of
        // a new one) until the registration's COMMIT, so a registration running meanwhile waits
        // here and then finds the rows this one inserts.
        const auto found = db_.query(sql_.computerLookup(c.Name.view()) + " FOR UPDATE");
        if (found.empty()) {
            db_.execute(sql_.computerInsert(c.Name.view(), c.IP.view(), c.Mask.view()));
            c.ComputerID = firstId(
                db_.query(sql_.computerReadBack(c.Name.view(), c.IP.view(), c.Mask.view())), "Computer_ID");
            return true;
        }
        c.ComputerID = static_cast<std::int32_t>(found.integer(0, "Computer_ID"));
        if (found.text(0, "IP") != c.IP.view() &&
            !offer(computerIpQuestion(c), sql_.computerChangeIp(c.IP.view(), c.ComputerID)))
            return false;
        if (found.text(0, "MASK") != c.Mask.view() &&
            !offer(computerMaskQuestion(c), sql_.computerChangeMask(c.Mask.view(), c.ComputerID)))
            return false;
        return true;
    }

    bool port(TCOM& p, const TNet& c) {
        const auto found = db_.query(sql_.portLookup(c.ComputerID, p.PortName.view()));
        if (found.empty()) {
            db_.execute(sql_.portInsert(c.ComputerID, p.PortName.view()));
            p.PortID = firstId(db_.query(sql_.portReadBack(c.ComputerID, p.PortName.view())), "Port_ID");
        } else {
            p.PortID = static_cast<std::int32_t>(found.integer(0, "Port_ID"));
            if (found.text(0, "Type") != "COM" && !offer(portTypeQuestion(p), sql_.portChangeType(p.PortID)))
                return false;
        }

        const std::string number = portNumberText(p.PortName.view());
        const auto settings = db_.query(sql_.comPortLookup(p.PortID, number));
        if (settings.empty()) {
            db_.execute(sql_.comPortInsert(p.PortID, number, p.BaudRate));
            p.ComID = firstId(db_.query(sql_.comPortReadBack(p.PortID, number, p.BaudRate)), "COM_ID");
            return true;
        }
        p.ComID = static_cast<std::int32_t>(settings.integer(0, "COM_ID"));
        if (settings.integer(0, "BaudRate") != p.BaudRate &&
            !offer(portBaudRateQuestion(p), sql_.comPortChangeBaudRate(p.BaudRate, p.ComID)))
            return false;
        return true;
    }

    bool device(TDev& d, const TCOM& p) {
        const auto found = db_.query(sql_.deviceLookup(p.ComID, d.Address));
        if (found.empty()) {
            db_.execute(sql_.deviceInsert(p.ComID, d.Name.view(), d.DeviceType, d.Address));
            d.DeviceID = firstId(
                db_.query(sql_.deviceReadBack(p.ComID, d.Name.view(), d.DeviceType, d.Address)), "Device_ID");
            return true;
        }
        d.DeviceID = static_cast<std::int32_t>(found.integer(0, "Device_ID"));
        if (found.text(0, "Name") != d.Name.view() &&
            !offer(deviceNameQuestion(d), sql_.deviceChangeName(d.Name.view(), d.DeviceID)))
            return false;
        if (found.integer(0, "Type") != d.DeviceType &&
            !offer(deviceTypeQuestion(d), sql_.deviceChangeType(d.DeviceType, d.DeviceID)))
            return false;
        return true;
    }

    bool channel(TChan& h, const TDev& d) {
        const auto found = db_.query(sql_.channelLookup(d.DeviceID, h.Number));
        if (found.empty()) {
            db_.execute(sql_.channelInsert(d.DeviceID, h.Name.view(), h.Number));
            h.ChannelID =
                firstId(db_.query(sql_.channelReadBack(d.DeviceID, h.Name.view(), h.Number)), "Channel_ID");
            return true;
        }
        h.ChannelID = static_cast<std::int32_t>(found.integer(0, "Channel_ID"));
        if (found.text(0, "Name") != h.Name.view() &&
            !offer(channelNameQuestion(h, d), sql_.channelChangeName(h.Name.view(), h.ChannelID)))
            return false;
        return true;
    }

    common::MySqlConnection& db_;
    common::OperatorPrompt& prompt_;
    ArchiveStatements sql_;
};

} // namespace

ArchiveConnectionParams archiveConnectionParams(const TCollectorSettings& settings) {
    ArchiveConnectionParams p;
    p.host = settings.IP;
    p.database = settings.Name;
    p.user = settings.User;
    p.password = settings.Password;
    p.port = settings.Port;
    p.servers = common::parseServerList(settings.Servers).servers;
    for (const std::string& problem : serversProblems(settings.Servers))
        p.serversError += (p.serversError.empty() ? "" : "\r") + problem;
    return p;
}

common::MySqlParams archiveMySqlParams(const ArchiveConnectionParams& params) {
    return archiveMySqlParams(params, 0);
}

common::MySqlParams archiveMySqlParams(const ArchiveConnectionParams& params, std::size_t server) {
    common::MySqlParams p;
    p.host = server == 0 ? params.host : params.servers.at(server - 1).host;
    p.database = params.database;
    p.user = params.user;
    p.password = params.password;
    p.port = server == 0 ? params.port : params.servers.at(server - 1).port;
    return p;
}

std::size_t archiveServerCount(const ArchiveConnectionParams& params) {
    return 1 + params.servers.size();
}

bool isFailoverError(unsigned code) {
    switch (code) {
    case 1047: // a cluster node outside the primary component: WSREP has not yet prepared node...
    case 1927: // the connection was killed
    case 2002:
    case 2003:
    case 2005:
    case 2006:
    case 2013:
        return true;
    default:
        return false;
    }
}

namespace {

// The server in use of each list of servers named in this process (the database and every
// server, the first included), shared by every thread: a failure seen by one worker moves all.
class ServersInUse {
public:
    std::size_t get(const ArchiveConnectionParams& params) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = inUse_.find(key(params));
        return it == inUse_.end() ? 0 : it->second % archiveServerCount(params);
    }
    void set(const ArchiveConnectionParams& params, std::size_t server) {
        std::lock_guard<std::mutex> lock(mutex_);
        inUse_[key(params)] = server;
    }
    // Moves on from `server` only when it is still the one in use, so that workers failing on
    // one server at the same time move on by one server, not by one each.
    void failed(const ArchiveConnectionParams& params, std::size_t server) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t& inUse = inUse_[key(params)];
        if (inUse % archiveServerCount(params) == server)
            inUse = (server + 1) % archiveServerCount(params);
    }

private:
    static std::string key(const ArchiveConnectionParams& params) {
        return params.database + "@" + params.host + ":" + std::to_string(params.port) + "," +
               common::serverListText(params.servers);
    }
    std::mutex mutex_;
    std::map<std::string, std::size_t> inUse_;
};

ServersInUse& serversInUse() {
    static ServersInUse instance;
    return instance;
}

} // namespace

ArchiveLink connectArchive(const ArchiveConnectionParams& params, unsigned timeoutSeconds) {
    if (!params.serversError.empty())
        throw common::DbError(0, params.serversError);
    const std::size_t count = archiveServerCount(params);
    const std::size_t first = serversInUse().get(params);
    for (std::size_t i = 0;; ++i) {
        const std::size_t server = (first + i) % count;
        common::MySqlParams p = archiveMySqlParams(params, server);
        p.readTimeoutSeconds = timeoutSeconds;
        p.writeTimeoutSeconds = timeoutSeconds;
        try {
            ArchiveLink link{common::MySqlConnection(p), server};
            if (count > 1)
                serversInUse().set(params, server);
            return link;
        } catch (const common::DbError& e) {
            if (count == 1 || !isFailoverError(e.code()))
                throw;
            serversInUse().failed(params, server);
            if (i + 1 >= count)
                throw;
        }
    }
}

void archiveServerFailed(const ArchiveConnectionParams& params, std::size_t server) {
    if (archiveServerCount(params) > 1)
        serversInUse().failed(params, server);
}

std::size_t archiveServerInUse(const ArchiveConnectionParams& params) {
    return serversInUse().get(params);
}

namespace {

// Server error: the transaction was chosen as a deadlock's victim (or, in a cluster, lost its
// certification to another node's) and has been rolled back as a whole.
constexpr int kDeadlock = 1213;
// Server errors: the table does not exist; the account may not run the statement on the table.
constexpr int kNoSuchTable = 1146;
constexpr int kNotGranted = 1142;
constexpr int kColumnNotGranted = 1143; // e.g. SELECT, which reading Taken for its update needs

// Takes the registration lock row (archive_schema.h) in the transaction under way, creating its
// table and row when they are missing. False when the table is missing and cannot be created
// (no CREATE privilege) or may not be changed by this account (no INSERT and UPDATE on it); `why`
// then holds the server's text.
bool takeRegistrationLock(common::MySqlConnection& db, std::string& why) {
    try {
        db.execute(kRegistrationLockTake);
        return true;
    } catch (const common::DbError& e) {
        if (e.code() == kNotGranted || e.code() == kColumnNotGranted) {
            why = e.what(); // the failed statement undid only itself: the transaction goes on
            return false;
        }
        if (e.code() != kNoSuchTable)
            throw;
    }
    // CREATE TABLE ends the transaction: start it again once the table is there.
    db.execute("ROLLBACK");
    try {
        db.execute(kRegistrationLockTableStatement);
    } catch (const common::DbError& e) {
        if (e.code() == kDeadlock || isFailoverError(e.code()))
            throw;
        why = e.what();
        db.execute("START TRANSACTION");
        return false;
    }
    db.execute("START TRANSACTION");
    db.execute(kRegistrationLockTake);
    return true;
}

// One registration in one transaction; true when every node is done, false when refused.
bool registerOnce(common::MySqlConnection& db, ConfigTree& tree, common::OperatorPrompt& prompt,
                  bool lockRequired) {
    db.execute("START TRANSACTION");
    try {
        std::string why;
        if (!takeRegistrationLock(db, why) && lockRequired)
            throw common::DbError(0, common::utf8ToCp1251("Таблица registration_lock недоступна: ") + why);
        Registration registration(db, prompt);
        bool refused = false;
        tree.forEach([&](ConfigNode& node) {
            if (!refused)
                refused = !registration.node(node);
        });
        db.execute("COMMIT"); // a refusal keeps what was done before it
        return !refused;
    } catch (const common::DbError& e) {
        // A failed statement undoes only itself: what was done before it stays, as it would without
        // the transaction. A deadlock has undone everything already; a lost connection cannot commit.
        if (e.code() != kDeadlock && !isFailoverError(e.code()) && db.isOpen()) {
            try {
                db.execute("COMMIT");
            } catch (const common::DbError&) {
                // The statement's own error is the one the operator gets; the server rolls back.
            }
        }
        throw;
    }
}

} // namespace

bool registerNetwork(ConfigTree& tree, const ArchiveConnectionParams& params,
                     common::OperatorPrompt& prompt) {
    try {
        const std::size_t servers = archiveServerCount(params);
        for (std::size_t serverAttempt = 1;; ++serverAttempt) {
            ArchiveLink link = connectArchive(params);
            try {
                for (int attempt = 1;; ++attempt) {
                    try {
                        return registerOnce(link.db, tree, prompt, servers > 1);
                    } catch (const common::DbError& e) {
                        if (e.code() != kDeadlock || attempt >= kRegistrationAttempts)
                            throw;
                    }
                }
            } catch (const common::DbError& e) {
                // The server went away or refuses statements: the transaction is undone there, so
                // the whole registration runs again on the next server.
                if (servers == 1 || !isFailoverError(e.code()) || serverAttempt >= servers)
                    throw;
                archiveServerFailed(params, link.server);
            }
        }
    } catch (const common::DbError& e) {
        prompt.error(kArchiveCaption, databaseErrorMessage(e.what()));
        return false;
    }
}

std::string archiveUnreachableReason(const ArchiveConnectionParams& params) {
    try {
        ArchiveLink link = connectArchive(params);
        if (archiveServerCount(params) > 1) {
            // A cluster node outside the primary component lets clients in but refuses their
            // statements on tables (1047; a "SELECT 1" it answers): it counts as unreachable, and
            // the next server is asked. A missing table is the registration's business.
            for (std::size_t asked = 1;; ++asked) {
                try {
                    link.db.execute("SELECT 1 FROM computer LIMIT 0");
                    break;
                } catch (const common::DbError& e) {
                    if (!isFailoverError(e.code()))
                        break;
                    archiveServerFailed(params, link.server);
                    if (asked >= archiveServerCount(params))
                        throw;
                    link = connectArchive(params);
                }
            }
        }
        return {};
    } catch (const common::DbError& e) {
        // Errors that mean no server answered: cannot connect (2002, 2003), unknown host (2005),
        // server gone or connection lost (2006, 2013), or (with several servers) none of them in
        // its cluster's primary component (1047).
        switch (e.code()) {
        case 1047:
        case 2002:
        case 2003:
        case 2005:
        case 2006:
        case 2013:
            return e.what();
        default:
            return {};
        }
    }
}

namespace {

std::atomic<ArchiveConnections> connectionMode{ArchiveConnections::PerWorker};

bool sameParams(const ArchiveConnectionParams& a, const ArchiveConnectionParams& b) {
    return a.host == b.host && a.database == b.database && a.user == b.user && a.password == b.password &&
           a.port == b.port && a.servers == b.servers && a.serversError == b.serversError;
}

// Errors that say a statement never ran: the client could not send it (server gone away), the
// server killed the connection and undid the statement, or a cluster node outside the primary
// component refused it.
bool lostBeforeTheStatement(unsigned code) {
    return code == 2006 || code == 1927 || code == 1047;
}

// The error that leaves a statement's outcome unknown: the connection was lost (or timed out)
// after the statement had been sent, so the server may have committed it or not.
constexpr unsigned kLostDuringTheStatement = 2013;

// Whether the server has closed (or is closing) an idle connection: it sends nothing unasked, so
// anything to read on its socket between two statements is its end (EOF, or the error packet of a
// kill or an idle timeout). Looks without waiting.
bool closedByTheServer(const common::MySqlConnection& db) {
    const my_socket socket = mysql_get_socket(db.handle());
    if (socket == MARIADB_INVALID_SOCKET)
        return true;
    pollfd p{socket, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

// The archive connection of a port worker's thread; destroyed (closed) when the thread ends.
struct KeptConnection {
    std::optional<ArchiveLink> link;
    ArchiveConnectionParams params;
    // The highest DATA_ID of the rows this thread has stored: a row it sends later gets a higher one.
    std::uint64_t stored = 0;
};
thread_local KeptConnection keptConnection;

// Sends the insert, again when the server ends it as a deadlock's victim (at most kInsertAttempts
// times in all): an autocommitted insert that lost its certification is undone as a whole.
void insertOver(common::MySqlConnection& db, std::int32_t channelId, common::TimePoint time, double value,
                std::int32_t status) {
    const ArchiveStatements sql([&db](std::string_view text) { return db.escape(text); });
    const std::string statement = sql.dataInsert(channelId, time, value, status);
    for (int attempt = 1;; ++attempt) {
        try {
            db.execute(statement);
            return;
        } catch (const common::DbError& e) {
            if (e.code() != kDeadlock || attempt >= kInsertAttempts)
                throw;
        }
    }
}

} // namespace

void endLostArchiveConnection(common::MySqlConnection& db, unsigned long thread) {
    try {
        db.execute("KILL " + std::to_string(thread));
    } catch (const common::DbError& e) {
        if (e.code() != 1094) // unknown thread: gone already
            throw;
    }
    const std::string query =
        "SELECT COUNT(*) AS N FROM information_schema.PROCESSLIST WHERE ID=" + std::to_string(thread);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kArchiveInsertTimeoutSeconds);
    while (db.query(query).integer(0, "N") > 0) {
        if (std::chrono::steady_clock::now() >= until)
            throw common::DbError(kLostDuringTheStatement, "the connection of a lost insert (" +
                                                               std::to_string(thread) + ") does not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool archiveRowStored(common::MySqlConnection& db, std::int32_t channelId, common::TimePoint time,
                      double value, std::int32_t status, std::uint64_t above) {
    try {
        // On a Galera node: reads wait until the node has applied what the cluster committed
        // before them, so a row committed through another node is seen. 1193: not a Galera build.
        db.execute("SET SESSION wsrep_sync_wait=1");
    } catch (const common::DbError& e) {
        if (e.code() != 1193)
            throw;
    }
    const std::string literal = dataValueLiteral(value);
    const auto rows =
        db.query("SELECT COUNT(*) AS N FROM Data WHERE Channel_ID=" + std::to_string(channelId) +
                 " AND DATA_ID>" + std::to_string(above) + " AND DateTime='" + common::sqlDateTimeText(time) +
                 "' AND Value<=>" + (literal == "NULL" ? literal : "CAST(" + literal + " AS DECIMAL(15,8))") +
                 " AND Status=" + std::to_string(status));
    return rows.integer(0, "N") > 0;
}

void setArchiveConnections(ArchiveConnections mode) {
    connectionMode.store(mode);
}

void insertDataRow(const ArchiveConnectionParams& params, std::int32_t channelId, common::TimePoint time,
                   double value, std::int32_t status) {
    const std::size_t servers = archiveServerCount(params);
    if (connectionMode.load() == ArchiveConnections::PerValue || !TPolling::onPortWorker()) {
        for (std::size_t attempt = 1;; ++attempt) {
            ArchiveLink link = connectArchive(params);
            try {
                insertOver(link.db, channelId, time, value, status);
                return;
            } catch (const common::DbError& e) {
                if (!lostBeforeTheStatement(e.code()) || attempt >= servers)
                    throw;
                archiveServerFailed(params, link.server);
            }
        }
    }
    KeptConnection& kept = keptConnection;
    if (kept.link && (!sameParams(kept.params, params) || closedByTheServer(kept.link->db)))
        kept.link.reset();
    // Each try after a failure goes to a new connection (the next server when there are several):
    // one more try than there are servers, so that a single server gets its second try too.
    bool unknownOutcome = false;
    std::uint64_t above = kept.stored;
    std::vector<LostArchiveConnection> lostOn; // connections lost in a statement of this insert
    for (std::size_t attempt = 1;; ++attempt) {
        const bool fresh = !kept.link;
        if (fresh) {
            try {
                kept.link.emplace(connectArchive(params, kArchiveInsertTimeoutSeconds));
            } catch (const common::DbError& e) {
                if (!unknownOutcome)
                    throw;
                throw UnknownInsertOutcome(e.code(), e.what(), above, lostOn);
            }
            kept.params = params;
        }
        const std::size_t server = kept.link->server;
        try {
            for (const LostArchiveConnection& lostConnection : lostOn)
                if (lostConnection.server == server)
                    endLostArchiveConnection(kept.link->db, lostConnection.thread);
            if (unknownOutcome && archiveRowStored(kept.link->db, channelId, time, value, status, above))
                return; // the lost insert was committed: it is not sent again
            insertOver(kept.link->db, channelId, time, value, status);
            kept.stored = std::max(kept.stored, kept.link->db.lastInsertId());
            return;
        } catch (const common::DbError& e) {
            const bool lost = e.code() == kLostDuringTheStatement;
            if (lost)
                lostOn.push_back(LostArchiveConnection{server, mysql_thread_id(kept.link->db.handle())});
            kept.link.reset();
            const bool retry = (lostBeforeTheStatement(e.code()) || lost) && attempt <= servers &&
                               (!fresh || servers > 1 || lost);
            if (isFailoverError(e.code()))
                archiveServerFailed(params, server);
            unknownOutcome = unknownOutcome || lost;
            if (!retry) {
                if (unknownOutcome)
                    throw UnknownInsertOutcome(e.code(), e.what(), above, lostOn);
                throw;
            }
        }
    }
}

int archiveChannelRead(const ChannelReading& channel, const ArchiveConnectionParams& params,
                       common::OperatorPrompt& prompt) {
    try {
        insertDataRow(params, channel.ChannelID, channel.ValueTime, channel.Value, channel.LastResult);
        return 1;
    } catch (const common::DbError& e) {
        common::lockcheck::deferUntilUnlocked(
            [&prompt, text = databaseErrorMessage(e.what())] { prompt.error(kArchiveCaption, text); });
        return 0;
    }
}

} // namespace brennik
