// biff_records: the record layer of the BIFF8 workbook stream shared by the workbook and sheet
// code: record types, the record header, and the string forms of the format.
//
// A record is a 16-bit type, a 16-bit body length and the body; a body holds at most 8224 bytes
// (longer data continues in CONTINUE records).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "export/byte_io.h"
#include "export/export_error.h"

namespace korvana::xls::biff {

// Record types.
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kDateMode = 0x0022;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kCountry = 0x008C;
constexpr std::uint16_t kSupBook = 0x01AE;
constexpr std::uint16_t kExternSheet = 0x0017;
constexpr std::uint16_t kName = 0x0018;
constexpr std::uint16_t kMsoDrawingGroup = 0x00EB;
constexpr std::uint16_t kIndex = 0x020B;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kWsBool = 0x0081;
constexpr std::uint16_t kDefColWidth = 0x0055;
constexpr std::uint16_t kColInfo = 0x007D;
constexpr std::uint16_t kTabId = 0x013D;

// Older BOF record types (BIFF2, BIFF3, BIFF4).
constexpr std::uint16_t kOldBofTypes[] = {0x0009, 0x0209, 0x0409};

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kGlobalsSubstream = 0x0005;
constexpr std::uint16_t kWorksheetSubstream = 0x0010;

constexpr std::size_t kMaxRecordBody = 8224;
constexpr std::size_t kMinStreamSize = 4096;
constexpr std::size_t kNpos = static_cast<std::size_t>(-1);
constexpr double k1904Shift = 1462; // days from 1900-01-00 to 1904-01-01 in Excel's counting

inline void appendRecord(Bytes& out, std::uint16_t type, const Bytes& body) {
    putU16(out, type);
    putU16(out, static_cast<std::uint16_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

inline bool allCompressible(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t u) { return u < 0x100; });
}

inline void putUnits(Bytes& out, std::u16string_view text, bool wide) {
    for (const char16_t u : text) {
        if (wide)
            putU16(out, u);
        else
            putU8(out, static_cast<std::uint8_t>(u));
    }
}

// ShortXLUnicodeString: 8-bit count, flags, characters.
inline void putShortString(Bytes& out, std::u16string_view text) {
    const bool wide = !allCompressible(text);
    putU8(out, static_cast<std::uint8_t>(text.size()));
    putU8(out, wide ? 1 : 0);
    putUnits(out, text, wide);
}

// XLUnicodeString: 16-bit count, flags, characters.
inline void putString(Bytes& out, std::u16string_view text) {
    const bool wide = !allCompressible(text);
    putU16(out, static_cast<std::uint16_t>(text.size()));
    putU8(out, wide ? 1 : 0);
    putUnits(out, text, wide);
}

// Characters of `count` units at `pos` of a body, 8 or 16 bits each; nullopt when they run past it.
inline std::optional<std::u16string> readUnits(const Bytes& body, std::size_t pos, std::size_t count,
                                               bool wide) {
    const std::size_t bytes = count * (wide ? 2 : 1);
    if (pos > body.size() || body.size() - pos < bytes)
        return std::nullopt;
    std::u16string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        text.push_back(wide ? static_cast<char16_t>(getU16(body.data() + pos + 2 * i)) : body[pos + i]);
    return text;
}

inline std::u16string boundSheetName(const Bytes& body) {
    if (body.size() < 8)
        throwDamaged("запись BOUNDSHEET8 слишком коротка");
    const auto name = readUnits(body, 8, body[6], (body[7] & 1) != 0);
    if (!name)
        throwDamaged("имя листа выходит за конец записи BOUNDSHEET8");
    return *name;
}

inline Bytes bofBody(std::uint16_t substream) {
    Bytes b;
    putU16(b, kBiff8);
    putU16(b, substream);
    putU16(b, 0x0DBB); // build
    putU16(b, 0x07CC); // build year 1996
    putU32(b, 0);      // file history flags
    putU32(b, 0x0006); // lowest BIFF version that reads every record: BIFF8
    return b;
}

inline Bytes u16Body(std::uint16_t v) {
    Bytes b;
    putU16(b, v);
    return b;
}

} // namespace korvana::xls::biff
