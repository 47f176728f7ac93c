// The channel overview against the rows themselves: the reduced curve against a reduction of the
// same rows done here, the summary against plain aggregates and summarize(), the build, its resume
// after a cancel, the extension by rows written later (also with older times) and the invalidation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "core/channel_data.h"
#include "core/channel_overview.h"
#include "core/civil_time.h"

namespace korvana {
namespace {

// Checks the channel overview, with its per-channel buckets in data_overview and build state in
// data_overview_state, against results worked out here from the rows themselves. The fixture
// mirrors every channel 5 row it inserts in rows_. bruteForce reduces those rows for the plan
// reducedCurve chose, expectedSummary runs summarize over them, and expectBucketsMatchRows has the
// server group the rows by hour or minute. The tests cover building, cancelling and resuming a
// build, extending by rows written later, invalidating one channel or all of them, and an archive
// without the overview tables.
const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

// One inserted channel 5 row, in the form the test reasons about. With zeroDate the zero date is
// written while time stays nullopt, so both kinds count as timeless in bruteForce and
// expectedSummary.
struct Row {
    std::optional<CivilSeconds> time; // nullopt: NULL or the zero date
    bool zeroDate = false;
    std::optional<std::int64_t> value; // in 10^-8
    std::optional<int> status;
};

// Builds a CivilSeconds value from a calendar date and a time of day through civilSeconds.
CivilSeconds at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return civilSeconds({year, month, day}, {hour, minute, second});
}

// Gives the SQL literal for a scaled value: 1250000000 gives 12.50000000, and nullopt gives NULL.
std::string valueText(const std::optional<std::int64_t>& v) {
    return v ? scaledDecimalText(*v) : "NULL";
}

class ChannelOverview : public testing::ArchiveTest {
protected:
    // Rows of channel 5 from `start`, 1 to `maxGap` seconds apart with bursts of equal seconds,
    // values of two decimals (many equal), a tenth of them failed reads, a few NULL values and
    // statuses; channel 6 gets rows in between.
    void fill(CivilSeconds start, int count, int maxGap, unsigned seed) {
        // A fixed seed makes every run insert the same rows.
        std::mt19937 random(seed);
        CivilSeconds t = start;
        std::vector<Row> added;
        for (int i = 0; i < count; ++i) {
            const int r = static_cast<int>(random() % 100);
            // When r < 10, a tenth of the draws, the row repeats the previous second, which makes
            // the bursts. Otherwise the gap is 1 to maxGap seconds.
            t += r < 10 ? 0 : 1 + static_cast<int>(random() % static_cast<unsigned>(maxGap));
            Row row;
            row.time = t;
            // random() % 2001 - 1000 gives hundredths from -1000 to 1000. Multiplying by 10^6
            // gives units of 10^-8, so 250 becomes 250000000, that is 2.50.
            row.value = (static_cast<std::int64_t>(random() % 2001) - 1000) * 1000000; // -10.00 .. 10.00
            if (r == 97) {
                row.value.reset();
            }
            // r from 88 to 96 marks a failed read with status -14. r = 97 gives a NULL value and r
            // = 98 a NULL status, each once in a hundred draws.
            row.status = r >= 88 && r < 97 ? -14 : 0;
            if (r == 98) {
                row.status.reset();
            }
            added.push_back(row);
        }
        insert(added);
    }

    void insert(const std::vector<Row>& added) {
        // Rows go in INSERT statements of at most 2000 rows each.
        for (std::size_t from = 0; from < added.size(); from += 2000) {
            std::string text = "INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) VALUES ";
            for (std::size_t i = from; i < std::min(added.size(), from + 2000); ++i) {
                const Row& row = added[i];
                text += i > from ? "," : "";
                const std::string time = row.zeroDate ? "'0000-00-00 00:00:00'"
                                         : row.time   ? "'" + sqlDateTimeText(*row.time) + "'"
                                                      : "NULL";
                text += "(5," + time + "," + valueText(row.value) + "," +
                        (row.status ? std::to_string(*row.status) : "NULL") + ")";
                // Every seventh row also gets a channel 6 row at the same time with value 99,
                // which must never show up in channel 5's results. Only the channel 5 rows are
                // mirrored in rows_.
                if (i % 7 == 0) {
                    text += ",(6," + time + ",99,0)";
                }
            }
            sql(text);
        }
        rows_.insert(rows_.end(), added.begin(), added.end());
    }

