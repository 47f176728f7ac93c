// Chunked deletions of measurement rows against the real server: the rows left are exactly those
// the single statement leaves, for every kind and condition, with and without the index; progress
// after every chunk; a stop between chunks leaves whole chunks deleted and the rest untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "common/mysql_connection.h"
#include "core/channel_data.h"
#include "core/data_deletion.h"

namespace korvana {
namespace {

// A namespace-scope constant, so the registration runs during static initialisation, before any
// test of this file starts.
const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

class DataDeletionTest : public testing::ArchiveTest {
protected:
    // Channel 7: 400 rows, three to a second (ties at chunk ends), with NULL times, zero dates, NULL
    // values and statuses spread among them; channel 8 interleaved with it.
    void fill() {
        // Each case of the loops below calls fill again, so the table is emptied first; the index,
        // once created, stays because only rows are removed.
        sql("DELETE FROM data");
        // DATA_ID is set to seq (1..500); every fifth id goes to channel 8 (100 rows) and the
        // other 400 to channel 7. Times fall as ids rise: seq 1 and 2 give (499 DIV 3) = (498 DIV
        // 3) = 166 s, seq 3..5 give 165 s, so a second holds up to three ids. Every 97th time is
        // NULL and every 89th a zero date; every 31st value and every 37th status is NULL.
        sql("INSERT INTO data (DATA_ID, CHANNEL_ID, DateTime, Value, Status) SELECT seq, 7 + (seq % 5 = 0), "
            "CASE WHEN seq % 97 = 0 THEN NULL WHEN seq % 89 = 0 THEN '0000-00-00 00:00:00' "
            "ELSE '2024-01-01' + INTERVAL (500 - seq) DIV 3 SECOND END, "
            "IF(seq % 31 = 0, NULL, seq % 100), IF(seq % 37 = 0, NULL, seq % 3) FROM seq_1_to_500");
    }
    // Ids of all channels, so a comparison also shows that channel 8 was left alone.
    std::vector<std::string> ids() { return column("SELECT DATA_ID FROM data ORDER BY DATA_ID"); }
    // The ids `statement` would leave, learned in a transaction rolled back.
    std::vector<std::string> idsLeftBy(const std::string& statement) {
        // A separate connection, so the transaction and its rollback never touch the connection
        // under test.
        common::MySqlConnection admin(server().adminParams(database()));
        admin.execute("START TRANSACTION");
        admin.execute(statement);
        // Read inside the transaction, after the delete and before the rollback restores every row
        // for the chunked run.
        const common::MySqlResult left = admin.query("SELECT DATA_ID FROM data ORDER BY DATA_ID");
        admin.execute("ROLLBACK");
        std::vector<std::string> values;
        for (std::size_t r = 0; r < left.rowCount(); ++r)
            values.emplace_back(left.text(r, 0));
        return values;
    }
};

// The same kind and condition go to the single statement and to the chunked deletion, so the two
// can be compared.
struct DeletionCase {
    const char* name;
    AdminDelete kind;
    const char* condition;
};

// The spaces around the time range check that the condition is used as written; the Status cases
// put NULL statuses under both the matching and the not-matching deletion, and the chunked run has
// to agree with the single statement on them.
const DeletionCase kCases[] = {
    {"All", AdminDelete::All, ""},
    {"MatchingValue", AdminDelete::MatchingFilter, "Value > (50)"},
    {"NotMatchingValue", AdminDelete::NotMatchingFilter, "Value > (50)"},
    {"MatchingTimeRange", AdminDelete::MatchingFilter,
     " DateTime >= '2024-01-01 00:00:30' AND DateTime <= '2024-01-01 00:01:00' "},
    {"NotMatchingTimeRange", AdminDelete::NotMatchingFilter,
     "DateTime >= '2024-01-01 00:00:30' AND DateTime <= '2024-01-01 00:01:00'"},
    {"MatchingStatusWithNulls", AdminDelete::MatchingFilter, "Status = (1)"},
    {"NotMatchingStatusWithNulls", AdminDelete::NotMatchingFilter, "Status = (1)"},
};

TEST_F(DataDeletionTest, ChunksLeaveExactlyWhatTheSingleStatementLeaves) {
    for (const bool withIndex : {false, true}) {
        if (withIndex)
            sql("CREATE INDEX data_channel_time ON data (CHANNEL_ID, DateTime)");
        for (const DeletionCase& c : kCases) {
            // Chunks of 1 row, of 7 rows (which end inside a second's ties), and of 1000 rows,
            // more than the channel holds.
            for (const std::size_t chunkRows : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
                SCOPED_TRACE(std::string(c.name) + (withIndex ? " with the index" : " without the index") +
                             ", chunks of " + std::to_string(chunkRows));
                fill();
                const std::vector<std::string> before = ids();
                const std::vector<std::string> expected =
                    idsLeftBy(adminDeleteStatement(7, c.kind, c.condition));
                // Each case has to delete at least one row, or the comparison would prove nothing.
                ASSERT_LT(expected.size(), before.size());

                std::vector<std::uint64_t> progress;
                ChunkedDeleteOptions options;
                options.chunkRows = chunkRows;
                options.progress = [&](std::uint64_t deleted) { progress.push_back(deleted); };
                // Only statements logged after this mark belong to the run being checked.
                const std::size_t mark = server().generalLogMark();
                const ChunkedDeleteResult result =
                    deleteDataInChunks(connection_, adminDataDeletion(7, c.kind, c.condition), options);

                EXPECT_EQ(ids(), expected);
                EXPECT_EQ(result.deleted, before.size() - expected.size());
                EXPECT_FALSE(result.stopped);
                ASSERT_FALSE(progress.empty());
                // Progress reports the running total, so it never falls and ends at the number
                // deleted.
                EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
                EXPECT_EQ(progress.back(), result.deleted);
                // Small chunks mean many statements, each of them a DELETE or its look-up.
                const std::vector<std::string> sent = statementsSince(mark);
                const auto deletes = std::count_if(sent.begin(), sent.end(), [](const std::string& s) {
                    // A prefix test: rfind from position 0 matches only at the start of the text.
                    // Each DELETE is paired with exactly one progress call.
                    return s.rfind("DELETE FROM Data WHERE ", 0) == 0;
                });
                EXPECT_EQ(static_cast<std::size_t>(deletes), progress.size());
                // With 7 rows a chunk can grow by the other rows of its last row's second, up to 9
                // rows, so 400 rows need at least 400 / 10 deletes.
                if (chunkRows == 7) {
                    EXPECT_GE(deletes, 400 / 10); // 7 rows and the others of the last one's second
                }
                if (chunkRows == 1000) {
                    EXPECT_LE(deletes, 2); // the rows without a time, then one chunk of times or ids
                }
                // OFFSET must appear in the look-up SELECTs and in no other statement, so no
                // DELETE carries an OFFSET.
                for (const std::string& s : sent)
                    EXPECT_EQ(s.find(" OFFSET ") != std::string::npos, s.rfind("SELECT ", 0) == 0) << s;
            }
        }
    }
}

TEST_F(DataDeletionTest, WithTheIndexEveryChunkIsARangeOnIt) {
    sql("CREATE INDEX data_channel_time ON data (CHANNEL_ID, DateTime)");
    fill();
    ChunkedDeleteOptions options;
    options.chunkRows = 50;
    const std::size_t mark = server().generalLogMark();
    std::atomic<bool> stop{false};
    options.stop = &stop;
    // The run is stopped once more than 100 rows are gone, which keeps the set of statements
    // explained below small.
    options.progress = [&](std::uint64_t deleted) { stop = deleted > 100; };
    deleteDataInChunks(connection_, adminDataDeletion(7, AdminDelete::All), options);
    for (const std::string& s : statementsSince(mark)) {
        // Statements for the rows without a time and SHOW statements are skipped; every other one
        // must read the index as a range.
        if (s.find("IS NULL") != std::string::npos || s.rfind("SHOW ", 0) == 0)
            continue;
        const common::MySqlResult plan = server().query("EXPLAIN " + s, database());
        ASSERT_EQ(plan.rowCount(), 1u) << s;
        EXPECT_EQ(plan.text(0, "key"), "data_channel_time") << s;
        EXPECT_EQ(plan.text(0, "type"), "range") << s;
    }
}

TEST_F(DataDeletionTest, AStopBetweenChunksLeavesWholeChunksDeletedAndTheRestUntouched) {
    for (const bool withIndex : {false, true}) {
        SCOPED_TRACE(withIndex ? "with the index" : "without the index");
        if (withIndex)
            sql("CREATE INDEX data_channel_time ON data (CHANNEL_ID, DateTime)");
        fill();
        const std::int64_t channelRows = count("SELECT COUNT(*) FROM data WHERE CHANNEL_ID = 7");
        // The order the chunks walk in: by time and then id when the index exists, by id alone
        // without it.
        const std::vector<std::string> walkOrder =
            column(std::string("SELECT DATA_ID FROM data WHERE CHANNEL_ID = 7 ORDER BY ") +
                   (withIndex ? "DateTime, DATA_ID" : "DATA_ID"));
        std::atomic<bool> stop{false};
        int chunks = 0;
        ChunkedDeleteOptions options;
        options.chunkRows = 40;
        options.stop = &stop;
        // The stop is raised in the third progress call, so the deletion can only see it between
        // chunks.
        options.progress = [&](std::uint64_t) { stop = ++chunks == 3; };
        const ChunkedDeleteResult result =
            deleteDataInChunks(connection_, adminDataDeletion(7, AdminDelete::All), options);
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(chunks, 3);
        EXPECT_GT(result.deleted, 0u);
        EXPECT_EQ(count("SELECT COUNT(*) FROM data WHERE CHANNEL_ID = 7"),
                  channelRows - static_cast<std::int64_t>(result.deleted));
        // fill gives channel 8 exactly 100 rows, none of which a deletion of channel 7 may take.
        EXPECT_EQ(count("SELECT COUNT(*) FROM data WHERE CHANNEL_ID = 8"), 100) << "other channels untouched";
        // Whole chunks: what is left is the end of the walking order (rows without a time, then by
        // time; or by id), from some row on, without a hole.
        const std::vector<std::string> walk = walkOrder;
        const std::vector<std::string> left = column("SELECT DATA_ID FROM data WHERE CHANNEL_ID = 7");
        const auto isLeft = [&left](const std::string& id) {
            return std::find(left.begin(), left.end(), id) != left.end();
        };
        // The first walked id still present; from it on every id must be left, and their count
        // must equal all rows left, so the rows left form an unbroken tail of the walk.
        const auto firstLeft = std::find_if(walk.begin(), walk.end(), isLeft);
        EXPECT_TRUE(std::all_of(firstLeft, walk.end(), isLeft));
        EXPECT_EQ(static_cast<std::size_t>(walk.end() - firstLeft), left.size());
        // A stop before the first chunk sends nothing.
        stop = true;
        const std::size_t mark = server().generalLogMark();
        EXPECT_EQ(deleteDataInChunks(connection_, adminDataDeletion(7, AdminDelete::All), options).statements,
                  0u);
        EXPECT_TRUE(statementsSince(mark).empty());
    }
}

TEST_F(DataDeletionTest, TheWholeTableGoesInChunksOfIds) {
    fill();
    ChunkedDeleteOptions options;
    options.chunkRows = 64;
    const std::size_t mark = server().generalLogMark();
    // An empty DataDeletion covers the whole table and walks it by id.
    const ChunkedDeleteResult result = deleteDataInChunks(connection_, DataDeletion{}, options);
    EXPECT_EQ(result.deleted, 500u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM data"), 0);
    const std::vector<std::string> sent = statementsSince(mark);
    ASSERT_FALSE(sent.empty());
    // With ids 1..500 the id at offset 63 is 64, so the first chunk deletes ids up to 64.
    EXPECT_EQ(sent[0], "SELECT DATA_ID FROM Data ORDER BY DATA_ID LIMIT 1 OFFSET 63");
    EXPECT_EQ(sent[1], "DELETE FROM Data WHERE DATA_ID <= 64");
    // 448 is 7 × 64; the 52 ids left after the seventh chunk are fewer than one chunk and go in
    // one open-ended DELETE.
    EXPECT_EQ(sent.back(), "DELETE FROM Data WHERE DATA_ID > 448");
    // A condition of only spaces names nothing to keep, so the not-matching kind refuses it.
    EXPECT_THROW(adminDataDeletion(7, AdminDelete::NotMatchingFilter, " "), std::invalid_argument);
}

} // namespace
} // namespace korvana
