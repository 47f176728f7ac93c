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
// - Two collectors registering at the same moment (on one server) store one set of rows: the
//   registration is one transaction (START TRANSACTION ... COMMIT) whose computer lookup locks what
//   it reads (... FOR UPDATE), so a second registration waits at its computer lookup until the
//   first has committed, and then finds its rows. When the server ends the transaction as a
//   deadlock's victim (error 1213: two registrations that both found no computer row and both
//   insert one), the whole registration runs again from its first node, up to
//   kRegistrationAttempts times in all (the operator may be asked a question again, since its
//   change was undone). A registration that waits longer than the server's lock wait timeout for
//   another one (whose operator leaves a question open, say) ends with that error. Rows written
//   before a refusal or a failed statement are committed as before; a lost connection loses the
//   rows of the registration under way (the server rolls them back).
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
//   not be sent (client error 2006) or was undone by a kill (server error 1927), for which the
//   insert is tried once more. Every other error is the insert's error, with no second try (a row
//   the server may have stored is never sent twice). A server that stops answering in the middle
//   of an insert over a kept connection fails it after kArchiveInsertTimeoutSeconds (read and
//   write timeouts), as a new connection fails after the connect timeout.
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

#include "common/date_text.h"
#include "common/mysql_connection.h"
#include "common/operator_prompt.h"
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
};

// The connection parameters as the settings record holds them now: IP, Name, User, Password, Port.
// Callers take them at each operation, so a change of the settings applies to the next one.
ArchiveConnectionParams archiveConnectionParams(const TCollectorSettings& settings);

// The client connection parameters for `params`.
common::MySqlParams archiveMySqlParams(const ArchiveConnectionParams& params);

// How many times a registration runs at most when the server ends it as a deadlock's victim.
constexpr int kRegistrationAttempts = 5;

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

// Appends one row to table data over the connection described above; common::DbError on failure.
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
