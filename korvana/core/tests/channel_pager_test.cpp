// Paging a channel with keyset statements: the order (DateTime, then DATA_ID) at both ends and
// across page boundaries inside one second, the seek to a moment, rows written while reading, the
// filter's condition in the statements, cancel, and the bounded row cache with its position.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "archive_fixture.h"
#include "common/archive_index.h"
#include "core/channel_pager.h"
#include "core/shared_connection.h"

namespace korvana {
namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

const CivilSeconds kBase = civilSeconds({2024, 1, 1}, {0, 0, 0});

// Fixture for the pager tests: fillChannel writes the rows, serverOrder gives the reference order
// from the server, and the walk helpers page through a whole channel so that the result can be
// compared with that reference.
class ChannelPaging : public testing::ArchiveTest {
protected:
    // Channel 5: 40 rows, four in each second from 2024-01-01 00:00:00 to 00:00:09, inserted
    // latest second first (so DATA_ID runs against the time), Value = the insert number 1..40,
    // Status = -(Value % 3); then two rows with a NULL DateTime and one with the zero date, which
    // come first in the order although they were inserted last. Channel 6: a row in every second,
    // never to be seen.
    void fillChannel() {
        // The second is (40 - seq) DIV 4, so seq 1..4 land in 00:00:09 and seq 37..40 in 00:00:00.
        // Status for seq 37 is -(37 % 3) = -1, which is the value the field test reads for the
        // first moment.
        sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT 5, "
            "'2024-01-01 00:00:00' + INTERVAL ((40 - seq) DIV 4) SECOND, seq, -(seq % 3) FROM seq_1_to_40");
        // Channel 6 adds 10 rows (Value 1001..1010) at every second that channel 5 uses. A page
        // that let one through would fail every comparison with channel 5's order. The table then
        // holds 53 rows, the count checked after a refused statement.
        sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT 6, "
            "'2024-01-01 00:00:00' + INTERVAL seq SECOND, 1000 + seq, 0 FROM seq_0_to_9");
        // These rows are inserted last, so they have the highest DATA_IDs of channel 5. They still
        // sort first, because an ascending ORDER BY puts NULL before any value and the zero date
        // before any real date.
        sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) VALUES (5, NULL, 41, 0), "
            "(5, '0000-00-00 00:00:00', 42, 0), (5, NULL, 43, 0)");
    }
    // DATA_ID of channel 5 in the order the server gives them.
    std::vector<std::int64_t> serverOrder(const std::string& where = "CHANNEL_ID = 5") {
        // The reference order is the server's own ORDER BY DateTime, DATA_ID, with an optional
        // extra condition, so every walk is checked against the same tie-break on DATA_ID inside
        // one second.
        std::vector<std::int64_t> ids;
        for (const std::string& id :
             column("SELECT DATA_ID FROM data WHERE " + where + " ORDER BY DateTime, DATA_ID")) {
            ids.push_back(std::stoll(id));
        }
        return ids;
    }
    // Keys and rows are parallel arrays. A failed ASSERT here returns only from append, and the
    // calling walk goes on.
    static void append(std::vector<std::int64_t>& ids, const ChannelPage& page) {
        ASSERT_EQ(page.rows.size(), page.keys.size());
        for (const RowKey& key : page.keys) {
            ids.push_back(key.id);
        }
    }
    // Every row from the first page on, page after page.
    static std::vector<std::int64_t> walkForward(const ChannelPager& pager, std::size_t rows,
                                                 std::size_t* pages) {
        std::vector<std::int64_t> ids;
        // A walk forward starts from the first page and continues from the last key of each page.
        // It therefore never asks for a position, only for the rows after a key.
        ChannelPage page = pager.first(rows);
        EXPECT_TRUE(page.startReached);
        *pages = 1;
        append(ids, page);
        while (!page.endReached) {
            // This guard stops a pager that never reports endReached; 1000 is far above the 43
            // rows of channel 5.
            if (ids.size() > 1000) {
                ADD_FAILURE() << "the pages do not end";
                break;
            }
            // This check runs only while endReached is false, so every page except the final one
            // must be exactly `rows` long.
            EXPECT_EQ(page.size(), rows) << "only the last page is short";
            page = pager.after(page.keys.back(), rows);
            EXPECT_FALSE(page.startReached);
            ++*pages;
            append(ids, page);
        }
        return ids;
    }
    static std::vector<std::int64_t> walkBackward(const ChannelPager& pager, std::size_t rows) {
        // Pages are collected from the end backward, then joined in reverse page order without
        // reversing inside a page. The result matches the forward order only if before() returns
        // each page's rows in ascending order.
        std::vector<std::vector<std::int64_t>> pages;
        ChannelPage page = pager.last(rows);
        EXPECT_TRUE(page.endReached);
        pages.emplace_back();
        append(pages.back(), page);
        // This check mirrors the forward walk: the backward walk stops on startReached, and the
        // same 1000 guard catches a pager that never reaches the start.
        while (!page.startReached) {
            if (pages.size() > 1000) {
                ADD_FAILURE() << "the pages do not end";
                break;
            }
            EXPECT_EQ(page.size(), rows);
            page = pager.before(page.keys.front(), rows);
            EXPECT_FALSE(page.endReached);
            pages.emplace_back();
            append(pages.back(), page);
        }
        std::vector<std::int64_t> ids;
        for (auto p = pages.rbegin(); p != pages.rend(); ++p) {
            ids.insert(ids.end(), p->begin(), p->end());
        }
        return ids;
    }
};

