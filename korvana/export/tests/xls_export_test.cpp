// Workbooks written and extended through the public functions, read back by xlrd.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <sys/stat.h>

#include "export/biff_workbook.h"
#include "export/compound_file.h"
#include "export/excel_date.h"
#include "export/text_utf16.h"
#include "export/xls_export.h"
#include "xls_test_support.h"

namespace korvana::xls {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Exercises the export functions end to end. Each test writes or extends an .xls file in a scratch
// folder through writeNewWorkbook, appendSheet or exportTable, then reads it back with the xlrd
// script or compares raw bytes against a workbook serialized in memory. MeasurementTable and
// FailingTable compute their cells on demand, RowsTable wraps fixed rows, and xlrdCells turns such
// rows into the cells xlrd is expected to report. The tests also check what must not happen:
// leftover spill or temporary files, changed bytes in the first sheet, formats added again, or a
// file altered by a refused or failed export. kDateFormat is the number format every exported date
// cell must carry.
const std::string kDateFormat = "dd.mm.yyyy hh:mm:ss";

// Rows as the viewer exports them: time, value, error code.
class MeasurementTable final : public TableSource {
public:
    // Holds only the row count and the first serial and computes every cell on demand, so even the
    // 180000-row table needs no stored rows.
    MeasurementTable(std::size_t rows, double firstSerial) : rows_(rows), first_(firstSerial) {}
    std::size_t rowCount() const override { return rows_; }
    std::size_t columnCount() const override { return 3; }
    // Column 0 is a date, column 1 a value, and every other column the row number modulo 7; row 9
    // gives 2.
    Cell cell(std::size_t row, std::size_t column) const override {
        switch (column) {
        case 0:
            return Cell::ofDateTime(serial(row));
        case 1:
            return Cell::ofNumber(value(row));
        default:
            return Cell::ofNumber(static_cast<double>(row % 7));
        }
    }
    // One row is one second, or 1/86400 of a serial day. Row 39 of a table that starts at 07:08:09
    // therefore lands on 07:08:48, as the append test checks.
    double serial(std::size_t row) const { return first_ + static_cast<double>(row) / 86400.0; }
    // Quarter steps are exact in binary, so the tests can compare these values with plain
    // equality. Row 0 gives -1000.5 and row 4 gives -999.5.
    static double value(std::size_t row) { return static_cast<double>(row) * 0.25 - 1000.5; }

private:
    std::size_t rows_;
    double first_;
};

// Builds the zero-padded moment text in the shape the read-back script reports for date cells,
// such as 2024-01-02T03:04:05.
std::string momentText(int y, int mo, int d, int h, int mi, int s) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
    return text;
}

// Fails the test on a read error and on every line xlrd logged, so a workbook that xlrd reads only
// with warnings does not pass.
void expectNoWarnings(const XlsBook& book) {
    EXPECT_TRUE(book.error.empty()) << book.error;
    for (const auto& line : book.log)
        ADD_FAILURE() << "xlrd: " << line;
}

// Pads every row to the width of the widest row with empty cells, matching the rectangular sheet
// xlrd reports. A one-cell row beside a three-cell row becomes that cell followed by two empty
// ones.
std::vector<std::vector<XlsCell>> xlrdCells(const std::vector<std::vector<Cell>>& rows) {
    std::vector<std::vector<XlsCell>> out;
    std::size_t width = 0;
    for (const auto& r : rows)
        width = std::max(width, r.size());
    for (const auto& r : rows) {
        out.emplace_back();
        for (std::size_t c = 0; c < width; ++c) {
            const Cell cell = c < r.size() ? r[c] : Cell{};
            switch (cell.kind) {
            case Cell::Kind::Empty:
                out.back().push_back(emptyCell());
                break;
            case Cell::Kind::Number:
                out.back().push_back(numberCell(cell.number));
                break;
            case Cell::Kind::Text:
                out.back().push_back(textCell(cell.text));
                break;
            // Date cells read back with a serial, a moment and a format that plain rows cannot
            // predict, so tests check them separately and must not pass them here.
            case Cell::Kind::DateTime:
                ADD_FAILURE() << "date cells are compared on their own";
                break;
            }
        }
    }
    return out;
}

