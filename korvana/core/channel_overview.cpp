/*
 * Keeps a per-channel summary of the Data table in two MySQL tables and uses it to answer time
 * spans, counts, value ranges and pixel-reduced min/max curves without scanning every raw row.
 * data_overview holds buckets at two widths, kOverviewMinute and kOverviewHour, each with its row
 * count, first and last moment, value range, the good rows' extremes with their times, and a
 * failure count. data_overview_state holds one row per channel: a build token, a completion flag,
 * the DATA_ID watermark up to which rows are folded, the Seen limit for the next extension, the
 * build's progress range, and totals for rows without a moment. buildOverview creates that row and
 * then fills buckets chunk by chunk; each chunk is its own transaction that relocks the row and
 * checks the token. extendOverview later merges rows above the watermark into the stored buckets,
 * and the invalidate functions drop state and buckets. Readers use buckets only when the state is
 * complete and add the raw rows above the watermark.
 */
#include "core/channel_overview.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>

#include "common/mysql_error.h"
#include "core/channel_pager.h"
#include "core/shared_connection.h"

namespace korvana {

namespace {

// Extreme keys of the DECIMAL form reach about 10^7 × 10^20 = 10^27, far beyond std::int64_t
// (about 9.2×10^18), so splitKey parses and divides them at 128 bits.
__extension__ typedef __int128 Int128;

using Clock = std::chrono::steady_clock;

// Moments are sent as offsets in seconds from this hour-aligned base: TO_SECONDS(x) - TO_SECONDS(base),
// never negative for a moment, so whole-number division (DIV, %) gives buckets and columns.
const CivilSeconds kBase = civilSeconds({1, 1, 1}, {0, 0, 0});
// A row's DateTime is a moment (in a bucket) from this one on; before it lie NULL and the zero date.
constexpr const char* kFirstMoment = "'0001-01-01 00:00:00'";
// Extreme keys: Value * 10^20 + the row's offset in its bucket or column (below 10^12 s), so that the
// smallest key is the smallest value at its earliest second and the largest key the largest value
// at its latest second. The value has 8 decimals: Value * 10^20 is a whole number, and the key
// splits into the value in units of 10^-8 (key div 10^12) and the offset (key mod 10^12).
constexpr const char* kValueScale = "100000000000000000000";
// Divisor that splits a DECIMAL extreme key: key div 10^12 is the value in units of 10^-8 and key
// mod 10^12 the offset in seconds. An offset packed into the key must stay below this, or it
// spills into the value.
constexpr std::int64_t kOffsetSpace = 1000000000000LL;
// Whole-number keys where the offset is small: value (in 10^-8, at most 10^15) * factor + offset
// stays within a BIGINT up to this factor.
constexpr std::int64_t kMinuteKeyFactor = 64;
// Worked bound: a DECIMAL(15,8) value is below 10^15 in units of 10^-8, and 10^15 × 8192 ≈
// 8.19×10^18 stays under the BIGINT limit of about 9.22×10^18. For a key to split back, its offset
// must stay below its factor: kMinuteKeyFactor needs every second inside a minute bucket below 64,
// and a column key uses the column's own step as factor.
constexpr std::int64_t kMaxWholeKeyFactor = 8192;
// Buckets per INSERT in writeBuckets and starts per IN list in readStoredBuckets; 4500 buckets,
// for example, go out as 2000, 2000 and 500.
constexpr std::int64_t kInsertBatch = 2000;
// Ceiling for buildOverview's chunk span: starting at 24 hours and doubling, it reaches 24 × 4096
// = 98304 hours after twelve doublings and grows no further.
constexpr std::int64_t kMaxChunkHours = 24 * 4096;

// SQL expression for kBase in whole seconds; offsetOf subtracts it so every real moment becomes a
// non-negative count of seconds since kBase.
std::string baseLiteral() {
    return "TO_SECONDS(" + sqlMomentLiteral(kBase) + ")";
}

// Yields NULL for a NULL column, so MIN and MAX over it skip such rows; every reader adds kBase
// back to the integer it gets.
std::string offsetOf(const std::string& column) {
    return "TO_SECONDS(" + column + ") - " + baseLiteral();
}

// Integer division rounded toward negative infinity, unlike C++ '/', which truncates toward zero:
// floorDiv(-7, 60) gives -1 where -7 / 60 gives 0, so a moment before kBase lands in the bucket
// below instead of bucket 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Start of the width-wide bucket holding t, counted from kBase: with t - kBase = 7300 and width
// 3600 it returns kBase + 7200.
CivilSeconds floorTo(CivilSeconds t, std::int64_t width) {
    return kBase + floorDiv(t - kBase, width) * width;
}

// Condition that selects exactly one channel, written as a closed range on Channel_ID with both
// ends equal to the id.
std::string channelRange(std::int32_t channelId) {
    const std::string id = std::to_string(channelId);
    return "Channel_ID >= " + id + " AND Channel_ID <= " + id;
}

// A row is good when Status is 0 or NULL; the failure counts use Status <> 0, which is NULL for a
// NULL Status and so not counted, keeping good and failed rows disjoint.
std::string goodRow() {
    return "(Status = 0 OR Status IS NULL)";
}

// An extreme key as it comes back (a DECIMAL with 8 zero decimals) split into the scaled value and
// the offset.
std::pair<std::int64_t, std::int64_t> splitKey(std::string_view text, std::int64_t factor = kOffsetSpace) {
    // Takes an optional sign and the digits before the point; any digit after the point other than
    // 0 throws, as does text with no digit before the point. The key is then divided by factor
    // rounding down, so the offset always lies in [0, factor). Example, factor 64, value -1.5 at
    // second 10: key -9599999990; truncating division gives -149999999, the nonzero remainder of a
    // negative key lowers it to -150000000, and the offset is -9599999990 + 9600000000 = 10.
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    Int128 magnitude = 0;
    bool digits = false;
    for (; i < text.size() && text[i] != '.'; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            throw common::DbError(0, "Field value '" + std::string(text) + "' is not a whole number");
        }
        magnitude = magnitude * 10 + (text[i] - '0');
        digits = true;
    }
    for (++i; i < text.size(); ++i) {
        if (text[i] != '0') {
            throw common::DbError(0, "Field value '" + std::string(text) + "' is not a whole number");
        }
    }
    if (!digits) {
        throw common::DbError(0, "Field value '" + std::string(text) + "' is not a whole number");
    }
    const Int128 key = negative ? -magnitude : magnitude;
    Int128 scaled = key / factor;
    if (key % factor != 0 && key < 0) {
        --scaled;
    }
    const Int128 offset = key - scaled * factor;
    return {static_cast<std::int64_t>(scaled), static_cast<std::int64_t>(offset)};
}

// Reads a DECIMAL column in units of 10^-8; SQL NULL becomes nullopt, and text that
// parseScaledDecimal refuses throws a DbError with code 0, which neither retryOnDeadlock nor
// tablesMissing treats specially.
std::optional<std::int64_t> scaledOrNull(const common::MySqlRowView& row, std::size_t column) {
    if (row.isNull(column)) {
        return std::nullopt;
    }
    const auto v = parseScaledDecimal(row.text(column));
    if (!v) {
        throw common::DbError(0, "Field value '" + std::string(row.text(column)) + "' is not a number");
    }
    return v;
}

// Renders an optional scaled value as SQL text, NULL when absent; momentLiteral does the same for
// moments.
std::string scaledLiteral(const std::optional<std::int64_t>& v) {
    return v ? scaledDecimalText(*v) : std::string("NULL");
}

std::string momentLiteral(const std::optional<CivilSeconds>& t) {
    return t ? sqlMomentLiteral(*t) : std::string("NULL");
}

// Scaled units back to a double: 1250000000 becomes 12.5.
double valueOf(std::int64_t scaled) {
    return static_cast<double>(scaled) / 1e8;
}

// One bucket of the overview (or one column of a curve, made of buckets or rows).
struct Extreme {
    // Merges compare the pair (value, time), so for equal values a minimum keeps the earliest
    // second and a maximum the latest, the same order the SQL keys give.
    std::int64_t value = 0; // in units of 10^-8
    CivilSeconds time = 0;
};

// Aggregate of one data_overview bucket: rows counts every row with a real moment, first and last
// are the earliest and latest of them, minValue and maxValue cover all rows including failed ones,
// goodMin and goodMax only rows goodRow() accepts, and failed and firstFailed the rows with a
// nonzero Status. A default Bucket, with rows 0 and start 0, is the empty side of a merge.
struct Bucket {
    CivilSeconds start = 0;
    std::int64_t rows = 0;
    CivilSeconds first = 0, last = 0;
    std::optional<std::int64_t> minValue, maxValue;
    std::optional<Extreme> goodMin, goodMax;
    std::int64_t failed = 0;
    std::optional<CivilSeconds> firstFailed;

