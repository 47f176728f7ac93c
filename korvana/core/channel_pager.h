// channel_pager: one channel's rows read a page at a time, in the server's order, without ever
// reading the whole channel; and the bounded cache of rows around a channel window's visible rows.
//
// Order. A channel's rows are ordered by (DateTime, DATA_ID): DATA_ID, the table's primary key,
// breaks ties between rows of equal DateTime, so a page boundary that falls among rows of one second
// neither loses nor repeats one. Rows with a NULL DateTime come first (the server sorts NULL before
// every value), then the zero date the server keeps for invalid input, then the moments.
//
// Keyset paging. Every page is one statement on the index data (CHANNEL_ID, DateTime):
//   SELECT DateTime, Value, Status, DATA_ID FROM Data WHERE Channel_ID >= <id> AND Channel_ID <= <id>
//     [AND <key predicate>] [AND (<filter condition>)]
//     ORDER BY Channel_ID, DateTime, DATA_ID LIMIT <n + 1>                 (first, after, at a moment)
//     ORDER BY Channel_ID DESC, DateTime DESC, DATA_ID DESC LIMIT <n + 1>  (last, before; then reversed)
// with the key predicate, for a key (T, I):
//   after:  (DateTime > 'T' OR DateTime = 'T' AND DATA_ID > I)
//   before: (DateTime < 'T' OR DateTime IS NULL OR DateTime = 'T' AND DATA_ID < I)
//   at a moment M: DateTime >= 'M'
// and for a key whose DateTime is NULL
//   after:  (DateTime IS NULL AND DATA_ID > I OR DateTime IS NOT NULL)
//   before: DateTime IS NULL AND DATA_ID < I
// No OFFSET: the server starts each page at the key in the index and reads n + 1 entries (the extra
// row only tells whether more rows follow). The channel is written as a range rather than
// "Channel_ID = <id>": with the equality the server (MariaDB 10.11) chooses to read the index from
// the channel's first entry (descending: its last) and to test the key predicate on each entry,
// which makes a page in the middle of 10^6 rows cost half a second instead of a millisecond.
// On InnoDB (the server's default engine) a secondary index holds the primary key after its own
// columns, so the index is in effect (CHANNEL_ID, DateTime, DATA_ID) and, with the server's
// extended keys (on by default in MariaDB), the tie-break costs neither a sort nor a wider range:
// the ORDER BY and the key predicate are both served by the index (the plans show a range on all
// three columns, no filesort). On an engine whose indexes do not carry the primary key (MyISAM)
// each page would sort the rows of its second's range. Without the index every page scans and
// sorts the channel's rows.
//
// Statement texts carry only numbers and moments formatted here ("yyyy-mm-dd hh:nn:ss" between
// single quotes); the filter is the condition text of data_filter.h (fixed operators, formatted
// moments and numbers) between parentheses. Nothing typed by a user or read from the archive is
// copied into a statement: keys are re-formatted from the numbers they were parsed into.
//
// Threads. Every statement runs on the shared connection (SharedConnection::queryEach) as a query
// with the caller's cancel flag: call these from a worker, never from the UI thread. A cancelled
// statement throws StatementCancelled (a flag already set sends nothing); a failing one throws
// common::DbError with the server's text.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/civil_time.h"
#include "core/data_filter.h"
#include "core/measurement.h"

namespace korvana {

class SharedConnection;

// Where a row stands in the channel's order. Compares as the server orders the rows.
struct RowKey {
    enum class Time : std::uint8_t { Null = 0, Zero = 1, Moment = 2 }; // NULL, zero date, a moment
    Time kind = Time::Moment;
    CivilSeconds time = 0; // the moment; 0 for Null and Zero
    std::int64_t id = 0;   // DATA_ID
    friend auto operator<=>(const RowKey&, const RowKey&) = default;
};

// Consecutive rows of a channel in its order, with the key of each row.
struct ChannelPage {
    std::vector<MeasurementRow> rows;
    std::vector<RowKey> keys;  // keys[i] is the key of rows[i]
    bool startReached = false; // no row of the channel comes before rows.front() (or it is empty)
    bool endReached = false;   // no row comes after rows.back()
    bool empty() const { return rows.empty(); }
    std::size_t size() const { return rows.size(); }
};

// The channel's row count and its first and last keys (nullopt with no rows).
struct ChannelExtent {
    std::int64_t count = 0;
    std::optional<RowKey> first;
    std::optional<RowKey> last;
    std::optional<CivilSeconds> firstMoment; // the earliest DateTime (rows of NULL or the zero date
                                             // come before it)
};

// The statements of ChannelPager, exposed for tests and the query log. `condition` is a condition
// text (conditionText) or empty; `limit` is the number of rows asked for (the page size plus one).
enum class PageDirection { Forward, Backward };
std::string pageStatementText(std::int32_t channelId, const std::string& condition, PageDirection direction,
                              const std::optional<RowKey>& after, std::size_t limit);
std::string momentPageStatementText(std::int32_t channelId, const std::string& condition, CivilSeconds moment,
                                    std::size_t limit, std::size_t skip = 0);
// Throws std::invalid_argument for a moment outside the years 1 to 9999.
std::string sqlMomentLiteral(CivilSeconds moment);

// A page source over one channel's rows, with an optional filter. Holds no rows and no state but
// its channel and condition: every call is one statement. Pages hold at most `rows` rows (at
// least 1). See the top of this file for the statements, the order, threads and errors.
class ChannelPager {
public:
    // Throws std::invalid_argument when `filter` names no condition (!isValidFilter).
    ChannelPager(SharedConnection& connection, std::int32_t channelId,
                 const std::optional<FilterSettings>& filter = std::nullopt);

