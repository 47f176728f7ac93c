// The rows of a large channel window read on demand: the row at any index against the server's own
// ORDER BY (first, middle, last, across equal seconds), estimated and exact positions, the count,
// refresh appending only the newer rows, and a filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixture.h"
#include "common/archive_index.h"
#include "core/channel_rows.h"
#include "core/shared_connection.h"

namespace korvana {
namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

class ChannelRows : public testing::ArchiveTest {
protected:
    // Channel 5: 2300 rows, three in each second from 2024-01-01 00:00:00, inserted in an order that
    // runs against the time in steps, Value = the row's place in the time order (0..2299) times 0.5;
    // channel 6 interleaved, never to be seen.
    void fill() {
        sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT 5, "
            "'2024-01-01 00:00:00' + INTERVAL (p DIV 3) SECOND, p * 0.5, IF(p % 7 = 0, 3, 0) "
            "FROM (SELECT (seq * 7919) % 2300 AS p FROM seq_0_to_2299) s ORDER BY p % 5, p DESC");
        sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT 6, "
            "'2024-01-01 00:00:00' + INTERVAL seq SECOND, -1, 0 FROM seq_0_to_999");
        sql(common::kArchiveDataIndexStatement);
        sql("ANALYZE TABLE data");
    }
    std::vector<std::string> serverValues(const std::string& where = "CHANNEL_ID = 5") {
        return column("SELECT Value FROM data WHERE " + where + " ORDER BY DateTime, DATA_ID");
    }
    // Every row of the view against the server's order at its index.
    static void expectRows(const ChannelRowsView& view, const std::vector<std::string>& order, bool exact) {
        ASSERT_FALSE(view.rows->empty());
        if (exact) {
            for (std::size_t i = 0; i < view.rows->size(); ++i) {
                const auto at = static_cast<std::size_t>(view.first) + i;
                ASSERT_LT(at, order.size());
                ASSERT_DOUBLE_EQ((*view.rows)[i].value, std::stod(order[at])) << "row " << at;
            }
            return;
        }
        // Estimated: consecutive rows of the server's order all the same.
        std::size_t start = 0;
        while (start < order.size() && std::stod(order[start]) != (*view.rows)[0].value) {
            ++start;
        }
        ASSERT_LT(start, order.size());
        for (std::size_t i = 0; i < view.rows->size(); ++i) {
            ASSERT_DOUBLE_EQ((*view.rows)[i].value, std::stod(order.at(start + i))) << i;
        }
    }
    static void countAll(ChannelRowSource& source) {
        for (int i = 0; i < 10000 && source.countStep(); ++i) {
        }
    }
};

constexpr ChannelRowsOptions kSmallPages{50, 200, 300, 4096};

TEST_F(ChannelRows, AnyRowIsShownAtItsIndexInTheServersOrderOnceCountedAndHeldWhileEstimated) {
    fill();
    const std::vector<std::string> order = serverValues();
    ASSERT_EQ(order.size(), 2300u);
    ChannelRowSource source(connection_, 5, std::nullopt, std::nullopt, kSmallPages);
    source.open();
    auto view = source.view();
    EXPECT_EQ(view->first, 0);
    EXPECT_TRUE(view->positionExact);
    EXPECT_EQ(view->rows->size(), 50u);
    expectRows(*view, order, true);
    EXPECT_FALSE(view->totalExact);
    EXPECT_GT(view->total, 50);
    EXPECT_GT(source.chunkCount(), 1u);

    // Before the count: the wanted row is held, and the rows are the server's in a row.
    for (const std::int64_t row : {1150, 2299, 600, 0, 1700}) {
        SCOPED_TRACE(row);
        source.moveTo(row);
        view = source.view();
        EXPECT_TRUE(view->contains(std::min<std::int64_t>(row, view->total - 1)));
        EXPECT_LE(view->rows->size(), 200u);
        expectRows(*view, order, view->positionExact);
    }

    countAll(source);
    view = source.view();
    EXPECT_TRUE(view->totalExact);
    EXPECT_EQ(view->total, 2300);
    // Counted: every jump lands exactly, also inside a second's three rows and at both ends.
    for (const std::int64_t row : {1150, 2299, 0, 1, 599, 600, 601, 1999, 2298, 150, 2250}) {
        SCOPED_TRACE(row);
        source.moveTo(row);
        view = source.view();
        EXPECT_TRUE(view->positionExact);
        EXPECT_TRUE(view->contains(row));
        expectRows(*view, order, true);
    }
    // Scrolling down a few rows at a time from the middle to the end keeps the rows exact.
    source.moveTo(1000);
    for (std::int64_t row = 1000; row < 2300; row += 37) {
        source.moveTo(row);
        view = source.view();
        ASSERT_TRUE(view->contains(row)) << row;
        EXPECT_TRUE(view->positionExact);
    }
    expectRows(*view, order, true);
    EXPECT_TRUE(view->endReached);
}