    // Merging pieces in any order gives the aggregate of their union. first and last come from o
    // only when o has rows, and are copied outright while this bucket has none, since the default
    // 0 is no real moment. Counts add, so merging the same rows twice counts them twice.
    void merge(const Bucket& o) {
        if (o.rows > 0) {
            first = rows > 0 ? std::min(first, o.first) : o.first;
            last = rows > 0 ? std::max(last, o.last) : o.last;
        }
        rows += o.rows;
        if (o.minValue && (!minValue || *o.minValue < *minValue)) {
            minValue = o.minValue;
        }
        if (o.maxValue && (!maxValue || *o.maxValue > *maxValue)) {
            maxValue = o.maxValue;
        }
        if (o.goodMin && (!goodMin || std::pair(o.goodMin->value, o.goodMin->time) <
                                          std::pair(goodMin->value, goodMin->time))) {
            goodMin = o.goodMin;
        }
        if (o.goodMax && (!goodMax || std::pair(o.goodMax->value, o.goodMax->time) >
                                          std::pair(goodMax->value, goodMax->time))) {
            goodMax = o.goodMax;
        }
        failed += o.failed;
        if (o.firstFailed && (!firstFailed || *o.firstFailed < *firstFailed)) {
            firstFailed = o.firstFailed;
        }
    }
};

using Buckets = std::map<CivilSeconds, Bucket>;

// Runs `sql` and hands each row to `onRow`.
void each(common::MySqlConnection& c, const std::string& sql,
          const std::function<void(const common::MySqlRowView&)>& onRow) {
    c.queryEach(sql, onRow);
}

// The minute buckets of the raw rows that `where` selects (a condition on Data, moments only).
// The minute buckets of the raw rows that `where` selects (a condition on Data, moments only). The
// extremes' keys are whole numbers here: the value in units of 10^-8 times 64 plus the second in
// the minute (about twice as fast on the server as DECIMAL keys).
std::string minuteAggregateSql(const std::string& from, const std::string& where) {
    // Whole-number key: value in 10^-8 units times 64 plus the second inside the minute, which is
    // never negative because o is not. Example: 12.5 at second 17 gives 1250000000 × 64 + 17 =
    // 80000000017, which readMinuteBuckets splits back into 1250000000 and 17.
    const std::string key = "CAST(Value * 100000000 AS SIGNED) * " + std::to_string(kMinuteKeyFactor) +
                            " + o % " + std::to_string(kOverviewMinute);
    // The inner query turns DateTime into o and keeps only rows with a real moment; the outer
    // groups by minute number b. The ten columns are read by position in readMinuteBuckets:
    // bucket, count, earliest and latest offset, value range over all rows, the two good keys
    // (NULL when the minute has no good row), the failure count and the earliest failed offset.
    return "SELECT o DIV " + std::to_string(kOverviewMinute) +
           " AS b, COUNT(*), MIN(o), MAX(o), MIN(Value), MAX(Value), MIN(IF(" + goodRow() + ", " + key +
           ", NULL)), MAX(IF(" + goodRow() + ", " + key +
           ", NULL)), SUM(Status <> 0), MIN(IF(Status <> 0, o, NULL)) FROM (SELECT " + offsetOf("DateTime") +
           " AS o, Value, Status FROM " + from + " WHERE " + where + " AND DateTime >= " + kFirstMoment +
           ") AS t GROUP BY b";
}

// Adds one Bucket per result row to minutes, keyed by start; merging rather than assigning lets an
// entry already in the map absorb the new rows.
void readMinuteBuckets(common::MySqlConnection& c, const std::string& sql, Buckets& minutes) {
    each(c, sql, [&](const common::MySqlRowView& r) {
        Bucket b;
        // b is a minute number, so the start is kBase plus b minutes; first, last and firstFailed
        // arrive as offsets from kBase.
        b.start = kBase + r.integer(0) * kOverviewMinute;
        b.rows = r.integer(1);
        b.first = kBase + r.integer(2);
        b.last = kBase + r.integer(3);
        b.minValue = scaledOrNull(r, 4);
        b.maxValue = scaledOrNull(r, 5);
        if (!r.isNull(6)) {
            const auto [v, off] = splitKey(r.text(6), kMinuteKeyFactor);
            b.goodMin = Extreme{v, b.start + off};
        }
        if (!r.isNull(7)) {
            const auto [v, off] = splitKey(r.text(7), kMinuteKeyFactor);
            b.goodMax = Extreme{v, b.start + off};
        }
        // SUM(Status <> 0) is NULL when every Status in the minute is NULL, which means no
        // failures.
        b.failed = r.isNull(8) ? 0 : r.integer(8);
        if (!r.isNull(9)) {
            b.firstFailed = kBase + r.integer(9);
        }
        // Merging into a fresh entry copies first and last because it has no rows yet; start is
        // set afterwards because merge never touches it and a default Bucket's start is 0.
        minutes[b.start].merge(b);
        minutes[b.start].start = b.start;
    });
}

// Rolls minute buckets up into the kOverviewHour buckets their starts floor to; since merge is
// order-free, this equals grouping the rows by hour, provided each minute bucket lies within one
// hour bucket.
Buckets hoursOf(const Buckets& minutes) {
    Buckets hours;
    for (const auto& [start, b] : minutes) {
        const CivilSeconds h = floorTo(start, kOverviewHour);
        Bucket& target = hours[h];
        target.start = h;
        target.merge(b);
    }
    return hours;
}

// Column order of every INSERT in writeBuckets; its value tuples list their fields in exactly this
// order.
const char* kOverviewColumns =
    "CHANNEL_ID, Width, Start, RowCount, FirstTime, LastTime, LowValue, HighValue, "
    "GoodMin, GoodMinTime, GoodMax, GoodMaxTime, Failed, FirstFailed";

// Writes the buckets (replacing rows of the same keys), a few thousand per statement.
void writeBuckets(common::MySqlConnection& c, std::int32_t channelId, std::int64_t width,
                  const Buckets& buckets) {
    // An empty map issues no statement. On a clash with the primary key (CHANNEL_ID, Width, Start)
    // each data column is overwritten by the new value, so callers must pass whole buckets, not
    // increments; extendOverview therefore reads and merges the stored bucket first.
    auto it = buckets.begin();
    while (it != buckets.end()) {
        std::string sql = std::string("INSERT INTO data_overview (") + kOverviewColumns + ") VALUES ";
        for (std::int64_t n = 0; n < kInsertBatch && it != buckets.end(); ++n, ++it) {
            const Bucket& b = it->second;
            if (n > 0) {
                sql += ",";
            }
            sql += "(" + std::to_string(channelId) + "," + std::to_string(width) + "," +
                   sqlMomentLiteral(b.start) + "," + std::to_string(b.rows) + "," +
                   sqlMomentLiteral(b.first) + "," + sqlMomentLiteral(b.last) + "," +
                   scaledLiteral(b.minValue) + "," + scaledLiteral(b.maxValue) + "," +
                   scaledLiteral(b.goodMin ? std::optional(b.goodMin->value) : std::nullopt) + "," +
                   momentLiteral(b.goodMin ? std::optional(b.goodMin->time) : std::nullopt) + "," +
                   scaledLiteral(b.goodMax ? std::optional(b.goodMax->value) : std::nullopt) + "," +
                   momentLiteral(b.goodMax ? std::optional(b.goodMax->time) : std::nullopt) + "," +
                   std::to_string(b.failed) + "," + momentLiteral(b.firstFailed) + ")";
        }
        sql +=
            " ON DUPLICATE KEY UPDATE RowCount = VALUES(RowCount), FirstTime = VALUES(FirstTime), LastTime = "
            "VALUES(LastTime), LowValue = VALUES(LowValue), HighValue = VALUES(HighValue), GoodMin = "
            "VALUES(GoodMin), GoodMinTime = VALUES(GoodMinTime), GoodMax = VALUES(GoodMax), GoodMaxTime = "
            "VALUES(GoodMaxTime), Failed = VALUES(Failed), FirstFailed = VALUES(FirstFailed)";
        c.execute(sql);
    }
}

// The stored buckets of one width with the given starts.
Buckets readStoredBuckets(common::MySqlConnection& c, std::int32_t channelId, std::int64_t width,
                          const Buckets& wanted) {
    // Returns only starts that already have a row of this width; extendOverview creates the others
    // by merging into a default Bucket. Moments are selected as offsets from kBase so they read
    // back as integers.
    Buckets stored;
    auto it = wanted.begin();
    while (it != wanted.end()) {
        std::string list;
        for (std::int64_t n = 0; n < kInsertBatch && it != wanted.end(); ++n, ++it) {
            if (n > 0) {
                list += ",";
            }
            list += sqlMomentLiteral(it->first);
        }
        each(c,
             "SELECT " + offsetOf("Start") + ", RowCount, " + offsetOf("FirstTime") + ", " +
                 offsetOf("LastTime") + ", LowValue, HighValue, GoodMin, " + offsetOf("GoodMinTime") +
                 ", GoodMax, " + offsetOf("GoodMaxTime") + ", Failed, " + offsetOf("FirstFailed") +
                 " FROM data_overview WHERE CHANNEL_ID = " + std::to_string(channelId) +
                 " AND Width = " + std::to_string(width) + " AND Start IN (" + list + ")",
             [&](const common::MySqlRowView& r) {
                 Bucket b;
                 b.start = kBase + r.integer(0);
                 b.rows = r.integer(1);
                 b.first = kBase + r.integer(2);
                 b.last = kBase + r.integer(3);
                 b.minValue = scaledOrNull(r, 4);
                 b.maxValue = scaledOrNull(r, 5);
                 if (const auto v = scaledOrNull(r, 6)) {
                     b.goodMin = Extreme{*v, kBase + r.integer(7)};
                 }
                 if (const auto v = scaledOrNull(r, 8)) {
                     b.goodMax = Extreme{*v, kBase + r.integer(9)};
                 }
                 b.failed = r.integer(10);
                 if (!r.isNull(11)) {
                     b.firstFailed = kBase + r.integer(11);
                 }
                 stored[b.start] = b;
             });
    }
    return stored;
}

// A transaction on the connection: `work` between START TRANSACTION and COMMIT; rolled back (or
// the connection closed) when it throws.
void transaction(common::MySqlConnection& c, const std::function<void()>& work) {
    // Callers run their work inside this, so a throw from any statement commits none of the work's
    // writes; the first exception is rethrown after the rollback.
    c.execute("START TRANSACTION");
    try {
        work();
        c.execute("COMMIT");
    } catch (...) {
        try {
            c.execute("ROLLBACK");
        } catch (const common::DbError&) {
            c.close(); // the server rolls back with the connection; the next user opens a fresh one
        }
        throw;
    }
}

// Copy of a channel's data_overview_state row; exists stays false when there is none, with every
// other field at its default.
struct LockedState {
    bool exists = false;
    std::int64_t token = 0;
    bool complete = false;
    std::int64_t watermark = 0, seen = 0;
    std::optional<CivilSeconds> buildStart, buildEnd, builtTo;
};

// With forUpdate inside a transaction, the row stays locked until commit, which serialises the
// start, chunks and extensions of one channel. BuildStart, BuildEnd and BuiltTo may be NULL and
// then stay nullopt.
LockedState lockState(common::MySqlConnection& c, std::int32_t channelId, bool forUpdate) {
    LockedState s;
    each(c,
         "SELECT Token, Complete, Watermark, Seen, " + offsetOf("BuildStart") + ", " + offsetOf("BuildEnd") +
             ", " + offsetOf("BuiltTo") + " FROM data_overview_state WHERE CHANNEL_ID = " +
             std::to_string(channelId) + (forUpdate ? " FOR UPDATE" : ""),
         [&](const common::MySqlRowView& r) {
             s.exists = true;
             s.token = r.integer(0);
             s.complete = r.integer(1) != 0;
             s.watermark = r.integer(2);
             s.seen = r.integer(3);
             if (!r.isNull(4)) {
                 s.buildStart = kBase + r.integer(4);
             }
             if (!r.isNull(5)) {
                 s.buildEnd = kBase + r.integer(5);
             }
             if (!r.isNull(6)) {
                 s.builtTo = kBase + r.integer(6);
             }
         });
    return s;
}

// Runs `work` (one transaction on the connection) again when the server chose it as the victim of a
// deadlock (two viewers starting one channel's build at once take gap locks on its missing state
// row); the server has rolled it back.
void retryOnDeadlock(const std::function<void()>& work) {
    // Up to 20 attempts with no pause between them; after the 20th deadlock the error propagates.
    // Any other DbError propagates at once, and a cancellation is caught first so it is never
    // retried.
    constexpr unsigned kDeadlock = 1213; // ER_LOCK_DEADLOCK
    for (int attempt = 1;; ++attempt) {
        try {
            work();
            return;
        } catch (const StatementCancelled&) {
            throw;
        } catch (const common::DbError& e) {
            if (e.code() != kDeadlock || attempt >= 20) {
                throw;
            }
        }
    }
}

bool tablesMissing(const common::DbError& e) {
    return e.code() == 1146; // ER_NO_SUCH_TABLE
}

std::int64_t maxDataId(common::MySqlConnection& c) {
    const auto r = c.query("SELECT MAX(DATA_ID) FROM Data");
    // MAX over an empty Data table is NULL; 0 then serves as the watermark, so any positive
    // DATA_ID lies above it.
    return r.isNull(0, 0) ? 0 : r.integer(0, 0);
}

std::optional<CivilSeconds> edgeMoment(common::MySqlConnection& c, std::int32_t channelId, bool last) {
    // Earliest, or with last the latest, real moment of the channel by ORDER BY with LIMIT 1;
    // nullopt means the channel has no row with a moment.
    const auto r = c.query("SELECT " + offsetOf("DateTime") + " FROM Data WHERE " + channelRange(channelId) +
                           " AND DateTime >= " + kFirstMoment +
                           (last ? " ORDER BY Channel_ID DESC, DateTime DESC LIMIT 1"
                                 : " ORDER BY Channel_ID, DateTime LIMIT 1"));
    if (r.empty() || r.isNull(0, 0)) {
        return std::nullopt;
    }
    return kBase + r.integer(0, 0);
}

// Count and value range of rows without a real moment; they belong to no bucket, so their totals
// live in the state row instead.
struct Timeless {
    std::int64_t rows = 0;
    std::optional<std::int64_t> minValue, maxValue;
};

// An aggregate without GROUP BY returns one row even over no rows, with COUNT 0 and NULL extremes,
// which leaves the defaults' meaning intact.
Timeless timelessOf(common::MySqlConnection& c, const std::string& sql) {
    Timeless t;
    each(c, sql, [&](const common::MySqlRowView& r) {
        t.rows = r.integer(0);
        t.minValue = scaledOrNull(r, 1);
        t.maxValue = scaledOrNull(r, 2);
    });
    return t;
}

// Exact complement of DateTime >= kFirstMoment, so every row is either bucketed or counted here,
// never both.
std::string timelessCondition() {
    return std::string("(DateTime IS NULL OR DateTime < ") + kFirstMoment + ")";
}

// Deletes at most rowsPerStatement rows per statement, and at least 1, stopping at the first
// statement that removes nothing.
void deleteBuckets(common::MySqlConnection& c, std::int32_t channelId, std::int64_t rowsPerStatement) {
    for (;;) {
        c.execute("DELETE FROM data_overview WHERE CHANNEL_ID = " + std::to_string(channelId) + " LIMIT " +
                  std::to_string(std::max<std::int64_t>(1, rowsPerStatement)));
        if (c.affectedRows() == 0) {
            return;
        }
    }
}

// --- the curve ---------------------------------------------------------------------------------

struct Column {
    // Extremes and first failure of one curve column; merge follows Bucket::merge for these
    // fields, so pieces of a column read by separate queries combine into one.
    std::optional<Extreme> goodMin, goodMax;
    std::optional<CivilSeconds> firstFailed;
    void merge(const Column& o) {
        if (o.goodMin && (!goodMin || std::pair(o.goodMin->value, o.goodMin->time) <
                                          std::pair(goodMin->value, goodMin->time))) {
            goodMin = o.goodMin;
        }
        if (o.goodMax && (!goodMax || std::pair(o.goodMax->value, o.goodMax->time) >
                                          std::pair(goodMax->value, goodMax->time))) {
            goodMax = o.goodMax;
        }
        if (o.firstFailed && (!firstFailed || *o.firstFailed < *firstFailed)) {
            firstFailed = o.firstFailed;
        }
    }
};

using Columns = std::map<std::int64_t, Column>;

// The columns of a curve from rows of `source` whose offsets from the plan's origin are `o`; the
// three extremes' expressions name the source's columns.
void readColumns(SharedConnection& connection, const CurvePlan& plan, const std::string& inner,
                 const std::string& minKey, const std::string& maxKey, const std::string& failed,
                 std::int64_t keyFactor, Columns& columns, const std::atomic<bool>* cancel) {
    // Groups the rows of inner by column c = o DIV step. minKey and maxKey must yield keys whose
    // quotient by keyFactor is the value in 10^-8 and whose remainder is the second inside the
    // column, and failed must yield an offset from plan.origin.
    const std::string step = std::to_string(plan.step);
    const std::string sql = "SELECT o DIV " + step + " AS c, " + minKey + ", " + maxKey + ", " + failed +
                            " FROM (" + inner + ") AS t GROUP BY c";
    connection.queryEach(sql,
                         [&](const common::MySqlRowView& r) {
                             const std::int64_t c = r.integer(0);
                             // Extreme times are rebuilt from the column start plus the key's
                             // remainder, while the failure offset is counted from the origin.
                             const CivilSeconds columnStart = plan.origin + c * plan.step;
                             Column col;
                             if (!r.isNull(1)) {
                                 const auto [v, off] = splitKey(r.text(1), keyFactor);
                                 col.goodMin = Extreme{v, columnStart + off};
                             }
                             if (!r.isNull(2)) {
                                 const auto [v, off] = splitKey(r.text(2), keyFactor);
                                 col.goodMax = Extreme{v, columnStart + off};
                             }
                             if (!r.isNull(3)) {
                                 col.firstFailed = plan.origin + r.integer(3);
                             }
                             // Merging into columns[c] lets a later call, for the raw rows above
                             // the watermark or the next chunk, add to columns an earlier call
                             // filled.
                             columns[c].merge(col);
                         },
                         {StatementKind::Query, cancel});
}

// Seconds since the plan's origin, from which columns are numbered.
std::string originOffset(const CurvePlan& plan, const std::string& column) {
    return "TO_SECONDS(" + column + ") - TO_SECONDS(" + sqlMomentLiteral(plan.origin) + ")";
}

// Offset of a moment inside the column that row o falls in: for raw rows inColumn(plan, "o") is o
// mod step; for bucket rows it measures an extreme's time from the start of its bucket's column.
// Example: step 7200, a bucket at o = 3600 and an extreme at mt = 5000 give 5000 - 0 = 5000.
std::string inColumn(const CurvePlan& plan, const std::string& offset) {
    const std::string step = std::to_string(plan.step);
    return "(" + offset + " - (o DIV " + step + ") * " + step + ")";
}

// Raw rows of the columns [c0, c1), `where` added.
void rawColumns(SharedConnection& connection, std::int32_t channelId, const CurvePlan& plan, std::int64_t c0,
                std::int64_t c1, const std::string& extraWhere, const std::string& from, Columns& columns,
                const std::atomic<bool>* cancel) {
    // Only columns [c0, c1): moments from origin + c0 × step up to, but excluding, origin + c1 ×
    // step. extraWhere must be empty or begin with AND.
    const std::string inner =
        "SELECT " + originOffset(plan, "DateTime") + " AS o, Value, Status FROM " + from + " WHERE " +
        channelRange(channelId) + " AND DateTime >= " + sqlMomentLiteral(plan.origin + c0 * plan.step) +
        " AND DateTime < " + sqlMomentLiteral(plan.origin + c1 * plan.step) + extraWhere;
    // Whole-number keys while the columns are short enough, else DECIMAL ones.
    const bool whole = plan.step <= kMaxWholeKeyFactor;
    // With step at most kMaxWholeKeyFactor the BIGINT key value × step + (o mod step) cannot
    // overflow and splits with factor step; beyond it, the DECIMAL key value × 10^20 + offset
    // splits with 10^12. Example, step 60, value 12.5 at second 17 of its column: 1250000000 × 60
    // + 17 = 75000000017.
    const std::string key = whole ? "CAST(Value * 100000000 AS SIGNED) * " + std::to_string(plan.step) +
                                        " + o % " + std::to_string(plan.step)
                                  : "Value * " + std::string(kValueScale) + " + " + inColumn(plan, "o");
    readColumns(connection, plan, inner, "MIN(IF(" + goodRow() + ", " + key + ", NULL))",
                "MAX(IF(" + goodRow() + ", " + key + ", NULL))", "MIN(IF(Status <> 0, o, NULL))",
                whole ? plan.step : kOffsetSpace, columns, cancel);
}

// Turns each column, in ascending order, into up to three points: the good minimum and maximum in
// time order, and a failure marker with a NaN value flagged true. A column absent from the map
// gives nothing.
std::vector<CurvePoint> pointsOf(const Columns& columns) {
    std::vector<CurvePoint> points;
    points.reserve(columns.size() * 2);
    for (const auto& [c, col] : columns) {
        (void)c;
        std::vector<CurvePoint> here;
        if (col.goodMin) {
            here.push_back({col.goodMin->time, valueOf(col.goodMin->value), false});
        }
        // A row that is both minimum and maximum of its column is emitted once.
        if (col.goodMax && !(col.goodMin && col.goodMin->time == col.goodMax->time &&
                             col.goodMin->value == col.goodMax->value)) {
            here.push_back({col.goodMax->time, valueOf(col.goodMax->value), false});
        }
        // Example: min at t=10 and max at t=5 become [max@5, min@10].
        if (here.size() == 2 && here[1].time < here[0].time) {
            std::swap(here[0], here[1]);
        }
        // The marker goes before the first strictly later point, so one at the same second as a
        // point follows it: a failure at 7 turns [max@5, min@10] into [max@5, failure@7, min@10].
        if (col.firstFailed) {
            const CurvePoint gap{*col.firstFailed, std::numeric_limits<double>::quiet_NaN(), true};
            auto at = std::find_if(here.begin(), here.end(),
                                   [&](const CurvePoint& p) { return p.time > gap.time; });
            here.insert(at, gap);
        }
        points.insert(points.end(), here.begin(), here.end());
    }
    return points;
}

} // namespace

