// The .xlsx and .csv writers, read back by readers of their own (openpyxl and Python's csv module
// through table_read_back.py): titles, dates, numbers, hostile texts, the sheet continuation, the
// replacement of an existing file and the messages of a file that cannot be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "export/csv_export.h"
#include "export/excel_date.h"
#include "export/table_export.h"
#include "export/xlsx_export.h"
#include "table_read_back.h"
#include "xls_test_support.h"

namespace korvana::xls {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Titles in Cyrillic and with a space check that header texts keep their characters in each
// format.
const std::vector<std::string> kTitles{"Время", "Значение", "Код ошибки"};

// Texts a table may hold that a careless writer would break or a spreadsheet would run.
const std::vector<std::string> kHostileTexts{
    "say \"hi\"",
    "a;b",
    "a,b",
    "two\nlines",
    "cr\r\nlf",
    "=1+1",
    "+7",
    "-INF",
    "@SUM(A1:A2)",
    "=HYPERLINK(\"http://x\")",
    "_x0041_",
    "\tTab",
    "текст \"в кавычках\"; и, ещё",
    "",
};

// Row r: time 2024-01-02 03:04:05 + r minutes, a value with a fraction, an error code.
class Measurements final : public TableSource {
public:
    // Builds no rows up front: each cell is computed on demand from its row and column.
    explicit Measurements(std::size_t rows) : rows_(rows) {}
    std::size_t rowCount() const override { return rows_; }
    std::size_t columnCount() const override { return 3; }
    Cell cell(std::size_t row, std::size_t column) const override {
        switch (column) {
        case 0:
            // Row r is shown at minute 4 + r, and isoMinuteAfter predicts the same moment.
            return Cell::ofDateTime(serialDay(2024, 1, 2, 3, 4 + static_cast<int>(row), 5));
        case 1:
            return Cell::ofNumber(static_cast<double>(row) + 0.25);
        default:
            // Error codes cycle 0, 1, 2, so rows 3 apart hold the same code.
            return Cell::ofNumber(static_cast<double>(row % 3));
        }
    }

private:
    std::size_t rows_;
};

// Gives the ISO text openpyxl reports for row `row` of Measurements. Row 2 gives 03:06:05, and row
// 56 gives (4 + 56) / 60 = 1 extra hour and minute 0, so 04:00:05.
std::string isoMinuteAfter(std::size_t row) {
    char text[64];
    std::snprintf(text, sizeof text, "2024-01-02T%02zu:%02zu:05", 3 + (4 + row) / 60, (4 + row) % 60);
    return text;
}

TEST(Xlsx, WritesTitlesDatesNumbersAndTextsAsTheirOwnCellTypes) {
    TempFolder folder;
    const std::vector<double> numbers{0.1, -3, 1e-8, 123456789.125, 1e20, -2.5e-300};
    std::vector<std::vector<Cell>> rows;
    // Sheet row 2 holds the first number, rows 3 to 7 hold the rest with a late-2026 date and an
    // empty third cell, and the hostile texts start at row 8.
    rows.push_back(
        {Cell::ofDateTime(serialDay(2024, 1, 2, 3, 4, 5)), Cell::ofNumber(numbers[0]), Cell::ofNumber(0)});
    for (std::size_t i = 1; i < numbers.size(); ++i)
        rows.push_back({Cell::ofDateTime(serialDay(2026, 12, 31, 23, 59, 59)), Cell::ofNumber(numbers[i]),
                        Cell::empty()});
    for (const auto& text : kHostileTexts)
        rows.push_back({Cell::empty(), Cell::ofText(text), Cell::ofNumber(7)});
    const RowsTable table(rows);
    const fs::path file = folder / "книга.xlsx";
    // An empty sheet name falls back to "Лист1", which the writer returns as the only sheet it
    // wrote.
    EXPECT_EQ(writeXlsxWorkbook(file, {"", kTitles, table}), std::vector<std::string>{"Лист1"});

    const ReadBook book = readXlsx(file);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 1u);
    const ReadSheet& sheet = book.sheets[0];
    EXPECT_EQ(sheet.name, "Лист1");
    // The +1 is the header row of titles.
    EXPECT_EQ(sheet.rows, rows.size() + 1);
    EXPECT_EQ(sheet.columns, 3u);
    EXPECT_EQ(sheet.freeze, "A2") << "the header row stays in view";
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ(sheet.cells.at({1, c + 1}), (ReadCell{"s", false, "General", kTitles[c]})) << c;
    EXPECT_EQ(sheet.cells.at({2, 1}), (ReadCell{"d", true, "dd.mm.yyyy hh:mm:ss", "2024-01-02T03:04:05"}));
    EXPECT_EQ(sheet.cells.at({3, 1}), (ReadCell{"d", true, "dd.mm.yyyy hh:mm:ss", "2026-12-31T23:59:59"}));
    // "dd.mm.yyyy hh:mm:ss" is 19 characters wide, so a narrower column would show the date as
    // ####.
    EXPECT_GE(sheet.widths.at(1), 19.0) << "a date is shown, not ####";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const ReadCell& c = sheet.cells.at({i + 2, 2});
        EXPECT_EQ(c.type, "n") << i;
        // The value is the repr of the Python float, so exact equality holds only if the writer
        // kept every digit, down to 1e-8 and -2.5e-300.
        EXPECT_EQ(std::stod(c.value), numbers[i]) << "the same double, " << c.value;
    }
    // The integer 0 is written as a number and read back as a float, so its repr is "0.0".
    EXPECT_EQ(sheet.cells.at({2, 3}).value, "0.0");
    EXPECT_EQ(sheet.cells.count({3, 3}), 0u) << "an empty cell stays empty";
    for (std::size_t i = 0; i < kHostileTexts.size(); ++i) {
        // Hostile text i sits after the header and the numbers.size() number rows: 6 + 2 + 0 gives
        // row 8 for the first text.
        const std::size_t row = numbers.size() + 2 + i;
        // An empty text produces no cell at all, just like Cell::empty().
        if (kHostileTexts[i].empty()) {
            EXPECT_EQ(sheet.cells.count({row, 2}), 0u);
            continue;
        }
        EXPECT_EQ(sheet.cells.at({row, 2}), (ReadCell{"s", false, "General", kHostileTexts[i]}))
            << "a text cell holds the text as it is, never a formula";
    }
}