TEST(XlsExport, NewWorkbookReadsBackWithDatesNumbersAndTexts) {
    TempFolder folder;
    // Builds the same moment from local civil fields through mktime. The test expects this time
    // point to come back as the same wall-clock moment as the serialDay and civil-seconds forms in
    // rows 0 and 2.
    std::tm parts{};
    parts.tm_year = 2024 - 1900;
    parts.tm_mon = 0;
    parts.tm_mday = 2;
    parts.tm_hour = 3;
    parts.tm_min = 4;
    parts.tm_sec = 5;
    // A value of -1 lets mktime decide whether daylight saving applies, so the local point matches
    // the wall-clock fields in any time zone.
    parts.tm_isdst = -1;
    const auto localPoint = std::chrono::system_clock::from_time_t(std::mktime(&parts));
    const std::vector<std::vector<Cell>> rows{
        {Cell::ofDateTime(serialDay(2024, 1, 2, 3, 4, 5)), Cell::ofNumber(12.5), Cell::ofNumber(0)},
        {Cell::ofDateTime(localPoint), Cell::ofNumber(-3), Cell::ofText("Обрыв датчика")},
        {Cell::ofDateTime(serialDayFromCivilSeconds(1704164645)), Cell{}, Cell::ofText("")},
        {Cell::ofDateTime(serialDay(1999, 12, 31, 23, 59, 59)), Cell::ofText("Ёмкость, м³"),
         Cell::ofNumber(7)},
    };
    const fs::path file = folder / "new.xls";
    // The returned vector holds the sheet names actually used. A name that is free comes back
    // unchanged.
    const auto names = writeNewWorkbook(file, {{"Измерения", RowsTable(rows)}});
    EXPECT_EQ(names, std::vector<std::string>{"Измерения"});
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"new.xls"}); // no temporary file left

    const XlsBook book = readWithXlrd(file);
    expectNoWarnings(book);
    ASSERT_EQ(book.sheets.size(), 1u);
    const XlsSheet& sheet = book.sheets[0];
    EXPECT_EQ(sheet.name, "Измерения");
    ASSERT_EQ(sheet.rows, 4u);
    ASSERT_EQ(sheet.columns, 3u);
    const std::string moment = momentText(2024, 1, 2, 3, 4, 5);
    // Rows 0 to 2 build the same moment in three different ways, so all three must match
    // serialDay's serial and format exactly.
    for (int r = 0; r < 3; ++r) {
        const XlsCell& time = sheet.cells[r][0];
        EXPECT_EQ(time.kind, 'd') << r;
        EXPECT_EQ(time.moment, moment) << r;
        EXPECT_EQ(time.format, kDateFormat);
        EXPECT_DOUBLE_EQ(time.number, serialDay(2024, 1, 2, 3, 4, 5));
    }
    EXPECT_EQ(sheet.cells[3][0].moment, momentText(1999, 12, 31, 23, 59, 59));
    EXPECT_EQ(sheet.cells[0][1], numberCell(12.5));
    EXPECT_EQ(sheet.cells[0][2], numberCell(0));
    EXPECT_EQ(sheet.cells[1][1], numberCell(-3));
    EXPECT_EQ(sheet.cells[1][2], textCell("Обрыв датчика"));
    // A default Cell reads back as an empty cell, while an empty text stays a text cell. The
    // writer must keep the two apart.
    EXPECT_EQ(sheet.cells[2][1], emptyCell());
    EXPECT_EQ(sheet.cells[2][2], textCell(""));
    EXPECT_EQ(sheet.cells[3][1], textCell("Ёмкость, м³"));
    EXPECT_EQ(sheet.cells[3][2], numberCell(7));
}

