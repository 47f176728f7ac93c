// channel_rows: the rows of a channel window too large to hold, read on demand around the rows the
// operator looks at, with the channel's row count and each row's place in it.
//
// ChannelRowSource is what a window's worker moves; the window shows its views (ChannelRowsView):
// snapshots of the held run of rows, where the run stands in the channel and how many rows the
// channel has.
//
// Row count and positions. Opening reads the first page (one statement on the index), then the
// channel's first and last keys (three pages of one row) and the server's estimate of the count
// (EXPLAIN: no rows read). The time from the first to the last moment is cut into intervals of
// about `chunkRows` rows each (by the estimate; at most `maxChunks`), and countStep() counts them
// one at a time, in order, with one COUNT over one interval of the index each (a filter adds its
// condition, so an interval of a value filter is a scan of that interval only). The count so far
// plus the estimate spread over the intervals not yet counted is the row count shown; when the last
// interval is counted it is exact. The rows before the first moment (NULL or zero dates) are
// counted first. The last interval has no upper moment but ends at the last key seen, so that a
// refresh can count the rows after that key once.
//
// Moving (moveTo, for the row the view wants):
// - a row in the run, or within four pages of its ends: the run is moved a page at a time (exact
//   positions stay exact);
// - the first or last two pages of the channel: the first or the last page (exact at the end once
//   the count is exact);
// - a row in an interval already counted: the page from the interval's first moment after skipping
//   the rows in front of the wanted one (OFFSET within the interval: the server reads at most one
//   interval of the index), and the page before it: the position is exact;
// - a row in an interval not yet counted: the moment found by spreading the estimated rows evenly
//   over the intervals' time, the page before and the page from that moment; the position is an
//   estimate (the wanted row shows the moment's row).
// After a move the run always holds the wanted row (an estimated run is placed so); a run that
// reaches the channel's start is placed at row 0, and one that reaches its end at the count's end
// (an estimated count is then corrected to the run's end). A run placed by an estimate stays an
// estimate while it moves; the next jump into counted intervals makes it exact again.
//
// Refresh: the rows after the last key seen are counted (one count over the index from that key)
// and added to the count; a run that held the channel's end reads them as it moves on.
//
// The record re-check (data_filter.h) is applied to the rows of each view: rows that fail it are
// left out of the view's rows, the count is the server's.
//
// Threads: every call but view() runs statements on the shared connection with the caller's cancel
// flag (StatementCancelled, common::DbError): call them from one worker at a time. view() copies
// the run into a new snapshot for the UI thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/channel_pager.h"
#include "core/data_filter.h"
#include "core/data_search.h"
#include "core/measurement.h"

namespace korvana {

class SharedConnection;

struct ChannelRowsOptions {
    std::size_t pageRows = 500;
    std::size_t maxRows = 20000;
    std::size_t chunkRows = 50000;
    std::size_t maxChunks = 4096;
};

// A snapshot of a channel window's rows: rows[i] is the channel's row first + i.
struct ChannelRowsView {
    std::int64_t total = 0; // the channel's row count (an estimate while !totalExact)
    bool totalExact = false;
    std::int64_t first = 0;     // index of rows[0] in the channel
    bool positionExact = false; // `first` is exact
    std::shared_ptr<const std::vector<MeasurementRow>> rows = std::make_shared<std::vector<MeasurementRow>>();
    bool startReached = false;
    bool endReached = false;
    bool contains(std::int64_t row) const {
        return row >= first && row < first + static_cast<std::int64_t>(rows->size());
    }
};

class ChannelRowSource {
public:
    // `filter`: the window's server-side filter (nullopt: the whole channel); `recheck`: the record
    // re-check (nullopt: none). Throws std::invalid_argument for a filter that names no condition.
    ChannelRowSource(SharedConnection& connection, std::int32_t channelId,
                     const std::optional<FilterSettings>& filter,
                     const std::optional<FilterSettings>& recheck, ChannelRowsOptions options = {});
    ChannelRowSource(const ChannelRowSource&) = delete;
    ChannelRowSource& operator=(const ChannelRowSource&) = delete;

    // The first page, the bounds and the estimate (see above). `found` is called on the reading
    // thread with each row of the first page as it arrives (a long filtered scan shows its rows).
    void open(const std::atomic<bool>* cancel = nullptr,
              std::function<void(const MeasurementRow&)> found = {});
    // Makes the run hold `row` (clamped to the count); see above.
    void moveTo(std::int64_t row, const std::atomic<bool>* cancel = nullptr);
    // Counts the next interval; false when the count is complete (nothing was sent).
    bool countStep(const std::atomic<bool>* cancel = nullptr);
    bool countComplete() const;
    // Counts the rows written after the last key seen and adds them; returns how many.
    std::int64_t refresh(const std::atomic<bool>* cancel = nullptr);