// --- public ------------------------------------------------------------------------------------

std::optional<std::int64_t> parseScaledDecimal(std::string_view text) {
    // Returns the value in units of 10^-8, or nullopt when the text is not a plain decimal: no
    // digits at all, a non-digit after the sign, or more than 8 decimals unless the extra ones are
    // zeros. Example: "-12.5" gives whole 12 and fraction 5 over one place, padded to 50000000, so
    // 1250000000, negated to -1250000000. ".5" and "5." parse; "." and "-" do not.
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t whole = 0;
    bool digits = false;
    for (; i < text.size() && text[i] != '.'; ++i) {
        if (text[i] < '0' || text[i] > '9' || whole > 100000000000LL) {
            return std::nullopt;
        }
        whole = whole * 10 + (text[i] - '0');
        digits = true;
    }
    std::int64_t fraction = 0;
    int places = 0;
    if (i < text.size()) {
        for (++i; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            // Only 8 decimals are kept; later zeros are allowed, so "1.123456780" parses while
            // "1.123456789" gives nullopt.
            if (places < 8) {
                fraction = fraction * 10 + (text[i] - '0');
                ++places;
            } else if (text[i] != '0') {
                return std::nullopt; // more than 8 decimals: not a DECIMAL(15,8)
            }
            digits = true;
        }
    }
    if (!digits) {
        return std::nullopt;
    }
    for (; places < 8; ++places) {
        fraction *= 10;
    }
    const std::int64_t scaled = whole * 100000000LL + fraction;
    return negative ? -scaled : scaled;
}