TEST(Xlsx, ALongTableContinuesOnFurtherSheetsEachWithItsHeaderRow) {
    struct Case {
        std::size_t rows;
        std::size_t sheetRows;
        bool titles;
        std::string name;
        std::vector<std::string> sheets;
    };
    // sheetRows counts the header row, so with titles each sheet holds sheetRows - 1 data rows.
    // For example, 7 rows at 2 a sheet gives 2, 2, 2, 1 rows on four sheets. Without titles, 7
    // rows at 3 a sheet gives 3, 3, 1.
    const Case cases[] = {
        {7, 3, true, "", {"Лист1", "Лист2", "Лист3", "Лист4"}}, // 2 data rows a sheet
        {6, 3, true, "", {"Лист1", "Лист2", "Лист3"}},          // exactly full sheets
        {2, 3, true, "", {"Лист1"}},
        {0, 3, true, "", {"Лист1"}}, // the header row alone
        {7, 3, false, "", {"Лист1", "Лист2", "Лист3"}},
        {3, 2, true, "Печь", {"Печь", "Печь (2)", "Печь (3)"}},
        // 31 characters at most: the name is shortened to make room for the number
        {2,
         2,
         true,
         "Температура печи №1, зона нагрева",
         {"Температура печи №1, зона нагре", "Температура печи №1, зона н (2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rows << " rows, " << c.sheetRows << " a sheet, titles " << c.titles);
        TempFolder folder;
        const Measurements table(c.rows);
        const std::vector<std::string> titles = c.titles ? kTitles : std::vector<std::string>{};
        EXPECT_EQ(writeXlsxWorkbook(folder / "a.xlsx", {c.name, titles, table}, c.sheetRows), c.sheets);
        const ReadBook book = readXlsx(folder / "a.xlsx");
        ASSERT_EQ(book.error, "");
        ASSERT_EQ(book.names(), c.sheets);
        std::size_t next = 0;
        for (const ReadSheet& sheet : book.sheets) {
            std::size_t row = 1;
            if (c.titles) {
                EXPECT_EQ(sheet.cells.at({1, 1}).value, "Время");
                EXPECT_EQ(sheet.cells.at({1, 3}).value, "Код ошибки");
                row = 2;
            }
            EXPECT_LE(sheet.rows, c.sheetRows);
            // The loop stops at the first row with no date, which happens only on a partly filled
            // last sheet. `next` keeps counting across sheets, so rows must continue in order from
            // one sheet to the next.
            for (; row <= c.sheetRows && sheet.cells.count({row, 1}); ++row, ++next) {
                EXPECT_EQ(sheet.cells.at({row, 1}).value, isoMinuteAfter(next));
                EXPECT_EQ(std::stod(sheet.cells.at({row, 2}).value), static_cast<double>(next) + 0.25);
            }
        }
        EXPECT_EQ(next, c.rows) << "every row once, in order";
    }
    TempFolder folder;
    const Measurements table(1);
    // A single row a sheet leaves no room for data under the header, and more than kXlsxSheetRows
    // rows would exceed what a sheet can hold; both are rejected before anything is written.
    EXPECT_THROW(writeXlsxWorkbook(folder / "a.xlsx", {"", kTitles, table}, 1), std::invalid_argument);
    EXPECT_THROW(writeXlsxWorkbook(folder / "a.xlsx", {"", kTitles, table}, kXlsxSheetRows + 1),
                 std::invalid_argument);
}

TEST(Xlsx, AnExistingFileIsReplacedNotAppendedTo) {
    TempFolder folder;
    const fs::path file = folder / "a.xlsx";
    const Measurements five(5), two(2);
    // Five rows at 3 a sheet, header included, take three sheets with 2, 2 and 1 data rows.
    writeXlsxWorkbook(file, {"Старый", kTitles, five}, 3);
    ASSERT_EQ(readXlsx(file).sheets.size(), 3u);
    EXPECT_EQ(exportTableAs(TableFileFormat::Xlsx, file, {"", kTitles, two}),
              std::vector<std::string>{"Лист1"});
    const ReadBook book = readXlsx(file);
    ASSERT_EQ(book.names(), std::vector<std::string>{"Лист1"});
    // Two data rows plus the header give 3 rows; nothing of the old three sheets remains.
    EXPECT_EQ(book.sheets[0].rows, 3u);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.xlsx"}) << "no temporary files left";
}

TEST(Csv, BothDialectsReadBackWithTheirSeparatorAndDecimalMark) {
    struct Case {
        TableFileFormat format;
        CsvDialect dialect;
        const char* date;
        const char* number;
        const char* negative;
    };
    // The semicolon dialect pairs a day-first date with a decimal comma; the comma dialect pairs
    // an ISO-ordered date with a decimal point, so its numbers never clash with its separator.
    const Case cases[] = {
        {TableFileFormat::CsvSemicolon, CsvDialect::Semicolon, "02.01.2024 03:04:05", "12,5", "-0,00000001"},
        {TableFileFormat::CsvComma, CsvDialect::Comma, "2024-01-02 03:04:05", "12.5", "-0.00000001"},
    };
    std::vector<std::vector<Cell>> rows{
        {Cell::ofDateTime(serialDay(2024, 1, 2, 3, 4, 5)), Cell::ofNumber(12.5), Cell::ofNumber(0)},
        {Cell::ofDateTime(serialDay(1999, 12, 31, 23, 59, 59, 600)), Cell::ofNumber(-1e-8), Cell::empty()},
        {Cell::empty(), Cell::ofNumber(123456789012.25), Cell::ofNumber(-4)},
    };
    for (const auto& text : kHostileTexts)
        rows.push_back({Cell::empty(), Cell::ofText(text), Cell::ofNumber(1)});
    const RowsTable table(rows);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        TempFolder folder;
        const fs::path file = folder / "таблица.csv";
        // A CSV file has no sheets, so no sheet names come back.
        EXPECT_TRUE(exportTableAs(c.format, file, {"", kTitles, table}).empty());
        const ReadCsv csv = readCsv(file, c.dialect);
        ASSERT_EQ(csv.error, "");
        EXPECT_TRUE(csv.bom);
        ASSERT_EQ(csv.records.size(), rows.size() + 1) << "a header row and one record a row";
        EXPECT_EQ(csv.records[0], kTitles);
        EXPECT_EQ(csv.records[1], (std::vector<std::string>{c.date, c.number, "0"}));
        EXPECT_EQ(csv.records[2][0],
                  c.dialect == CsvDialect::Semicolon ? "01.01.2000 00:00:00" : "2000-01-01 00:00:00")
            << "rounded to the second";
        EXPECT_EQ(csv.records[2][1], c.negative);
        EXPECT_EQ(csv.records[2][2], "");
        // The comma of the semicolon dialect is turned into a point so that one std::stod call
        // checks both dialects.
        std::string big = csv.records[3][1];
        for (char& ch : big)
            if (ch == ',')
                ch = '.';
        EXPECT_EQ(std::stod(big), 123456789012.25);
        EXPECT_EQ(csv.records[3][2], "-4") << "a negative number is a number, not neutralised";
        for (std::size_t i = 0; i < kHostileTexts.size(); ++i) {
            const std::string& text = kHostileTexts[i];
            // A text starting with =, +, -, @, tab or CR gets an apostrophe so a spreadsheet keeps
            // it as text. For example, "-INF" is read back as "'-INF", while "cr\r\nlf" starts
            // with 'c' and stays as it is.
            const bool formula = !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos;
            EXPECT_EQ(csv.records[4 + i], (std::vector<std::string>{"", formula ? "'" + text : text, "1"}));
        }
        const std::string bytes = fileText(file);
        // The last record also ends with CRLF, the same as every other record.
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        EXPECT_NE(bytes.find("\xEF\xBB\xBF\xD0\x92\xD1\x80\xD0\xB5\xD0\xBC\xD1\x8F"), std::string::npos)
            << "UTF-8 after the byte order mark";
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"таблица.csv"});
    }
}