TEST_F(ChannelPaging, PagesOfEverySizeWalkTheChannelInTheServersOrderBothWaysWithoutOffset) {
    // Channel 5 then holds 43 rows: 2 NULL times, 1 zero date and 40 timed rows.
    fillChannel();
    const std::vector<std::int64_t> expected = serverOrder();
    ASSERT_EQ(expected.size(), 43u);
    ChannelPager pager(connection_, 5);
    // Sizes that cut the seconds of four rows in every place, one row, all rows and more.
    for (const std::size_t rows : {1u, 2u, 3u, 5u, 7u, 42u, 43u, 44u, 100u}) {
        SCOPED_TRACE("page of " + std::to_string(rows) + " rows");
        // Only statements logged after this mark are checked, so each page size is judged by its
        // own walks.
        const std::size_t mark = server().generalLogMark();
        std::size_t pages = 0;
        EXPECT_EQ(walkForward(pager, rows, &pages), expected);
        // For example, 43 rows give 1 page and 42 rows give 2. With rows = 1 the count is 43
        // pages, because the extra row fetched with each page shows that more rows follow.
        EXPECT_EQ(pages, (43 + rows - 1) / rows)
            << "the extra row tells a full last page from a page with more";
        EXPECT_EQ(walkBackward(pager, rows), expected);
        // Every page statement must seek by key rather than skip rows with OFFSET, and must ask
        // for one row more than the page holds.
        for (const std::string& statement : statementsSince(mark)) {
            EXPECT_EQ(statement.find("OFFSET"), std::string::npos) << statement;
            EXPECT_NE(statement.find("LIMIT " + std::to_string(rows + 1)), std::string::npos) << statement;
        }
    }
}