    std::int32_t channelId() const { return channelId_; }
    const std::string& condition() const { return condition_; } // "" without a filter

    ChannelPage first(std::size_t rows, const std::atomic<bool>* cancel = nullptr) const;
    ChannelPage last(std::size_t rows, const std::atomic<bool>* cancel = nullptr) const;
    // The rows right after / right before `key` (a key of this channel's order; the row it names
    // may have been deleted since).
    ChannelPage after(const RowKey& key, std::size_t rows, const std::atomic<bool>* cancel = nullptr) const;
    ChannelPage before(const RowKey& key, std::size_t rows, const std::atomic<bool>* cancel = nullptr) const;
    // The rows from the first one at or after `moment` (rows whose DateTime is NULL or the zero date
    // lie before every moment). Empty, with endReached, when every row lies before it. Throws
    // std::invalid_argument for a moment outside the years 1 to 9999.
    ChannelPage atMoment(CivilSeconds moment, std::size_t rows,
                         const std::atomic<bool>* cancel = nullptr) const;
    // As atMoment, after skipping the first `skip` rows at or after the moment (OFFSET `skip`: the
    // server reads `skip` entries of the index; callers keep it to a bounded stretch, e.g. one
    // interval of ChannelRowSource's count).
    ChannelPage atMomentSkipping(CivilSeconds moment, std::size_t skip, std::size_t rows,
                                 const std::atomic<bool>* cancel = nullptr) const;
    // The key of the row `skip` rows after the first one at or after `moment` (none past the end),
    // read from the index alone (DateTime and DATA_ID, OFFSET `skip`): no row of the table is read
    // for the rows skipped, unlike atMomentSkipping, whose skipped rows are each read in full when the
    // filter or the columns need them.
    std::optional<RowKey> keyAtMoment(CivilSeconds moment, std::size_t skip,
                                      const std::atomic<bool>* cancel = nullptr) const;

    // The number of rows before `key` in the channel's order (the row index of the key's row): a
    // count over the index range in front of the key, so it costs time in proportion to the answer.
    std::int64_t countBefore(const RowKey& key, const std::atomic<bool>* cancel = nullptr) const;
    // The row count (a count over the channel's whole index range) and the first and last keys.
    ChannelExtent extent(const std::atomic<bool>* cancel = nullptr) const;
    // The first and last keys and the earliest moment without the count (count -1): three pages of
    // one row.
    ChannelExtent bounds(const std::atomic<bool>* cancel = nullptr) const;
    // The rows whose DateTime lies in [from, to) (no upper end without `to`) and, when `upTo` is
    // given, that do not come after it: one count over that stretch of the index.
    std::int64_t countMoments(CivilSeconds from, const std::optional<CivilSeconds>& to,
                              const std::optional<RowKey>& upTo = std::nullopt,
                              const std::atomic<bool>* cancel = nullptr) const;
    // The rows after `after` up to and including `upTo`.
    std::int64_t countBetween(const RowKey& after, const RowKey& upTo,
                              const std::atomic<bool>* cancel = nullptr) const;
    // The server's own estimate of the row count (EXPLAIN's rows for the channel's index range, times
    // its filtered share when a filter is set): no rows are read. At least 0.
    std::int64_t estimatedCount(const std::atomic<bool>* cancel = nullptr) const;

    // Called on the reading thread with each row of a forward page as it arrives (before the page
    // is complete), e.g. to show the rows of a long filtered scan as they are found. Not called for
    // backward pages. Set it before handing the pager to a worker.
    void setRowObserver(std::function<void(const MeasurementRow&, const RowKey&)> observer) {
        observer_ = std::move(observer);
    }

private:
    ChannelPage run(const std::string& sql, bool backward, std::size_t rows,
                    const std::atomic<bool>* cancel) const;

