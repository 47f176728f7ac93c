// biff_workbook: the "Workbook" stream of an .xls file (BIFF8), edited at the level of records.
//
// The stream is the globals substream (BOF .. EOF: code page, window, fonts, number formats, XF
// cell formats, styles, one BOUNDSHEET8 per sheet with the stream position of the sheet's
// substream, the shared string table SST with EXTSST) followed by one substream per sheet.
//
// BiffWorkbook holds either a new workbook (createNew) or one read from a file (parse), and adds
// tables to it as new sheets after the existing ones (addTable). Serializing keeps every record of
// an existing workbook except where adding sheets needs a change:
// - globals: one BOUNDSHEET8 per new sheet after the last one; a FORMAT record for the date-time
//   format and two XF records (general and date-time cell formats) unless byte-identical ones are
//   there already; texts not yet in the SST (a plain one already there is reused) appended after
//   its last string (its last record is filled up, then CONTINUE records follow; the string counts
//   in its header are updated); EXTSST rebuilt for the new positions; the next sheet id added to
//   TABID where there is one; every BOUNDSHEET8 stream position set to where its sheet now is;
// - the existing sheets' substreams (and any bytes between them) are copied byte for byte as one
//   block, which moves by the growth of the globals; the one record in them that holds absolute
//   stream positions, INDEX, has those positions moved by the same amount. Bytes after the last
//   sheet's EOF (padding) are dropped.
// The stream written is padded with zeros to at least 4096 bytes, so that it lives in regular
// sectors of the compound file, as Excel's own workbooks do.
//
// New sheets: BOF, WSBOOL, DEFCOLWIDTH, COLINFO widths fitted to the contents, DIMENSIONS, the
// cells row by row (numbers as RK where RK holds them exactly, otherwise NUMBER; date-times as
// NUMBER/RK with the date-time XF, format "dd.mm.yyyy hh:mm:ss"; texts as LABELSST; empty cells
// write nothing; NaN and infinities, which a cell cannot hold as a number, as the texts "NAN",
// "INF", "-INF"), WINDOW2, EOF. In a workbook using the 1904 date system the serials are shifted
// to it.
//
// Sheet names: at most 31 characters; the characters : \ / ? * [ ] and control characters
// become "_", an apostrophe at the start or end too. A table with an empty name gets the first
// free "ЛистN" (N = 1, 2, ...), each further part of it the next free one. A named table gets its
// name, or "<name> (2)", "<name> (3)", ... when it is taken (compared without case, "History"
// counting as taken as Excel reserves it); each further part the next free "<name> (n)".
//
// Rows: a sheet holds at most 65,536 rows (kMaxRowsPerSheet); a longer table continues on further
// sheets of 65,536 rows each, in order, so every row is written. A table has at most 256 columns and
// texts of at most 32767 UTF-16 units; more throws FormatProblem InvalidTable, nothing is cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/byte_io.h"
#include "export/compound_file.h"
#include "export/table.h"

namespace korvana::xls {

class SpillFile;

inline constexpr std::size_t kMaxRowsPerSheet = 65536;
inline constexpr std::size_t kMaxColumns = 256;
inline constexpr std::size_t kMaxTextUnits = 32767;

// The number format of date-time cells.
inline constexpr std::u16string_view kDateTimeFormat = u"dd.mm.yyyy hh:mm:ss";

class BiffWorkbook {
public:
    // A workbook without sheets (add at least one table before serializing).
    static BiffWorkbook createNew();

    // The workbook of an existing Workbook stream. Throws FormatProblem: OldFormat for BIFF5 and
    // older, Encrypted for a FILEPASS record, Damaged for broken records (a record past the end of
    // the stream, no EOF, a sheet position that is not a BIFF8 BOF, overlapping sheets, a shared
    // string table that does not hold the strings it declares).
    static BiffWorkbook parse(Bytes stream);

    // Adds the table as one sheet, or as several of kMaxRowsPerSheet rows; returns their names.
    std::vector<std::u16string> addTable(std::u16string_view requestedName, const TableSource& table);

    // Every sheet's name in order.
    std::vector<std::u16string> sheetNames() const;

    Bytes serialize() const;

    // Sheets added from now on go to `spill` as each is built (at most 65,536 rows of cells in
    // memory at a time) instead of staying in memory; writeStream reads them back from there. The
    // spill file must outlive the workbook's last writeStream.
    void spillSheetsTo(SpillFile* spill) { spill_ = spill; }
    // The bytes serialize() returns, their number first and then handed to a sink in order.
    // Throws FormatProblem InvalidTable for a stream over 2 GB, as serialize does.
    std::uint64_t streamSize() const;
    void writeStream(const ByteSink& sink) const;

private:
    struct Record {
        std::uint16_t type = 0;
        Bytes body;
        int newSheet = -1; // for a BOUNDSHEET8 of an added sheet: its index in newSheets_
    };
    struct StringLocation {
        std::uint32_t record = 0; // 0 = the SST record, then its CONTINUE records
        std::uint32_t offset = 0; // in the record's body
    };
    struct CellFormats {
        std::uint16_t general = 0;
        std::uint16_t dateTime = 0;
    };

    BiffWorkbook() = default;

    std::size_t findLast(std::uint16_t type) const;  // npos if none
    std::size_t findFirst(std::uint16_t type) const; // npos if none
    CellFormats ensureCellFormats();
    std::uint32_t internString(const std::u16string& text);
    std::vector<std::u16string> allocateNames(std::u16string_view requestedName, std::size_t parts);
    Bytes buildSheet(const TableSource& table, std::size_t rowBegin, std::size_t rowEnd,
                     const CellFormats& xf, bool activeSheet);
    void parseSharedStrings();
    struct Fixup {
        std::size_t at;
        int newSheet;
        std::uint32_t oldPosition;
    };
    Bytes buildGlobals(std::vector<Fixup>& fixups) const;
    void addTabId();

    std::vector<Record> globals_; // BOF .. EOF; the SST group is one placeholder record of type SST
    std::vector<Bytes> sst_;      // SST body, then CONTINUE bodies
    std::vector<StringLocation> stringLocations_;
    std::unordered_map<std::u16string, std::uint32_t> plainStrings_;
    std::uint32_t sstTotal_ = 0;
    std::uint32_t sstUnique_ = 0;

    Bytes kept_;                               // the existing sheets' substreams, as read
    std::uint32_t oldGlobalsEnd_ = 0;          // where kept_ began in the old stream
    std::vector<std::size_t> indexFields_;     // offsets in kept_ of INDEX stream positions
    std::vector<Bytes> newSheets_;             // empty for a sheet in spill_
    std::vector<std::uint64_t> newSheetSizes_; // every new sheet's size
    std::vector<std::uint64_t> spillOffsets_;  // where each new sheet begins in spill_
    SpillFile* spill_ = nullptr;
    std::vector<std::u16string> takenNames_; // capitals
    bool dates1904_ = false;
    bool formatsReady_ = false;
    CellFormats formats_;
};

} // namespace korvana::xls