// Inverse of parseScaledDecimal, always with 8 decimals: 1250000000 gives "12.50000000" and -5
// gives "-0.00000005". The magnitude is built as -(scaled + 1) + 1 in unsigned arithmetic so the
// smallest std::int64_t does not overflow on negation, and the sign is written apart because the
// whole part can be 0.
std::string scaledDecimalText(std::int64_t scaled) {
    const bool negative = scaled < 0;
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(scaled + 1)) + 1 : static_cast<std::uint64_t>(scaled);
    std::string fraction = std::to_string(magnitude % 100000000ULL);
    fraction.insert(0, 8 - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(magnitude / 100000000ULL) + "." + fraction;
}

// 1 when complete, 0 while the range is unknown or empty, else (builtTo - buildStart) / (buildEnd
// - buildStart) clamped to [0, 1]. Example: start hour 0, end hour 10, built to hour 4 gives 0.4;
// the last chunk may end past buildEnd, which the clamp caps at 1.
double OverviewState::share() const {
    if (complete) {
        return 1.0;
    }
    if (!buildStart || !buildEnd || !builtTo || *buildEnd <= *buildStart) {
        return 0.0;
    }
    return std::clamp(
        static_cast<double>(*builtTo - *buildStart) / static_cast<double>(*buildEnd - *buildStart), 0.0, 1.0);
}

