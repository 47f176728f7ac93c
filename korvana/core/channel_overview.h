// channel_overview: a per-interval overview of a channel's rows, kept by the viewer in two tables of
// its own beside the archive, the channel's summary from it, and the chart's curve reduced on the
// server to at most two points (minimum and maximum) per pixel column.
//
// Tables (made by the viewer when missing, CREATE TABLE IF NOT EXISTS; the collector never touches
// them and the archive tree never reads them; an archive without them works, more slowly):
//   data_overview (CHANNEL_ID, Width, Start)  one row per channel, bucket width (60 s or 3600 s)
//     and bucket start that holds rows: RowCount, FirstTime, LastTime (the bucket's first and last
//     moment), LowValue, HighValue (over every row's Value, the summary's definition),
//     GoodMin/GoodMinTime, GoodMax/GoodMaxTime (over the good reads, Status 0 or NULL, with a value:
//     the chart's points; among equal minima the earliest, among equal maxima the latest row),
//     Failed (rows with Status other than 0) and FirstFailed (the first of them: the chart's gap).
//   data_overview_state (CHANNEL_ID)  Token (the build that owns it), Complete, Watermark (every
//     row with DATA_ID <= Watermark is in the overview, none above it), Seen (the largest DATA_ID
//     the last extension saw), BuildEnd / BuiltTo (the build's last moment and how far it got),
//     TimelessRows/TimelessMin/TimelessMax (rows whose DateTime is NULL or the zero date: they count
//     and have values but lie in no bucket).
//
// Why two widths. A 10^8-row channel of one-second reads spans 3.2 years: 28,000 hour buckets
// serve a whole-range chart or the summary in a few tens of milliseconds; a week at 1,500 pixel
// columns needs columns of 400 s, which hour buckets cannot give and raw rows (600,000 of them)
// give only in about half a second, while 10,080 minute buckets give them at once. Below a
// minute per column (a day or less) the raw rows on the index are few enough (86,400 a day).
// Minute buckets cost about 1.7 x 10^6 overview rows for 10^8 one-second rows (under 2 % of the
// data); a channel read every ten seconds or slower has at most six rows a minute and its minute
// buckets are few.
//
// Watermark on DATA_ID, not on time. DATA_ID grows with every insert whatever DateTime it carries,
// so a row written late with an old DateTime (a clock set back, a spool replayed) has a DATA_ID
// above the watermark and is folded into its (old) bucket by the next extension; the summary and the
// curve add the rows above the watermark from the table itself, so they never miss one. An
// extension folds only up to Seen, the largest DATA_ID seen by the extension before: a row whose
// insert had its DATA_ID but was not yet committed when an id above it was read is committed long
// before the next extension folds that far.
//
// Building reads the channel's index range once, in chunks of whole hours whose span adapts so
// that each statement takes about half a second; each chunk is one transaction that writes its
// buckets and BuiltTo, so a build stopped (cancel, the program's end, a lost connection) resumes
// where it stopped. Rows inserted while it builds lie above its watermark. Two viewers that build or
// extend the same channel take turns on its state row (SELECT ... FOR UPDATE) and never count a row
// twice.
//
// Deletions of archive rows make an overview wrong: invalidateChannelOverview() drops it (state
// first, then its buckets in chunks) and the next open builds it again. Rows deleted by other
// programs are not noticed.
//
// Threads: every function runs statements on the connection given with the caller's cancel flag
// (StatementCancelled when it is set): call them from workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/channel_data.h"
#include "core/civil_time.h"