TEST_F(ChannelRows, RefreshCountsOnlyTheRowsAfterTheLastOneSeenAndTheEndShowsThem) {
    fill();
    ChannelRowSource source(connection_, 5, std::nullopt, std::nullopt, kSmallPages);
    source.open();
    countAll(source);
    source.moveTo(2299);
    ASSERT_EQ(source.view()->total, 2300);
    EXPECT_EQ(source.refresh(), 0);
    // 40 rows newer than the last: two in the last row's own second, the rest later; one older row
    // (inserted now, but before the end in the order) is not "newer".
    sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT 5, "
        "'2024-01-01 00:12:46' + INTERVAL (seq DIV 3) SECOND, 5000 + seq, 0 FROM seq_0_to_39");
    EXPECT_EQ(source.refresh(), 40);
    auto view = source.view();
    EXPECT_EQ(view->total, 2340);
    EXPECT_TRUE(view->totalExact);
    source.moveTo(2339);
    view = source.view();
    const std::vector<std::string> order = serverValues();
    ASSERT_EQ(order.size(), 2340u);
    EXPECT_TRUE(view->contains(2339));
    expectRows(*view, order, true);
    EXPECT_DOUBLE_EQ(view->rows->back().value, 5039);
}

TEST_F(ChannelRows, AFilterPagesThroughTheRowsItKeepsAndCountsThem) {
    fill();
    FilterSettings filter;
    filter.fieldIndex = static_cast<int>(FilterField::Value);
    filter.operatorIndex = static_cast<int>(FilterOperator::Greater);
    filter.value = 300; // rows 601 .. 2299
    const std::vector<std::string> order = serverValues("CHANNEL_ID = 5 AND Value > 300");
    ASSERT_EQ(order.size(), 1699u);
    ChannelRowSource source(connection_, 5, filter, filter, kSmallPages);
    std::size_t found = 0;
    source.open(nullptr, [&](const MeasurementRow&) { ++found; });
    EXPECT_EQ(found, 50u) << "the first page's rows as they arrive";
    countAll(source);
    auto view = source.view();
    EXPECT_EQ(view->total, 1699);
    for (const std::int64_t row : {0, 850, 1698}) {
        source.moveTo(row);
        view = source.view();
        EXPECT_TRUE(view->contains(row));
        expectRows(*view, order, true);
    }
}

TEST_F(ChannelRows, SearchGoesForwardThroughPagesAndFindsEveryMatchInTheServersOrder) {
    fill();
    const std::vector<std::string> order = serverValues();
    ChannelRowSource source(connection_, 5, std::nullopt, std::nullopt, kSmallPages);
    source.open();
    countAll(source);
    struct Case {
        SearchRequest request;
        std::int64_t from;
    };
    for (const Case& c :
         {Case{{1, SearchOperator::Equal, "75"}, 0}, Case{{1, SearchOperator::In, "9.5"}, 1200},
          Case{{2, SearchOperator::Equal, "3"}, 2000}, Case{{1, SearchOperator::Equal, "x"}, 0}}) {
        SCOPED_TRACE(c.request.text);
        // Brute force over the server's order with the displayed texts.
        std::vector<std::int64_t> expected;
        const auto statuses =
            column("SELECT Status FROM data WHERE CHANNEL_ID = 5 ORDER BY DateTime, DATA_ID");
        for (std::size_t i = static_cast<std::size_t>(c.from); i < order.size(); ++i) {
            MeasurementRow row;
            row.value = std::stod(order[i]);
            row.status = std::stoi(statuses[i]);
            if (searchCellMatches(measurementCellText(row, 1 + c.request.fieldIndex), c.request.text,
                                  c.request.op))
                expected.push_back(static_cast<std::int64_t>(i));
        }
        std::vector<std::int64_t> found;
        std::int64_t from = c.from;
        for (int steps = 0; steps < 10000; ++steps) {
            const ChannelRowSource::SearchStep step = source.search(c.request, from, 120);
            EXPECT_LE(step.looked, 120 + 200) << "a step looks at a bounded number of rows";
            if (step.found) {
                EXPECT_TRUE(source.view()->contains(*step.found)) << "the run holds the found row";
                found.push_back(*step.found);
            }
            from = step.next;
            if (step.ended)
                break;
        }
        EXPECT_EQ(found, expected);
    }
}

} // namespace
} // namespace korvana