TEST(XlsExport, NumbersComeBackExactly) {
    // RK where it holds the value exactly (integers, hundredths, short doubles), NUMBER otherwise;
    // values a cell cannot hold as a number become their texts.
    const double values[] = {0,
                             1,
                             -1,
                             536870911,
                             -536870912,
                             536870912,
                             0.01,
                             -12.34,
                             0.1,
                             1.5,
                             1.0 / 3.0,
                             123456789.123456789,
                             1e-300,
                             -2.2250738585072014e-308,
                             1.7976931348623157e308,
                             4503599627370497.0,
                             -0.0};
    // One value per row, followed by NaN and the two infinities, so those three rows start at
    // index std::size(values).
    std::vector<std::vector<Cell>> rows;
    for (double v : values)
        rows.push_back({Cell::ofNumber(v)});
    rows.push_back({Cell::ofNumber(std::numeric_limits<double>::quiet_NaN())});
    rows.push_back({Cell::ofNumber(std::numeric_limits<double>::infinity())});
    rows.push_back({Cell::ofNumber(-std::numeric_limits<double>::infinity())});
    TempFolder folder;
    writeNewWorkbook(folder / "numbers.xls", {{"N", RowsTable(rows)}});
    const XlsBook book = readWithXlrd(folder / "numbers.xls");
    expectNoWarnings(book);
    ASSERT_EQ(book.sheets.size(), 1u);
    const auto& cells = book.sheets[0].cells;
    ASSERT_EQ(cells.size(), rows.size());
    // Compares bit-exact values, not near ones, so any rounding on the RK path would show. The
    // signbit check is there because == treats -0.0 and 0 as equal.
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(cells[i][0].kind, 'n') << i;
        EXPECT_EQ(cells[i][0].number, values[i]) << i;
        EXPECT_EQ(std::signbit(cells[i][0].number), std::signbit(values[i])) << i;
    }
    // Non-finite values come back as upper-case text cells, with a minus sign for negative
    // infinity.
    EXPECT_EQ(cells[std::size(values)][0], textCell("NAN"));
    EXPECT_EQ(cells[std::size(values) + 1][0], textCell("INF"));
    EXPECT_EQ(cells[std::size(values) + 2][0], textCell("-INF"));
}

TEST(XlsExport, TwiceAppendedWorkbookHoldsThreeSheetsAndKeepsTheFirstByteForByte) {
    TempFolder folder;
    const fs::path file = folder / "book.xls";
    const MeasurementTable first(40, serialDay(2023, 5, 6, 7, 8, 9));
    const std::vector<std::vector<Cell>> textRows{{Cell::ofText("Итого"), Cell::ofNumber(40)},
                                                  {Cell::ofText("Средний"), Cell::ofNumber(-995.625)},
                                                  {Cell::ofText("Итого"), Cell::ofText("Обрыв")}};
    writeNewWorkbook(file, {{"Данные", first}});
    // Captures the stream before any append, so the first sheet's record bytes and the globals'
    // FORMAT and XF counts can be compared afterwards.
    const Bytes afterFirst = workbookStreamOf(file);
    const auto firstSheet = boundSheets(afterFirst).at(0);
    const auto firstRecords = substreamRecords(afterFirst, firstSheet.position);
    // Measures from the sheet's offset up to and including the 4-byte header of the last record
    // substreamRecords returned.
    const std::size_t firstLength = firstRecords.back().position + 4 - firstSheet.position;
    const Bytes firstBytes(afterFirst.begin() + firstSheet.position,
                           afterFirst.begin() + firstSheet.position + firstLength);

    // Appending under a name already in the workbook gets the next numbered name. The second
    // append's name is free, so it is kept.
    EXPECT_EQ(appendSheet(file, {"Данные", first}), std::vector<std::string>{"Данные (2)"});
    EXPECT_EQ(appendSheet(file, {"Итоги", RowsTable(textRows)}), std::vector<std::string>{"Итоги"});
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"book.xls"});

    const Bytes stream = workbookStreamOf(file);
    const auto sheets = boundSheets(stream);
    ASSERT_EQ(sheets.size(), 3u);
    // The first sheet may move within the stream, so the copy is compared at its new offset from
    // BOUNDSHEET. Its records must be byte-identical.
    EXPECT_TRUE(std::equal(firstBytes.begin(), firstBytes.end(), stream.begin() + sheets[0].position))
        << "the first sheet's records changed";

    const XlsBook book = readWithXlrd(file);
    expectNoWarnings(book);
    EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"Данные", "Данные (2)", "Итоги"}));
    // Both measurement sheets are checked because the second one went through the append path and
    // must read back like the first.
    for (int s = 0; s < 2; ++s) {
        const XlsSheet& sheet = book.sheets[s];
        ASSERT_EQ(sheet.rows, 40u);
        for (std::size_t r = 0; r < 40; ++r) {
            EXPECT_EQ(sheet.cells[r][0].kind, 'd');
            EXPECT_DOUBLE_EQ(sheet.cells[r][0].number, first.serial(r));
            EXPECT_EQ(sheet.cells[r][0].format, kDateFormat);
            EXPECT_EQ(sheet.cells[r][1], numberCell(MeasurementTable::value(r)));
            EXPECT_EQ(sheet.cells[r][2], numberCell(static_cast<double>(r % 7)));
        }
        EXPECT_EQ(sheet.cells[0][0].moment, momentText(2023, 5, 6, 7, 8, 9));
        EXPECT_EQ(sheet.cells[39][0].moment, momentText(2023, 5, 6, 7, 8, 48));
    }
    EXPECT_EQ(book.sheets[2].cells, xlrdCells(textRows));

    // Our own number format and cell formats are found again, not added once more per append.
    auto count = [](const Bytes& s, std::uint16_t type) {
        // Walks from offset 0 and stops where the first substream closes, so only globals records
        // are counted, not those inside sheets.
        const auto records = substreamRecords(s, 0);
        return std::count_if(records.begin(), records.end(),
                             [&](const RecordAt& r) { return r.type == type; });
    };
    EXPECT_EQ(count(stream, 0x041E), count(afterFirst, 0x041E)); // FORMAT
    EXPECT_EQ(count(stream, 0x00E0), count(afterFirst, 0x00E0)); // XF
}