    // The curve of the plan reduced here from every row kept (with `keep` the filter).
    std::vector<CurvePoint> bruteForce(const CurvePlan& plan,
                                       const std::function<bool(const Row&)>& keep = {}) {
        // lo and hi hold (value, time) pairs compared as pairs, so among equal values lo keeps the
        // earliest time and hi the latest. fail holds the earliest time of a failed read in the
        // column.
        struct Col {
            std::optional<std::pair<std::int64_t, CivilSeconds>> lo, hi;
            std::optional<CivilSeconds> fail;
        };
        std::map<std::int64_t, Col> cols;
        for (const Row& row : rows_) {
            // Timeless rows and rows outside the half-open span [origin, origin + columns * step)
            // belong to no column.
            if (!row.time || *row.time < plan.origin || *row.time >= plan.origin + plan.columns * plan.step) {
                continue;
            }
            if (keep && !keep(row)) {
                continue;
            }
            // The column is the whole number of steps from the origin. With step 60, a row 125 s
            // after the origin lands in column 2.
            Col& col = cols[(*row.time - plan.origin) / plan.step];
            // A NULL status counts as a good read. A failed read adds only its time, never its
            // value, and a good read with a NULL value adds nothing.
            const bool failed = row.status && *row.status != 0;
            if (failed) {
                col.fail = col.fail ? std::min(*col.fail, *row.time) : *row.time;
            } else if (row.value) {
                const std::pair v{*row.value, *row.time};
                if (!col.lo || v < *col.lo) {
                    col.lo = v;
                }
                if (!col.hi || v > *col.hi) {
                    col.hi = v;
                }
            }
        }
        std::vector<CurvePoint> points;
        for (const auto& [c, col] : cols) {
            std::vector<CurvePoint> here;
            if (col.lo) {
                here.push_back({col.lo->second, static_cast<double>(col.lo->first) / 1e8, false});
            }
            // When one row is both the lowest and the highest, the column has a single value
            // point.
            if (col.hi && col.hi != col.lo) {
                here.push_back({col.hi->second, static_cast<double>(col.hi->first) / 1e8, false});
            }
            // Points within the column go in time order, and the stable sort keeps lo before hi at
            // equal times.
            std::stable_sort(here.begin(), here.end(),
                             [](const CurvePoint& a, const CurvePoint& b) { return a.time < b.time; });
            if (col.fail) {
                // The gap point goes before the first point strictly later than the failure, so at
                // an equal time it follows the value point. Its value of 0 is never compared.
                auto pos = std::find_if(here.begin(), here.end(),
                                        [&](const CurvePoint& p) { return p.time > *col.fail; });
                here.insert(pos, CurvePoint{*col.fail, 0, true});
            }
            // The map's keys are in ascending order, so the columns follow one another in time.
            points.insert(points.end(), here.begin(), here.end());
        }
        return points;
    }

    // Builds the rows the window would fetch from the mirror, with null flags for timeless rows
    // and NULL values. The overview's summary is then held to what summarize gives for the same
    // rows.
    ChannelSummary expectedSummary() {
        std::vector<MeasurementRow> rows;
        for (const Row& row : rows_) {
            MeasurementRow m;
            if (row.time) {
                m.time = *row.time;
            } else {
                m.nulls |= MeasurementRow::kTimeNull;
            }
            if (row.value) {
                m.value = static_cast<double>(*row.value) / 1e8;
            } else {
                m.nulls |= MeasurementRow::kValueNull;
            }
            rows.push_back(m);
        }
        return summarize(rows);
    }