TEST_F(ChannelPaging, TheFirstAndLastRowsAndTheKeysCarryEveryField) {
    fillChannel();
    ChannelPager pager(connection_, 5);
    const ChannelPage head = pager.first(4);
    ASSERT_EQ(head.size(), 4u);
    // The two NULL-time rows come first, and they are ordered between themselves by DATA_ID.
    EXPECT_EQ(head.keys[0].kind, RowKey::Time::Null);
    EXPECT_EQ(head.keys[1].kind, RowKey::Time::Null);
    EXPECT_LT(head.keys[0].id, head.keys[1].id);
    // The zero-date row reads as a NULL time in the row itself (kTimeNull), while its key keeps
    // the separate Zero kind so that paging can place it between the NULLs and the first moment.
    EXPECT_EQ(head.keys[2].kind, RowKey::Time::Zero);
    EXPECT_EQ(head.rows[2].nulls, MeasurementRow::kTimeNull);
    EXPECT_EQ(head.rows[2].value, 42);
    // The first moment: the four rows of 00:00:00 are inserts 37..40; 37 has the lowest DATA_ID.
    EXPECT_EQ(head.keys[3].kind, RowKey::Time::Moment);
    EXPECT_EQ(head.keys[3].time, kBase);
    EXPECT_EQ(head.rows[3].value, 37);
    EXPECT_EQ(head.rows[3].status, -1);
    EXPECT_TRUE(std::is_sorted(head.keys.begin(), head.keys.end()));

    // Second 9 holds inserts 1..4, whose DATA_IDs rise with the insert number, so the last two
    // rows are values 3 and 4.
    const ChannelPage tail = pager.last(2);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail.keys[1].time, kBase + 9);
    EXPECT_EQ(tail.rows[0].value, 3);
    EXPECT_EQ(tail.rows[1].value, 4) << "the last row: the latest second's highest DATA_ID";
    // A page past either end is empty and still reports that it reached that end, so a caller can
    // stop on the flag alone.
    EXPECT_TRUE(pager.after(tail.keys[1], 5).empty());
    EXPECT_TRUE(pager.after(tail.keys[1], 5).endReached);
    EXPECT_TRUE(pager.before(head.keys[0], 5).empty());
    EXPECT_TRUE(pager.before(head.keys[0], 5).startReached);

    // An empty channel.
    ChannelPager none(connection_, 99);
    // A channel with no rows gives empty pages from every entry point, and an extent with a count
    // of 0 and no first key.
    for (const ChannelPage& page : {none.first(10), none.last(10), none.atMoment(kBase, 10)}) {
        EXPECT_TRUE(page.empty());
    }
    EXPECT_EQ(none.extent().count, 0);
    EXPECT_FALSE(none.extent().first);
}

TEST_F(ChannelPaging, StatementsNameTheKeyAndTheConditionExactly) {
    struct Case {
        PageDirection direction;
        std::optional<RowKey> key;
        std::string condition;
        std::string expected;
    };
    // The channel is written as a closed range (>= and <=) rather than an equality; the index test
    // at the end of this file checks the plan that this form gets.
    const std::string head =
        "SELECT DateTime, Value, Status, DATA_ID FROM Data WHERE Channel_ID >= 5 AND Channel_ID <= 5";
    // kBase + 3661 seconds is 2024-01-01 01:01:01 (3600 + 60 + 1), the literal that the moment
    // cases expect.
    const RowKey moment{RowKey::Time::Moment, kBase + 3661, 17};
    const RowKey nullTime{RowKey::Time::Null, 0, 8};
    const RowKey zero{RowKey::Time::Zero, 0, 9};
    // Each key case compares on the time first and breaks ties on DATA_ID. Backward from a moment
    // also admits NULL times, since they come before every moment. Forward from a NULL key admits
    // later NULLs and every non-NULL row, while backward from a NULL key stays among the NULLs. A
    // filter is appended in its own parentheses after the key test.
    const Case cases[] = {
        {PageDirection::Forward, std::nullopt, "", head + " ORDER BY Channel_ID, DateTime, DATA_ID LIMIT 11"},
        {PageDirection::Backward, std::nullopt, "",
         head + " ORDER BY Channel_ID DESC, DateTime DESC, DATA_ID DESC LIMIT 11"},
        {PageDirection::Forward, moment, "",
         head + " AND (DateTime > '2024-01-01 01:01:01' OR DateTime = '2024-01-01 01:01:01' AND DATA_ID > 17)"
                " ORDER BY Channel_ID, DateTime, DATA_ID LIMIT 11"},
        {PageDirection::Backward, moment, "Value > (12.5)",
         head +
             " AND (DateTime < '2024-01-01 01:01:01' OR DateTime IS NULL OR DateTime = '2024-01-01 01:01:01'"
             " AND DATA_ID < 17) AND (Value > (12.5)) ORDER BY Channel_ID DESC, DateTime DESC, DATA_ID DESC "
             "LIMIT 11"},
        {PageDirection::Forward, nullTime, "",
         head +
             " AND (DateTime IS NULL AND DATA_ID > 8 OR DateTime IS NOT NULL) ORDER BY Channel_ID, DateTime, "
             "DATA_ID LIMIT 11"},
        {PageDirection::Backward, nullTime, "",
         head + " AND DateTime IS NULL AND DATA_ID < 8 ORDER BY Channel_ID DESC, DateTime DESC, DATA_ID DESC "
                "LIMIT 11"},
        {PageDirection::Forward, zero, "",
         head + " AND (DateTime > '0000-00-00 00:00:00' OR DateTime = '0000-00-00 00:00:00' AND DATA_ID > 9)"
                " ORDER BY Channel_ID, DateTime, DATA_ID LIMIT 11"},
    };
    for (const Case& c : cases) {
        // The LIMIT is passed in directly here as 11, whereas the pager itself asks for the page
        // size plus one.
        EXPECT_EQ(pageStatementText(5, c.condition, c.direction, c.key, 11), c.expected);
    }
    // A moment page has no key; it starts at the first row with DateTime >= the moment and reads
    // forward.
    EXPECT_EQ(momentPageStatementText(5, "", kBase, 3),
              head + " AND DateTime >= '2024-01-01 00:00:00' ORDER BY Channel_ID, DateTime, DATA_ID LIMIT 3");
    // Moments outside the years 1 to 9999 are refused, not written.
    EXPECT_EQ(sqlMomentLiteral(civilSeconds({9999, 12, 31}, {23, 59, 59})), "'9999-12-31 23:59:59'");
    EXPECT_EQ(sqlMomentLiteral(civilSeconds({1, 1, 1}, {0, 0, 0})), "'0001-01-01 00:00:00'");
    EXPECT_THROW(sqlMomentLiteral(civilSeconds({10000, 1, 1}, {0, 0, 0})), std::invalid_argument);
    EXPECT_THROW(sqlMomentLiteral(civilSeconds({1, 1, 1}, {0, 0, 0}) - 1), std::invalid_argument);
    EXPECT_THROW(sqlMomentLiteral(std::numeric_limits<CivilSeconds>::min() / 2), std::invalid_argument);
}