    // Search (data_search.h: the same match rule on the displayed text) from row `from` forward
    // through at most `maxRows` rows, page after page: the first matching row, or where the next
    // step goes on (`next`), or `ended` when the channel ends first. The run then holds the found
    // row (or the last rows looked at).
    struct SearchStep {
        std::optional<std::int64_t> found;
        std::int64_t next = 0;
        bool ended = false;
        std::int64_t looked = 0; // rows looked at
    };
    SearchStep search(const SearchRequest& request, std::int64_t from, std::int64_t maxRows,
                      const std::atomic<bool>* cancel = nullptr);

    std::shared_ptr<const ChannelRowsView> view() const;
    std::int64_t total() const;
    bool totalExact() const { return countComplete(); }
    // The run's first index and whether it is exact.
    std::int64_t runFirst() const { return runBase_ + cache_.frontShift(); }
    bool positionExact() const { return runExact_; }
    const ChannelRowCache& cache() const { return cache_; }
    const ChannelPager& pager() const { return pager_; }
    std::size_t chunkCount() const { return edges_.empty() ? 0 : edges_.size() - 1; }

private:
    // Rows in front of chunk `i`'s first moment: counted, or estimated past the counted ones.
    double rowsBeforeChunk(std::size_t i) const;
    // Aligns the run with the channel's start or (exact count) end; with `cover`, a run placed by
    // an estimate is shifted so that it holds `wanted`.
    void place(std::int64_t wanted, bool cover);
    void jump(std::int64_t row, const std::atomic<bool>* cancel);

    ChannelPager pager_;
    ChannelRowCache cache_;
    ChannelRowsOptions options_;
    std::optional<FilterSettings> recheck_;
    bool opened_ = false;
    bool small_ = false; // the first page held every row
    std::optional<RowKey> lastKey_;
    std::int64_t estimate_ = 0; // the server's estimate at opening
    std::vector<CivilSeconds> edges_;
    bool beforeCounted_ = false;
    std::int64_t before_ = 0;          // rows in front of the first moment
    std::vector<std::int64_t> counts_; // counts of chunks 0 .. counts_.size()-1
    std::int64_t counted_ = 0;         // before_ + the sum of counts_
    std::int64_t added_ = 0;           // rows counted by refreshes into a chunk not yet counted
    std::int64_t totalShown_ = 0;      // the count as last shown (estimate corrected by the run's end)
    std::int64_t runBase_ = 0;
    bool runExact_ = true;
};

// The requests of a window to its row source, handed from the UI thread to the one worker that
// serves them. Thread-safe; the mutex is held only to read or write the requests, never across a
// statement.
class ChannelRowRequests {
public:
    enum class Kind { None, Row, Refresh, Search, Count };
    struct Next {
        Kind kind = Kind::None;
        std::int64_t row = 0; // Row: the wanted row; Search: where the search goes on
        SearchRequest search; // Search
        int searchSerial = 0; // Search
    };
    // UI thread. Each returns true when no worker serves the requests now: the caller starts one
    // (which then owns the source until take() returns None).
    bool wantRow(std::int64_t row);
    bool wantRefresh();
    // A search from `from` on (a new one replaces one still running); returns as wantRow does. The
    // serial names the search in its results.
    bool wantSearch(const SearchRequest& request, std::int64_t from, int serial);
    // Worker: a search step that ended without a result goes on from `from`, unless a newer search
    // came meanwhile. Served after the rows wanted, so that the table stays usable while it runs.
    void continueSearch(const SearchRequest& request, std::int64_t from, int serial);
    // Marks a worker as serving (the opening worker); false when one already does.
    bool claim();
    // Worker: the next thing to do, the latest wanted row first, then a refresh, then (while
    // `counting`) a step of the count. None ends the worker: from then on the next request starts
    // a new one.
    Next take(bool counting);
    // Worker, on an error or cancel: no worker serves the requests any more.
    void release();

private:
    std::mutex mutex_;
    std::optional<std::int64_t> row_;
    bool refresh_ = false;
    std::optional<Next> search_;
    int searchSerial_ = 0;
    bool running_ = false;
};

// A paged channel window's rows: the source, the requests to it and the flag that stops its
// statements (the window closes, a filter or its cancel replaces the source).
struct PagedChannel {
    PagedChannel(SharedConnection& connection, std::int32_t channelId,
                 const std::optional<FilterSettings>& filter, const std::optional<FilterSettings>& recheck,
                 ChannelRowsOptions options)
        : source(connection, channelId, filter, recheck, options) {}
    ChannelRowSource source; // moved only by the worker that serves `requests`
    ChannelRowRequests requests;
    std::atomic<bool> cancel{false};
};

// Whether a channel holds more than `limit` rows: a count over at most limit + 1 entries of the
// index (cheap for any channel size). Throws as the pager does.
bool channelLargerThan(SharedConnection& connection, std::int32_t channelId, std::size_t limit,
                       const std::atomic<bool>* cancel = nullptr);

} // namespace korvana