    SharedConnection& connection_;
    std::int32_t channelId_;
    std::string condition_;
    std::function<void(const MeasurementRow&, const RowKey&)> observer_;
};

// ChannelRowCache: the rows a channel window holds, a bounded run of consecutive rows around the
// visible ones.
//
// Contract:
// - The cache holds one contiguous run of the channel's rows in its order, made of whole pages of
//   `pageRows` rows (the run's first and last page may be shorter). row(i) for i < size() is the
//   i-th row of the run; rows are 24 bytes plus a 24-byte key each.
// - At most `maxRows` rows are held (maxRows is raised to 2 * pageRows when smaller). Moving the run
//   (extendForward / extendBackward) reads one page at the run's end in that direction and then
//   drops whole pages from the other end until the run fits. A jump (openAtStart, openAtEnd,
//   seekMoment) replaces the run. Nothing is re-read that the run still holds; a page dropped and
//   wanted again is read again (one statement of one page on the index).
// - Position: firstIndex() is the row index of row(0) in the whole channel. It is exact after
//   openAtStart (0, kept exact by every move since), after openAtEnd once the channel's count is
//   known (setExtent) and after resolveIndex(); after seekMoment it is estimated until
//   resolveIndex() counts the rows in front of the run. The estimate spreads the extent's count
//   evenly over the time between its first and last row.
// - Rows written while the window reads: rows after the run's end are found by the next
//   extendForward (the keys go on from the last held row, also within its second); rows inserted or
//   deleted in front of the run shift the channel's indexes without the cache knowing: an exact
//   firstIndex() is exact as of the reads that made it.
// - The cache reads through `pager`, which must outlive it.
// - Not thread-safe: one worker at a time moves it (every move is a statement on the shared
//   connection); the UI thread reads it only while no worker moves it (e.g. a worker hands over a
//   copy with post()).
class ChannelRowCache {
public:
    struct Options {
        std::size_t pageRows = 500;
        std::size_t maxRows = 20000;
    };

    ChannelRowCache(const ChannelPager& pager, Options options);

    // The first rows of the channel (one page). Exact index 0.
    void openAtStart(const std::atomic<bool>* cancel = nullptr);
    // The last rows of the channel (one page). Exact index when the extent is known.
    void openAtEnd(const std::atomic<bool>* cancel = nullptr);
    // The page before the moment and the page from the first row at or after it; the visible row is
    // then row(momentRow()). With no row at or after the moment: the last page. Estimated index.
    // With `skip`, the page from the row `skip` rows after the first one at or after the moment
    // (ChannelPager::atMomentSkipping).
    void seekMoment(CivilSeconds moment, const std::atomic<bool>* cancel = nullptr);
    void seekMoment(CivilSeconds moment, std::size_t skip, const std::atomic<bool>* cancel);
    // The run's end is no longer taken as the channel's end: the next extendForward looks for rows
    // written since (a refresh).
    void reopenEnd();
    // Rows dropped from the run's front minus rows added in front of it since the last jump: the
    // run's row(0) is the row that many rows after the jump's row(0).
    std::int64_t frontShift() const { return frontShift_; }
    // One page after the run's last row / before its first row; false (nothing read) when the
    // channel ends there, or when the run is empty.
    bool extendForward(const std::atomic<bool>* cancel = nullptr);
    bool extendBackward(const std::atomic<bool>* cancel = nullptr);

    // The row count and the first and last rows, for the position of a run opened at the end or
    // sought by time (e.g. from ChannelPager::extent()).
    void setExtent(const ChannelExtent& extent) { extent_ = extent; }
    const std::optional<ChannelExtent>& extent() const { return extent_; }
    // Counts the rows in front of the run (ChannelPager::countBefore) and makes firstIndex() exact.
    void resolveIndex(const std::atomic<bool>* cancel = nullptr);

    std::size_t size() const { return rowCount_; }
    bool empty() const { return rowCount_ == 0; }
    const MeasurementRow& row(std::size_t i) const;
    const RowKey& key(std::size_t i) const;
    bool startReached() const;
    bool endReached() const;
    std::size_t momentRow() const { return momentRow_; }

    // The row index of row(0) in the channel; estimated when !indexExact().
    std::int64_t firstIndex() const;
    bool indexExact() const;

    std::size_t pageCount() const { return pages_.size(); }
    std::size_t maxRows() const { return options_.maxRows; }
    // Bytes held by the run's rows and keys (their vectors' capacities).
    std::size_t memoryBytes() const;

private:
    enum class Anchor { Start, End, Estimate };
    void replace(ChannelPage page, Anchor anchor);
    void dropFront();
    void dropBack();
    std::pair<std::size_t, std::size_t> locate(std::size_t i) const;

    const ChannelPager& pager_;
    Options options_;
    std::deque<ChannelPage> pages_;
    std::size_t rowCount_ = 0;
    std::size_t momentRow_ = 0;
    Anchor anchor_ = Anchor::Start;
    // Anchor Start: rows of the channel in front of row(0); End: rows after the run's last row;
    // Estimate: the estimated index of row(0).
    std::int64_t anchorRows_ = 0;
    std::int64_t frontShift_ = 0;
    std::optional<ChannelExtent> extent_;
};

} // namespace korvana