TEST(XlsExport, ExportingTwiceGivesTwoSheetsWithTheSameData) {
    TempFolder folder;
    const fs::path file = folder / "twice.xls";
    const MeasurementTable table(25, serialDay(2022, 12, 31, 23, 59, 50));
    // With an empty name, exportTable picks a default name. The second call extends the existing
    // file instead of replacing it.
    EXPECT_EQ(exportTable(file, {"", table}), std::vector<std::string>{"Лист1"});
    EXPECT_EQ(exportTable(file, {"", table}), std::vector<std::string>{"Лист2"});
    const XlsBook book = readWithXlrd(file);
    expectNoWarnings(book);
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].rows, 25u);
    EXPECT_EQ(book.sheets[0].cells, book.sheets[1].cells);
    // Row 10 is ten seconds after 23:59:50 on the last day of 2022, so the date must cross into
    // the next year.
    EXPECT_EQ(book.sheets[1].cells[10][0].moment, momentText(2023, 1, 1, 0, 0, 0));
}

// Both the new-workbook path and the append path must accept a table with zero rows and produce a
// sheet of zero rows and columns.
TEST(XlsExport, EmptyTableWritesASheetWithoutCells) {
    TempFolder folder;
    const fs::path file = folder / "empty.xls";
    const std::vector<std::vector<Cell>> none;
    const MeasurementTable noRows(0, 0);
    writeNewWorkbook(file, {{"Пусто", RowsTable(none)}});
    appendSheet(file, {"Пусто", noRows});
    const XlsBook book = readWithXlrd(file);
    expectNoWarnings(book);
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"Пусто", "Пусто (2)"}));
    for (const auto& sheet : book.sheets) {
        EXPECT_EQ(sheet.rows, 0u);
        EXPECT_EQ(sheet.columns, 0u);
    }
}

TEST(XlsExport, TableOver65536RowsContinuesOnFurtherSheetsWithEveryRow) {
    TempFolder folder;
    const fs::path file = folder / "long.xls";
    const std::vector<std::vector<Cell>> small{{Cell::ofText("Начало")}};
    writeNewWorkbook(file, {{"Малая", RowsTable(small)}});
    const std::size_t total = 180000; // three sheets; the file needs DIFAT sectors
    const MeasurementTable table(total, serialDay(2021, 3, 1));
    // One append yields three names because each sheet holds at most 65536 rows. 180000 splits
    // into 65536, 65536 and 48928.
    EXPECT_EQ(appendSheet(file, {"Длинная", table}),
              (std::vector<std::string>{"Длинная", "Длинная (2)", "Длинная (3)"}));
    EXPECT_GT(readCompoundFileHeader(fileBytes(file)).difatSectors, 0u);

    const XlsBook book = readWithXlrd(file);
    expectNoWarnings(book);
    ASSERT_EQ(book.sheets.size(), 4u);
    EXPECT_EQ(book.sheets[0].cells, (std::vector<std::vector<XlsCell>>{{textCell("Начало")}}));
    const std::size_t expectedRows[] = {65536, 65536, total - 2 * 65536};
    // Counts rows across all three sheets, so each cell is checked against the source row it came
    // from. This proves no row is lost or repeated at a sheet boundary.
    std::size_t row = 0;
    for (int s = 0; s < 3; ++s) {
        const XlsSheet& sheet = book.sheets[1 + s];
        ASSERT_EQ(sheet.rows, expectedRows[s]);
        for (std::size_t r = 0; r < sheet.rows; ++r, ++row) {
            const auto& cells = sheet.cells[r];
            ASSERT_EQ(cells[0].kind, 'd') << row;
            // ASSERT stops at the first mismatch instead of printing a failure for each of the
            // following rows.
            ASSERT_DOUBLE_EQ(cells[0].number, table.serial(row)) << row;
            ASSERT_EQ(cells[1].number, MeasurementTable::value(row)) << row;
            ASSERT_EQ(cells[2].number, static_cast<double>(row % 7)) << row;
        }
    }
    EXPECT_EQ(row, total);
}

