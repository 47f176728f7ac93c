// dblib_u: the collector's work with the archive database - registering the configured network and
// appending the measured values.
//
// Connection parameters. Each operation connects with an ArchiveConnectionParams that the caller
// takes from the settings record at the moment of the call (host = IP, database = Name, User,
// Password, Port; port 0 lets the client use its default), so a change of the settings applies to
// the next operation. A registration makes a connection of its own; the archive inserts of a port
// worker share one connection of that worker's thread (below). No connection is shared between
// threads; every connection is released on every path, errors included.
//
// Several servers ([DataBase] Servers=host:port,host:port; ArchiveConnectionParams::servers):
// - The list is IP/Port first, then the entries of Servers in the order written, e.g. the nodes of
//   a Galera cluster. Without Servers everything below is exactly as with one server.
// - Each list has a server in use, shared by every thread of the process (0 at the start). A
//   connection (connectArchive) tries the server in use first and then the next ones in turn,
//   round robin, each at most once; the server that answers becomes the one in use. A server
//   counts as failed on a client error that says it cannot be reached or was lost (2002, 2003,
//   2005, 2006, 2013), on a killed connection (1927), and on Galera's refusal of a node outside the
//   primary component (1047 "WSREP has not yet prepared node for application use", which comes
//   with the first statement, not at the connect); a failure moves the server in use on by one.
//   Any other refusal (wrong password, unknown database) is the operation's error at once.
// - The registration runs again from its start on the next server when its server fails (its
//   transaction is undone there), at most once per server; the wait for the archive of the
//   command-line collector (archiveUnreachableReason) asks the servers in turn and counts a 1047
//   as unreachable; the port workers' inserts and the spool's deliveries move on as below.
// - Malformed entries are not skipped: every archive operation then fails with their texts
//   (ArchiveConnectionParams::serversError), and the command-line collector does not start.
// - A value is never stored twice and never lost for a server change; see "Unknown outcome" below
//   for the one case that needs care.
//
// Register the network (registerNetwork):
// - Visits every node of the tree in tree order and finds or inserts its row: computer by Name,
//   port by (COMPUTER_ID, Name) together with its com_port row by (PORT_ID, Number), device by
//   (COM_ID, Address), channel by (DEVICE_ID, Number). The row identifiers land in the node objects
//   (ComputerID, PortID, ComID, DeviceID, ChannelID); the steps of a node use those of its parent.
// - A row found with other fields than the configuration's (computer IP or mask, port type, baud
//   rate, device name or type, channel name; texts compared byte for byte) is offered as a change
//   through the operator's question (caption "Brennik v1.32", OK and Cancel, OK preselected).
//   OK changes the row and keeps its identifier; Cancel ends the registration with false and no
//   message. When several rows match a lookup, the first counts.
// - An insert whose read back finds no row leaves the node's identifier 0 and goes on.
// - Any database error (the failing connection included) ends the registration: the operator gets
//   the message "Ошибка работы с базой данных!\r" + the error's text, and the result is false.
// - Rows written and identifiers stored before a refusal or an error stay (but see the lost
//   connection below).
// - Texts are put between double quotes escaped by the client library for the connection, so a
//   name holding a quote or a backslash is stored as written and cannot change the statement.
// - Two collectors registering at the same moment store one set of rows: the registration is one
//   transaction (START TRANSACTION ... COMMIT) that first takes the registration lock row
//   (kRegistrationLockTake, archive_schema.h), and whose computer lookup locks what it reads
//   (... FOR UPDATE). On one server a second registration waits at the lock row until the first
//   has committed, and then finds its rows. On a Galera cluster row locks do not reach other
//   nodes, but both transactions change the same row, so the second to commit fails its
//   certification (1213) and runs again (below), finding the first one's rows. The lock table is
//   created when missing (outside the transaction, which then starts again). When the account
//   may not create it or not change it (archives set up with the older grants), a list of one
//   server registers without it (the row locks of one server suffice, as before) and a list of
//   several fails with "Таблица registration_lock недоступна: " + the server's text. When the server ends the
//   transaction as a deadlock's victim (error 1213: two registrations that both found no computer row and
//   both insert one), the whole registration runs again from its first node, up to kRegistrationAttempts
//   times in all (the operator may be asked a question again, since its change was undone). A registration
//   that waits longer than the server's lock wait timeout for another one (whose operator leaves a question
//   open, say) ends with that error. Rows written before a refusal or a failed statement are committed as
//   before; a lost connection loses the rows of the registration under way (the server rolls them back).
// - The tree must not change while the registration runs (the tree window keeps it disabled);
//   the tree lock is not taken, because the operator's questions are answered on the UI thread.
//
// Archive a channel's latest read (archiveChannelRead):
// - One INSERT INTO Data (Channel_ID, DateTime, Value, Status) ... with the channel's ChannelID,
//   ValueTime (local, to the second), Value (general number text) and LastResult; the result is 1
//   when the row was stored. Nothing is batched or queued.
// - Connections (insertDataRow): on a port worker's thread (TPolling::onPortWorker()) the insert
//   uses a connection kept for that thread: opened by its first insert, used by its later ones while
//   the parameters stay the same (other parameters close it and open one with the new ones), closed
//   after any error, and closed when the thread ends (the stop of collection ends it). It is never
//   shared between threads. A kept connection that the server has closed while it was idle (a
//   restart, a KILL, the server's idle timeout: something to read on its socket before the insert)
//   is replaced by a new one before the insert, without a message; so is one whose insert could
//   not be sent (client error 2006), was undone by a kill (server error 1927) or refused by a
//   cluster node outside the primary component (1047), for which the insert is tried once more
//   (with several servers: on the next ones, one try more than there are servers). An insert that
//   is a deadlock's victim (1213, on Galera a lost certification; the server undid it) is sent
//   again over the same connection, kInsertAttempts times in all. A server that stops answering
//   in the middle of an insert over a kept connection fails it after kArchiveInsertTimeoutSeconds
//   (read and write timeouts), as a new connection fails after the connect timeout.
// - Unknown outcome: when the connection is lost after the insert was sent (client error 2013,
//   a timeout included), the server may have committed it or not. The worker connects again (the
//   next server when there are several; on the same server it first ends the lost connection
//   with KILL and waits until it is gone, so that a statement still running there cannot commit
//   after the look) and looks whether the row is there (archiveRowStored: a
//   row of the channel with the same time, value and status and a DATA_ID above the highest this
//   thread has stored before; on Galera after wsrep_sync_wait, so a commit that reached the cluster
//   through the lost node is seen); only when it is not is the insert sent again. When no server
//   answers the look, the insert fails with UnknownInsertOutcome, and the spool (Spool=1) keeps
//   the row with a note to look first before delivering it (spool_archive_u.h). Remaining
//   window: the look would take another row for the lost one when it has the same channel, time
//   (to the second), value and status and a DATA_ID above the thread's last own one, which only
//   the spool's delivery of the same channel's rows just before could store (that row is then
//   taken as stored, so one value would be missing); the look needs SELECT on data, and without
//   it the row is sent again (rather twice than lost). Every other error is the insert's error,
//   with no second try.
//   Every other thread makes one connection per insert and closes it at once.
//   setArchiveConnections(PerValue) makes every thread do so (for comparisons).
// - A value that is not a finite number (NaN, infinity) is stored as NULL with its time and status.
// - On a database error the operator gets the message "Ошибка работы с базой данных!\r" + the
//   error's text, with the result 0. A caller that holds no ranked lock returns after the operator
//   has closed it; a port worker (which holds its port and poll locks) gets the result at once and
//   waits for the operator right after it has released its locks (common/lock_check.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/date_text.h"
#include "common/mysql_connection.h"
#include "common/operator_prompt.h"
#include "common/server_list.h"
#include "model/chan_u.h"