// Repeatable through IF NOT EXISTS. The bucket key (CHANNEL_ID, Width, Start) is what
// writeBuckets' ON DUPLICATE KEY replaces on, and the state key on CHANNEL_ID gives each channel
// at most one state row to lock.
void ensureOverviewTables(SharedConnection& connection, const std::atomic<bool>* cancel) {
    connection.withConnection(
        [&](common::MySqlConnection& c) {
            c.execute(
                "CREATE TABLE IF NOT EXISTS data_overview (CHANNEL_ID INT NOT NULL, Width INT NOT NULL, "
                "Start DATETIME NOT NULL, RowCount BIGINT NOT NULL, FirstTime DATETIME NOT NULL, "
                "LastTime DATETIME NOT NULL, LowValue DECIMAL(15,8), HighValue DECIMAL(15,8), GoodMin "
                "DECIMAL(15,8), GoodMinTime DATETIME, GoodMax DECIMAL(15,8), GoodMaxTime DATETIME, Failed "
                "BIGINT NOT NULL, FirstFailed DATETIME, PRIMARY KEY (CHANNEL_ID, Width, Start))");
            c.execute(
                "CREATE TABLE IF NOT EXISTS data_overview_state (CHANNEL_ID INT NOT NULL PRIMARY KEY, "
                "Token BIGINT NOT NULL, Complete TINYINT NOT NULL, Watermark BIGINT NOT NULL, Seen BIGINT "
                "NOT NULL, BuildStart DATETIME, BuildEnd DATETIME, BuiltTo DATETIME, TimelessRows BIGINT "
                "NOT NULL, TimelessMin DECIMAL(15,8), TimelessMax DECIMAL(15,8))");
        },
        {StatementKind::Change, cancel});
}

// Unlocked read of the state row; while the tables do not exist it returns the default state
// (exists and complete false) instead of failing. The token is not copied.
OverviewState readOverviewState(SharedConnection& connection, std::int32_t channelId,
                                const std::atomic<bool>* cancel) {
    OverviewState state;
    try {
        connection.withConnection(
            [&](common::MySqlConnection& c) {
                const LockedState s = lockState(c, channelId, false);
                state.exists = s.exists;
                state.complete = s.complete;
                state.watermark = s.watermark;
                state.seen = s.seen;
                state.buildStart = s.buildStart;
                state.buildEnd = s.buildEnd;
                state.builtTo = s.builtTo;
            },
            {StatementKind::Query, cancel});
    } catch (const StatementCancelled&) {
        throw;
    } catch (const common::DbError& e) {
        if (!tablesMissing(e)) {
            throw;
        }
    }
    return state;
}