    // Times and gap flags must match exactly, and values must match exactly as doubles. For a gap,
    // the actual value must be NaN whatever the expected one holds.
    static void expectCurve(const std::vector<CurvePoint>& expected, const std::vector<CurvePoint>& actual,
                            const std::string& what) {
        ASSERT_EQ(expected.size(), actual.size()) << what;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].time, actual[i].time) << what << " point " << i;
            EXPECT_EQ(expected[i].gap, actual[i].gap) << what << " point " << i;
            if (!expected[i].gap) {
                EXPECT_EQ(expected[i].value, actual[i].value) << what << " point " << i;
            } else {
                EXPECT_TRUE(std::isnan(actual[i].value)) << what << " point " << i;
            }
        }
    }

    static void expectSummary(const ChannelSummary& expected, const ChannelSummary& actual,
                              const std::string& what) {
        EXPECT_EQ(expected.count, actual.count) << what;
        EXPECT_EQ(expected.first, actual.first) << what;
        EXPECT_EQ(expected.last, actual.last) << what;
        EXPECT_EQ(expected.minimum, actual.minimum) << what;
        EXPECT_EQ(expected.maximum, actual.maximum) << what;
    }

    // Every stored bucket of a width against the same aggregates done by the server over the rows.
    void expectBucketsMatchRows(std::int64_t width) {
        // The server's query groups channel 5 by hour, plus minute for width 60. Its WHERE on
        // DateTime drops NULL and zero-date rows, and COALESCE turns a group whose statuses are
        // all NULL into 0 failed reads.
        const std::string w = std::to_string(width);
        const std::string plain = "SELECT DATE_FORMAT(DateTime, '%Y-%m-%d %H') AS h" +
                                  std::string(width == 60 ? ", MINUTE(DateTime) AS k" : "") +
                                  ", COUNT(*), MIN(DateTime), MAX(DateTime), MIN(Value), MAX(Value), "
                                  "COALESCE(SUM(Status <> 0), 0) FROM data "
                                  "WHERE CHANNEL_ID = 5 AND DateTime >= '0001-01-01' GROUP BY h" +
                                  std::string(width == 60 ? ", k" : "") + " ORDER BY h" +
                                  std::string(width == 60 ? ", k" : "");
        const std::string stored =
            "SELECT Start, RowCount, FirstTime, LastTime, LowValue, HighValue, Failed FROM "
            "data_overview WHERE CHANNEL_ID = 5 AND Width = " +
            w + " ORDER BY Start";
        const auto a = server().query(plain, database());
        const auto b = server().query(stored, database());
        ASSERT_EQ(a.rowCount(), b.rowCount()) << "buckets of width " << width;
        // The grouped rows start with one or two key columns and the stored rows with Start. The
        // six aggregates (count, first and last time, low and high value, failed reads) are
        // therefore compared from those offsets.
        const std::size_t skip = width == 60 ? 2 : 1;
        for (std::size_t r = 0; r < a.rowCount(); ++r) {
            for (std::size_t c = 0; c < 6; ++c) {
                EXPECT_EQ(std::string(a.text(r, c + skip)), std::string(b.text(r, c + 1)))
                    << "width " << width << " bucket " << b.text(r, 0) << " column " << c;
            }
        }
    }

    // Holds every channel 5 row inserted so far, in insertion order, timeless ones included.
    std::vector<Row> rows_;
};

TEST_F(ChannelOverview, ReducedCurveMatchesAReductionOfTheSameRowsForEveryRangeAndWidth) {
    const CivilSeconds start = at(2024, 3, 1, 0, 0, 7);
    fill(start, 9000, 90, 11); // about four and a half days
    // Adds a NULL-time row and a zero-date row, which no curve may include.
    insert({{std::nullopt, false, 500000000, 0}, {std::nullopt, true, -700000000, 0}});
    ASSERT_TRUE(buildOverview(connection_, 5));
    // end is the time of the last filled row, index 8999, because the two timeless rows come after
    // it.
    const CivilSeconds end = rows_[8999].time.value();

    struct Case {
        const char* name;
        CivilSeconds from, to;
        int pixels;
        std::int64_t width; // the plan's bucket width expected
    };
    // Width 3600 means hour buckets, 60 minute buckets and 0 raw rows. The names give the seconds
    // per column: an hour over 100 columns is 36 s and uses minute buckets, while over 150 columns
    // it is 24 s and uses raw rows.
    const std::vector<Case> cases = {
        {"whole range, 60 columns: hours", start, end, 60, 3600},
        {"whole range, 1500 columns: minutes", start, end, 1500, 60},
        {"whole range, 5 columns: hours", start, end, 5, 3600},
        {"one column", start, end, 1, 3600},
        {"a day from an odd second: minutes", start + 86400 + 17, start + 2 * 86400 + 17, 400, 60},
        {"two hours, 1000 columns: raw rows", start + 3 * 3600 + 5, start + 5 * 3600 + 5, 1000, 0},
        {"an hour at 100 columns: 36 s, minutes", start + 3 * 3600 + 5, start + 4 * 3600 + 5, 100, 60},
        {"an hour at 150 columns: 24 s, raw rows", start + 3 * 3600 + 5, start + 4 * 3600 + 5, 150, 0},
        {"an hour, more columns than seconds", start + 7200, start + 7200 + 600, 2000, 0},
        {"from before the first row to after the last", start - 86400, end + 86400, 300, 3600},
        {"a range without rows", end + 86400, end + 2 * 86400, 100, 60},
        {"one second", start + 4000, start + 4000, 50, 0},
    };
    for (const Case& c : cases) {
        for (const bool overview : {true, false}) {
            CurveOptions options;
            // With useOverview off, the plan must use raw rows, and the points must still equal
            // the brute-force reduction.
            options.useOverview = overview;
            const Curve curve = reducedCurve(connection_, 5, c.from, c.to, c.pixels, options);
            const std::string what = std::string(c.name) + (overview ? " (overview)" : " (raw rows)");
            EXPECT_EQ(overview ? c.width : 0, curve.plan.width) << what;
            EXPECT_EQ(overview && c.width > 0, curve.fromOverview) << what;
            // The plan's columns must cover the requested range: the origin at or before from, the
            // end at or after to.
            EXPECT_LE(curve.plan.origin, std::min(c.from, c.to)) << what;
            EXPECT_GE(curve.plan.origin + curve.plan.columns * curve.plan.step, c.to) << what;
            // At most two points and a gap per column, no more columns than pixels (+1 for the edge).
            EXPECT_LE(curve.plan.columns, c.pixels + 1) << what;
            EXPECT_LE(curve.points.size(), static_cast<std::size_t>(3 * curve.plan.columns)) << what;
            // bruteForce takes the plan reducedCurve chose, so the check holds for whatever origin
            // and step it picked.
            expectCurve(bruteForce(curve.plan), curve.points, what);
        }
    }
}

