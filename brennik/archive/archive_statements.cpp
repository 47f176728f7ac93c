/*
 * Builds the SQL text sent to the archive, following the table chain computer, port, com_port,
 * device, channel, data. For each table there is a lookup by the parent id and a key, an insert,
 * and a read-back that selects the id of a row matching every inserted value; the update
 * statements change one column by id. Each id found this way goes into the WHERE clause of the
 * next table's statements. Text values pass through quoted and numbers are written in decimal.
 */
#include "archive/archive_statements.h"

#include <cmath>

#include "common/number_text.h"

namespace brennik {

namespace {

// Plain decimal with a leading minus for negatives, used for every id and integer column.
std::string dec(std::int64_t n) {
    return std::to_string(n);
}

} // namespace

// Drops the first three characters without checking them, so COM7 becomes 7 and COM12 becomes 12.
// A name of three characters or fewer gives an empty string.
std::string portNumberText(std::string_view portName) {
    return portName.size() > 3 ? std::string(portName.substr(3)) : std::string();
}

// NaN and infinities become the bare keyword NULL, so the insert stays valid SQL. Finite values
// use generalNumberText.
std::string dataValueLiteral(double value) {
    return std::isfinite(value) ? common::generalNumberText(value) : std::string("NULL");
}

// Every text value is wrapped in double quotes around escape_'s result. The statements themselves
// add no other quoting.
std::string ArchiveStatements::quoted(std::string_view text) const {
    return '"' + escape_(text) + '"';
}

// --- computer

std::string ArchiveStatements::computerLookup(std::string_view name) const {
    // Also returns IP and MASK so the caller can compare them with the configuration and ask about
    // a change.
    return "SELECT Computer_ID, IP, MASK FROM COMPUTER WHERE Name=" + quoted(name);
}

std::string ArchiveStatements::computerInsert(std::string_view name, std::string_view ip,
                                              std::string_view mask) const {
    return "INSERT INTO Computer(Name, IP, Mask) VALUES (" + quoted(name) + "," + quoted(ip) + "," +
           quoted(mask) + ")";
}

std::string ArchiveStatements::computerReadBack(std::string_view name, std::string_view ip,
                                                std::string_view mask) const {
    return "SELECT Computer_ID FROM Computer WHERE Name=" + quoted(name) + " AND IP=" + quoted(ip) +
           " AND Mask=" + quoted(mask);
}

std::string ArchiveStatements::computerChangeIp(std::string_view ip, std::int64_t computerId) const {
    return "UPDATE Computer SET IP=" + quoted(ip) + " WHERE Computer_ID=" + dec(computerId);
}

std::string ArchiveStatements::computerChangeMask(std::string_view mask, std::int64_t computerId) const {
    return "UPDATE Computer SET Mask=" + quoted(mask) + " WHERE Computer_ID=" + dec(computerId);
}

// --- port

std::string ArchiveStatements::portLookup(std::int64_t computerId, std::string_view portName) const {
    return "SELECT Port_ID, Type FROM Port WHERE Computer_ID=" + dec(computerId) +
           " AND Name=" + quoted(portName);
}

std::string ArchiveStatements::portInsert(std::int64_t computerId, std::string_view portName) const {
    // The type is always the literal COM. portReadBack and portChangeType use the same literal, so
    // a row read back or changed matches what was inserted.
    return "INSERT INTO Port(Computer_ID, Name, Type) VALUES (" + dec(computerId) + "," + quoted(portName) +
           ",\"COM\")";
}

std::string ArchiveStatements::portReadBack(std::int64_t computerId, std::string_view portName) const {
    return "SELECT Port_ID FROM Port WHERE Computer_ID=" + dec(computerId) + " AND Name=" + quoted(portName) +
           " AND Type=\"COM\"";
}

std::string ArchiveStatements::portChangeType(std::int64_t portId) const {
    return "UPDATE Port SET Type=\"COM\" WHERE Port_ID=" + dec(portId);
}

// --- com_port

std::string ArchiveStatements::comPortLookup(std::int64_t portId, std::string_view number) const {
    // The number arrives as text, as portNumberText produces it, so it is quoted here and in the
    // insert and read-back.
    return "SELECT COM_ID, BaudRate FROM COM_PORT WHERE Port_ID=" + dec(portId) +
           " AND Number=" + quoted(number);
}

std::string ArchiveStatements::comPortInsert(std::int64_t portId, std::string_view number,
                                             std::int64_t baudRate) const {
    return "INSERT INTO COM_PORT(Port_ID, Number, BaudRate) VALUES (" + dec(portId) + "," + quoted(number) +
           "," + dec(baudRate) + ")";
}

std::string ArchiveStatements::comPortReadBack(std::int64_t portId, std::string_view number,
                                               std::int64_t baudRate) const {
    return "SELECT COM_ID FROM COM_PORT WHERE Port_ID=" + dec(portId) + " AND Number=" + quoted(number) +
           " AND BaudRate=" + dec(baudRate);
}

std::string ArchiveStatements::comPortChangeBaudRate(std::int64_t baudRate, std::int64_t comId) const {
    return "UPDATE COM_PORT SET BaudRate=" + dec(baudRate) + " WHERE COM_ID=" + dec(comId);
}

// --- device

std::string ArchiveStatements::deviceLookup(std::int64_t comId, std::int64_t address) const {
    // Address is written as an unquoted decimal here and in the insert and read-back, while the
    // device name is quoted text.
    return "SELECT Device_ID, Name, Type FROM Device WHERE COM_ID=" + dec(comId) +
           " AND Address=" + dec(address);
}

std::string ArchiveStatements::deviceInsert(std::int64_t comId, std::string_view name, std::int64_t type,
                                            std::int64_t address) const {
    return "INSERT INTO Device(COM_ID, Name, Type, Address) VALUES (" + dec(comId) + "," + quoted(name) +
           "," + dec(type) + "," + dec(address) + ")";
}

std::string ArchiveStatements::deviceReadBack(std::int64_t comId, std::string_view name, std::int64_t type,
                                              std::int64_t address) const {
    return "SELECT Device_ID FROM Device WHERE COM_ID=" + dec(comId) + " AND Name=" + quoted(name) +
           " AND Type=" + dec(type) + " AND Address=" + dec(address);
}

std::string ArchiveStatements::deviceChangeName(std::string_view name, std::int64_t deviceId) const {
    return "UPDATE Device SET Name=" + quoted(name) + " WHERE Device_ID=" + dec(deviceId);
}

std::string ArchiveStatements::deviceChangeType(std::int64_t type, std::int64_t deviceId) const {
    return "UPDATE Device SET Type=" + dec(type) + " WHERE Device_ID=" + dec(deviceId);
}

// --- channel

std::string ArchiveStatements::channelLookup(std::int64_t deviceId, std::int64_t number) const {
    return "SELECT Channel_ID, Name FROM Channel WHERE Device_ID=" + dec(deviceId) +
           " AND Number=" + dec(number);
}

std::string ArchiveStatements::channelInsert(std::int64_t deviceId, std::string_view name,
                                             std::int64_t number) const {
    return "INSERT INTO Channel(Device_ID, Name, Number) VALUES (" + dec(deviceId) + "," + quoted(name) +
           "," + dec(number) + ")";
}

std::string ArchiveStatements::channelReadBack(std::int64_t deviceId, std::string_view name,
                                               std::int64_t number) const {
    return "SELECT Channel_ID FROM Channel WHERE Device_ID=" + dec(deviceId) + " AND Name=" + quoted(name) +
           " AND Number=" + dec(number);
}

std::string ArchiveStatements::channelChangeName(std::string_view name, std::int64_t channelId) const {
    return "UPDATE Channel SET Name=" + quoted(name) + " WHERE Channel_ID=" + dec(channelId);
}

// --- data

std::string ArchiveStatements::dataInsert(std::int64_t channelId, common::TimePoint time, double value,
                                          std::int64_t status) const {
    // The time is formatted by sqlDateTimeText and quoted. The value is not quoted, so a
    // non-finite reading stores SQL NULL rather than the text NULL. For example channel 5, value
    // 2.5 and status 0 give VALUES (5,"<time>",2.5,0).
    return "INSERT INTO Data (Channel_ID, DateTime, Value, Status) VALUES (" + dec(channelId) + "," +
           quoted(common::sqlDateTimeText(time)) + "," + dataValueLiteral(value) + "," + dec(status) + ")";
}

} // namespace brennik
