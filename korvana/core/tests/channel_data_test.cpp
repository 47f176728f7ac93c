// A channel window's data: the query, the compact rows, progress, cancellation, the summary, the
// administration page's deletions and the index.
#include <gtest/gtest.h>

#include <atomic>

#include "archive_fixture.h"
#include "common/archive_index.h"
#include "common/cp1251.h"
#include "core/archive_index.h"
#include "core/channel_data.h"
#include "core/channel_window.h"
#include "core/viewer_texts.h"

namespace korvana {
namespace {

// Checks the channel window's data path against a MariaDB archive: channelQueryText and
// conditionText build the SELECT, fetchChannelData streams it into MeasurementRow values with null
// flags, an optional re-check filter, progress reports and a cancel flag, and summarize with
// summaryValueTexts reduces the rows for the summary page. The ArchiveTest fixture supplies
// connection_, sql() and the server's general log, so statementsSince(mark) shows exactly which
// statements a call sent. The administration deletions, the channel/time index check and the
// window's CP1251 texts are tested through the same archive.
const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

class ChannelData : public testing::ArchiveTest {
protected:
    // Channel 7: six rows in insertion order, channel 8: two rows that must never show up.
    void fillChannel() {
        // Channel 8 rows sit between channel 7 rows, so a query without the channel condition
        // would show them. Channel 7 mixes a NULL row, negative statuses, eight-decimal extremes
        // and times out of order, so the fetch must keep the server's order rather than sort by
        // time.
        sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) VALUES "
            "(7, '2008-03-14 09:05:07', 12.5, 0), "
            "(8, '2008-03-14 09:05:07', 500, 0), "
            "(7, '2008-03-14 09:05:06', -3.25, -14), "
            "(7, '2008-03-14 09:05:08', 0.00000001, -1014), "
            "(7, '2008-03-15 00:00:00', 9999999.99999999, 0), "
            "(7, NULL, NULL, NULL), "
            "(8, '2008-01-01 00:00:00', -500, 0), "
            "(7, '2008-03-13 23:59:59', 12.5, 3)");
    }
    // `rows` rows for channel 5, one second apart from 2024-01-01 00:00:00, value = the row number.
    void fillMany(int rows) {
        // seq_1_to_N is MariaDB's sequence table, so seq runs from 1 to rows: the first row is at
        // 00:00:01 with value 1 and the last has value `rows`, which the cancellation test checks.
        sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT 5, "
            "'2024-01-01 00:00:00' + INTERVAL seq SECOND, seq, 0 FROM seq_1_to_" +
            std::to_string(rows));
    }
    // Formats one column of every row through measurementCellText, so a whole column compares as
    // one vector.
    static std::vector<std::string> texts(const std::vector<MeasurementRow>& rows, int column) {
        std::vector<std::string> out;
        for (const MeasurementRow& row : rows) {
            out.push_back(measurementCellText(row, column));
        }
        return out;
    }
};

TEST_F(ChannelData, AnEmptyChannelHasNoRowsAndDashesInItsSummary) {
    fillChannel();
    // The log mark taken before the fetch lets the test check that fetching channel 6, which has
    // no rows, sends this single SELECT and nothing else.
    const std::size_t mark = server().generalLogMark();
    const FetchResult result = fetchChannelData(connection_, channelQueryText(6));
    EXPECT_EQ(statementsSince(mark),
              std::vector<std::string>{"SELECT DateTime, Value, Status FROM Data WHERE Channel_ID = 6"});
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.rowsRead, 0u);
    EXPECT_FALSE(result.cancelled);
    // With no rows, the first and last time and the minimum and maximum each show as a dash, and
    // the count shows as 0.
    EXPECT_EQ(summaryValueTexts(summarize(result.rows)), (std::vector<std::string>{"-", "-", "-", "-", "0"}));
}