TEST_F(ChannelPaging, SeekingAMomentStartsAtTheFirstRowAtOrAfterIt) {
    fillChannel();
    const std::vector<std::int64_t> order = serverOrder();
    ChannelPager pager(connection_, 5);
    struct Case {
        const char* name;
        CivilSeconds moment;
        std::size_t firstPosition; // index into the server's order; 43 = none
    };
    // Positions count from the server's order. Index 3 is the first timed row (after the two NULLs
    // and the zero date), and second s starts at 3 + 4 * s: 23 for second 5 and 39 for second 9.
    const Case cases[] = {
        {"long before every row", civilSeconds({1, 1, 1}, {0, 0, 0}), 3}, // NULL and zero date lie before
        {"the first second", kBase, 3},
        {"a second of four rows", kBase + 5, 3 + 20},
        {"the last second", kBase + 9, 3 + 36},
        {"after the last row", kBase + 10, 43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChannelPage page = pager.atMoment(c.moment, 6);
        if (c.firstPosition == 43) {
            EXPECT_TRUE(page.empty());
            EXPECT_TRUE(page.endReached);
            continue;
        }
        ASSERT_FALSE(page.empty());
        EXPECT_EQ(page.keys.front().id, order[c.firstPosition]);
        // The end is reached in the page when six rows from the start pass the last row. For
        // example, 39 + 6 = 45 >= 43 sets endReached, while 23 + 6 = 29 does not.
        EXPECT_EQ(page.endReached, c.firstPosition + 6 >= 43);

        ChannelRowCache cache(pager, {4, 100});
        // After the seek, momentRow indexes the first held row at or after the moment.
        // resolveIndex then makes firstIndex exact, so the whole held run can be checked against
        // the server's order.
        cache.seekMoment(c.moment);
        EXPECT_EQ(cache.key(cache.momentRow()).id, order[c.firstPosition]);
        cache.resolveIndex();
        EXPECT_TRUE(cache.indexExact());
        EXPECT_EQ(cache.firstIndex() + static_cast<std::int64_t>(cache.momentRow()),
                  static_cast<std::int64_t>(c.firstPosition));
        for (std::size_t i = 0; i < cache.size(); ++i) {
            EXPECT_EQ(cache.key(i).id, order[static_cast<std::size_t>(cache.firstIndex()) + i]);
        }
    }
    // A moment after every row puts the cache on the last rows.
    ChannelRowCache cache(pager, {4, 100});
    // With no row at or after the moment, the cache holds the last rows instead of nothing, and
    // momentRow points at the final row.
    cache.seekMoment(kBase + 100);
    EXPECT_TRUE(cache.endReached());
    EXPECT_EQ(cache.key(cache.momentRow()).id, order.back());
}

TEST_F(ChannelPaging, RowsWrittenWhileReadingAreNeitherLostNorRepeated) {
    fillChannel();
    ChannelPager pager(connection_, 5);
    std::vector<std::int64_t> seen;
    // The 12 rows of this page are the 2 NULLs, the zero date and the 9 rows of seconds 0 to 2, so
    // the last key lies in second 2.
    ChannelPage page = pager.first(12); // NULL, NULL, zero date, then 00:00:00 to 00:00:02 (9 rows)
    append(seen, page);
    ASSERT_EQ(page.keys.back().time, kBase + 2);
    const std::int64_t lastHeld = page.keys.back().id;
    // Written now: one row in the second the page ends in (after the held ones by DATA_ID), one in a
    // second the reader has passed, one after every row; and the page's last row is deleted.
    sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) VALUES (5, '2024-01-01 00:00:02', 100, 0), "
        "(5, '2024-01-01 00:00:01', 101, 0), (5, '2024-01-01 00:00:30', 102, 0)");
    // The next page starts from the key (time, DATA_ID) and not from the row, so deleting the row
    // that the key came from does not disturb the walk.
    sql("DELETE FROM data WHERE DATA_ID = " + std::to_string(lastHeld));
    while (!page.endReached && seen.size() < 1000) {
        page = pager.after(page.keys.back(), 12);
        append(seen, page);
    }
    const std::set<std::int64_t> unique(seen.begin(), seen.end());
    EXPECT_EQ(unique.size(), seen.size()) << "no row twice";
    // The expected order is today's server order, minus the row written behind the reader, with
    // the deleted row put back at index 11, the last place of the first page, where it was read.
    std::vector<std::int64_t> expected = serverOrder(); // now, without the deleted row
    const std::int64_t passed = std::stoll(column("SELECT DATA_ID FROM data WHERE Value = 101")[0]);
    expected.erase(std::find(expected.begin(), expected.end(), passed)); // behind the reader
    expected.insert(expected.begin() + 11, lastHeld);                    // read before its deletion
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(seen.back(), std::stoll(column("SELECT DATA_ID FROM data WHERE Value = 102")[0]));
}

