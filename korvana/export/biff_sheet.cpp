/*
 * Builds one worksheet substream for BiffWorkbook from a range of table rows. The cell records go
 * first into a separate buffer while column widths and the used range are gathered; the BOF, sheet
 * options, COLINFO widths and DIMENSIONS are then written ahead of them, and WINDOW2 and EOF
 * after. Text cells are stored as indexes through internString, so each call also grows the
 * workbook's shared string table. Date cells are shifted to match the workbook's date system.
 */
#include "export/biff_workbook.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "export/biff_records.h"
#include "export/export_error.h"
#include "export/text_utf16.h"

namespace korvana::xls {

using namespace biff;

namespace {

// The RK form of a number when it holds it exactly: a 30-bit integer (flag bits 10), such an integer
// divided by 100 (11), or the top 30 bits of a double whose other 34 bits are zero (00).
std::optional<std::uint32_t> rkValue(double v) {
    // Negative zero is kept out because the integer form would lose its sign; it falls through to
    // the double form. Example: 5 gives (5 << 2) | 2 = 22.
    if (!(v == 0 && std::signbit(v)) && v == std::floor(v) && v >= -536870912.0 && v <= 536870911.0)
        return (static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) << 2) | 2u;
    // Hundredths: 1.25 gives k = 125 and (125 << 2) | 3 = 503. The round trip k / 100 == v rejects
    // values whose product only rounds to an integer.
    const double hundred = v * 100.0;
    if (hundred == std::floor(hundred) && std::fabs(hundred) <= 536870911.0) {
        const auto k = static_cast<std::int32_t>(hundred);
        if (static_cast<double>(k) / 100.0 == v && !(v == 0 && std::signbit(v)))
            return (static_cast<std::uint32_t>(k) << 2) | 3u;
    }
    // The low 34 bits must be zero, so the 30 kept bits lose nothing and bits 32 and 33, which
    // become the flag bits, are 00. 1.5 (0x3FF8000000000000) gives 0x3FF80000, and negative zero
    // keeps its sign here.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    if ((bits & 0x3FFFFFFFFULL) == 0)
        return static_cast<std::uint32_t>(bits >> 32);
    // Any other value is written as a full NUMBER record.
    return std::nullopt;
}

// About how many characters the General format needs for the number.
std::size_t numberWidth(double v) {
    const double a = std::fabs(v);
    if (v == std::floor(v) && a < 1e10) {
        // Counts digits up to 10: -123 gives 3 digits plus 1 for the sign, 4.
        std::size_t digits = 1;
        for (double limit = 10; a >= limit && digits < 10; limit *= 10)
            ++digits;
        return digits + (v < 0 ? 1 : 0);
    }
    return 11; // the General format shows at most about 11 characters
}

} // namespace