// Returns true once the channel's overview is complete, false when its state row vanished or now
// carries another build's token. Rows with DATA_ID above the watermark taken at the start are left
// for extendOverview.
bool buildOverview(SharedConnection& connection, std::int32_t channelId, const OverviewBuildOptions& options,
                   const std::atomic<bool>* cancel) {
    ensureOverviewTables(connection, cancel);
    const StatementOptions change{StatementKind::Change, cancel};
    // Start: a state row of this build (or the one of a build stopped before, which this one resumes).
    std::int64_t token = 0;
    bool done = false;
    // A state row that already exists is adopted with its token, so a second caller on a
    // half-built channel continues the same build instead of starting over.
    retryOnDeadlock([&] {
        connection.withConnection(
            [&](common::MySqlConnection& c) {
                transaction(c, [&] {
                    const LockedState s = lockState(c, channelId, true);
                    if (s.exists) {
                        token = s.token;
                        done = s.complete;
                        return;
                    }
                    // Buckets left by a build whose state was dropped meanwhile (normally none), removed
                    // while the missing state row is locked, so no other build starts in between.
                    c.execute("DELETE FROM data_overview WHERE CHANNEL_ID = " + std::to_string(channelId));
                    // The watermark is the largest DATA_ID of the whole Data table, not of this
                    // channel; rows up to it belong to this build, and Seen starts equal to it.
                    const std::int64_t watermark = maxDataId(c);
                    const std::optional<CivilSeconds> first = edgeMoment(c, channelId, false);
                    const std::optional<CivilSeconds> last = edgeMoment(c, channelId, true);
                    // Rows without a moment are counted once here, up to the watermark; no chunk
                    // sees them, because each chunk's range needs a real DateTime.
                    const Timeless t =
                        timelessOf(c, "SELECT COUNT(*), MIN(Value), MAX(Value) FROM Data WHERE " +
                                          channelRange(channelId) + " AND " + timelessCondition() +
                                          " AND DATA_ID + 0 <= " + std::to_string(watermark));
                    // A random non-negative token: the first draw shifted left 31 bits, XORed with
                    // the second, sign bit cleared. Each chunk checks it, so a build whose state
                    // row was dropped and recreated by another build stops instead of writing into
                    // that build's buckets.
                    std::random_device random;
                    token =
                        (static_cast<std::int64_t>(random()) << 31 ^ static_cast<std::int64_t>(random())) &
                        std::numeric_limits<std::int64_t>::max();
                    // BuildStart and BuiltTo start at the hour holding the first moment, so every
                    // chunk begins on an hour boundary and writes whole hour buckets; BuildEnd is
                    // the last moment itself. A channel without any moment is complete at once
                    // with a NULL range.
                    const std::string startText =
                        first ? sqlMomentLiteral(floorTo(*first, kOverviewHour)) : std::string("NULL");
                    done = !first;
                    c.execute(
                        "INSERT INTO data_overview_state (CHANNEL_ID, Token, Complete, Watermark, Seen, "
                        "BuildStart, BuildEnd, BuiltTo, TimelessRows, TimelessMin, TimelessMax) VALUES (" +
                        std::to_string(channelId) + "," + std::to_string(token) + "," + (done ? "1" : "0") +
                        "," + std::to_string(watermark) + "," + std::to_string(watermark) + "," + startText +
                        "," + momentLiteral(last) + "," + startText + "," + std::to_string(t.rows) + "," +
                        scaledLiteral(t.minValue) + "," + scaledLiteral(t.maxValue) + ")");
                });
            },
            change);
    });
    // Already complete, or nothing to build: full progress and no chunk.
    if (done) {
        if (options.progress) {
            options.progress(1.0);
        }
        return true;
    }

    // Hours per chunk, adjusted after each chunk toward options.targetSeconds.
    std::int64_t spanHours = 24;
    for (;;) {
        if (options.betweenChunks) {
            options.betweenChunks();
        }
        enum class Step { Chunk, Complete, Lost } step = Step::Chunk;
        double share = 0;
        const auto started = Clock::now();
        retryOnDeadlock([&] {
            connection.withConnection(
                [&](common::MySqlConnection& c) {
                    transaction(c, [&] {
                        const LockedState s = lockState(c, channelId, true);
                        if (!s.exists || s.token != token) {
                            step = Step::Lost; // invalidated, or rebuilt by another build
                            return;
                        }
                        if (s.complete) {
                            step = Step::Complete;
                            return;
                        }
                        // An incomplete state always has BuiltTo, because it is created incomplete
                        // only when a first moment exists.
                        const CivilSeconds from = *s.builtTo;
                        // Nothing lies past buildEnd: the state is marked complete without reading
                        // rows.
                        if (!s.buildEnd || from > *s.buildEnd) {
                            c.execute("UPDATE data_overview_state SET Complete = 1 WHERE CHANNEL_ID = " +
                                      std::to_string(channelId));
                            step = Step::Complete;
                            return;
                        }
                        // The chunk ends spanHours later or one hour past the hour holding
                        // buildEnd, whichever comes first. Example: from hour 0, buildEnd at hour
                        // 5.5, span 24: to = min(hour 24, hour 6) = hour 6, past buildEnd, so this
                        // is the last chunk.
                        const CivilSeconds to = std::min(from + spanHours * kOverviewHour,
                                                         floorTo(*s.buildEnd, kOverviewHour) + kOverviewHour);
                        Buckets minutes;
                        // Only rows up to the watermark, which extendOverview later counts from.
                        // Chunks cover disjoint whole hours, so writing their buckets outright
                        // rather than merging gives each bucket's full aggregate.
                        readMinuteBuckets(
                            c,
                            minuteAggregateSql("Data", channelRange(channelId) + " AND DateTime >= " +
                                                           sqlMomentLiteral(from) + " AND DateTime < " +
                                                           sqlMomentLiteral(to) + " AND DATA_ID + 0 <= " +
                                                           std::to_string(s.watermark)),
                            minutes);
                        writeBuckets(c, channelId, kOverviewMinute, minutes);
                        writeBuckets(c, channelId, kOverviewHour, hoursOf(minutes));
                        // The state turns complete in the same transaction as the last buckets, so
                        // a reader never finds a complete state with buckets still missing.
                        const bool last = to > *s.buildEnd;
                        c.execute("UPDATE data_overview_state SET BuiltTo = " + sqlMomentLiteral(to) +
                                  (last ? ", Complete = 1" : "") +
                                  " WHERE CHANNEL_ID = " + std::to_string(channelId));
                        step = last ? Step::Complete : Step::Chunk;
                        // As in OverviewState::share; an empty range reports 1.
                        share = *s.buildEnd > *s.buildStart
                                    ? static_cast<double>(to - *s.buildStart) /
                                          static_cast<double>(*s.buildEnd - *s.buildStart)
                                    : 1.0;
                    });
                },
                change);
        });
        if (step == Step::Lost) {
            return false;
        }
        if (options.progress) {
            options.progress(step == Step::Complete ? 1.0 : std::clamp(share, 0.0, 1.0));
        }
        if (step == Step::Complete) {
            return true;
        }
        // Example with targetSeconds 2: a chunk of 0.5 s doubles the span (24 to 48 hours) and one
        // of 5 s halves it; the span stays between 1 hour and kMaxChunkHours.
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        if (took < options.targetSeconds / 2 && spanHours < kMaxChunkHours) {
            spanHours *= 2;
        } else if (took > options.targetSeconds * 2 && spanHours > 1) {
            spanHours /= 2;
        }
    }
}

// Folds rows with DATA_ID above the watermark into the buckets, chunk by chunk, up to the Seen
// limit recorded earlier. Returns false with no complete overview or no tables, true once the
// pending range is folded. Example: watermark 1000, Seen 5000, idsPerChunk 1000 gives chunks
// ending at 2000, 3000, 4000 and 5000; the last records the current maximum, say 5600, as Seen,
// and ids 5001 to 5600 wait for the next call.
bool extendOverview(SharedConnection& connection, std::int32_t channelId, const std::atomic<bool>* cancel,
                    std::int64_t idsPerChunk) {
    idsPerChunk = std::max<std::int64_t>(1, idsPerChunk);
    for (;;) {
        enum class Step { More, Done, NoOverview } step = Step::Done;
        try {
            retryOnDeadlock([&] {
                connection.withConnection(
                    [&](common::MySqlConnection& c) {
                        transaction(c, [&] {
                            const LockedState s = lockState(c, channelId, true);
                            if (!s.exists || !s.complete) {
                                step = Step::NoOverview;
                                return;
                            }
                            const std::string id = std::to_string(channelId);
                            // Nothing pending: this call only raises Seen to the current maximum
                            // DATA_ID, and Seen never decreases.
                            if (s.watermark >= s.seen) {
                                // Nothing seen before is left: the largest DATA_ID now is the next limit.
                                const std::int64_t now = maxDataId(c);
                                c.execute("UPDATE data_overview_state SET Seen = " +
                                          std::to_string(std::max(now, s.seen)) +
                                          " WHERE CHANNEL_ID = " + id);
                                step = Step::Done;
                                return;
                            }
                            // A chunk folds at most idsPerChunk ids and never goes past Seen.
                            const std::int64_t upTo = std::min(s.seen, s.watermark + idsPerChunk);
                            const std::string ids = "DATA_ID > " + std::to_string(s.watermark) +
                                                    " AND DATA_ID <= " + std::to_string(upTo) +
                                                    " AND Channel_ID = " + id;
                            Buckets minutes;
                            readMinuteBuckets(c, minuteAggregateSql("Data FORCE INDEX (PRIMARY)", ids),
                                              minutes);
                            const Timeless t = timelessOf(c, "SELECT COUNT(*), MIN(Value), MAX(Value) FROM "
                                                             "Data FORCE INDEX (PRIMARY) WHERE " +
                                                                 ids + " AND " + timelessCondition());
                            Buckets hours = hoursOf(minutes);
                            // For each width the stored buckets are read and the new rows merged
                            // into them before writing, because writeBuckets overwrites; a start
                            // with no stored bucket is made from the new rows alone.
                            for (auto* level : {&minutes, &hours}) {
                                const std::int64_t width =
                                    level == &minutes ? kOverviewMinute : kOverviewHour;
                                Buckets merged = readStoredBuckets(c, channelId, width, *level);
                                for (const auto& [start, b] : *level) {
                                    Bucket& m = merged[start];
                                    m.start = start;
                                    m.merge(b);
                                }
                                writeBuckets(c, channelId, width, merged);
                            }
                            // The watermark moves in the same transaction as the merged buckets;
                            // merging adds counts, so folding an id range twice would double them,
                            // and this keeps each range folded once.
                            std::string update =
                                "UPDATE data_overview_state SET Watermark = " + std::to_string(upTo);
                            if (t.rows > 0) {
                                update += ", TimelessRows = TimelessRows + " + std::to_string(t.rows);
                                if (t.minValue) {
                                    // COALESCE takes the new value when the stored one is NULL, so
                                    // the first valued timeless row sets the bound.
                                    update += ", TimelessMin = LEAST(COALESCE(TimelessMin, " +
                                              scaledLiteral(t.minValue) + "), " + scaledLiteral(t.minValue) +
                                              ")";
                                }
                                if (t.maxValue) {
                                    update += ", TimelessMax = GREATEST(COALESCE(TimelessMax, " +
                                              scaledLiteral(t.maxValue) + "), " + scaledLiteral(t.maxValue) +
                                              ")";
                                }
                            }
                            // Reached Seen: the current maximum becomes the next limit, never
                            // lower than the old one.
                            if (upTo >= s.seen) {
                                // Folded as far as the last extension saw: what is there now is the next
                                // limit.
                                update += ", Seen = " + std::to_string(std::max(maxDataId(c), s.seen));
                            }
                            c.execute(update + " WHERE CHANNEL_ID = " + id);
                            step = upTo < s.seen ? Step::More : Step::Done;
                        });
                    },
                    {StatementKind::Change, cancel});
            });
        } catch (const StatementCancelled&) {
            throw;
        } catch (const common::DbError& e) {
            // Missing tables mean there is no overview to extend.
            if (tablesMissing(e)) {
                return false;
            }
            throw;
        }
        if (step == Step::NoOverview) {
            return false;
        }
        if (step == Step::Done) {
            return true;
        }
    }
}