// The workbook file as the whole stream held in memory makes it: the bytes the writer produces
// through its spill file must be these.
Bytes inMemoryFile(const BiffWorkbook& book, const CfbEntry& rootWithoutWorkbook) {
    // Copies the given root, so the caller's entry stays unchanged, then adds the serialized
    // stream as its last child, named Workbook.
    CfbEntry root = rootWithoutWorkbook;
    CfbEntry stream;
    stream.name = u"Workbook";
    stream.data = book.serialize();
    root.children.push_back(std::move(stream));
    Bytes file;
    // writeCompoundFile hands its output over in chunks through the callback. They are joined in
    // order into one buffer.
    writeCompoundFile(root, [&](const std::uint8_t* data, std::size_t size) {
        file.insert(file.end(), data, data + size);
    });
    return file;
}

TEST(XlsExport, SheetsWrittenThroughTheSpillFileGiveTheBytesOfTheWholeStreamInMemory) {
    TempFolder folder;
    const fs::path file = folder / "same.xls";
    std::vector<std::vector<Cell>> texts;
    for (int i = 0; i < 3000; ++i)
        texts.push_back({Cell::ofText("Строка " + std::to_string(i % 700)), Cell::ofNumber(i * 0.5)});
    const MeasurementTable longTable(140000, serialDay(2024, 1, 2, 3, 4, 5));
    const MeasurementTable shortTable(10, serialDay(2024, 1, 2, 3, 4, 5));
    const struct {
        const char* name;
        const TableSource& table;
    } cases[] = {{"короткая", shortTable}, {"тексты", RowsTable(texts)}, {"длинная", longTable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, so each case creates a new workbook instead of appending to the previous
        // case's file.
        fs::remove(file);
        writeNewWorkbook(file, {{c.name, c.table}});
        BiffWorkbook fresh = BiffWorkbook::createNew();
        fresh.addTable(utf8ToUtf16(c.name), c.table);
        // The file written through the spill path must equal, byte for byte, the file written with
        // the whole stream held in memory.
        EXPECT_TRUE(fileBytes(file) == inMemoryFile(fresh, makeRootEntry())) << "new workbook";

        // Appended: the old file's stream with the table added, held in memory.
        CfbEntry root = readCompoundFile(fileBytes(file));
        const CfbEntry* old = root.findChild(u"Workbook");
        ASSERT_NE(old, nullptr);
        BiffWorkbook extended = BiffWorkbook::parse(old->data);
        extended.addTable(utf8ToUtf16(c.name), c.table);
        // old points into children, so its index is its distance from data(). After this erase it
        // must not be used again.
        root.children.erase(root.children.begin() + (old - root.children.data()));
        appendSheet(file, {c.name, c.table});
        EXPECT_TRUE(fileBytes(file) == inMemoryFile(extended, root)) << "appended sheet";
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"same.xls"}) << "no spill or temporary file left";
}

// A table whose source fails at a row, as a cancelled export's does.
class FailingTable final : public TableSource {
public:
    // Reports 200000 rows but throws from row failAt onward, so the export stops at a chosen row.
    explicit FailingTable(std::size_t failAt) : failAt_(failAt) {}
    std::size_t rowCount() const override { return 200000; }
    std::size_t columnCount() const override { return 2; }
    Cell cell(std::size_t row, std::size_t) const override {
        if (row >= failAt_)
            throw std::runtime_error("отменено");
        return Cell::ofNumber(static_cast<double>(row));
    }

private:
    std::size_t failAt_;
};