// A condition makes reducedCurve read raw rows even though the overview is built. The progress
// shares must never decrease and must end at exactly 1.0.
TEST_F(ChannelOverview, FilteredCurvesReduceTheMatchingRows) {
    const CivilSeconds start = at(2023, 12, 31, 22, 0, 0);
    fill(start, 4000, 60, 3);
    ASSERT_TRUE(buildOverview(connection_, 5));
    const CivilSeconds end = rows_.back().time.value();
    struct Case {
        const char* name;
        std::string condition;
        std::function<bool(const Row&)> keep;
    };
    // Each keep mirrors its SQL condition, with values in units of 10^-8. It rejects a NULL value
    // or status, as the server's comparison does.
    const std::vector<Case> cases = {
        {"value above 2.5", "Value > 2.5", [](const Row& r) { return r.value && *r.value > 250000000; }},
        {"good reads only", "Status = 0", [](const Row& r) { return r.status && *r.status == 0; }},
        {"failed reads only", "Status <> 0", [](const Row& r) { return r.status && *r.status != 0; }},
    };
    for (const Case& c : cases) {
        CurveOptions options;
        options.condition = c.condition;
        std::vector<double> shares;
        options.progress = [&](double share) { shares.push_back(share); };
        const Curve curve = reducedCurve(connection_, 5, start, end, 700, options);
        EXPECT_FALSE(curve.fromOverview) << c.name;
        EXPECT_EQ(0, curve.plan.width) << c.name;
        ASSERT_FALSE(shares.empty()) << c.name;
        EXPECT_EQ(1.0, shares.back()) << c.name;
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << c.name;
        expectCurve(bruteForce(curve.plan, c.keep), curve.points, c.name);
    }
}

TEST_F(ChannelOverview, SummaryFromTheOverviewEqualsPlainAggregatesAndTheRowsSummary) {
    // overviewSummary answers nullopt both before the overview tables exist and before the
    // channel's overview is built.
    EXPECT_FALSE(overviewSummary(connection_, 5).has_value()) << "no tables yet";
    fill(at(2022, 6, 1, 10, 30, 0), 5000, 200, 7);
    // These timeless rows hold values of 1234 and -987, far beyond fill's -10 to 10. Any
    // difference in how the overview and summarize treat timeless rows therefore shows in the
    // minimum or maximum.
    insert({{std::nullopt, false, 123400000000, 0}, {std::nullopt, true, -98700000000, -3}});
    EXPECT_FALSE(overviewSummary(connection_, 5).has_value()) << "no overview yet";
    const ChannelSummary expected = expectedSummary();
    // plainSummary, computed from aggregates over the rows, must agree as well.
    expectSummary(expected, plainSummary(connection_, 5), "plain aggregates");
    ASSERT_TRUE(buildOverview(connection_, 5));
    const auto summary = overviewSummary(connection_, 5);
    ASSERT_TRUE(summary.has_value());
    expectSummary(expected, *summary, "overview");
    EXPECT_FALSE(overviewSummary(connection_, 6).has_value()) << "channel 6 has no overview";
}