namespace brennik {

class ConfigTree;
struct TCollectorSettings;

// Where the archive is, as the settings record holds it.
struct ArchiveConnectionParams {
    std::string host;       // settings IP
    std::string database;   // settings Name
    std::string user;       // settings User
    std::string password;   // settings Password
    std::uint16_t port = 0; // settings Port; 0: the client's default port
    // settings Servers: the further servers, in the order written (see "Several servers" above)
    std::vector<common::ServerAddress> servers = {};
    // Not empty: Servers holds a malformed entry, and every archive operation fails with this
    // text (cp1251; the messages of serversProblems() on lines of their own).
    std::string serversError = {};
};

// The connection parameters as the settings record holds them now: IP, Name, User, Password, Port,
// Servers. Callers take them at each operation, so a change of the settings applies to the next one.
ArchiveConnectionParams archiveConnectionParams(const TCollectorSettings& settings);

// The client connection parameters for the first server of `params` (IP and Port), and for its
// server number `server` (0: IP and Port, 1..: the entries of Servers).
common::MySqlParams archiveMySqlParams(const ArchiveConnectionParams& params);
common::MySqlParams archiveMySqlParams(const ArchiveConnectionParams& params, std::size_t server);

// How many servers `params` names (1 + the entries of Servers).
std::size_t archiveServerCount(const ArchiveConnectionParams& params);

// Errors after which the archive operation moves to the next server: the client could not reach
// the server or lost it (2002, 2003, 2005, 2006, 2013), the server killed the connection (1927),
// or the server is a cluster node outside the primary component that refuses statements (1047).
bool isFailoverError(unsigned code);

// A connection to one of the servers of a list and which one it is.
struct ArchiveLink {
    common::MySqlConnection db;
    std::size_t server = 0;
};

// Connects to the server in use for `params`' list, else to the next ones in turn (each at most
// once); the server that answers becomes the one in use. `timeoutSeconds` > 0 sets the read and
// write timeouts. Throws the last server's DbError when none answers, at once a server's refusal
// of its own (a wrong password, say), and DbError(0, serversError) for a malformed list.
ArchiveLink connectArchive(const ArchiveConnectionParams& params, unsigned timeoutSeconds = 0);
// A statement over a connection to `server` failed with a failover error: the next connection
// starts at the server after it (when it is still the one in use).
void archiveServerFailed(const ArchiveConnectionParams& params, std::size_t server);
// The number of the server in use for `params`' list (0 until one of them has failed).
std::size_t archiveServerInUse(const ArchiveConnectionParams& params);

// How many times a registration runs at most when the server ends it as a deadlock's victim.
constexpr int kRegistrationAttempts = 5;
// How many times an archive insert (or a spool batch) is sent at most when the server ends it as a
// deadlock's victim (error 1213; on a Galera cluster: it lost its certification to another node's
// transaction).
constexpr int kInsertAttempts = 5;

// Registers every node of `tree` in the archive; true when all nodes are done, false when the
// operator refused a change or a database error occurred (see above).
bool registerNetwork(ConfigTree& tree, const ArchiveConnectionParams& params, common::OperatorPrompt& prompt);

// Whether the archive server can be reached: "" when a connection opens (or the server answers
// with a refusal of its own, such as a wrong password or an unknown database), else the client's
// reason (no server at that address, the connection lost or timed out).
std::string archiveUnreachableReason(const ArchiveConnectionParams& params);

// The read and write timeouts of a port worker's kept archive connection.
constexpr unsigned kArchiveInsertTimeoutSeconds = 10;

// How the archive inserts of the port workers connect (see above); PerWorker unless set.
enum class ArchiveConnections { PerWorker, PerValue };
void setArchiveConnections(ArchiveConnections mode);

// An insert whose connection was lost after it had been sent (client error 2013), when it could
// not be learnt whether the server committed it (no server answered the check). `above` is what
// archiveRowStored() needs to learn it later.
// A connection lost in the middle of a statement: the number of its server in the list and the
// server's connection id.
struct LostArchiveConnection {
    std::size_t server = 0;
    unsigned long thread = 0;
};

class UnknownInsertOutcome : public common::DbError {
public:
    UnknownInsertOutcome(unsigned code, const std::string& message, std::uint64_t above,
                         std::vector<LostArchiveConnection> lost)
        : common::DbError(code, message), above_(above), lost_(std::move(lost)) {}
    std::uint64_t above() const noexcept { return above_; }
    // The connections the insert was lost on: to be ended (endLostArchiveConnection) before a look
    // on their server, where the insert may still run.
    const std::vector<LostArchiveConnection>& lost() const noexcept { return lost_; }

private:
    std::uint64_t above_;
    std::vector<LostArchiveConnection> lost_;
};

// Ends the connection `thread` of the server of `db` (one of this account's own, which it may
// kill) and waits until it is gone, so that its lost statement, if it still runs (a server that
// was slow rather than gone), can no longer commit after a look that follows. DbError when it is
// not gone after kArchiveInsertTimeoutSeconds.
void endLostArchiveConnection(common::MySqlConnection& db, unsigned long thread);

// Whether table data holds a row of the channel with this time (to the second), value (as the
// column keeps it) and status, and with a DATA_ID above `above`: whether an insert of that row
// whose outcome was unknown has been committed. On a Galera node it first makes the session's
// reads wait for what the cluster has committed (wsrep_sync_wait=1). Needs SELECT on data.
bool archiveRowStored(common::MySqlConnection& db, std::int32_t channelId, common::TimePoint time,
                      double value, std::int32_t status, std::uint64_t above);

// Appends one row to table data over the connection described above; common::DbError on failure
// (UnknownInsertOutcome when the row may have been stored).
void insertDataRow(const ArchiveConnectionParams& params, std::int32_t channelId, common::TimePoint time,
                   double value, std::int32_t status);

// Appends the channel's latest read to table data; 1 when stored, 0 when not (see above).
int archiveChannelRead(const ChannelReading& reading, const ArchiveConnectionParams& params,
                       common::OperatorPrompt& prompt);
inline int archiveChannelRead(const TChan& channel, const ArchiveConnectionParams& params,
                              common::OperatorPrompt& prompt) {
    return archiveChannelRead(channel.reading(), params, prompt);
}

} // namespace brennik
