// The search page: "=" and "in", the empty-cell rule, search next.
#include <gtest/gtest.h>

#include "common/cp1251.h"
#include "core/data_search.h"

namespace korvana {
namespace {

// nulls is a bit mask of MeasurementRow flags marking cells shown empty. The default 0 gives all
// three cells text.
MeasurementRow row(CivilSeconds time, double value, std::int32_t status, std::uint8_t nulls = 0) {
    MeasurementRow r;
    r.time = time;
    r.value = value;
    r.status = status;
    r.nulls = nulls;
    return r;
}

// Rows 1 and 3 sit 60 s and 86400 s after row 0, so only row 3 falls on the next date. Row 4
// reuses row 0's time but marks its time and status cells empty, so only its tiny value can be
// found.
std::vector<MeasurementRow> sampleRows() {
    const CivilSeconds t = civilSeconds({2008, 3, 14}, {9, 5, 7});
    return {
        row(t, 12.5, 0),                                 // 0: "14.03.2008 09:05:07" "12.5" "0"
        row(t + 60, 125, -14),                           // 1: "14.03.2008 09:06:07" "125" "-14"
        row(t + 3600, 0, 0, MeasurementRow::kValueNull), // 2: value empty
        row(t + 86400, -12.5, -1014),                    // 3: "15.03.2008 09:05:07" "-12.5" "-1014"
        row(t, 0.00000001, 0, MeasurementRow::kTimeNull | MeasurementRow::kStatusNull), // 4
    };
}

// "=" matches a substring and is case-sensitive: "12.5" contains "2.5", but "Канал" does not match
// "канал". "in" matches a substring ignoring case, for Cyrillic including Ё/ё as well as Latin. A
// text of exactly two double quotes matches only an empty cell, and an empty cell does not contain
// "0".
TEST(SearchCell, OperatorsAndTheEmptyCellRule) {
    struct Case {
        const char* cell;
        const char* text; // UTF-8
        SearchOperator op;
        bool matches;
    };
    const Case cases[] = {
        {"12.5", "2.5", SearchOperator::Equal, true},
        {"12.5", "12.5", SearchOperator::In, true},
        {"12.5", "3", SearchOperator::Equal, false},
        {"Канал", "канал", SearchOperator::Equal, false},
        {"Канал", "канал", SearchOperator::In, true},
        {"Ёлка", "ёЛ", SearchOperator::In, true},
        {"Ёлка", "ёЛ", SearchOperator::Equal, false},
        {"abc", "ABC", SearchOperator::In, true},
        {"abc", "ABC", SearchOperator::Equal, false},
        {"", "\"\"", SearchOperator::Equal, true},
        {"", "\"\"", SearchOperator::In, true},
        {"\"\"", "\"\"", SearchOperator::Equal, false}, // two quotes look for an empty cell only
        {"x\"\"", "\"", SearchOperator::Equal, true},   // one quote is plain text
        {"", "", SearchOperator::Equal, true},
        {"", "0", SearchOperator::In, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cell << " / " << c.text);
        // Both cell and text go through CP1251 first, so case folding is tested on the single-byte
        // encoding the program stores.
        EXPECT_EQ(searchCellMatches(common::utf8ToCp1251(c.cell), common::utf8ToCp1251(c.text), c.op),
                  c.matches);
    }
}

TEST(SearchRows, FirstMatchInTheChosenColumnAndSearchNext) {
    const auto rows = sampleRows();
    struct Case {
        const char* name;
        SearchRequest request;
        std::vector<std::size_t> found; // search, then search next until nothing more
    };
    const Case cases[] = {
        {"value contains 12.5", {1, SearchOperator::Equal, "12.5"}, {0, 3}},
        {"value contains 5", {1, SearchOperator::Equal, "5"}, {0, 1, 3}},
        {"empty value cell", {1, SearchOperator::Equal, "\"\""}, {2}},
        {"empty time cell", {0, SearchOperator::In, "\"\""}, {4}},
        {"empty error code cell", {2, SearchOperator::Equal, "\"\""}, {4}},
        {"time of day", {0, SearchOperator::Equal, "09:05:07"}, {0, 3}},
        {"date", {0, SearchOperator::In, "15.03"}, {3}},
        {"error code -14 also in -1014", {2, SearchOperator::Equal, "-1"}, {1, 3}},
        {"tiny values are written out", {1, SearchOperator::Equal, "0.00000001"}, {4}},
        {"nothing", {1, SearchOperator::Equal, "999"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchState state;
        EXPECT_FALSE(state.canSearchNext());
        std::vector<std::size_t> found;
        auto hit = state.search(rows, c.request);
        // canSearchNext turns true after any search, even one that found nothing, as in the
        // "nothing" case.
        EXPECT_TRUE(state.canSearchNext());
        while (hit) {
            found.push_back(*hit);
            hit = state.searchNext(rows);
        }
        EXPECT_EQ(found, c.found);
        // Nothing further: search next keeps answering nothing.
        EXPECT_FALSE(state.searchNext(rows).has_value());
    }
    SearchState none;
    EXPECT_FALSE(none.searchNext(rows).has_value());
    // Column index 3 lies past the three columns and throws rather than answering nothing.
    EXPECT_THROW(findRow(rows, {3, SearchOperator::Equal, "1"}), std::out_of_range);
    // The third argument is the inclusive start row. Starting at rows.size() finds nothing, while
    // starting at 2 returns row 2 itself, whose value cell is empty.
    EXPECT_FALSE(findRow(rows, {1, SearchOperator::Equal, ""}, rows.size()).has_value());
    EXPECT_EQ(findRow(rows, {1, SearchOperator::Equal, ""}, 2), 2u);
}

// continueSearch resumes after the last hit only when the state has searched before with an equal
// request. A fresh state, or a different request, starts again at row 0. Each window keeps its own
// SearchState, so positions are not shared.
TEST(SearchRows, SearchNextContinuesOnlyTheWindowsOwnSearchWithTheSameRequest) {
    const auto rows = sampleRows();
    const SearchRequest fives{1, SearchOperator::Equal, "5"};     // rows 0, 1, 3
    const SearchRequest twelve{1, SearchOperator::Equal, "12.5"}; // rows 0, 3
    SearchState searched;
    ASSERT_EQ(searched.search(rows, fives), 0u);
    EXPECT_EQ(searched.continueSearch(rows, fives), 1u);
    EXPECT_EQ(searched.continueSearch(rows, fives), 3u);
    // Another window that never searched starts at its first row, however far this one has come.
    SearchState other;
    EXPECT_EQ(other.continueSearch(rows, fives), 0u);
    EXPECT_EQ(other.continueSearch(rows, fives), 1u);
    // A request other than the window's last one searches from the first row again.
    EXPECT_EQ(searched.continueSearch(rows, twelve), 0u);
    EXPECT_EQ(searched.continueSearch(rows, twelve), 3u);
    EXPECT_FALSE(searched.continueSearch(rows, twelve).has_value());
}

TEST(SearchLists, Entries) {
    // The operator list's order "=", "in" and the field list's index 2 for the error code match
    // the column indexes used in the requests above.
    EXPECT_EQ(searchOperatorNames(), (std::vector<std::string>{"=", "in"}));
    EXPECT_EQ(searchFieldNames().size(), 3u);
    EXPECT_EQ(searchFieldNames()[2], common::utf8ToCp1251("код ошибки"));
}

} // namespace
} // namespace korvana