// A case either gives the exact condition text the pager must build together with the count of
// rows that pass, or gives nullptr for settings the pager must refuse in its constructor.
struct FilterCase {
    const char* name;
    FilterSettings settings;
    const char* condition;      // nullptr: refused (std::invalid_argument)
    std::size_t rows;           // rows of channel 5 that pass
    bool serverRefuses = false; // the server refuses the statement (common::DbError)
};

// Field and operator are stored as indices, so the casts let cases reach values outside both
// lists.
FilterSettings valueFilter(FilterOperator op, double value, FilterField field = FilterField::Value) {
    FilterSettings s;
    s.fieldIndex = static_cast<int>(field);
    s.operatorIndex = static_cast<int>(op);
    s.value = value;
    return s;
}

// The first moment goes into both date/date1 and time/time1. The second moment, date2/time2,
// matters only to Range.
FilterSettings timeFilter(FilterOperator op, CalendarDate date, TimeOfDay time, CalendarDate date2 = {},
                          TimeOfDay time2 = {}) {
    FilterSettings s;
    s.fieldIndex = static_cast<int>(FilterField::Time);
    s.operatorIndex = static_cast<int>(op);
    s.date = s.date1 = date;
    s.time = s.time1 = time;
    s.date2 = date2;
    s.time2 = time2;
    return s;
}

class PagerFilter : public ChannelPaging, public ::testing::WithParamInterface<FilterCase> {};