TEST_F(ChannelData, AFilledChannelKeepsTheServersOrderAndEveryField) {
    fillChannel();
    std::vector<std::size_t> progress;
    FetchOptions options;
    options.progress = [&](std::size_t rows) { progress.push_back(rows); };
    // Reports come every two rows and once more at the end, so six rows give 2, 4 and 6, then a
    // final 6.
    options.progressEvery = 2;
    const FetchResult result = fetchChannelData(connection_, channelQueryText(7), options);
    ASSERT_EQ(result.rows.size(), 6u);
    EXPECT_EQ(progress, (std::vector<std::size_t>{2, 4, 6, 6}));
    // The times follow insertion order, not time order. The row with NULL time, value and status
    // formats as empty text in each column and carries all three null flags.
    EXPECT_EQ(texts(result.rows, kTimeColumn),
              (std::vector<std::string>{"14.03.2008 09:05:07", "14.03.2008 09:05:06", "14.03.2008 09:05:08",
                                        "15.03.2008 00:00:00", "", "13.03.2008 23:59:59"}));
    EXPECT_EQ(texts(result.rows, kValueColumn),
              (std::vector<std::string>{"12.5", "-3.25", "0.00000001", "9999999.99999999", "", "12.5"}));
    EXPECT_EQ(texts(result.rows, kStatusColumn),
              (std::vector<std::string>{"0", "-14", "-1014", "0", "", "3"}));
    EXPECT_EQ(texts(result.rows, kIndicatorColumn), std::vector<std::string>(6, ""));
    EXPECT_EQ(result.rows[4].nulls,
              MeasurementRow::kTimeNull | MeasurementRow::kValueNull | MeasurementRow::kStatusNull);

    // The summary leaves the NULL row out of its times and values but counts it: first 13.03.2008
    // 23:59:59, last 15.03.2008 00:00:00, minimum -3.25, maximum 9999999.99999999, count 6.
    const ChannelSummary summary = summarize(result.rows);
    EXPECT_EQ(summary.count, 6u);
    EXPECT_EQ(summaryValueTexts(summary),
              (std::vector<std::string>{"13.03.2008 23:59:59", "15.03.2008 00:00:00", "-3.25",
                                        "9999999.99999999", "6"}));
}