namespace korvana {

class SharedConnection;

inline constexpr std::int64_t kOverviewMinute = 60;
inline constexpr std::int64_t kOverviewHour = 3600;

// Creates the two tables when missing. Throws common::DbError (e.g. a user without the right to
// create tables: the overview is then unavailable and everything works without it).
void ensureOverviewTables(SharedConnection& connection, const std::atomic<bool>* cancel = nullptr);

struct OverviewState {
    bool exists = false;   // a state row (a build started)
    bool complete = false; // the build finished: the overview serves the summary and the curve
    std::int64_t watermark = 0;
    std::int64_t seen = 0;
    std::optional<CivilSeconds> buildStart; // the first bucket's start
    std::optional<CivilSeconds> buildEnd;   // the last moment the build covers
    std::optional<CivilSeconds> builtTo;    // buckets before this moment are built
    double share() const;                   // how much of the build is done, 0..1
};
// The channel's state; absent tables count as no overview.
OverviewState readOverviewState(SharedConnection& connection, std::int32_t channelId,
                                const std::atomic<bool>* cancel = nullptr);

struct OverviewBuildOptions {
    double targetSeconds = 0.5; // the time a chunk's statement aims at
    // Called after every chunk with the share done (0..1).
    std::function<void(double share)> progress;
    // Called between chunks (e.g. to let other statements of the connection have their turn).
    std::function<void()> betweenChunks;
};
// Builds the channel's overview, or resumes a build stopped before, or does nothing when it is
// complete. Returns true when it is complete at the end; false when another build owns the channel
// or an invalidation removed it meanwhile. Throws StatementCancelled when cancelled (what is built
// stays), common::DbError on failures.
bool buildOverview(SharedConnection& connection, std::int32_t channelId,
                   const OverviewBuildOptions& options = {}, const std::atomic<bool>* cancel = nullptr);

// Folds the rows above the watermark (up to Seen) into a complete overview and records the largest
// DATA_ID now as Seen; in chunks of at most `idsPerChunk` DATA_ID values per statement. Returns
// false without a complete overview.
bool extendOverview(SharedConnection& connection, std::int32_t channelId,
                    const std::atomic<bool>* cancel = nullptr, std::int64_t idsPerChunk = 1000000);

// Drops the channel's overview (for deletions of its rows): the state row first, then its buckets
// in chunks of `rowsPerStatement`. Does nothing when the tables are missing. The next open builds it
// anew. Call it after the rows are deleted (and before as well when the deletion takes long, so that
// nothing reads the overview meanwhile).
void invalidateChannelOverview(SharedConnection& connection, std::int32_t channelId,
                               const std::atomic<bool>* cancel = nullptr,
                               std::int64_t rowsPerStatement = 50000);

// Drops the overviews of every channel (deletions that cover many channels or the whole table):
// every state row first, then the buckets in chunks. Does nothing when the tables are missing.
void invalidateAllOverviews(SharedConnection& connection, const std::atomic<bool>* cancel = nullptr,
                            std::int64_t rowsPerStatement = 50000);

// The channel's first and last moment (rows of a NULL or zero DateTime left out), from the ends of
// its index range: two short statements, whatever the channel's size. nullopt without moments.
std::optional<std::pair<CivilSeconds, CivilSeconds>>
channelTimeSpan(SharedConnection& connection, std::int32_t channelId,
                const std::atomic<bool>* cancel = nullptr);

// The summary (rows 7 to 11): from a complete overview plus plain aggregates over the rows above
// its watermark; nullopt without a complete overview.
std::optional<ChannelSummary> overviewSummary(SharedConnection& connection, std::int32_t channelId,
                                              const std::atomic<bool>* cancel = nullptr);
// The summary by plain aggregates over the channel's rows (every row read), with `condition` (a
// condition text of data_filter.h, or empty).
ChannelSummary plainSummary(SharedConnection& connection, std::int32_t channelId,
                            const std::string& condition = {}, const std::atomic<bool>* cancel = nullptr);

// The reduced curve.
//
// Columns: column c holds the rows with origin + c*step <= DateTime < origin + (c+1)*step, for
// c in [0, columns). Per column: the good read of the smallest value (the earliest of equal ones)
// and the good read of the largest value (the latest of equal ones), in their time order (the
// minimum first at equal times; one point when they are the same row), and, when the column holds
// failed reads, a gap (a point with a NaN value) at the first of them, after the good points of
// the same second. Rows with a NULL or zero DateTime are in no column.
struct CurvePlan {
    CivilSeconds origin = 0;
    std::int64_t step = 1;
    std::int64_t columns = 0;
    std::int64_t width = 0; // the overview's bucket width it reads (60, 3600), 0: raw rows
};
// The plan for the range [from, to] drawn `pixels` columns wide: the step is the range over the
// pixels rounded up to whole seconds; when an overview serves (`overview`) and the step is at
// least half a bucket (30 s, 1800 s), the step is rounded up to whole buckets of the coarser such
// width and the origin down to a bucket start, so every column is made of whole buckets (and is
// one or two pixels wide).
CurvePlan planCurve(CivilSeconds from, CivilSeconds to, int pixels, bool overview);

struct CurvePoint {
    CivilSeconds time = 0;
    double value = 0;
    bool gap = false;
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

struct CurveOptions {
    std::string condition;                      // a filter's condition text: raw rows only
    bool useOverview = true;                    // read a complete overview where its buckets are fine enough
    double targetSeconds = 0.5;                 // raw reductions: the time a chunk's statement aims at
    std::function<void(double share)> progress; // raw reductions: after every chunk
};
struct Curve {
    CurvePlan plan;
    std::vector<CurvePoint> points;
    bool fromOverview = false;
};
// The curve of [from, to] at `pixels` columns. Without a complete overview, with a condition, or
// below a minute per column, the raw rows of the range are reduced on the server in chunks of
// columns (progress after each); else the overview's buckets, plus the rows above its watermark.
Curve reducedCurve(SharedConnection& connection, std::int32_t channelId, CivilSeconds from, CivilSeconds to,
                   int pixels, const CurveOptions& options = {}, const std::atomic<bool>* cancel = nullptr);

// The statements' pieces, for tests: a DECIMAL(15,8) value as a whole number of 10^-8 and back.
std::optional<std::int64_t> parseScaledDecimal(std::string_view text);
std::string scaledDecimalText(std::int64_t scaled);

} // namespace korvana
