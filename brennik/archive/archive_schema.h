// archive_schema: the six tables of the archive database, created in this order by exactly these
// statements (the settings dialog's database creation and --create-database), followed by the one
// index of table data on (CHANNEL_ID, DateTime), kArchiveIndexStatement (common/archive_index.h),
// which the viewer's channel windows read by. There are no other indexes, no foreign keys and no
// defaults beyond the server's; the programs alone keep the links between the tables.
#pragma once

#include <array>
#include <string_view>

#include "common/archive_index.h"

namespace brennik {

inline constexpr std::array<std::string_view, 6> kArchiveTableNames = {
    "computer", "port", "com_port", "device", "channel", "data",
};

inline constexpr std::array<std::string_view, 6> kArchiveTableStatements = {
    "CREATE TABLE computer (COMPUTER_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, Name CHAR(100), IP "
    "CHAR(17), "
    "Mask CHAR(17))",
    "CREATE TABLE port (PORT_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, COMPUTER_ID INT(10) NOT NULL, "
    "Name CHAR(255), Type CHAR(100))",
    "CREATE TABLE com_port (COM_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, PORT_ID INT(10) NOT NULL, "
    "Number INT(2), BaudRate INT(7))",
    "CREATE TABLE device (DEVICE_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, COM_ID INT(10) NOT NULL, "
    "Name CHAR(100), Type INT(2), Address CHAR(100))",
    "CREATE TABLE channel (CHANNEL_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, DEVICE_ID INT(10) NOT "
    "NULL, "
    "Name CHAR(100), Number INT(3))",
    "CREATE TABLE data (DATA_ID INT(100) NOT NULL PRIMARY KEY AUTO_INCREMENT, CHANNEL_ID INT(10) NOT NULL, "
    "DateTime DATETIME, Value DECIMAL(15,8), Status INT(3))",
};

// Runs after the six table statements of a new archive.
inline constexpr std::string_view kArchiveIndexStatement = common::kArchiveDataIndexStatement;

// The registration lock: one table with one row (LOCK_ID 1) that every registration changes first
// thing in its transaction, so that two registrations at once are ordered even where row locks
// do not reach (the nodes of a Galera cluster: the second to commit fails its certification with
// error 1213 and runs again, and then finds the other's rows). On one server the row lock makes
// the second registration wait for the first. The table holds nothing of the archive's contents;
// no other statement reads it, and the viewer's tree, which reads the six tables above, never
// sees it. A new archive gets it after the index; a registration creates it in an archive made
// without it (when its account may; see dblib_u.h for the case where it may not).
inline constexpr std::string_view kRegistrationLockTableStatement =
    "CREATE TABLE IF NOT EXISTS registration_lock (LOCK_ID INT NOT NULL PRIMARY KEY, Taken BIGINT NOT "
    "NULL) ENGINE=InnoDB";
inline constexpr std::string_view kRegistrationLockTake =
    "INSERT INTO registration_lock (LOCK_ID, Taken) VALUES (1, 1) ON DUPLICATE KEY UPDATE Taken=Taken+1";

} // namespace brennik