// A refused case must throw before any statement exists. A case the server refuses must throw
// DbError while leaving the connection usable. Every other case must page the filtered rows both
// ways, count them in the extent, and carry the condition in every statement.
TEST_P(PagerFilter, TheConditionNarrowsEveryPageAndOnlyFormattedValuesReachTheStatement) {
    const FilterCase& c = GetParam();
    fillChannel();
    if (c.condition == nullptr) {
        EXPECT_THROW(ChannelPager(connection_, 5, c.settings), std::invalid_argument);
        return;
    }
    ChannelPager pager(connection_, 5, c.settings);
    EXPECT_EQ(pager.condition(), c.condition);
    if (c.serverRefuses) {
        EXPECT_THROW(pager.first(4), common::DbError);
        // 53 is the whole table: 43 rows of channel 5 and 10 of channel 6.
        EXPECT_EQ(connection_.query("SELECT COUNT(*) FROM Data").integer(0, 0), 53)
            << "the connection goes on";
        return;
    }
    const std::size_t mark = server().generalLogMark();
    std::size_t pages = 0;
    const std::vector<std::int64_t> ids = walkForward(pager, 4, &pages);
    EXPECT_EQ(ids.size(), c.rows);
    EXPECT_EQ(ids, serverOrder("CHANNEL_ID = 5 AND (" + std::string(c.condition) + ")"));
    EXPECT_EQ(walkBackward(pager, 4), ids);
    EXPECT_EQ(pager.extent().count, static_cast<std::int64_t>(c.rows));
    for (const std::string& statement : statementsSince(mark)) {
        EXPECT_NE(statement.find(" AND (" + std::string(c.condition) + ")"), std::string::npos) << statement;
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The counts follow from the data. Value > 12.5 passes 13..43, which is 31 rows. Status -2 needs
// Value % 3 = 2 among 1..40: 2, 5, ..., 38, which is 13 rows. Seconds 2 to 4 give 12 rows.
// DateTime < 9999-12-31 23:59:59 passes the 40 timed rows and the zero date but no NULL, which is
// 41. Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(
    Cases, PagerFilter,
    ::testing::Values(
        // Value = insert number 1..40, 41..43 for the NULL and zero-date rows; Status = -(Value % 3).
        FilterCase{"value_above", valueFilter(FilterOperator::Greater, 12.5), "Value > (12.5)", 31},
        FilterCase{"value_at_most", valueFilter(FilterOperator::LessEqual, 3), "Value <= (3)", 3},
        FilterCase{"value_equal_none", valueFilter(FilterOperator::Equal, 0.1), "Value = (0.1)", 0},
        // The largest double written with 15 digits rounds up past it; the server refuses the number.
        FilterCase{"value_largest_double", valueFilter(FilterOperator::Less, 1.7976931348623157e308),
                   "Value < (1.79769313486232E308)", 0, true},
        FilterCase{"value_huge", valueFilter(FilterOperator::Less, 1e300), "Value < (1E300)", 43},
        FilterCase{"value_tiny_negative", valueFilter(FilterOperator::GreaterEqual, -4.9e-324),
                   "Value >= (-4.94065645841247E-324)", 43},
        FilterCase{"status_equal", valueFilter(FilterOperator::Equal, -2, FilterField::Status),
                   "Status = (-2)", 13},
        FilterCase{"time_range",
                   timeFilter(FilterOperator::Range, {2024, 1, 1}, {0, 0, 2}, {2024, 1, 1}, {0, 0, 4}),
                   "DateTime >= \"2024-01-01 00:00:02\" AND DateTime <= \"2024-01-01 00:00:04\"", 12},
        FilterCase{"time_range_reversed",
                   timeFilter(FilterOperator::Range, {2024, 1, 1}, {0, 0, 4}, {2024, 1, 1}, {0, 0, 2}),
                   "DateTime >= \"2024-01-01 00:00:04\" AND DateTime <= \"2024-01-01 00:00:02\"", 0},
        FilterCase{"time_equal", timeFilter(FilterOperator::Equal, {2024, 1, 1}, {0, 0, 9}),
                   "DateTime = \"2024-01-01 00:00:09\"", 4},
        FilterCase{"time_last_moment", timeFilter(FilterOperator::Less, {9999, 12, 31}, {23, 59, 59}),
                   "DateTime < \"9999-12-31 23:59:59\"", 41},
        // Refused: nothing reaches a statement.
        FilterCase{"value_not_a_number", valueFilter(FilterOperator::Greater, std::nan("")), nullptr, 0},
        FilterCase{"value_infinite", valueFilter(FilterOperator::Less, kInf), nullptr, 0},
        FilterCase{"value_minus_infinite", valueFilter(FilterOperator::Less, -kInf), nullptr, 0},
        FilterCase{"range_on_a_value", valueFilter(FilterOperator::Range, 1), nullptr, 0},
        FilterCase{"operator_outside_the_list", valueFilter(static_cast<FilterOperator>(9), 1), nullptr, 0},
        FilterCase{"operator_negative", valueFilter(static_cast<FilterOperator>(-1), 1), nullptr, 0},
        FilterCase{"field_outside_the_list",
                   valueFilter(FilterOperator::Equal, 1, static_cast<FilterField>(3)), nullptr, 0},
        FilterCase{"month_13", timeFilter(FilterOperator::Equal, {2024, 13, 1}, {0, 0, 0}), nullptr, 0},
        FilterCase{"year_0", timeFilter(FilterOperator::Equal, {0, 1, 1}, {0, 0, 0}), nullptr, 0},
        FilterCase{"hour_24", timeFilter(FilterOperator::Equal, {2024, 1, 1}, {24, 0, 0}), nullptr, 0},
        FilterCase{"february_30", timeFilter(FilterOperator::Equal, {2024, 2, 30}, {0, 0, 0}), nullptr, 0},
        FilterCase{"range_end_invalid",
                   timeFilter(FilterOperator::Range, {2024, 1, 1}, {0, 0, 0}, {2024, 1, 1}, {0, 60, 0}),
                   nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelPaging, ACancelFlagSetBeforeTheTurnSendsNothing) {
    fillChannel();
    ChannelPager pager(connection_, 5);
    // The cache is opened before the flag is set, so it already holds a run that the cancelled
    // calls must leave as it is.
    ChannelRowCache cache(pager, {4, 100});
    cache.openAtStart();
    const std::size_t held = cache.size();
    std::atomic<bool> cancel{true};
    const std::size_t mark = server().generalLogMark();
    // Every entry point, on the pager and on the cache, checks the flag before sending anything,
    // so the general log gains no statement.
    EXPECT_THROW(pager.first(10, &cancel), StatementCancelled);
    EXPECT_THROW(pager.after(cache.key(held - 1), 10, &cancel), StatementCancelled);
    EXPECT_THROW(pager.countBefore(cache.key(0), &cancel), StatementCancelled);
    EXPECT_THROW(cache.extendForward(&cancel), StatementCancelled);
    EXPECT_THROW(cache.seekMoment(kBase, &cancel), StatementCancelled);
    EXPECT_TRUE(statementsSince(mark).empty());
    EXPECT_EQ(cache.size(), held) << "a cancelled move leaves the run as it was";
    EXPECT_EQ(cache.key(0).kind, RowKey::Time::Null);
    // With the flag cleared, the same call succeeds and adds one page of 4 rows.
    cancel = false;
    EXPECT_TRUE(cache.extendForward(&cancel));
    EXPECT_EQ(cache.size(), held + 4);
}

TEST_F(ChannelPaging, TheCacheHoldsABoundedRunAndKnowsItsPosition) {
    fillChannel();
    const std::vector<std::int64_t> order = serverOrder();
    ChannelPager pager(connection_, 5);
    // Each check below requires an exact index and a held run no longer than maxRows, whose keys
    // match the server's order from firstIndex on.
    ChannelRowCache cache(pager, {5, 12}); // two pages of five after each move
    auto checkRun = [&](const char* where) {
        SCOPED_TRACE(where);
        ASSERT_TRUE(cache.indexExact());
        EXPECT_LE(cache.size(), cache.maxRows());
        for (std::size_t i = 0; i < cache.size(); ++i) {
            ASSERT_EQ(cache.key(i).id, order.at(static_cast<std::size_t>(cache.firstIndex()) + i)) << i;
        }
    };
    cache.openAtStart();
    EXPECT_EQ(cache.firstIndex(), 0);
    EXPECT_TRUE(cache.startReached());
    checkRun("opened at the start");
    std::size_t moves = 0;
    while (moves < 100 && cache.extendForward()) {
        ++moves;
        checkRun("moved forward");
    }
    // The run moves only forward here, so the rows it drops are the earliest. It stops on
    // endReached with its last row at index 42.
    EXPECT_EQ(moves, 8u); // 43 rows in pages of five: nine pages
    EXPECT_TRUE(cache.endReached());
    EXPECT_FALSE(cache.startReached());
    EXPECT_EQ(cache.firstIndex() + static_cast<std::int64_t>(cache.size()), 43);
    EXPECT_LE(cache.memoryBytes(), 3 * 6 * (sizeof(MeasurementRow) + sizeof(RowKey)));
    // Walking back from the end re-reads the dropped rows until the run begins at index 0 again.
    for (int i = 0; i < 100 && cache.extendBackward(); ++i) {
        checkRun("moved back");
    }
    EXPECT_EQ(cache.firstIndex(), 0);
    EXPECT_EQ(cache.key(0).id, order.front());

    // Opened at the end: exact once the count is known.
    cache.openAtEnd();
    EXPECT_FALSE(cache.indexExact());
    const ChannelExtent extent = pager.extent();
    EXPECT_EQ(extent.count, 43);
    EXPECT_EQ(extent.first->id, order.front());
    EXPECT_EQ(extent.last->id, order.back());
    cache.setExtent(extent);
    checkRun("opened at the end");
    for (int i = 0; i < 100 && cache.extendBackward(); ++i) {
        checkRun("moved back from the end");
    }
    EXPECT_EQ(cache.firstIndex(), 0);

    // Sought by time: an estimate from the extent, made exact by a count.
    cache.seekMoment(kBase + 5);
    EXPECT_FALSE(cache.indexExact());
    // Before the count, the index of the sought row is an estimate. Seconds 0 to 9 each hold four
    // rows, so the estimate should lie near the exact 23 = 3 + 4 * 5.
    const std::int64_t estimate = cache.firstIndex() + static_cast<std::int64_t>(cache.momentRow());
    EXPECT_NEAR(static_cast<double>(estimate), 23.0, 5.0) << "rows spread evenly over the seconds";
    // resolveIndex counts the rows before the run and replaces the estimate, after which moving on
    // keeps the index exact.
    cache.resolveIndex();
    checkRun("sought and counted");
    EXPECT_EQ(cache.firstIndex() + static_cast<std::int64_t>(cache.momentRow()), 23);
    EXPECT_TRUE(cache.extendForward());
    checkRun("moved on after the seek");
}

TEST_F(ChannelPaging, WithTheIndexAPageIsARangeOfTheIndexWithoutASort) {
    // Channel 5 holds most rows of the table: then, with "Channel_ID = 5", the server reads the
    // channel's stretch of the index from its start instead of starting at the key.
    sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT IF(seq % 11 = 0, 6, 5), "
        "'2024-01-01 00:00:00' + INTERVAL (seq DIV 3) SECOND, seq, 0 FROM seq_1_to_50000");
    // The archive's own index is added here, and ANALYZE TABLE refreshes the statistics so that
    // the plan reflects the 50000 rows just written.
    sql(common::kArchiveDataIndexStatement);
    sql("ANALYZE TABLE data");
    const RowKey key{RowKey::Time::Moment, kBase + 3000, 9000};
    // All five kinds of page statement are checked: the first page, after a key, before a key, the
    // last page, and a moment seek.
    for (const std::string& statement : {pageStatementText(5, "", PageDirection::Forward, std::nullopt, 501),
                                         pageStatementText(5, "", PageDirection::Forward, key, 501),
                                         pageStatementText(5, "", PageDirection::Backward, key, 501),
                                         pageStatementText(5, "", PageDirection::Backward, std::nullopt, 501),
                                         momentPageStatementText(5, "", kBase + 3000, 501)}) {
        SCOPED_TRACE(statement);
        // EXPLAIN must give one row that uses data_channel_time as a range with no filesort, so
        // the page is read in index order and stops at its LIMIT.
        const auto plan = server().query("EXPLAIN " + statement, database());
        ASSERT_EQ(plan.rowCount(), 1u);
        EXPECT_EQ(plan.text(0, plan.columnIndex("key")), "data_channel_time");
        // A range that starts at the key, not the channel's whole stretch of the index read up to it.
        EXPECT_EQ(plan.text(0, plan.columnIndex("type")), "range");
        EXPECT_EQ(std::string(plan.text(0, plan.columnIndex("Extra"))).find("filesort"), std::string::npos)
            << plan.text(0, plan.columnIndex("Extra"));
    }
}

} // namespace
} // namespace korvana