// A field is quoted when it holds the dialect's own separator, a double quote or a line break; the
// other dialect's separator stays bare. The apostrophe is added before the quoting, so "=1;2"
// becomes "'=1;2" and is then quoted because of its ';'.
TEST(Csv, FieldsAreQuotedOnlyWhenTheyNeedIt) {
    struct Case {
        const char* text;
        CsvDialect dialect;
        const char* field;
    };
    const Case cases[] = {
        {"plain", CsvDialect::Semicolon, "plain"}, {"a,b", CsvDialect::Semicolon, "a,b"},
        {"a,b", CsvDialect::Comma, "\"a,b\""},     {"a;b", CsvDialect::Semicolon, "\"a;b\""},
        {"a;b", CsvDialect::Comma, "a;b"},         {"say \"hi\"", CsvDialect::Comma, "\"say \"\"hi\"\"\""},
        {"x\ny", CsvDialect::Comma, "\"x\ny\""},   {"=1;2", CsvDialect::Semicolon, "\"'=1;2\""},
        {"-5", CsvDialect::Comma, "'-5"},          {"", CsvDialect::Comma, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csvTextField(c.text, c.dialect), c.field) << c.text;
    // The apostrophe applies only to text; numeric cells are printed as numbers.
    EXPECT_EQ(csvCellField(Cell::ofNumber(-5), CsvDialect::Comma), "-5");
    // Negative zero is printed as "0", never as "-0".
    EXPECT_EQ(csvCellField(Cell::ofNumber(-0.0), CsvDialect::Comma), "0");
    EXPECT_EQ(csvCellField(Cell::ofNumber(0.1), CsvDialect::Semicolon), "0,1");
}

TEST(TableExport, AFileThatCannotBeWrittenIsReportedWithItsNameAndReason) {
    TempFolder folder;
    // "plain" is a regular file, so any path through it fails because a part of the path is not a
    // folder.
    testing::writeBytes(folder / "plain", {'x'});
    std::filesystem::create_directory(folder / "папка.xlsx");
    std::filesystem::create_directory(folder / "папка.csv");
    struct Case {
        fs::path file;
        const char* reason;
    };
    const Case cases[] = {
        {folder / "нет" / "a.out", "нет такого файла или папки"},
        {folder / "plain" / "a.out", "часть пути не является папкой"},
        {folder / "папка.xlsx", "это папка, а не файл"},
        {folder / "папка.csv", "это папка, а не файл"},
    };
    const Measurements table(3);
    for (const TableFileFormat format :
         {TableFileFormat::Xlsx, TableFileFormat::CsvSemicolon, TableFileFormat::CsvComma})
        for (const Case& c : cases) {
            // The format enum is printed as its integer value to tell the three passes apart.
            SCOPED_TRACE(c.file.string() + " as " + std::to_string(static_cast<int>(format)));
            try {
                exportTableAs(format, c.file, {"", kTitles, table});
                ADD_FAILURE() << "written";
            } catch (const ExportError& e) {
                EXPECT_EQ(e.reason(), ExportErrorReason::WriteFailed);
                // The message names the file in «» and ends with the reason in Russian and a full
                // stop.
                EXPECT_EQ(std::string(e.what()),
                          "Не удалось записать файл «" + c.file.string() + "»: " + c.reason + ".");
            }
        }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"plain", "папка.csv", "папка.xlsx"}))
        << "no temporary files left";
}