// The state row goes first, which a running build treats as lost and extendOverview and the
// readers as no overview; the buckets then go in batches. Missing tables count as nothing to
// invalidate.
void invalidateChannelOverview(SharedConnection& connection, std::int32_t channelId,
                               const std::atomic<bool>* cancel, std::int64_t rowsPerStatement) {
    try {
        connection.withConnection(
            [&](common::MySqlConnection& c) {
                c.execute("DELETE FROM data_overview_state WHERE CHANNEL_ID = " + std::to_string(channelId));
                deleteBuckets(c, channelId, rowsPerStatement);
            },
            {StatementKind::Change, cancel});
    } catch (const StatementCancelled&) {
        throw;
    } catch (const common::DbError& e) {
        if (!tablesMissing(e)) {
            throw;
        }
    }
}

// As invalidateChannelOverview, for every channel at once.
void invalidateAllOverviews(SharedConnection& connection, const std::atomic<bool>* cancel,
                            std::int64_t rowsPerStatement) {
    try {
        connection.withConnection(
            [&](common::MySqlConnection& c) {
                c.execute("DELETE FROM data_overview_state");
                for (;;) {
                    c.execute("DELETE FROM data_overview LIMIT " +
                              std::to_string(std::max<std::int64_t>(1, rowsPerStatement)));
                    if (c.affectedRows() == 0) {
                        return;
                    }
                }
            },
            {StatementKind::Change, cancel});
    } catch (const StatementCancelled&) {
        throw;
    } catch (const common::DbError& e) {
        if (!tablesMissing(e)) {
            throw;
        }
    }
}

// Earliest and latest real moment read from the raw rows, not the overview; nullopt when the
// channel has no row with a moment.
std::optional<std::pair<CivilSeconds, CivilSeconds>>
channelTimeSpan(SharedConnection& connection, std::int32_t channelId, const std::atomic<bool>* cancel) {
    std::optional<std::pair<CivilSeconds, CivilSeconds>> span;
    connection.withConnection(
        [&](common::MySqlConnection& c) {
            const std::optional<CivilSeconds> first = edgeMoment(c, channelId, false);
            const std::optional<CivilSeconds> last = edgeMoment(c, channelId, true);
            if (first && last) {
                span = std::pair(*first, *last);
            }
        },
        {StatementKind::Query, cancel});
    return span;
}

// Summary from three sources: the timeless totals in the state row, the hour buckets, which
// together hold every row with a moment up to the watermark, and the raw rows above the watermark.
// nullopt when there is no complete overview or no tables.
std::optional<ChannelSummary> overviewSummary(SharedConnection& connection, std::int32_t channelId,
                                              const std::atomic<bool>* cancel) {
    std::optional<ChannelSummary> result;
    try {
        connection.withConnection(
            [&](common::MySqlConnection& c) {
                // One snapshot for the overview and the rows above its watermark.
                transaction(c, [&] {
                    const LockedState s = lockState(c, channelId, false);
                    if (!s.exists || !s.complete) {
                        return;
                    }
                    const std::string id = std::to_string(channelId);
                    ChannelSummary summary;
                    std::optional<std::int64_t> minValue, maxValue;
                    // Folds one source: counts add, and moments and values keep the earliest,
                    // latest, lowest and highest; an absent bound leaves the running one alone.
                    const auto fold = [&](std::int64_t rows, std::optional<CivilSeconds> first,
                                          std::optional<CivilSeconds> last, std::optional<std::int64_t> lo,
                                          std::optional<std::int64_t> hi) {
                        summary.count += static_cast<std::size_t>(rows);
                        if (first && (!summary.first || *first < *summary.first)) {
                            summary.first = first;
                        }
                        if (last && (!summary.last || *last > *summary.last)) {
                            summary.last = last;
                        }
                        if (lo && (!minValue || *lo < *minValue)) {
                            minValue = lo;
                        }
                        if (hi && (!maxValue || *hi > *maxValue)) {
                            maxValue = hi;
                        }
                    };
                    const auto moment = [](const common::MySqlRowView& r, std::size_t i) {
                        return r.isNull(i) ? std::nullopt : std::optional<CivilSeconds>(kBase + r.integer(i));
                    };
                    each(c,
                         "SELECT TimelessRows, TimelessMin, TimelessMax FROM data_overview_state WHERE "
                         "CHANNEL_ID = " +
                             id,
                         [&](const common::MySqlRowView& r) {
                             fold(r.integer(0), std::nullopt, std::nullopt, scaledOrNull(r, 1),
                                  scaledOrNull(r, 2));
                         });
                    // COALESCE makes the count 0 when the channel has no bucket, and the NULL
                    // moments are then skipped. Only hour buckets are summed, since the minute
                    // buckets hold the same rows again.
                    each(c,
                         "SELECT COALESCE(SUM(RowCount), 0), " + offsetOf("MIN(FirstTime)") + ", " +
                             offsetOf("MAX(LastTime)") +
                             ", MIN(LowValue), MAX(HighValue) FROM data_overview WHERE CHANNEL_ID = " + id +
                             " AND Width = " + std::to_string(kOverviewHour),
                         [&](const common::MySqlRowView& r) {
                             fold(r.integer(0), moment(r, 1), moment(r, 2), scaledOrNull(r, 3),
                                  scaledOrNull(r, 4));
                         });
                    // COUNT(*) includes rows without a moment, matching the timeless totals, while
                    // first and last consider real moments only.
                    each(c,
                         "SELECT COUNT(*), " +
                             offsetOf("MIN(IF(DateTime >= " + std::string(kFirstMoment) +
                                      ", DateTime, NULL))") +
                             ", " +
                             offsetOf("MAX(IF(DateTime >= " + std::string(kFirstMoment) +
                                      ", DateTime, NULL))") +
                             ", MIN(Value), MAX(Value) FROM Data FORCE INDEX (PRIMARY) WHERE DATA_ID > " +
                             std::to_string(s.watermark) + " AND Channel_ID = " + id,
                         [&](const common::MySqlRowView& r) {
                             fold(r.integer(0), moment(r, 1), moment(r, 2), scaledOrNull(r, 3),
                                  scaledOrNull(r, 4));
                         });
                    if (minValue) {
                        summary.minimum = valueOf(*minValue);
                    }
                    if (maxValue) {
                        summary.maximum = valueOf(*maxValue);
                    }
                    result = summary;
                });
            },
            {StatementKind::Query, cancel});
    } catch (const StatementCancelled&) {
        throw;
    } catch (const common::DbError& e) {
        if (!tablesMissing(e)) {
            throw;
        }
    }
    return result;
}