TEST(XlsExport, ASourceThatFailsMidwayLeavesNoFileAndTheOldOneAsItWas) {
    TempFolder folder;
    const fs::path file = folder / "stopped.xls";
    // 0 fails before any cell is written, 70000 on the second 65536-row sheet, and 199999 on the
    // very last row.
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{70000}, std::size_t{199999}}) {
        SCOPED_TRACE(failAt);
        EXPECT_THROW(writeNewWorkbook(file, {{"", FailingTable(failAt)}}), std::runtime_error);
        // After a failed new write the folder must be empty: no partial target and no spill file.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{}) << "nothing written, nothing left";
    }
    const MeasurementTable table(5, serialDay(2024, 1, 2));
    writeNewWorkbook(file, {{"", table}});
    const Bytes before = fileBytes(file);
    // A failing append must leave the existing file's bytes as they were.
    EXPECT_THROW(appendSheet(file, {"", FailingTable(100000)}), std::runtime_error);
    EXPECT_TRUE(fileBytes(file) == before);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"stopped.xls"});
}

TEST(XlsExport, ManyAndLongTextsRunThroughContinueRecords) {
    // Thousands of distinct texts and texts longer than one record (8-bit and 16-bit), in a new
    // workbook and then appended, where the shared string table grows from its last record on.
    auto texts = [](std::size_t rows, const std::string& prefix) {
        std::vector<std::vector<Cell>> out;
        for (std::size_t r = 0; r < rows; ++r) {
            std::string longText;
            // Every thousandth row, starting at row 7, gets a text of 12000 + r characters with a
            // two-byte UTF-8 letter every 50 characters. Row 7 has 12007 characters. The other
            // rows carry the row number instead.
            if (r % 1000 == 7)
                for (std::size_t k = 0; k < 12000 + r; ++k)
                    longText += (k % 50 == 0) ? "Щ" : "z";
            out.push_back(
                {Cell::ofText(prefix + std::to_string(r)), Cell::ofText("повтор"),
                 longText.empty() ? Cell::ofNumber(static_cast<double>(r)) : Cell::ofText(longText)});
        }
        return out;
    };
    const auto first = texts(3000, "Строка ");
    const auto second = texts(2500, "line ");
    TempFolder folder;
    const fs::path file = folder / "texts.xls";
    writeNewWorkbook(file, {{"Тексты", RowsTable(first)}});
    // The third append repeats the first table's texts, which are already in the workbook, after
    // the second append added new ones.
    appendSheet(file, {"Тексты", RowsTable(second)});
    appendSheet(file, {"Тексты", RowsTable(first)});
    const XlsBook book = readWithXlrd(file);
    expectNoWarnings(book);
    ASSERT_EQ(book.sheets.size(), 3u);
    EXPECT_EQ(book.sheets[0].cells, xlrdCells(first));
    EXPECT_EQ(book.sheets[1].cells, xlrdCells(second));
    EXPECT_EQ(book.sheets[2].cells, xlrdCells(first));
}

TEST(XlsExport, AppendingToAWorkbookOfThe1904DateSystemKeepsDatesRight) {
    TempFolder folder;
    const fs::path file = folder / "mac.xls";
    const std::vector<std::vector<Cell>> rows{
        {Cell::ofDateTime(serialDay(2024, 1, 2, 3, 4, 5)), Cell::ofNumber(1)}};
    writeNewWorkbook(file, {{"A", RowsTable(rows)}});
    Bytes stream = workbookStreamOf(file);
    bool switched = false;
    // Switches the workbook to the 1904 date system by setting the DATEMODE body to 1. The stream
    // is then repacked into a new compound file that overwrites the original.
    for (const auto& r : substreamRecords(stream, 0))
        if (r.type == 0x0022) { // DATEMODE: 1904 date system
            setU16(stream.data() + r.position + 4, 1);
            switched = true;
        }
    ASSERT_TRUE(switched);
    CfbEntry root = makeRootEntry();
    CfbEntry workbook;
    workbook.name = u"Workbook";
    workbook.data = stream;
    root.children.push_back(workbook);
    Bytes bytes;
    writeCompoundFile(root,
                      [&](const std::uint8_t* p, std::size_t n) { bytes.insert(bytes.end(), p, p + n); });
    writeBytes(file, bytes);

    // Appending must follow the workbook's date system. The same moment is stored 1462 lower than
    // serialDay gives, and xlrd must still show 2024-01-02 03:04:05.
    appendSheet(file, {"B", RowsTable(rows)});
    const XlsBook book = readWithXlrd(file);
    expectNoWarnings(book);
    EXPECT_EQ(book.dateMode, 1);
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[1].cells[0][0].moment, momentText(2024, 1, 2, 3, 4, 5));
    EXPECT_DOUBLE_EQ(book.sheets[1].cells[0][0].number, serialDay(2024, 1, 2, 3, 4, 5) - 1462);
}

