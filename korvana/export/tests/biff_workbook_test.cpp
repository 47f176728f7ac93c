// The workbook stream at record level: sheet names, splitting long tables, writing back an
// unchanged workbook byte for byte, and refusing streams that are not BIFF8 workbooks.
#include <gtest/gtest.h>

#include "export/biff_workbook.h"
#include "export/export_error.h"
#include "export/text_utf16.h"
#include "foreign_workbook.h"
#include "xls_test_support.h"

namespace korvana::xls {
namespace {

using testing::boundSheets;
using testing::substreamRecords;

// Rows made on request: row r holds the number r in its one column.
class CountingTable final : public TableSource {
public:
    // Cells are computed on request, so a table of 65537 rows needs no stored cells.
    explicit CountingTable(std::size_t rows) : rows_(rows) {}
    std::size_t rowCount() const override { return rows_; }
    std::size_t columnCount() const override { return 1; }
    Cell cell(std::size_t row, std::size_t) const override {
        return Cell::ofNumber(static_cast<double>(row));
    }

private:
    std::size_t rows_;
};

TEST(BiffWorkbook, SheetNamesAreMadeValidAndUnique) {
    struct Case {
        std::vector<std::string> requested;
        std::vector<std::u16string> expected;
    };
    const std::string name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
    // Empty names take the next free ЛистN; a repeat, even in other letter case, gets " (2)", "
    // (3)"; the characters : / ? * [ ] \, the tab and the enclosing quotes become underscores;
    // "History" gets a suffix even alone.
    const Case cases[] = {
        {{"", ""}, {u"Лист1", u"Лист2"}},
        {{"Лист1", ""}, {u"Лист1", u"Лист2"}},
        {{"Данные", "данные", "Данные"}, {u"Данные", u"данные (2)", u"Данные (3)"}},
        {{"A:B/C?*[x]\\y", "a\tb"}, {u"A_B_C___x__y", u"a_b"}},
        {{"'quoted'"}, {u"_quoted_"}},
        {{"History"}, {u"History (2)"}},
        {{name31, name31}, {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0 (2)"}},
        {{name31 + "56789"}, {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"}},
        {{"Канал | COM1 | прибор 1 | канал 2"}, {u"Канал | COM1 | прибор 1 | канал"}},
    };
    // No rows, so only the naming is tested.
    const std::vector<std::vector<Cell>> noRows;
    const RowsTable empty(noRows);
    for (const auto& c : cases) {
        BiffWorkbook book = BiffWorkbook::createNew();
        for (const auto& name : c.requested)
            book.addTable(utf8ToUtf16(name), empty);
        // Cutting keeps room for the suffix: the second name31 becomes 27 characters plus " (2)";
        // the 33-unit Cyrillic name is cut to 31 UTF-16 units, not UTF-8 bytes.
        EXPECT_EQ(book.sheetNames(), c.expected) << c.requested.front();
        for (const auto& name : book.sheetNames())
            EXPECT_LE(name.size(), 31u);
    }
}

TEST(BiffWorkbook, LongTableContinuesOnSheetsOf65536Rows) {
    struct Case {
        std::size_t rows;
        std::vector<std::u16string> expected;
    };
    // 65536 rows fill one sheet exactly, one more opens a second, and 2 * 65536 + 1 need three; an
    // empty table still gets a sheet.
    const Case cases[] = {
        {0, {u"Big"}},
        {65536, {u"Big"}},
        {65537, {u"Big", u"Big (2)"}},
        {2 * 65536 + 1, {u"Big", u"Big (2)", u"Big (3)"}},
    };
    for (const auto& c : cases) {
        BiffWorkbook book = BiffWorkbook::createNew();
        // addTable returns the names of the sheets it added.
        EXPECT_EQ(book.addTable(u"Big", CountingTable(c.rows)), c.expected) << c.rows;
        EXPECT_EQ(book.sheetNames(), c.expected);
    }
    // Unnamed parts take the next free "ЛистN" each.
    BiffWorkbook book = BiffWorkbook::createNew();
    EXPECT_EQ(book.addTable(u"", CountingTable(65537)), (std::vector<std::u16string>{u"Лист1", u"Лист2"}));
}

TEST(BiffWorkbook, TablesTheFormatCannotHoldAreRefused) {
    // 257 columns and 32768 characters are each one over the limit; 32767 characters must pass.
    std::vector<std::vector<Cell>> wide(1, std::vector<Cell>(257, Cell::ofNumber(1)));
    std::vector<std::vector<Cell>> longText{{Cell::ofText(std::string(32768, 'x'))}};
    std::vector<std::vector<Cell>> longestText{{Cell::ofText(std::string(32767, 'x'))}};
    BiffWorkbook book = BiffWorkbook::createNew();
    for (const auto* rows : {&wide, &longText}) {
        try {
            book.addTable(u"T", RowsTable(*rows));
            ADD_FAILURE() << "accepted";
        } catch (const FormatProblem& problem) {
            // The refusal is a FormatProblem, not an ExportError; any other exception escapes and
            // fails the test.
            EXPECT_EQ(problem.reason(), ExportErrorReason::InvalidTable);
        }
    }
    EXPECT_NO_THROW(book.addTable(u"T", RowsTable(longestText)));
}

// Two sheets of Cyrillic text, a number and a date-time, so the stream has a string table.
Bytes sampleStream() {
    BiffWorkbook book = BiffWorkbook::createNew();
    const std::vector<std::vector<Cell>> rows{{Cell::ofText("текст"), Cell::ofNumber(1.25)},
                                              {Cell::ofDateTime(45000.25), Cell::ofText("ещё")}};
    book.addTable(u"Первый", RowsTable(rows));
    book.addTable(u"Второй", RowsTable(rows));
    return book.serialize();
}

TEST(BiffWorkbook, UnchangedWorkbookIsWrittenBackByteForByte) {
    const Bytes own = sampleStream();
    // A stream this code wrote must serialize back to identical bytes.
    EXPECT_EQ(BiffWorkbook::parse(own).serialize(), own);

    const auto large = testing::buildForeignWorkbook(testing::ForeignSize::Large);
    // Ensures the large stream exceeds 4096 bytes, so it checks the unpadded path.
    ASSERT_GT(large.workbookStream.size(), 4096u);
    EXPECT_EQ(BiffWorkbook::parse(large.workbookStream).serialize(), large.workbookStream);

    // A stream under 4096 bytes comes back padded with zeros.
    const auto tiny = testing::buildForeignWorkbook(testing::ForeignSize::Tiny);
    Bytes padded = tiny.workbookStream;
    padded.resize(4096, 0);
    EXPECT_EQ(BiffWorkbook::parse(tiny.workbookStream).serialize(), padded);
}

TEST(BiffWorkbook, ExtSstPointsAtTheFirstStringOfEveryBucket) {
    // Strings of known lengths: string i has i % 300 + 1 characters, Cyrillic every third one.
    const std::size_t count = 2000;
    std::vector<std::vector<Cell>> rows;
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < count; ++i) {
        // Each string is its index, an underscore and one-unit characters up to i % 300 + 8 UTF-16
        // units; the prefix never exceeds five units, so lengths are exact and strings distinct.
        std::string text = std::to_string(i) + "_";
        while (utf8ToUtf16(text).size() < i % 300 + 8)
            text += i % 3 == 0 ? "ж" : "q";
        lengths.push_back(utf8ToUtf16(text).size());
        rows.push_back({Cell::ofText(text)});
    }
    BiffWorkbook book = BiffWorkbook::createNew();
    book.addTable(u"S", RowsTable(rows));
    const Bytes stream = book.serialize();

    std::vector<testing::RecordAt> sst;
    const testing::RecordAt* ext = nullptr;
    const auto globals = substreamRecords(stream, 0);
    for (const auto& r : globals) {
        // Continuations count only after the string table starts and before the bucket index
        // appears.
        if (r.type == 0x00FC || (r.type == 0x003C && !sst.empty() && ext == nullptr))
            sst.push_back(r);
        if (r.type == 0x00FF)
            ext = &r;
    }
    ASSERT_GT(sst.size(), 2u) << "the strings should need CONTINUE records";
    ASSERT_NE(ext, nullptr);
    // Past the 4-byte record header: a 16-bit strings-per-bucket count, then 8-byte bucket
    // entries.
    const std::uint8_t* body = stream.data() + ext->position + 4;
    const std::size_t perBucket = getU16(body);
    // 2000 strings: 2000 / 128 + 1 = 16 per bucket, above the minimum of 8, giving 125 buckets.
    EXPECT_EQ(perBucket, std::max<std::size_t>(count / 128 + 1, 8));
    const std::size_t buckets = (ext->length - 2) / 8;
    EXPECT_EQ(buckets, (count + perBucket - 1) / perBucket);
    for (std::size_t b = 0; b < buckets; ++b) {
        // An entry gives the stream position of its bucket's first string and its offset within
        // the record holding it; their difference must be the start of the string table or a
        // continuation.
        const std::uint32_t at = getU32(body + 2 + 8 * b);
        const std::uint16_t inRecord = getU16(body + 6 + 8 * b);
        const std::size_t recordStart = at - inRecord;
        const bool startsRecord =
            std::any_of(sst.begin(), sst.end(), [&](const auto& r) { return r.position == recordStart; });
        EXPECT_TRUE(startsRecord) << "bucket " << b;
        // The 16-bit count there must be the length of string b * perBucket, e.g. string 16 for
        // bucket 1.
        EXPECT_EQ(getU16(stream.data() + at), lengths[b * perBucket]) << "bucket " << b;
    }
}

TEST(BiffWorkbook, StreamsThatAreNotReadableWorkbooksAreRefused) {
    const Bytes good = sampleStream();
    const auto globals = substreamRecords(good, 0);
    // Sheet positions locate the first sheet's records for the cases that damage it.
    const auto sheets = boundSheets(good);
    const auto firstSheet = substreamRecords(good, sheets[0].position);
    // The first globals record of a type; if there is none, it throws and the test fails.
    auto globalsRecord = [&](std::uint16_t type) {
        for (const auto& r : globals)
            if (r.type == type)
                return r;
        throw std::runtime_error("no record");
    };

    struct Case {
        const char* what;
        Bytes stream;
        ExportErrorReason reason;
    };
    std::vector<Case> cases;
    auto mutated = [&](auto change) {
        Bytes s = good;
        change(s);
        return s;
    };
    // Byte 4 starts the opening record's body with the version: 0x0500 means OldFormat, while the
    // unknown 0x0700 below means Damaged.
    cases.push_back({"BIFF5 version", mutated([](Bytes& s) { setU16(s.data() + 4, 0x0500); }),
                     ExportErrorReason::OldFormat});
    cases.push_back({"BIFF4 BOF record", mutated([](Bytes& s) { setU16(s.data(), 0x0409); }),
                     ExportErrorReason::OldFormat});
    cases.push_back({"unknown BIFF version", mutated([](Bytes& s) { setU16(s.data() + 4, 0x0700); }),
                     ExportErrorReason::Damaged});
    // Byte 6 holds the opening substream's kind; marking it a worksheet is Damaged.
    cases.push_back({"worksheet first", mutated([](Bytes& s) { setU16(s.data() + 6, 0x0010); }),
                     ExportErrorReason::Damaged});
    cases.push_back({"password protected", mutated([&](Bytes& s) {
                         const Bytes filePass{0x2F, 0x00, 0x06, 0x00, 0, 0, 0, 0, 0, 0};
                         s.insert(s.begin() + 20, filePass.begin(), filePass.end());
                     }),
                     ExportErrorReason::Encrypted});
    cases.push_back({"globals without EOF",
                     mutated([&](Bytes& s) { s.resize(globalsRecord(0x000A).position); }),
                     ExportErrorReason::Damaged});
    // The stream ends two bytes into that record's header, so its length is missing.
    cases.push_back({"record past the end", mutated([&](Bytes& s) { s.resize(firstSheet[3].position + 2); }),
                     ExportErrorReason::Damaged});
    cases.push_back({"sheet position outside the stream", mutated([&](Bytes& s) {
                         // The first 32 bits of the sheet-list record's body give the sheet's
                         // position; 0x7FFFFFF0 lies beyond the stream.
                         setU32(s.data() + globalsRecord(0x0085).position + 4, 0x7FFFFFF0);
                     }),
                     ExportErrorReason::Damaged});
    cases.push_back({"sheet position not at a BOF", mutated([&](Bytes& s) {
                         // This lands inside the first sheet's opening record rather than at its
                         // start.
                         setU32(s.data() + globalsRecord(0x0085).position + 4, sheets[0].position + 4);
                     }),
                     ExportErrorReason::Damaged});
    // Overwriting the type of the sheet's last record leaves it without an end marker.
    cases.push_back({"sheet without EOF",
                     mutated([&](Bytes& s) { setU16(s.data() + firstSheet.back().position, 0x0001); }),
                     ExportErrorReason::Damaged});
    cases.push_back({"string table shorter than declared", mutated([&](Bytes& s) {
                         // The body starts with two 32-bit counts; raising the second by one
                         // declares a string that is not there.
                         const std::size_t counts = globalsRecord(0x00FC).position + 4;
                         setU32(s.data() + counts + 4, getU32(s.data() + counts + 4) + 1);
                     }),
                     ExportErrorReason::Damaged});
    cases.push_back({"empty stream", Bytes{}, ExportErrorReason::Damaged});

    // A mismatch prints the case and the problem's message.
    for (const auto& c : cases) {
        try {
            BiffWorkbook::parse(c.stream);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const FormatProblem& problem) {
            EXPECT_EQ(problem.reason(), c.reason) << c.what << ": " << problem.what();
        }
    }
}

} // namespace
} // namespace korvana::xls
