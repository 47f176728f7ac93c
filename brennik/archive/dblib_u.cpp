#include "archive/dblib_u.h"

#include <atomic>
#include <optional>

#include <mysql.h>
#include <poll.h>

#include "common/lock_check.h"

#include "archive/archive_questions.h"
#include "archive/archive_statements.h"
#include "archive/settings_u.h"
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
    return p;
}

common::MySqlParams archiveMySqlParams(const ArchiveConnectionParams& params) {
    common::MySqlParams p;
    p.host = params.host;
    p.database = params.database;
    p.user = params.user;
    p.password = params.password;
    p.port = params.port;
    return p;
}

namespace {

// Server error: the transaction was chosen as a deadlock's victim (or, in a cluster, lost its
// certification to another node's) and has been rolled back as a whole.
constexpr int kDeadlock = 1213;

// One registration in one transaction; true when every node is done, false when refused.
bool registerOnce(common::MySqlConnection& db, ConfigTree& tree, common::OperatorPrompt& prompt) {
    db.execute("START TRANSACTION");
    try {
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
        if (e.code() != kDeadlock && db.isOpen()) {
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
        common::MySqlConnection db(archiveMySqlParams(params));
        for (int attempt = 1;; ++attempt) {
            try {
                return registerOnce(db, tree, prompt);
            } catch (const common::DbError& e) {
                if (e.code() != kDeadlock || attempt >= kRegistrationAttempts)
                    throw;
            }
        }
    } catch (const common::DbError& e) {
        prompt.error(kArchiveCaption, databaseErrorMessage(e.what()));
        return false;
    }
}

std::string archiveUnreachableReason(const ArchiveConnectionParams& params) {
    try {
        common::MySqlConnection db(archiveMySqlParams(params));
        return {};
    } catch (const common::DbError& e) {
        // Client errors 2000..2999 that mean no server answered: cannot connect (2002, 2003),
        // unknown host (2005), server gone or connection lost (2006, 2013).
        switch (e.code()) {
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
           a.port == b.port;
}

// Errors that say a statement never ran because its connection was gone: the client could not
// send it (server gone away), or the server killed the connection and undid the statement.
bool lostBeforeTheStatement(int code) {
    return code == 2006 || code == 1927;
}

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

// The connection parameters of a port worker's kept connection: a server that stops answering
// in the middle of an insert fails it after these, as a new connection fails a connect.
common::MySqlParams keptMySqlParams(const ArchiveConnectionParams& params) {
    common::MySqlParams p = archiveMySqlParams(params);
    p.readTimeoutSeconds = kArchiveInsertTimeoutSeconds;
    p.writeTimeoutSeconds = kArchiveInsertTimeoutSeconds;
    return p;
}

// The archive connection of a port worker's thread; destroyed (closed) when the thread ends.
struct KeptConnection {
    std::optional<common::MySqlConnection> db;
    ArchiveConnectionParams params;
};
thread_local KeptConnection keptConnection;

void insertOver(common::MySqlConnection& db, std::int32_t channelId, common::TimePoint time, double value,
                std::int32_t status) {
    const ArchiveStatements sql([&db](std::string_view text) { return db.escape(text); });
    db.execute(sql.dataInsert(channelId, time, value, status));
}

} // namespace

void setArchiveConnections(ArchiveConnections mode) {
    connectionMode.store(mode);
}

void insertDataRow(const ArchiveConnectionParams& params, std::int32_t channelId, common::TimePoint time,
                   double value, std::int32_t status) {
    if (connectionMode.load() == ArchiveConnections::PerValue || !TPolling::onPortWorker()) {
        common::MySqlConnection db(archiveMySqlParams(params));
        insertOver(db, channelId, time, value, status);
        return;
    }
    KeptConnection& kept = keptConnection;
    if (kept.db && (!sameParams(kept.params, params) || closedByTheServer(*kept.db)))
        kept.db.reset();
    if (kept.db) {
        try {
            insertOver(*kept.db, channelId, time, value, status);
            return;
        } catch (const common::DbError& e) {
            kept.db.reset();
            if (!lostBeforeTheStatement(e.code()))
                throw;
        }
    }
    kept.db.emplace(keptMySqlParams(params));
    kept.params = params;
    try {
        insertOver(*kept.db, channelId, time, value, status);
    } catch (const common::DbError&) {
        kept.db.reset();
        throw;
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