Bytes BiffWorkbook::buildSheet(const TableSource& table, std::size_t rowBegin, std::size_t rowEnd,
                               const CellFormats& xf, bool activeSheet) {
    const std::size_t columns = table.columnCount();
    Bytes cells;
    // An estimate of 16 bytes per cell; RK and LABELSST records take 14 bytes with their header
    // and NUMBER takes 18.
    cells.reserve((rowEnd - rowBegin) * columns * 16);
    std::vector<std::size_t> widths(columns, 0);
    std::size_t firstRow = kNpos, lastRow = 0, firstColumn = kNpos, lastColumn = 0;

    // Writes the record header and the first 6 body bytes common to every cell record: row, column
    // and XF index. The length covers the whole body.
    auto header = [&](std::uint16_t type, std::uint16_t length, std::size_t row, std::size_t column,
                      std::uint16_t format) {
        putU16(cells, type);
        putU16(cells, length);
        putU16(cells, static_cast<std::uint16_t>(row));
        putU16(cells, static_cast<std::uint16_t>(column));
        putU16(cells, format);
    };
    // A LABELSST cell points at the shared string; the width a text column asks for is capped at
    // 100 units.
    auto text = [&](std::size_t row, std::size_t column, const std::u16string& units) {
        header(kLabelSst, 10, row, column, xf.general);
        putU32(cells, internString(units));
        widths[column] = std::max(widths[column], std::min<std::size_t>(units.size(), 100));
    };

    for (std::size_t r = rowBegin; r < rowEnd; ++r) {
        // Rows are renumbered from 0 within this sheet, so each sheet of a split table starts at
        // its own first row.
        const std::size_t row = r - rowBegin;
        for (std::size_t c = 0; c < columns; ++c) {
            const Cell cell = table.cell(r, c);
            // Empty cells write nothing and do not widen the used range.
            if (cell.kind == Cell::Kind::Empty)
                continue;
            if (cell.kind == Cell::Kind::Text) {
                const std::u16string units = utf8ToUtf16(cell.text);
                // The length is checked in UTF-16 units, after conversion from UTF-8.
                if (units.size() > kMaxTextUnits)
                    throw FormatProblem(ExportErrorReason::InvalidTable,
                                        "текст в строке " + std::to_string(r + 1) +
                                            " длиннее 32767 знаков, которые вмещает ячейка Excel");
                text(row, c, units);
            } else if (!std::isfinite(cell.number)) {
                // Non-finite numbers have no cell form, so they are stored as the text NAN, INF or
                // -INF.
                text(row, c, std::isnan(cell.number) ? u"NAN" : (cell.number > 0 ? u"INF" : u"-INF"));
            } else {
                const bool date = cell.kind == Cell::Kind::DateTime;
                // In a 1904 workbook, date serials are lowered by 1462 days so the cell shows the
                // same moment.
                const double value = date && dates1904_ ? cell.number - k1904Shift : cell.number;
                const std::uint16_t format = date ? xf.dateTime : xf.general;
                if (const auto rk = rkValue(value)) {
                    header(kRk, 10, row, c, format);
                    putU32(cells, *rk);
                } else {
                    header(kNumber, 14, row, c, format);
                    putDouble(cells, value);
                }
                // Date cells ask for 19 characters of width.
                widths[c] = std::max(widths[c], date ? std::size_t{19} : numberWidth(value));
            }
            firstRow = std::min(firstRow, row);
            lastRow = std::max(lastRow, row);
            firstColumn = std::min(firstColumn, c);
            lastColumn = std::max(lastColumn, c);
        }
    }

    Bytes out;
    out.reserve(cells.size() + 512 + columns * 16);
    appendRecord(out, kBof, bofBody(kWorksheetSubstream));
    appendRecord(out, kWsBool, u16Body(0x04C1));
    appendRecord(out, kDefColWidth, u16Body(8));
    for (std::size_t c = 0; c < columns; ++c) {
        if (widths[c] == 0)
            continue;
        Bytes info;
        putU16(info, static_cast<std::uint16_t>(c));
        putU16(info, static_cast<std::uint16_t>(c));
        // COLINFO widths are in 1/256 of a character: the content width plus 2, at least 10 and at
        // most 255. A width of 4 gives 10 * 256 = 2560.
        putU16(info, static_cast<std::uint16_t>(
                         std::min<std::size_t>(std::max<std::size_t>(widths[c] + 2, 10), 255) * 256));
        putU16(info, xf.general);
        putU16(info, 0);
        putU16(info, 0);
        appendRecord(out, kColInfo, info);
    }
    Bytes dimensions;
    // Without any cell, every DIMENSIONS field is zero. Otherwise the last row and column are
    // stored one past the end, so cells in rows 0..9 of columns 0..2 give 0, 10, 0, 3.
    const bool any = firstRow != kNpos;
    putU32(dimensions, any ? static_cast<std::uint32_t>(firstRow) : 0);
    putU32(dimensions, any ? static_cast<std::uint32_t>(lastRow + 1) : 0);
    putU16(dimensions, any ? static_cast<std::uint16_t>(firstColumn) : 0);
    putU16(dimensions, any ? static_cast<std::uint16_t>(lastColumn + 1) : 0);
    putU16(dimensions, 0);
    appendRecord(out, kDimensions, dimensions);
    out.insert(out.end(), cells.begin(), cells.end());
    Bytes window;
    putU16(window, activeSheet ? 0x06B6 : 0x00B6); // grid, headers, zeros, outline; selected and shown
    putU16(window, 0);                             // top row
    putU16(window, 0);                             // left column
    putU16(window, 64);                            // automatic grid colour
    putU16(window, 0);
    putU16(window, 0); // page break preview zoom: default
    putU16(window, 0); // normal zoom: default
    putU32(window, 0);
    appendRecord(out, kWindow2, window);
    appendRecord(out, kEof, {});
    return out;
}

} // namespace korvana::xls