// Files refused by appendSheet, each with the reason and the words the operator reads.
struct Refusal {
    const char* what;
    // Called when the case runs, so each case writes freshly built bytes.
    std::function<Bytes()> contents;
    ExportErrorReason reason;
    // A fragment the error message must contain, not the whole message.
    const char* words;
};

// Writes a real 300-row workbook in its own scratch folder, which is removed on return. Only the
// file's bytes are kept.
Bytes validWorkbook() {
    TempFolder folder;
    const MeasurementTable table(300, serialDay(2020, 1, 1));
    writeNewWorkbook(folder / "v.xls", {{"V", table}});
    return fileBytes(folder / "v.xls");
}

// Packs one stream under any name into a compound file. Used to build files that lack a Workbook
// stream or whose stream is altered.
Bytes compoundWith(std::u16string name, Bytes data) {
    CfbEntry root = makeRootEntry();
    CfbEntry stream;
    stream.name = std::move(name);
    stream.data = std::move(data);
    root.children.push_back(std::move(stream));
    Bytes out;
    writeCompoundFile(root, [&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

// Extracts the stream of a valid workbook, lets the case alter it, and repacks it. Only the BIFF
// content changes; the container stays readable.
Bytes workbookWithChangedStream(const std::function<void(Bytes&)>& change) {
    TempFolder folder;
    writeBytes(folder / "w.xls", validWorkbook());
    Bytes stream = workbookStreamOf(folder / "w.xls");
    change(stream);
    return compoundWith(u"Workbook", stream);
}

TEST(XlsExport, FilesThatAreNotReadableWorkbooksAreRefusedAndLeftUntouched) {
    const std::string notWorkbook = "не является книгой Excel (.xls)";
    const Refusal cases[] = {
        {"text file", [] { return Bytes{'D', 'a', 't', 'e', ';', '1', '\n'}; },
         ExportErrorReason::NotWorkbook, notWorkbook.c_str()},
        {"empty file", [] { return Bytes{}; }, ExportErrorReason::NotWorkbook, notWorkbook.c_str()},
        {"compound file without a workbook", [] { return compoundWith(u"WordDocument", Bytes(5000, 1)); },
         ExportErrorReason::NotWorkbook, notWorkbook.c_str()},
        {"Excel 95 workbook", [] { return compoundWith(u"Book", Bytes(5000, 1)); },
         ExportErrorReason::OldFormat, "Excel 5.0/95"},
        {"BIFF5 records in a Workbook stream",
         [] { return workbookWithChangedStream([](Bytes& s) { setU16(s.data() + 4, 0x0500); }); },
         ExportErrorReason::OldFormat, "Excel 5.0/95"},
        {"password protected",
         [] {
             return workbookWithChangedStream([](Bytes& s) {
                 const Bytes filePass{0x2F, 0x00, 0x06, 0x00, 1, 0, 2, 0, 3, 0};
                 s.insert(s.begin() + 20, filePass.begin(), filePass.end());
             });
         },
         ExportErrorReason::Encrypted, "защищена паролем"},
        {"record past the end of the stream",
         [] { return workbookWithChangedStream([](Bytes& s) { setU16(s.data() + 22, 0x7FFF); }); },
         ExportErrorReason::Damaged, "повреждена"},
        {"file cut short",
         [] {
             Bytes b = validWorkbook();
             b.resize(b.size() / 2);
             return b;
         },
         ExportErrorReason::Damaged, "повреждена"},
        {"loop in the FAT",
         [] {
             Bytes b = validWorkbook();
             // Overwrites the sixth 32-bit entry of the sector whose number is stored at header
             // offset 76 with 2. The reader must report this as damage.
             const std::size_t fat = (getU32(b.data() + 76) + 1) * 512;
             setU32(b.data() + fat + 4 * 5, 2);
             return b;
         },
         ExportErrorReason::Damaged, "повреждена"},
    };
    // Each case gets its own folder, so a leftover from one case cannot hide or cause a failure in
    // the next.
    for (const auto& c : cases) {
        TempFolder folder;
        const fs::path file = folder / "target.xls";
        const Bytes before = c.contents();
        writeBytes(file, before);
        const MeasurementTable table(5, serialDay(2024, 1, 1));
        try {
            appendSheet(file, {"Новый", table});
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const ExportError& error) {
            const std::string message = error.what();
            EXPECT_EQ(error.reason(), c.reason) << c.what << ": " << message;
            EXPECT_NE(message.find(c.words), std::string::npos) << c.what << ": " << message;
            // Every refusal names the file in «» and states that it was not changed, whatever the
            // reason.
            EXPECT_NE(message.find("«" + file.string() + "»"), std::string::npos) << message;
            EXPECT_NE(message.find("Файл не изменён."), std::string::npos) << message;
        }
        // Checked outside the try, so it also applies when appendSheet wrongly accepts the file.
        EXPECT_TRUE(fileBytes(file) == before) << c.what << ": the file changed";
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"target.xls"}) << c.what;
    }
}

TEST(XlsExport, FailedWritesLeaveNothingBehind) {
    TempFolder folder;
    const MeasurementTable table(5, serialDay(2024, 1, 1));
    // A folder that does not exist.
    const fs::path missing = folder / "нет такой папки" / "a.xls";
    try {
        writeNewWorkbook(missing, {{"A", table}});
        ADD_FAILURE() << "written";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.reason(), ExportErrorReason::WriteFailed);
        // The whole message is compared: file path in «» followed by the system reason.
        EXPECT_EQ(std::string(error.what()),
                  "Не удалось записать файл «" + missing.string() + "»: нет такого файла или папки.");
    }
    EXPECT_TRUE(folder.entries().empty());

    // A table wider than a sheet, appended to an existing workbook: refused before any write.
    const fs::path file = folder / "kept.xls";
    writeNewWorkbook(file, {{"A", table}});
    const Bytes before = fileBytes(file);
    // 300 columns is more than the 256 limit the message must name. The refusal must come before
    // the file is touched.
    std::vector<std::vector<Cell>> wide(2, std::vector<Cell>(300, Cell::ofNumber(1)));
    try {
        appendSheet(file, {"Широкая", RowsTable(wide)});
        ADD_FAILURE() << "written";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.reason(), ExportErrorReason::InvalidTable);
        EXPECT_NE(std::string(error.what()).find("256"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fileBytes(file) == before);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"kept.xls"});

    // Appending to a file that does not exist is a read failure, not a new file.
    EXPECT_THROW(appendSheet(folder / "absent.xls", {"A", table}), ExportError);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"kept.xls"});
}

