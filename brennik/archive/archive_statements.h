// ArchiveStatements: the texts of the statements with which the collector registers its network in
// the archive and appends measured values.
//
// Guarantees:
// - Every text that goes between double quotes is passed through the escape function given at
//   construction (normally the connection's escape(), which escapes quotes, backslashes, NUL, CR,
//   LF and Ctrl-Z for the connection's character set), so no name can end its quoted text early or
//   change the statement. For texts without such characters the statements are exactly the ones
//   shown beside each method.
// - Numbers are written in decimal; table names are written in mixed case as shown (the server
//   compares table names without letter case).
// - The builders have no other effect; they never talk to a server.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/date_text.h"

namespace brennik {

// The port number N of the com_port row: the port name without its first three characters
// ("COM12" gives "12"; a name of three characters or less gives "").
std::string portNumberText(std::string_view portName);

// The value literal of a data row: the general number text of `value`, or NULL when the value is
// not a finite number (a NaN or an infinity has no SQL literal; the read is still recorded with its
// time and status).
std::string dataValueLiteral(double value);

class ArchiveStatements {
public:
    using Escape = std::function<std::string(std::string_view)>;

    explicit ArchiveStatements(Escape escape) : escape_(std::move(escape)) {}

    // --- table computer
    // SELECT Computer_ID, IP, MASK FROM COMPUTER WHERE Name="{name}"
    std::string computerLookup(std::string_view name) const;
    // INSERT INTO Computer(Name, IP, Mask) VALUES ("{name}","{ip}","{mask}")
    std::string computerInsert(std::string_view name, std::string_view ip, std::string_view mask) const;
    // SELECT Computer_ID FROM Computer WHERE Name="{name}" AND IP="{ip}" AND Mask="{mask}"
    std::string computerReadBack(std::string_view name, std::string_view ip, std::string_view mask) const;
    // UPDATE Computer SET IP="{ip}" WHERE Computer_ID={computerId}
    std::string computerChangeIp(std::string_view ip, std::int64_t computerId) const;
    // UPDATE Computer SET Mask="{mask}" WHERE Computer_ID={computerId}
    std::string computerChangeMask(std::string_view mask, std::int64_t computerId) const;

    // --- table port
    // SELECT Port_ID, Type FROM Port WHERE Computer_ID={computerId} AND Name="{portName}"
    std::string portLookup(std::int64_t computerId, std::string_view portName) const;
    // INSERT INTO Port(Computer_ID, Name, Type) VALUES ({computerId},"{portName}","COM")
    std::string portInsert(std::int64_t computerId, std::string_view portName) const;
    // SELECT Port_ID FROM Port WHERE Computer_ID={computerId} AND Name="{portName}" AND Type="COM"
    std::string portReadBack(std::int64_t computerId, std::string_view portName) const;
    // UPDATE Port SET Type="COM" WHERE Port_ID={portId}
    std::string portChangeType(std::int64_t portId) const;

    // --- table com_port; `number` is the port number text N (portNumberText)
    // SELECT COM_ID, BaudRate FROM COM_PORT WHERE Port_ID={portId} AND Number="{number}"
    std::string comPortLookup(std::int64_t portId, std::string_view number) const;
    // INSERT INTO COM_PORT(Port_ID, Number, BaudRate) VALUES ({portId},"{number}",{baudRate})
    std::string comPortInsert(std::int64_t portId, std::string_view number, std::int64_t baudRate) const;
    // SELECT COM_ID FROM COM_PORT WHERE Port_ID={portId} AND Number="{number}" AND BaudRate={baudRate}
    std::string comPortReadBack(std::int64_t portId, std::string_view number, std::int64_t baudRate) const;
    // UPDATE COM_PORT SET BaudRate={baudRate} WHERE COM_ID={comId}
    std::string comPortChangeBaudRate(std::int64_t baudRate, std::int64_t comId) const;

    // --- table device
    // SELECT Device_ID, Name, Type FROM Device WHERE COM_ID={comId} AND Address={address}
    std::string deviceLookup(std::int64_t comId, std::int64_t address) const;
    // INSERT INTO Device(COM_ID, Name, Type, Address) VALUES ({comId},"{name}",{type},{address})
    std::string deviceInsert(std::int64_t comId, std::string_view name, std::int64_t type,
                             std::int64_t address) const;
    // SELECT Device_ID FROM Device WHERE COM_ID={comId} AND Name="{name}" AND Type={type}
    //   AND Address={address}   (one line)
    std::string deviceReadBack(std::int64_t comId, std::string_view name, std::int64_t type,
                               std::int64_t address) const;
    // UPDATE Device SET Name="{name}" WHERE Device_ID={deviceId}
    std::string deviceChangeName(std::string_view name, std::int64_t deviceId) const;
    // UPDATE Device SET Type={type} WHERE Device_ID={deviceId}
    std::string deviceChangeType(std::int64_t type, std::int64_t deviceId) const;

    // --- table channel
    // SELECT Channel_ID, Name FROM Channel WHERE Device_ID={deviceId} AND Number={number}
    std::string channelLookup(std::int64_t deviceId, std::int64_t number) const;
    // INSERT INTO Channel(Device_ID, Name, Number) VALUES ({deviceId},"{name}",{number})
    std::string channelInsert(std::int64_t deviceId, std::string_view name, std::int64_t number) const;
    // SELECT Channel_ID FROM Channel WHERE Device_ID={deviceId} AND Name="{name}" AND Number={number}
    std::string channelReadBack(std::int64_t deviceId, std::string_view name, std::int64_t number) const;
    // UPDATE Channel SET Name="{name}" WHERE Channel_ID={channelId}
    std::string channelChangeName(std::string_view name, std::int64_t channelId) const;

    // --- table data
    // INSERT INTO Data (Channel_ID, DateTime, Value, Status) VALUES ({channelId},"{T}",{V},{status})
    // with T = sqlDateTimeText(time) and V = dataValueLiteral(value).
    std::string dataInsert(std::int64_t channelId, common::TimePoint time, double value,
                           std::int64_t status) const;

private:
    // `text` escaped and put between double quotes.
    std::string quoted(std::string_view text) const;

    Escape escape_;
};

} // namespace brennik
