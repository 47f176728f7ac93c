/*
 * Turns node objects into project-file records and back again. RecordWriter builds a record from a
 * leading bar plus each field and its closing bar. RecordReader walks a record one field at a
 * time. Each readRecord overload pulls fields in a fixed order, passing integers through number()
 * and port names through portName(). A read stops at the first missing bar or unusable number and
 * leaves later fields as they were. Only the Checked and Period faults reach the caller.
 * recordOfNode picks the overload from the node's level.
 */
#include "model/node_records.h"

#include <cstdint>
#include <type_traits>

#include "common/number_text.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/config_tree.h"
#include "model/dev_u.h"
#include "model/net_u.h"

namespace brennik {
namespace {

// Records of TNet, TCOM and TDev are cut to this many characters before reading; TChan records are
// read whole.
constexpr std::size_t countedLength = 255;

// Each field is followed by its own bar, so fields a, b and c give "|a|b|c|", and an empty field
// still leaves "||".
class RecordWriter {
public:
    RecordWriter() : text_("|") {}
    RecordWriter& text(std::string_view field) {
        text_.append(field);
        text_ += '|';
        return *this;
    }
    RecordWriter& number(long long value) { return text(std::to_string(value)); }
    RecordWriter& flag(bool value) { return text(value ? "1" : "0"); }
    // Moves the text out, so a writer is spent after done(); every recordOf uses a fresh
    // temporary.
    std::string done() { return std::move(text_); }

private:
    std::string text_;
};

// The fields of a record, one at a time.
class RecordReader {
public:
    // Everything through the first bar is skipped: "x|a|b|" leaves "a|b|". With no bar, open_
    // stays false and next() returns nothing.
    explicit RecordReader(std::string_view record) {
        const std::size_t bar = record.find('|');
        if (bar != std::string_view::npos) {
            rest_ = record.substr(bar + 1);
            open_ = true;
        }
    }
    // The next field; false when no further "|" follows (reading stops).
    bool next(std::string_view& field) {
        if (!open_)
            return false;
        const std::size_t bar = rest_.find('|');
        // A last field without a closing bar is lost: from "|a|b" only "a" is returned, and then
        // the reader closes.
        if (bar == std::string_view::npos) {
            open_ = false;
            return false;
        }
        field = rest_.substr(0, bar);
        rest_ = rest_.substr(bar + 1);
        return true;
    }

private:
    std::string_view rest_;
    bool open_ = false;
};

// Stores an integer field in T's width (low bits); false when the text is not an integer.
template <class T> bool number(std::string_view text, T& field) {
    const auto value = common::parseInteger(text);
    // Leaves the field untouched when the text is not an integer, so the caller's old value
    // survives.
    if (!value)
        return false;
    if constexpr (std::is_same_v<T, bool>) {
        // A boolean is true for any nonzero integer, so "2" and "-1" both read as true.
        field = *value != 0;
    } else {
        using U = std::make_unsigned_t<T>;
        // The cast goes through unsigned to keep only the low bits: "300" stored in a uint8_t
        // gives 300 - 256 = 44.
        field = static_cast<T>(static_cast<U>(static_cast<unsigned long long>(*value)));
    }
    return true;
}

template <std::size_t N> void portName(std::string_view text, FixedText<N>& field) {
    // A name shorter than 4 or longer than 6 characters is ignored and the field keeps its value:
    // "COM1" and "COM123" are taken, "COM" is not.
    if (text.size() >= 4 && text.size() <= 6)
        field = text;
}

std::string_view counted(std::string_view record) {
    return record.substr(0, countedLength);
}

RecordFault fault(const char* field, std::string_view value) {
    // Keeps a copy of the offending text, because the record view may not outlive the fault.
    return {field, std::string(value)};
}

} // namespace

std::string recordOf(const TNet& c) {
    // Checked goes through number(), so a uint8_t 2 is written as "2", not as a raw byte.
    // LastResult, ComHandle and ComputerID are not written.
    return RecordWriter().text(c.Name.view()).text(c.IP.view()).text(c.Mask.view()).number(c.Checked).done();
}

std::string recordOf(const TCOM& p) {
    return RecordWriter()
        .text(p.PortName.view())
        .number(p.BaudRate)
        .number(p.SearchFirst)
        .number(p.SearchLast)
        .number(p.Checked)
        .done();
}

std::string recordOf(const TDev& d) {
    // Writes DetectSetpoints through flag(), so it is always "0" or "1".
    return RecordWriter()
        .text(d.PortName.view())
        .number(d.BaudRate)
        .text(d.Name.view())
        .number(d.DeviceType)
        .number(d.Address)
        .flag(d.DetectSetpoints)
        .number(d.Checked)
        .done();
}

std::string recordOf(const TChan& c) {
    return RecordWriter()
        .text(c.PortName.view())
        .number(c.BaudRate)
        .text(c.DeviceName.view())
        .number(c.DeviceType)
        .number(c.DeviceAddress)
        .text(c.Name.view())
        .number(c.Number)
        .flag(c.SpareFlag)
        .number(0)
        .number(c.Checked)
        .number(c.Period)
        .flag(c.KeepInArchive)
        .done();
}

std::optional<RecordFault> readRecord(std::string_view record, TNet& c) {
    RecordReader r(counted(record));
    std::string_view f;
    if (!r.next(f))
        return {};
    c.Name = f;
    if (!r.next(f))
        return {};
    c.IP = f;
    if (!r.next(f))
        return {};
    c.Mask = f;
    if (!r.next(f))
        return {};
    if (!number(f, c.Checked))
        return fault("Checked", f);
    return {};
}

// Every failure here is silent. In "|COM1|9600|abc|", PortName and BaudRate are set, and
// SearchFirst, SearchLast and Checked keep their old values.
void readRecord(std::string_view record, TCOM& p) {
    RecordReader r(counted(record));
    std::string_view f;
    if (!r.next(f))
        return;
    portName(f, p.PortName);
    if (!r.next(f) || !number(f, p.BaudRate))
        return;
    if (!r.next(f) || !number(f, p.SearchFirst))
        return;
    if (!r.next(f) || !number(f, p.SearchLast))
        return;
    if (!r.next(f) || !number(f, p.Checked))
        return;
}

void readRecord(std::string_view record, TDev& d) {
    RecordReader r(counted(record));
    std::string_view f;
    if (!r.next(f))
        return;
    // A rejected port name does not stop the read; BaudRate and the fields after it are still
    // read.
    portName(f, d.PortName);
    if (!r.next(f) || !number(f, d.BaudRate))
        return;
    if (!r.next(f))
        return;
    d.Name = f;
    if (!r.next(f) || !number(f, d.DeviceType))
        return;
    if (!r.next(f) || !number(f, d.Address))
        return;
    if (!r.next(f) || !number(f, d.DetectSetpoints))
        return;
    if (!r.next(f) || !number(f, d.Checked))
        return;
}

std::optional<RecordFault> readRecord(std::string_view record, TChan& c) {
    // No 255-character cut here, so a long channel record keeps its later fields, such as Period
    // and KeepInArchive.
    RecordReader r(record);
    std::string_view f;
    if (!r.next(f))
        return {};
    portName(f, c.PortName);
    if (!r.next(f) || !number(f, c.BaudRate))
        return {};
    if (!r.next(f))
        return {};
    c.DeviceName = f;
    if (!r.next(f) || !number(f, c.DeviceType))
        return {};
    if (!r.next(f) || !number(f, c.DeviceAddress))
        return {};
    if (!r.next(f))
        return {};
    c.Name = f;
    if (!r.next(f) || !number(f, c.Number))
        return {};
    if (!r.next(f) || !number(f, c.SpareFlag))
        return {};
    // The reserved field is read into a local, so any integer lets the read go on and its value is
    // dropped.
    long long reserved = 0;
    if (!r.next(f) || !number(f, reserved))
        return {};
    if (!r.next(f))
        return {};
    // A bar that is present with a non-integer Checked or Period is a fault; a missing bar before
    // either still ends the read quietly.
    if (!number(f, c.Checked))
        return fault("Checked", f);
    if (!r.next(f))
        return {};
    if (!number(f, c.Period))
        return fault("Period", f);
    if (!r.next(f) || !number(f, c.KeepInArchive))
        return {};
    return {};
}

std::string recordOfNode(const ConfigNode& node) {
    // Any level other than computer, port or device is treated as a channel.
    switch (node.level()) {
    case LevelComputer:
        return recordOf(node.net());
    case LevelPort:
        return recordOf(node.com());
    case LevelDevice:
        return recordOf(node.dev());
    default:
        return recordOf(node.chan());
    }
}

} // namespace brennik