TEST(Xlsx, ATableTheFormatCannotHoldLeavesTheOldFileAsItWas) {
    TempFolder folder;
    const fs::path file = folder / "a.xlsx";
    testing::writeBytes(file, {'o', 'l', 'd'});
    // 32768 characters is one more than the 32767 an xlsx cell can hold, and the error message
    // names that limit.
    const std::vector<std::vector<Cell>> rows{{Cell::ofText(std::string(32768, 'z'))}};
    const RowsTable table(rows);
    try {
        writeXlsxWorkbook(file, {"", {"T"}, table});
        ADD_FAILURE() << "written";
    } catch (const ExportError& e) {
        EXPECT_EQ(e.reason(), ExportErrorReason::InvalidTable);
        EXPECT_NE(std::string(e.what()).find("«" + file.string() + "»"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("32767"), std::string::npos) << e.what();
    }
    // The table is refused before the target is touched, so the old contents stay.
    EXPECT_EQ(fileText(file), "old");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.xlsx"});
}

// LibreOffice, where it is installed, opens the .xlsx: every sheet converted to CSV (UTF-8,
// formatted as shown) holds the titles and the cells with their formats. Skipped without soffice.
TEST(Xlsx, LibreOfficeOpensItsSheets) {
    const fs::path soffice = "/usr/bin/soffice";
    if (!fs::exists(soffice))
        GTEST_SKIP() << "LibreOffice is not installed";
    TempFolder folder;
    const std::vector<std::vector<Cell>> rows{
        {Cell::ofDateTime(serialDay(2024, 1, 2, 3, 4, 5)), Cell::ofNumber(12.5), Cell::ofNumber(0)},
        {Cell::ofDateTime(serialDay(2024, 1, 2, 3, 4, 6)), Cell::ofNumber(-3), Cell::ofText("=1+1")}};
    const RowsTable table(rows);
    // Two rows a sheet with titles leave one data row a sheet, so the two rows go onto "Данные"
    // and "Данные (2)".
    writeXlsxWorkbook(folder / "book.xlsx", {"Данные", kTitles, table}, 2);
    const std::string command =
        soffice.string() + " --headless \"-env:UserInstallation=file://" + (folder / "profile").string() +
        "\" --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,"
        "false,false,-1' --outdir '" +
        (folder / "csv").string() + "' '" + (folder / "book.xlsx").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(fileText(folder / "csv" / "book-Данные.csv"),
              "Время,Значение,Код ошибки\n02.01.2024 03:04:05,12.5,0\n");
    EXPECT_EQ(fileText(folder / "csv" / "book-Данные (2).csv"),
              "Время,Значение,Код ошибки\n02.01.2024 03:04:06,-3,=1+1\n");
}

} // namespace
} // namespace korvana::xls