TEST_F(ChannelOverview, BucketsEqualTheServersOwnAggregatesAfterBuildResumeAndExtension) {
    const CivilSeconds start = at(2021, 1, 10, 5, 0, 0);
    fill(start, 6000, 120, 5);
    // A build cancelled after its first chunk leaves its state and chunks; the next build resumes.
    std::atomic<bool> cancel{false};
    OverviewBuildOptions stopEarly;
    stopEarly.targetSeconds = 1e-6; // chunks stay an hour long
    int chunks = 0;
    // The third progress report sets the flag, so the build throws StatementCancelled after some
    // chunks are already stored.
    stopEarly.progress = [&](double) {
        if (++chunks == 3) {
            cancel = true;
        }
    };
    EXPECT_THROW(buildOverview(connection_, 5, stopEarly, &cancel), StatementCancelled);
    // The stopped build leaves its state behind: present, incomplete, with a share strictly
    // between 0 and 1.
    const OverviewState stopped = readOverviewState(connection_, 5);
    EXPECT_TRUE(stopped.exists);
    EXPECT_FALSE(stopped.complete);
    EXPECT_GT(stopped.share(), 0.0);
    EXPECT_LT(stopped.share(), 1.0);
    std::vector<double> shares;
    OverviewBuildOptions resume;
    resume.progress = [&](double share) { shares.push_back(share); };
    ASSERT_TRUE(buildOverview(connection_, 5, resume));
    ASSERT_FALSE(shares.empty());
    // The resumed build's first report is not below the stopped share, so it continues rather than
    // starting over.
    EXPECT_GE(shares.front(), stopped.share());
    EXPECT_EQ(1.0, shares.back());
    expectBucketsMatchRows(60);
    expectBucketsMatchRows(3600);

    // Rows written after the build, among them rows whose times are older than every row (a clock
    // set back, a replayed spool) and rows within the built range and a timeless row.
    std::vector<Row> late = {{start - 86400 * 3, false, 4200000000, 0},
                             {start + 3600 + 1, false, -4200000000, 0},
                             {start + 3600 + 1, false, 0, -14},
                             {std::nullopt, false, 9900000000, 0},
                             {rows_.back().time.value() + 30, false, 100000000, 0}};
    // The late rows include one three days before every other row, a good read and a failed read
    // in the same second inside the built range, a timeless row, and one after the last row.
    insert(late);
    const ChannelSummary expected = expectedSummary();
    // Before and after each extension (folding takes two: what one sees, the next folds).
    for (int round = 0; round < 3; ++round) {
        expectSummary(expected, overviewSummary(connection_, 5).value(), "round " + std::to_string(round));
        const Curve curve = reducedCurve(connection_, 5, start - 86400 * 4, rows_.back().time.value(), 200);
        EXPECT_TRUE(curve.fromOverview);
        expectCurve(bruteForce(curve.plan), curve.points, "curve, round " + std::to_string(round));
        ASSERT_TRUE(extendOverview(connection_, 5, nullptr, 2));
    }
    // After three extensions the watermark equals the highest DATA_ID, so every row has been
    // folded in.
    EXPECT_EQ(count("SELECT MAX(DATA_ID) FROM data"), readOverviewState(connection_, 5).watermark);
    expectBucketsMatchRows(60);
    expectBucketsMatchRows(3600);
}