// Summary straight from Data; condition is SQL pasted in parentheses after AND, and an empty one
// adds no filter. count includes rows without a moment, first and last only rows with one.
ChannelSummary plainSummary(SharedConnection& connection, std::int32_t channelId,
                            const std::string& condition, const std::atomic<bool>* cancel) {
    ChannelSummary summary;
    const std::string moment = std::string("DateTime >= ") + kFirstMoment;
    connection.queryEach(
        "SELECT COUNT(*), " + offsetOf("MIN(IF(" + moment + ", DateTime, NULL))") + ", " +
            offsetOf("MAX(IF(" + moment + ", DateTime, NULL))") +
            ", MIN(Value), MAX(Value) FROM Data WHERE Channel_ID = " + std::to_string(channelId) +
            (condition.empty() ? std::string() : " AND (" + condition + ")"),
        [&](const common::MySqlRowView& r) {
            summary.count = static_cast<std::size_t>(r.integer(0));
            if (!r.isNull(1)) {
                summary.first = kBase + r.integer(1);
            }
            if (!r.isNull(2)) {
                summary.last = kBase + r.integer(2);
            }
            if (const auto v = scaledOrNull(r, 3)) {
                summary.minimum = valueOf(*v);
            }
            if (const auto v = scaledOrNull(r, 4)) {
                summary.maximum = valueOf(*v);
            }
        },
        {StatementKind::Query, cancel});
    return summary;
}

// Swaps a reversed range, then takes the step as the ceiling of span over pixels, at least 1.
// Example: span 100000 s, 800 pixels: step = (100000 + 799) / 800 = 125, origin = from, columns =
// 100000 / 125 + 1 = 801, the last holding to itself.
CurvePlan planCurve(CivilSeconds from, CivilSeconds to, int pixels, bool overview) {
    CurvePlan plan;
    if (to < from) {
        std::swap(from, to);
    }
    pixels = std::max(1, pixels);
    const std::int64_t span = to - from;
    plan.step = std::max<std::int64_t>(1, (span + pixels - 1) / pixels);
    plan.origin = from;
    // The hour width is tried before the minute width, and the first one whose condition holds
    // wins; when neither does, no width is set and raw rows are read. The step is rounded up to
    // whole buckets and the origin floored to a bucket start, so every column holds whole buckets:
    // a step of 0.6 widths, for instance, becomes one width.
    if (overview) {
        for (const std::int64_t width : {kOverviewHour, kOverviewMinute}) {
            // A bucket of up to two pixels is fine enough: the columns are then at most half as many
            // as the pixels, each one or two pixels wide.
            if (plan.step * 2 >= width) {
                plan.width = width;
                plan.step = (plan.step + width - 1) / width * width;
                plan.origin = floorTo(from, width);
                break;
            }
        }
    }
    // Counted from the possibly earlier origin, so the columns still reach to.
    plan.columns = (to - plan.origin) / plan.step + 1;
    return plan;
}

// With overview use allowed, no condition and a complete overview, reads buckets of the plan's
// width and then raw rows above the watermark; otherwise reads raw rows in chunks of columns.
Curve reducedCurve(SharedConnection& connection, std::int32_t channelId, CivilSeconds from, CivilSeconds to,
                   int pixels, const CurveOptions& options, const std::atomic<bool>* cancel) {
    bool overview = false;
    std::int64_t watermark = 0;
    // A condition cannot be applied to buckets, so any condition forces raw rows.
    if (options.useOverview && options.condition.empty()) {
        const OverviewState state = readOverviewState(connection, channelId, cancel);
        overview = state.complete;
        watermark = state.watermark;
    }
    Curve curve;
    curve.plan = planCurve(from, to, pixels, overview);
    const CurvePlan& plan = curve.plan;
    // The plan's moments must be dates the server takes.
    sqlMomentLiteral(plan.origin);
    sqlMomentLiteral(plan.origin + plan.columns * plan.step);
    Columns columns;
    if (plan.width > 0) {
        curve.fromOverview = true;
        // Each bucket becomes a row of the column grid: o is its start's offset from the origin,
        // and mt, xt and ft are the offsets of its extremes and first failure.
        const std::string inner =
            "SELECT " + originOffset(plan, "Start") + " AS o, GoodMin, " + originOffset(plan, "GoodMinTime") +
            " AS mt, GoodMax, " + originOffset(plan, "GoodMaxTime") + " AS xt, " +
            originOffset(plan, "FirstFailed") +
            " AS ft FROM data_overview WHERE CHANNEL_ID = " + std::to_string(channelId) +
            " AND Width = " + std::to_string(plan.width) + " AND Start >= " + sqlMomentLiteral(plan.origin) +
            " AND Start < " + sqlMomentLiteral(plan.origin + plan.columns * plan.step);
        // DECIMAL keys because the stored extremes are DECIMAL values: GoodMin × 10^20 plus its
        // second inside the column, split with kOffsetSpace. A bucket with NULL GoodMin gives a
        // NULL key, which MIN ignores.
        readColumns(connection, plan, inner,
                    "MIN(GoodMin * " + std::string(kValueScale) + " + " + inColumn(plan, "mt") + ")",
                    "MAX(GoodMax * " + std::string(kValueScale) + " + " + inColumn(plan, "xt") + ")",
                    "MIN(ft)", kOffsetSpace, columns, cancel);
        // The rows above the watermark, not yet folded in.
        rawColumns(connection, channelId, plan, 0, plan.columns,
                   " AND DATA_ID > " + std::to_string(watermark), "Data FORCE INDEX (PRIMARY)", columns,
                   cancel);
        // Both queries cover the whole range, so progress goes straight to 1.
        if (options.progress) {
            options.progress(1.0);
        }
    } else {
        const std::string filter =
            options.condition.empty() ? std::string() : " AND (" + options.condition + ")";
        // Chunk size in columns; it starts at about one day of time, then doubles or halves
        // against targetSeconds, with no upper bound but the column count.
        std::int64_t chunk = std::max<std::int64_t>(1, plan.columns);
        // A first chunk of about a day of raw rows; then as fast as the statements allow.
        chunk = std::min(chunk, std::max<std::int64_t>(1, kSecondsPerDay / plan.step));
        for (std::int64_t c0 = 0; c0 < plan.columns;) {
            const std::int64_t c1 = std::min(plan.columns, c0 + chunk);
            const auto started = Clock::now();
            rawColumns(connection, channelId, plan, c0, c1, filter, "Data", columns, cancel);
            c0 = c1;
            if (options.progress) {
                options.progress(static_cast<double>(c0) / static_cast<double>(plan.columns));
            }
            const double took = std::chrono::duration<double>(Clock::now() - started).count();
            if (took < options.targetSeconds / 2) {
                chunk *= 2;
            } else if (took > options.targetSeconds * 2 && chunk > 1) {
                chunk /= 2;
            }
        }
    }
    // Points are made only after every query has merged into the columns.
    curve.points = pointsOf(columns);
    return curve;
}

} // namespace korvana