TEST_F(ChannelData, AConditionNarrowsTheQueryAndTheRecheckSkipsRowsOfChangedSettings) {
    fillChannel();
    FilterSettings filter;
    filter.fieldIndex = 1;    // значение
    filter.operatorIndex = 1; // >=
    filter.value = 0;
    // The padding checks that channelQueryText trims the condition: the expected SQL has single
    // spaces around AND and none at the end.
    const std::string condition = "  " + conditionText(filter) + " ";
    const std::string sql = channelQueryText(7, condition);
    EXPECT_EQ(sql, "SELECT DateTime, Value, Status FROM Data WHERE Channel_ID = 7 AND Value >= (0)");
    FetchOptions options;
    // The re-check applies the filter again to each row the server returns. With the same filter
    // as the SQL it drops nothing, and the server has already excluded the NULL row.
    options.recheck = filter;
    FetchResult result = fetchChannelData(connection_, sql, options);
    EXPECT_EQ(texts(result.rows, kValueColumn),
              (std::vector<std::string>{"12.5", "0.00000001", "9999999.99999999", "12.5"}));

    // The panel changed without applying: the server condition stays, the re-check follows the panel.
    FilterSettings changed = filter;
    changed.operatorIndex = 3; // <
    changed.value = 13;
    options.recheck = changed;
    // The server still returns four rows, and rowsRead counts them. The re-check with Value < 13
    // drops 9999999.99999999, so rows holds three.
    result = fetchChannelData(connection_, sql, options);
    EXPECT_EQ(result.rowsRead, 4u);
    EXPECT_EQ(texts(result.rows, kValueColumn), (std::vector<std::string>{"12.5", "0.00000001", "12.5"}));

    // Time conditions: "=" matches to the second, a range T1 after T2 gives nothing, a range is inclusive.
    struct Case {
        const char* name;
        FilterSettings settings;
        std::vector<std::string> times;
    };
    // fieldIndex 0 selects the time. The case names give the meaning of operatorIndex 2 and 5:
    // equality, and a range between two times.
    FilterSettings equal;
    equal.fieldIndex = 0;
    equal.operatorIndex = 2;
    equal.date = {2008, 3, 14};
    equal.time = {9, 5, 7};
    FilterSettings reversed;
    reversed.fieldIndex = 0;
    reversed.operatorIndex = 5;
    reversed.date1 = {2008, 3, 15};
    reversed.date2 = {2008, 3, 13};
    FilterSettings range = reversed;
    range.date1 = {2008, 3, 14};
    range.time1 = {9, 5, 6};
    range.date2 = {2008, 3, 14};
    range.time2 = {9, 5, 8};
    FilterSettings statusEqual;
    statusEqual.fieldIndex = 2;
    statusEqual.operatorIndex = 2;
    statusEqual.value = 3;
    // The range from 09:05:06 to 09:05:08 returns three rows in server order, so both ends are
    // included. The reversed range, from the 15th to the 13th, returns nothing.
    const Case cases[] = {
        {"= to the second", equal, {"14.03.2008 09:05:07"}},
        {"T1 after T2", reversed, {}},
        {"range with both ends",
         range,
         {"14.03.2008 09:05:07", "14.03.2008 09:05:06", "14.03.2008 09:05:08"}},
        {"error code = 3", statusEqual, {"13.03.2008 23:59:59"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FetchOptions o;
        o.recheck = c.settings;
        // Each case uses its settings both as the server condition and as the re-check, so a row
        // must pass both.
        EXPECT_EQ(texts(fetchChannelData(connection_, channelQueryText(7, conditionText(c.settings)), o).rows,
                        kTimeColumn),
                  c.times);
    }
}

TEST_F(ChannelData, ACancelledFetchStopsAtOnceAndTheConnectionServesTheNextUser) {
    // Two hundred thousand rows keep the fetch from finishing before the flag, set during the
    // third report, takes effect.
    fillMany(200000);
    std::atomic<bool> cancel{false};
    FetchOptions options;
    options.cancel = &cancel;
    options.progressEvery = 1000;
    std::size_t reports = 0;
    options.progress = [&](std::size_t rows) {
        ++reports;
        // Reports come at 1000, 2000 and 3000 rows. The third sets the flag, so exactly 3000 rows
        // are kept.
        if (rows >= 3000) {
            cancel = true; // as the window's closing does from the UI thread
        }
    };
    const FetchResult result = fetchChannelData(connection_, channelQueryText(5), options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.rowsRead, 3000u);
    EXPECT_EQ(result.rows.size(), 3000u);
    EXPECT_EQ(reports, 3u) << "no final report for a cancelled fetch";
    // The cancelled fetch is expected to leave connection_ closed rather than go on through the
    // remaining 197000 rows.
    EXPECT_FALSE(connection_.isOpen()) << "the rest of the rows is not read";

    // The next user opens the connection anew and gets everything.
    const FetchResult all = fetchChannelData(connection_, channelQueryText(5));
    EXPECT_FALSE(all.cancelled);
    EXPECT_EQ(all.rows.size(), 200000u);
    EXPECT_EQ(all.rows.back().value, 200000);

    // A flag set before the first row reads nothing.
    std::atomic<bool> already{true};
    FetchOptions before;
    before.cancel = &already;
    // When the flag is already set before the first row, the result is marked cancelled and holds
    // no rows.
    const FetchResult none = fetchChannelData(connection_, channelQueryText(5), before);
    EXPECT_TRUE(none.cancelled);
    EXPECT_TRUE(none.rows.empty());
}

TEST_F(ChannelData, AFailingQueryThrowsTheServersText) {
    try {
        fetchChannelData(connection_, "SELECT DateTime, Value, Status FROM NoSuchTable WHERE Channel_ID = 1");
        FAIL() << "the query must fail";
    } catch (const common::DbError& e) {
        // The DbError carries the server's own message, with the database name and the table name
        // in lower case, along with the server's error number.
        EXPECT_EQ(std::string(e.what()), "Table '" + database() + ".nosuchtable' doesn't exist");
        EXPECT_EQ(e.code(), 1146u);
    }
    // A text in the value column is no number (with no rows there is nothing to read).
    EXPECT_TRUE(fetchChannelData(connection_, "SELECT DateTime, 'abc', Status FROM Data").rows.empty());
    sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) VALUES (1, '2008-03-14 09:05:07', 1, 0)");
    // Once a row exists, the 'abc' in the value column must be converted, the conversion fails and
    // the fetch throws DbError.
    EXPECT_THROW(fetchChannelData(connection_, "SELECT DateTime, 'abc', Status FROM Data"), common::DbError);
    // The same connection_ then serves an ordinary fetch of channel 1's single row.
    EXPECT_EQ(fetchChannelData(connection_, channelQueryText(1)).rows.size(), 1u)
        << "the connection recovers";
}

// Each deletion kind is checked against the rows the filtered window shows. All removes all of
// channel 7, MatchingFilter removes the shown rows, and NotMatchingFilter removes the hidden ones
// but leaves the NULL value in place.
TEST_F(ChannelData, AdministrationDeletesExactlyTheRowsTheFilterKeepsOrHides) {
    FilterSettings filter;
    filter.fieldIndex = 1;
    filter.operatorIndex = 0; // Value > (5)
    filter.value = 5;
    const std::string condition = conditionText(filter);
    struct Case {
        AdminDelete kind;
        const char* statement;
        std::vector<std::string> left7; // values of channel 7 left
    };
    const Case cases[] = {
        {AdminDelete::All, "DELETE FROM Data WHERE Channel_ID = 7", {}},
        {AdminDelete::MatchingFilter,
         "DELETE FROM Data WHERE Channel_ID = 7 AND Value > (5)",
         {"", "-3.25", "0.00000001", "3"}},
        // A row whose Value is NULL is hidden by the filter and kept by NOT (...): the server's
        // comparison with NULL is neither true nor false. The collector never writes such rows.
        {AdminDelete::NotMatchingFilter,
         "DELETE FROM Data WHERE Channel_ID = 7 AND NOT (Value > (5))",
         {"", "12.5", "9999999.99999999"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        // Each case starts from a fresh copy of the rows, because the previous case deleted some
        // of them.
        sql("DELETE FROM data");
        fillChannel();
        // Setting the status-3 row's value to 3 puts it on the other side of Value > 5 from the
        // first 12.5 row. The kept rows are then 12.5 and 9999999.99999999, and each deletion
        // leaves a different set.
        sql("UPDATE data SET Value = 3 WHERE CHANNEL_ID = 7 AND Status = 3");
        // The rows the window shows with the filter applied, and the ones it hides.
        FetchOptions options;
        options.recheck = filter;
        const auto kept = fetchChannelData(connection_, channelQueryText(7, condition), options).rows;
        EXPECT_EQ(texts(kept, kValueColumn), (std::vector<std::string>{"12.5", "9999999.99999999"}));

        const std::string statement = adminDeleteStatement(7, c.kind, condition);
        EXPECT_EQ(statement, c.statement);
        const std::size_t mark = server().generalLogMark();
        connection_.execute(statement);
        EXPECT_EQ(statementsSince(mark), std::vector<std::string>{c.statement});
        // shortestNumberText brings the server's number text into the form the expected vectors
        // use. A NULL value comes back as empty text, sorts first and is left as it is.
        auto values = column("SELECT Value FROM data WHERE CHANNEL_ID = 7 ORDER BY Value");
        for (auto& v : values) {
            if (!v.empty()) {
                v = shortestNumberText(std::stod(v));
            }
        }
        EXPECT_EQ(values, c.left7);
        // Every case must leave both channel 8 rows in place.
        EXPECT_EQ(count("SELECT COUNT(*) FROM data WHERE CHANNEL_ID = 8"), 2) << "other channels untouched";
    }
    // A condition of only spaces is refused for a filter-based deletion with invalid_argument.
    EXPECT_THROW(adminDeleteStatement(7, AdminDelete::MatchingFilter, "  "), std::invalid_argument);
    // The confirmation, like the other window texts, is stored in CP1251 and converted for the
    // comparison.
    EXPECT_EQ(common::cp1251ToUtf8(adminDeleteConfirmation()), "Удалить записи из базы данных?");
}

TEST_F(ChannelData, TheIndexIsFoundAddedOnceAndUsedByTheChannelQuery) {
    EXPECT_FALSE(hasChannelTimeIndex(connection_));
    const std::size_t mark = server().generalLogMark();
    // addChannelTimeIndex first checks with SHOW INDEX and only then sends the creation statement.
    // It returns true because it created the index.
    EXPECT_TRUE(addChannelTimeIndex(connection_));
    EXPECT_EQ(
        statementsSince(mark),
        (std::vector<std::string>{"SHOW INDEX FROM Data", std::string(common::kArchiveDataIndexStatement)}));
    EXPECT_TRUE(hasChannelTimeIndex(connection_));
    EXPECT_FALSE(addChannelTimeIndex(connection_)) << "already there";

    // An index of another name on the same columns counts; one on other columns does not.
    sql("DROP INDEX data_channel_time ON data");
    // The index with DateTime first does not count. The one below, starting with channel_id and
    // datetime in lower case, counts despite its name and its third column.
    sql("CREATE INDEX by_time ON data (DateTime, CHANNEL_ID)");
    EXPECT_FALSE(hasChannelTimeIndex(connection_));
    sql("CREATE INDEX mine ON data (channel_id, datetime, Value)");
    EXPECT_TRUE(hasChannelTimeIndex(connection_));

    sql("DROP TABLE data");
    // With the table gone, the check throws DbError instead of answering false.
    EXPECT_THROW(hasChannelTimeIndex(connection_), common::DbError);
}

// Labels and headers are CP1251 byte strings, and the summary labels keep their leading space.
// shortestNumberText writes -0.0 as 0 and writes 1e21 in full digits without an exponent.
TEST(ChannelWindowTexts, LabelsHeadersAndPages) {
    const auto& labels = summaryLabels();
    EXPECT_EQ(common::cp1251ToUtf8(labels[0]), " Сеть");
    EXPECT_EQ(common::cp1251ToUtf8(labels[4]), " Сетевой адрес прибора");
    EXPECT_EQ(common::cp1251ToUtf8(labels[11]), " Кол-во измерений");
    EXPECT_EQ(common::cp1251ToUtf8(measurementHeaders()[0]), "Время");
    EXPECT_EQ(common::cp1251ToUtf8(measurementFieldLabels()[0]), "Дата/Время");
    EXPECT_EQ(common::cp1251ToUtf8(channelPageCaptions()[3]), "Админ");
    EXPECT_EQ(shortestNumberText(-0.0), "0");
    EXPECT_EQ(shortestNumberText(1e21), "1000000000000000000000");
}

} // namespace
} // namespace korvana