TEST(XlsExport, PathsThatAreNotRegularFilesAreRefusedWithoutWaiting) {
    TempFolder folder;
    fs::create_directory(folder / "folder.xls");
    // Opening a FIFO for reading blocks until a writer appears, so the export must refuse this
    // path or the test hangs.
    ASSERT_EQ(::mkfifo((folder / "pipe.xls").c_str(), 0600), 0);
    const MeasurementTable table(2, serialDay(2024, 1, 1));
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"folder.xls", "это папка, а не файл"}, {"pipe.xls", "это не обычный файл"}};
    for (const auto& c : cases) {
        try {
            exportTable(folder / c.name, {"A", table});
            ADD_FAILURE() << c.name << ": written";
        } catch (const ExportError& error) {
            // Both paths are refused as read failures, and the system-specific reason forms the
            // end of the message.
            EXPECT_EQ(error.reason(), ExportErrorReason::ReadFailed);
            EXPECT_EQ(std::string(error.what()),
                      "Не удалось прочитать файл «" + (folder / c.name).string() + "»: " + c.reason + ".");
        }
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"folder.xls", "pipe.xls"}));
}

TEST(XlsExport, ReplacedFileKeepsItsModeAndALinkStaysALink) {
    TempFolder folder;
    const fs::path file = folder / "mode.xls";
    const MeasurementTable table(3, serialDay(2024, 1, 1));
    writeNewWorkbook(file, {{"A", table}});
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // A relative link target, resolved inside the folder itself.
    fs::create_symlink("mode.xls", folder / "link.xls");
    // Appending through the link must replace the file it points to, keep that file's 0640 mode,
    // and leave the link a link.
    appendSheet(folder / "link.xls", {"B", table});
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_TRUE(fs::is_symlink(folder / "link.xls"));
    EXPECT_EQ(readWithXlrd(file).sheetNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"link.xls", "mode.xls"}));
}

} // namespace
} // namespace korvana::xls
