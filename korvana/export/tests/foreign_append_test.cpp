// Appending to a workbook written by another program (foreign_workbook.h): its sheets, records and
// other streams are kept, and both xlrd and our reader find everything in place.
#include <gtest/gtest.h>

#include "export/compound_file.h"
#include "export/excel_date.h"
#include "export/text_utf16.h"
#include "export/xls_export.h"
#include "foreign_workbook.h"
#include "xls_test_support.h"

namespace korvana::xls {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Parameterised by the ForeignSize that buildForeignWorkbook is asked for.
class ForeignAppend : public ::testing::TestWithParam<ForeignSize> {};

void expectSheet(const XlsSheet& sheet, const ForeignSheet& expected) {
    // The expected name is UTF-16 and is converted to UTF-8 before the comparison. Then every cell
    // is compared.
    EXPECT_EQ(sheet.name, utf16ToUtf8(expected.name));
    EXPECT_EQ(sheet.cells, expected.cells) << sheet.name;
}

TEST_P(ForeignAppend, OtherSheetsAndStreamsAreKept) {
    const ForeignWorkbook foreign = buildForeignWorkbook(GetParam());
    TempFolder folder;
    const fs::path file = folder / "other.xls";
    writeBytes(file, foreign.file);

    // The other program's file is a workbook that xlrd reads as we built it.
    const XlsBook before = readWithXlrd(file);
    ASSERT_TRUE(before.error.empty()) << before.error;
    // The streamed message, and with it log.front(), is only evaluated when the assertion fails,
    // that is, when the log is not empty.
    EXPECT_TRUE(before.log.empty()) << before.log.front();
    ASSERT_EQ(before.sheets.size(), 2u);
    expectSheet(before.sheets[0], foreign.sheets[0]);
    expectSheet(before.sheets[1], foreign.sheets[1]);

    const std::vector<std::vector<Cell>> rows{
        {Cell::ofDateTime(serialDay(2024, 2, 3, 4, 5, 6)), Cell::ofNumber(21.75), Cell::ofText("Привет")},
        {Cell::ofDateTime(serialDay(2024, 2, 3, 4, 5, 7)), Cell::ofNumber(-0.5),
         Cell::ofText("новый текст")}};
    // Both names already exist in the foreign file, so each append reports the name it actually
    // used, with " (2)" added.
    EXPECT_EQ(appendSheet(file, {"Data", RowsTable(rows)}), std::vector<std::string>{"Data (2)"});
    EXPECT_EQ(appendSheet(file, {"Итоги", RowsTable(rows)}), std::vector<std::string>{"Итоги (2)"});

    const XlsBook after = readWithXlrd(file);
    ASSERT_TRUE(after.error.empty()) << after.error;
    for (const auto& line : after.log)
        ADD_FAILURE() << "xlrd: " << line;
    ASSERT_EQ(after.sheets.size(), 4u);
    expectSheet(after.sheets[0], foreign.sheets[0]);
    expectSheet(after.sheets[1], foreign.sheets[1]);
    EXPECT_EQ(after.sheetNames(), (std::vector<std::string>{"Data", "Итоги", "Data (2)", "Итоги (2)"}));
    for (int s = 2; s < 4; ++s) {
        const auto& cells = after.sheets[s].cells;
        ASSERT_EQ(cells.size(), 2u);
        EXPECT_EQ(cells[0][0],
                  dateCell(serialDay(2024, 2, 3, 4, 5, 6), "2024-02-03T04:05:06", "dd.mm.yyyy hh:mm:ss"));
        // The second row's date is checked by its moment alone, one second after the first row's.
        EXPECT_EQ(cells[1][0].moment, "2024-02-03T04:05:07");
        EXPECT_EQ(cells[0][1], numberCell(21.75));
        EXPECT_EQ(cells[1][1], numberCell(-0.5));
        EXPECT_EQ(cells[0][2], textCell("Привет"));
        EXPECT_EQ(cells[1][2], textCell("новый текст"));
    }

    // The other sheets' bytes: the same, except that INDEX stream positions moved with the sheet.
    const Bytes stream = workbookStreamOf(file);
    // These positions are read from the sheet records of the rewritten Workbook stream.
    const auto sheets = boundSheets(stream);
    ASSERT_EQ(sheets.size(), 4u);
    for (std::size_t s = 0; s < 2; ++s) {
        const ForeignSheet& old = foreign.sheets[s];
        EXPECT_EQ(sheets[s].name, old.name);
        // The unsigned difference between the new and the old start. If a sheet had not moved,
        // EXPECT_GT would fail.
        const std::uint32_t shift = sheets[s].position - old.position;
        EXPECT_GT(shift, 0u);
        Bytes expected = old.bytes;
        // Only the absolute positions inside INDEX may change, and each one by exactly the sheet's
        // shift. Every other byte must equal the foreign original.
        for (const std::size_t field : old.indexFields)
            setU32(expected.data() + field, getU32(expected.data() + field) + shift);
        ASSERT_LE(sheets[s].position + expected.size(), stream.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stream.begin() + sheets[s].position))
            << "sheet " << s << " changed beyond its INDEX positions";
    }

    // The new sheets got the next sheet ids in TABID.
    for (const auto& r : substreamRecords(stream, 0))
        if (r.type == 0x013D) {
            // Four 16-bit ids make 8 bytes. The foreign file had ids 1 and 2, and the appended
            // sheets must continue with 3 and 4.
            ASSERT_EQ(r.length, 8u);
            for (std::uint16_t i = 0; i < 4; ++i)
                EXPECT_EQ(getU16(stream.data() + r.position + 4 + 2 * i), i + 1);
        }

    // The compound file's other streams and the storage are as they were.
    const CfbEntry root = readCompoundFile(fileBytes(file));
    // The three children are the Workbook, the summary stream and the Extras storage.
    ASSERT_EQ(root.children.size(), 3u);
    const CfbEntry* summary = root.findChild(u"\x05SummaryInformation");
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->data == foreign.summaryInformation);
    const CfbEntry* extras = root.findChild(u"Extras");
    ASSERT_NE(extras, nullptr);
    EXPECT_EQ(extras->type, CfbEntryType::Storage);
    // The storage's modified time must be carried over from the foreign directory entry unchanged.
    EXPECT_EQ(extras->modifiedTime, 0x01D9A1B2C3D4E5F6ULL);
    ASSERT_EQ(extras->children.size(), 1u);
    EXPECT_EQ(extras->children[0].name, u"Note");
    EXPECT_TRUE(extras->children[0].data == foreign.note);
}

// The lambda gives each instance a readable suffix in place of the parameter index.
INSTANTIATE_TEST_SUITE_P(Sizes, ForeignAppend, ::testing::Values(ForeignSize::Tiny, ForeignSize::Large),
                         [](const auto& info) {
                             return info.param == ForeignSize::Tiny ? "MiniStream" : "Large";
                         });

} // namespace
} // namespace korvana::xls