TEST_F(ChannelOverview, InvalidationDropsTheOverviewAndARebuildMatchesTheRowsLeft) {
    fill(at(2020, 2, 28, 23, 0, 0), 3000, 100, 9);
    ASSERT_TRUE(buildOverview(connection_, 5));
    EXPECT_GT(count("SELECT COUNT(*) FROM data_overview WHERE CHANNEL_ID = 5"), 0);
    // A deletion of part of the channel, then the overview dropped.
    sql("DELETE FROM data WHERE CHANNEL_ID = 5 AND DateTime < '2020-03-01 12:00:00'");
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(),
                               [](const Row& r) { return r.time && *r.time < at(2020, 3, 1, 12, 0, 0); }),
                rows_.end());
    // invalidateChannelOverview removes channel 5's buckets and state. Afterwards the summary is
    // nullopt and the curve falls back to raw rows.
    invalidateChannelOverview(connection_, 5, nullptr, 7);
    EXPECT_EQ(0, count("SELECT COUNT(*) FROM data_overview WHERE CHANNEL_ID = 5"));
    EXPECT_FALSE(readOverviewState(connection_, 5).exists);
    EXPECT_FALSE(overviewSummary(connection_, 5).has_value());
    const CivilSeconds end = rows_.back().time.value();
    EXPECT_FALSE(reducedCurve(connection_, 5, at(2020, 3, 1), end, 100).fromOverview);
    // A fresh build must match the remaining rows in its summary, its minute buckets and its
    // curve.
    ASSERT_TRUE(buildOverview(connection_, 5));
    expectSummary(expectedSummary(), overviewSummary(connection_, 5).value(), "rebuilt");
    expectBucketsMatchRows(60);
    const Curve curve = reducedCurve(connection_, 5, at(2020, 3, 1), end, 100);
    EXPECT_TRUE(curve.fromOverview);
    expectCurve(bruteForce(curve.plan), curve.points, "rebuilt");
}

TEST_F(ChannelOverview, DroppingEveryOverviewLeavesNoneAndBuildsAgainRight) {
    fill(at(2018, 5, 5, 5, 5, 5), 2000, 40, 4);
    ASSERT_TRUE(buildOverview(connection_, 5));
    ASSERT_TRUE(buildOverview(connection_, 6));
    // invalidateAllOverviews empties both tables for every channel, here channels 5 and 6.
    invalidateAllOverviews(connection_, nullptr, 100);
    EXPECT_EQ(0, count("SELECT COUNT(*) FROM data_overview"));
    EXPECT_EQ(0, count("SELECT COUNT(*) FROM data_overview_state"));
    EXPECT_FALSE(overviewSummary(connection_, 6).has_value());
    ASSERT_TRUE(buildOverview(connection_, 5));
    expectSummary(expectedSummary(), overviewSummary(connection_, 5).value(), "rebuilt");
}

TEST_F(ChannelOverview, AnArchiveWithoutTheOverviewTablesStillGivesCurveAndSummary) {
    fill(at(2019, 7, 7, 7, 7, 7), 1500, 30, 1);
    // On an archive without the overview tables, both invalidations do nothing and, as the count
    // below shows, create no table. extendOverview returns false.
    invalidateChannelOverview(connection_, 5); // nothing to drop
    invalidateAllOverviews(connection_);
    EXPECT_FALSE(readOverviewState(connection_, 5).exists);
    EXPECT_FALSE(extendOverview(connection_, 5));
    EXPECT_EQ(0, count("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
                       "table_name LIKE 'data_overview%'"));
    // The curve and summary then come from the raw rows and must match the brute-force results.
    const Curve curve =
        reducedCurve(connection_, 5, rows_.front().time.value(), rows_.back().time.value(), 64);
    EXPECT_FALSE(curve.fromOverview);
    expectCurve(bruteForce(curve.plan), curve.points, "raw");
    expectSummary(expectedSummary(), plainSummary(connection_, 5), "plain");
}

TEST(ScaledDecimal, ReadsAndWritesEightDecimals) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> scaled;
    };
    // Text with up to eight decimals, a trailing point included, parses to units of 10^-8. A ninth
    // decimal, an exponent, an empty text or a lone sign gives nullopt. Each valid value must
    // survive a round trip through scaledDecimalText, which writes eight decimals for the values
    // checked here.
    for (const Case& c : std::vector<Case>{{"12.50000000", 1250000000},
                                           {"-0.00000001", -1},
                                           {"0", 0},
                                           {"-9999999.99999999", -999999999999999},
                                           {"3.", 300000000},
                                           {"1.000000001", std::nullopt},
                                           {"1e5", std::nullopt},
                                           {"", std::nullopt},
                                           {"-", std::nullopt}}) {
        EXPECT_EQ(c.scaled, parseScaledDecimal(c.text)) << c.text;
        if (c.scaled) {
            EXPECT_EQ(c.scaled, parseScaledDecimal(scaledDecimalText(*c.scaled))) << c.text;
        }
    }
    EXPECT_EQ("-0.00000001", scaledDecimalText(-1));
    EXPECT_EQ("12.50000000", scaledDecimalText(1250000000));
}

} // namespace
} // namespace korvana
