/*
 * Keeps a held run of a channel's rows, places it in the channel and tracks the row count, without
 * ever loading the whole channel. open() reads the first page and, when that page does not reach
 * the end, cuts the time from the first to the last moment into intervals (edges_). countStep()
 * then counts the rows before the first moment, then one interval per call, in order. total(),
 * rowsBeforeChunk() and place() mix counted and estimated rows to give the count and the run's
 * first index. moveTo(), jump(), refresh() and search() move the run through the cache and
 * re-place it with place(). ChannelRowRequests queues the UI's requests for the single worker that
 * makes these calls.
 */
#include "core/channel_rows.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/shared_connection.h"

namespace korvana {

ChannelRowSource::ChannelRowSource(SharedConnection& connection, std::int32_t channelId,
                                   const std::optional<FilterSettings>& filter,
                                   const std::optional<FilterSettings>& recheck, ChannelRowsOptions options)
    : pager_(connection, channelId, filter), cache_(pager_, {options.pageRows, options.maxRows}),
      options_(options), recheck_(recheck) {
    // The three values are raised to at least 1: chunkRows and maxChunks feed a division and the
    // clamp bounds in open(), and a zero maxChunks would make std::clamp's bounds invalid.
    options_.pageRows = std::max<std::size_t>(options_.pageRows, 1);
    options_.chunkRows = std::max<std::size_t>(options_.chunkRows, 1);
    options_.maxChunks = std::max<std::size_t>(options_.maxChunks, 1);
}

void ChannelRowSource::open(const std::atomic<bool>* cancel,
                            std::function<void(const MeasurementRow&)> found) {
    if (found) {
        // The lambda holds `found` by reference, so it is valid only while open() runs; that is
        // why the observer is cleared on both the throwing and the normal path.
        pager_.setRowObserver([&found](const MeasurementRow& row, const RowKey&) { found(row); });
    }
    try {
        cache_.openAtStart(cancel);
    } catch (...) {
        pager_.setRowObserver({});
        throw;
    }
    pager_.setRowObserver({});
    opened_ = true;
    runBase_ = 0;
    runExact_ = true;
    edges_.clear();
    counts_.clear();
    added_ = 0;
    // When the first page reached the end, the channel is counted at once: edges_ stays empty, so
    // chunkCount() is 0 and countComplete() is already true.
    if (cache_.endReached()) {
        // Every row is in the run: the count is its size.
        small_ = true;
        beforeCounted_ = true;
        before_ = static_cast<std::int64_t>(cache_.size());
        counted_ = before_;
        lastKey_ = cache_.empty() ? std::nullopt : std::optional<RowKey>(cache_.key(cache_.size() - 1));
        return;
    }
    small_ = false;
    beforeCounted_ = false;
    before_ = 0;
    counted_ = 0;
    const ChannelExtent bounds = pager_.bounds(cancel);
    lastKey_ = bounds.last;
    // The end was not reached, so at least one row lies past the page; the estimate is raised to
    // size + 1 when the server's figure is lower.
    estimate_ =
        std::max<std::int64_t>(pager_.estimatedCount(cancel), static_cast<std::int64_t>(cache_.size()) + 1);
    // Intervals are built only when there is a first moment and the last key is a moment no
    // earlier than it; otherwise edges_ stays empty and countStep() counts the whole extent in one
    // step.
    if (bounds.firstMoment && bounds.last && bounds.last->kind == RowKey::Time::Moment &&
        bounds.last->time >= *bounds.firstMoment) {
        const CivilSeconds from = *bounds.firstMoment;
        // The span is inclusive of the last second. Example: from 100 and last 199 give span 100;
        // an estimate of 120000 with chunkRows 50000 gives 3 chunks, and the edges are 100, 133,
        // 166 and 200.
        const std::int64_t span = bounds.last->time + 1 - from;
        std::int64_t chunks = (estimate_ + static_cast<std::int64_t>(options_.chunkRows) - 1) /
                              static_cast<std::int64_t>(options_.chunkRows);
        chunks = std::clamp<std::int64_t>(chunks, 1, static_cast<std::int64_t>(options_.maxChunks));
        // The chunks are capped at the span, so every interval covers at least one second.
        chunks = std::min(chunks, span);
        for (std::int64_t k = 0; k <= chunks; ++k) {
            edges_.push_back(from + span * k / chunks);
        }
    }
    // After openAtStart the start is reached, so this sets runBase_ to -frontShift() and
    // runFirst() becomes 0.
    place(0, false);
}

bool ChannelRowSource::countComplete() const {
    // With no edges, chunkCount() is 0, so the count is complete as soon as the rows before the
    // first moment are counted.
    return opened_ && beforeCounted_ && counts_.size() == chunkCount();
}

bool ChannelRowSource::countStep(const std::atomic<bool>* cancel) {
    if (!opened_ || countComplete()) {
        return false;
    }
    if (!beforeCounted_) {
        if (edges_.empty()) {
            // No row with a moment: the whole channel is before every moment.
            before_ = pager_.extent(cancel).count;
        } else {
            // The rows counted here are those ordered before the key at the first edge's moment
            // with 0 as its last part.
            before_ = pager_.countBefore({RowKey::Time::Moment, edges_.front(), 0}, cancel);
        }
        beforeCounted_ = true;
        counted_ = before_;
        return true;
    }
    const std::size_t i = counts_.size();
    // The last interval has no upper moment. It ends at lastKey_, so rows that refresh() finds
    // later lie after it and are counted once.
    const bool last = i + 1 == chunkCount();
    const std::int64_t n =
        pager_.countMoments(edges_[i], last ? std::nullopt : std::optional<CivilSeconds>(edges_[i + 1]),
                            last ? lastKey_ : std::nullopt, cancel);
    counts_.push_back(n);
    counted_ += n;
    if (last) {
        // Rows that refresh() added earlier moved lastKey_ forward, so this count already holds
        // them and added_ would count them twice.
        added_ = 0; // the refreshes' rows are in the last interval's count
    }
    return true;
}

// It needs a non-empty edges_, because it reads edges_.back(); every caller checks for empty
// edges_ first.
double ChannelRowSource::rowsBeforeChunk(std::size_t i) const {
    const std::size_t k = counts_.size();
    // The exact case is before_ plus counts_[0..i). It applies when every interval in front of
    // chunk i has been counted.
    if (i <= k && beforeCounted_) {
        std::int64_t rows = before_;
        for (std::size_t j = 0; j < i; ++j) {
            rows += counts_[j];
        }
        return static_cast<double>(rows);
    }
    // Counted so far, then the estimate spread over the time of the intervals not yet counted.
    const std::size_t from = beforeCounted_ ? k : 0;
    const double counted = beforeCounted_ ? static_cast<double>(counted_) : 0.0;
    const double span = static_cast<double>(edges_.back() - edges_.front());
    const double rest = static_cast<double>(edges_.back() - edges_[from]);
    // The whole estimate is scaled by the share of time not yet counted. Example: edges
    // 100/133/166/200 with two intervals counted give rest 34 of span 100, so remaining is
    // 120000*34/100 = 40800. For chunk 3 the share is 1, and the result is counted_ + 40800.
    const double remaining = span > 0 ? static_cast<double>(estimate_) * rest / span : 0.0;
    const double share = rest > 0 ? static_cast<double>(edges_[i] - edges_[from]) / rest : 1.0;
    return counted + remaining * share;
}

std::int64_t ChannelRowSource::total() const {
    const auto size = static_cast<std::int64_t>(cache_.size());
    if (cache_.startReached() && cache_.endReached()) {
        return size;
    }
    if (countComplete()) {
        return counted_;
    }
    if (cache_.endReached()) {
        // When the run holds the channel's last row but the count is still partial, the run's end
        // is the count.
        return runFirst() + size;
    }
    const double estimate = edges_.empty() ? static_cast<double>(estimate_) : rowsBeforeChunk(chunkCount());
    // The estimate plus refreshed rows, but never less than one row past the run, since the end is
    // not in the cache yet.
    return std::max(static_cast<std::int64_t>(std::llround(estimate)) + added_, runFirst() + size + 1);
}

void ChannelRowSource::place(std::int64_t wanted, bool cover) {
    const auto size = static_cast<std::int64_t>(cache_.size());
    if (cache_.startReached()) {
        // runFirst() is runBase_ + frontShift(), so this pins the run's first row to index 0.
        runBase_ = -cache_.frontShift();
        runExact_ = true;
        return;
    }
    if (cache_.endReached() && countComplete()) {
        // The run's last row is then the channel's row counted_ - 1.
        runBase_ = counted_ - size - cache_.frontShift();
        runExact_ = true;
        return;
    }
    if (cache_.endReached() || !cover) {
        return; // at the end the count follows the run (total())
    }
    const std::int64_t first = runFirst();
    // The estimated run is shifted just enough to hold `wanted`. Example: first 1000, size 500 and
    // wanted 1600 add 101 to runBase_, so the run covers 1101..1600.
    if (wanted < first) {
        runBase_ += wanted - first;
        runExact_ = false;
    } else if (size > 0 && wanted >= first + size) {
        runBase_ += wanted - (first + size - 1);
        runExact_ = false;
    }
}

void ChannelRowSource::jump(std::int64_t row, const std::atomic<bool>* cancel) {
    const auto page = static_cast<std::int64_t>(options_.pageRows);
    const std::int64_t count = total();
    // Near the start, with no intervals, or for a row among the rows before the first moment, the
    // run reopens at row 0.
    if (row < 2 * page || edges_.empty() || (beforeCounted_ && row < before_)) {
        cache_.openAtStart(cancel);
        runBase_ = 0;
        runExact_ = true;
        return;
    }
    if (row >= count - 2 * page) {
        cache_.openAtEnd(cancel);
        // At the end the run is placed against total(). That position is exact only once the count
        // is complete.
        runBase_ = count - static_cast<std::int64_t>(cache_.size());
        runExact_ = countComplete();
        return;
    }
    // The interval that holds the row: the last one whose first row is not after it.
    const std::size_t chunks = chunkCount();
    std::size_t lo = 0;
    std::size_t hi = chunks; // rowsBeforeChunk(lo) <= row < rowsBeforeChunk(hi) (hi may be the end)
    // rowsBeforeChunk(0) is at most `row` here (before_ <= row was checked, or the estimate starts
    // at 0), so lo always holds a chunk whose first row is not after `row`.
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (rowsBeforeChunk(mid) <= static_cast<double>(row)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const std::size_t i = lo;
    const double front = rowsBeforeChunk(i);
    const double back = rowsBeforeChunk(i + 1);
    const bool counted = beforeCounted_ && i < counts_.size();
    if (counted) {
        const auto before = static_cast<std::int64_t>(front);
        // The skip backs off half a page so that the wanted row falls near the middle of the page.
        // Example: front 10, row 30000 and page 500 give skip 29740.
        const std::int64_t skip = std::max<std::int64_t>(0, row - before - page / 2);
        // An offset seek is used only inside the counted rows of the interval and at most four
        // intervals' worth of rows; otherwise the moment is interpolated below.
        if (skip < counts_[i] && skip <= 4 * static_cast<std::int64_t>(options_.chunkRows)) {
            cache_.seekMoment(edges_[i], static_cast<std::size_t>(skip), cancel);
            const RowKey& at = cache_.key(cache_.momentRow());
            // The row found must still be a moment inside the interval; if not, rows were removed
            // after counting and the offset is stale.
            if (at.kind == RowKey::Time::Moment && at.time >= edges_[i] && !cache_.empty()) {
                // This makes the row at momentRow() the channel's row before + skip.
                runBase_ = before + skip - static_cast<std::int64_t>(cache_.momentRow());
                runExact_ = true;
                return;
            }
            // The interval has lost rows since it was counted: placed as the channel's end.
            runBase_ = total() - static_cast<std::int64_t>(cache_.size());
            runExact_ = false;
            return;
        }
    }
    // The row's share of the interval's rows becomes the same share of its seconds. Example: front
    // 81010, back 121810, row 100000 and edges 166..200 give share 0.4654 and moment 166 + 15 =
    // 181.
    const double share = back > front ? (static_cast<double>(row) - front) / (back - front) : 0.0;
    const CivilSeconds moment =
        edges_[i] +
        static_cast<CivilSeconds>(std::floor(share * static_cast<double>(edges_[i + 1] - edges_[i])));
    cache_.seekMoment(moment, cancel);
    runBase_ = row - static_cast<std::int64_t>(cache_.momentRow());
    runExact_ = false;
}

void ChannelRowSource::moveTo(std::int64_t row, const std::atomic<bool>* cancel) {
    if (!opened_) {
        return;
    }
    const auto page = static_cast<std::int64_t>(options_.pageRows);
    const std::int64_t near = 4 * page;
    bool jumped = false;
    // The loop is capped at 64 steps. Each pass extends the run by a page or jumps once, and a
    // second jump is never made in the same call.
    for (int step = 0; step < 64; ++step) {
        const std::int64_t count = total();
        if (count <= 0) {
            return;
        }
        // The row is clamped again on every pass, since extending or jumping can change total().
        row = std::clamp<std::int64_t>(row, 0, count - 1);
        const std::int64_t first = runFirst();
        const std::int64_t end = first + static_cast<std::int64_t>(cache_.size());
        if (row >= first && row < end) {
            break;
        }
        if (row >= end && row - end < near && !cache_.endReached()) {
            cache_.extendForward(cancel);
            place(row, false);
            continue;
        }
        if (row < first && first - row <= near && !cache_.startReached()) {
            cache_.extendBackward(cancel);
            place(row, false);
            continue;
        }
        if (jumped) {
            break;
        }
        jump(row, cancel);
        jumped = true;
        place(row, false);
    }
    // With `cover`, a run placed by an estimate is shifted so that it holds `row` even when the
    // loop ended without reaching it.
    place(row, true);
}

std::int64_t ChannelRowSource::refresh(const std::atomic<bool>* cancel) {
    // A source never opened, or one that found no rows at open, is opened again, and the whole new
    // count is returned.
    if (!opened_ || !lastKey_) {
        open(cancel);
        return static_cast<std::int64_t>(total());
    }
    const ChannelPage tail = pager_.last(1, cancel);
    // If the newest key is not after lastKey_, nothing was written and nothing changes.
    if (tail.empty() || !(*lastKey_ < tail.keys.back())) {
        return 0;
    }
    const RowKey newLast = tail.keys.back();
    const std::int64_t n = pager_.countBetween(*lastKey_, newLast, cancel);
    lastKey_ = newLast;
    // With a complete count, the new rows join the last interval, or before_ when there are no
    // intervals. Otherwise they wait in added_ until the last interval is counted.
    if (countComplete()) {
        if (counts_.empty()) {
            before_ += n;
        } else {
            counts_.back() += n;
        }
        counted_ += n;
    } else {
        added_ += n;
    }
    // A run that held the end reopens its end and reads forward, so the new rows come in while its
    // first index stays put.
    if (cache_.endReached()) {
        cache_.reopenEnd();
        cache_.extendForward(cancel);
        place(runFirst(), false);
    }
    return n;
}

ChannelRowSource::SearchStep ChannelRowSource::search(const SearchRequest& request, std::int64_t from,
                                                      std::int64_t maxRows, const std::atomic<bool>* cancel) {
    SearchStep step;
    step.next = from;
    if (!opened_ || request.fieldIndex < 0 || request.fieldIndex > 2) {
        step.ended = true;
        return step;
    }
    // fieldIndex 0..2 selects the row's text columns 1..3; any other index ends the search at
    // once.
    const int column = 1 + request.fieldIndex;
    const std::optional<RowRecheck> recheck =
        recheck_ ? std::optional<RowRecheck>(RowRecheck(*recheck_)) : std::nullopt;
    moveTo(std::max<std::int64_t>(from, 0), cancel);
    // moveTo() may clamp `from`, so the scan starts no earlier than the run's first row.
    std::int64_t next = std::max<std::int64_t>(from, runFirst());
    for (;;) {
        const std::int64_t first = runFirst();
        const auto size = static_cast<std::int64_t>(cache_.size());
        for (std::int64_t i = next - first; i < size; ++i) {
            const MeasurementRow& row = cache_.row(static_cast<std::size_t>(i));
            ++step.looked;
            // Rows that fail the re-check are skipped but still count as looked at.
            if (recheck && !recheck->passes(row)) {
                continue;
            }
            if (searchCellMatches(measurementCellText(row, column), request.text, request.op)) {
                step.found = first + i;
                step.next = first + i + 1;
                return step;
            }
        }
        next = first + size;
        step.next = next;
        if (cache_.endReached()) {
            step.ended = true;
            return step;
        }
        // maxRows is checked only between pages, so `looked` can pass it by up to one page.
        if (step.looked >= maxRows) {
            return step;
        }
        if (!cache_.extendForward(cancel)) {
            step.ended = true;
            return step;
        }
        place(next, false);
    }
}

std::shared_ptr<const ChannelRowsView> ChannelRowSource::view() const {
    auto view = std::make_shared<ChannelRowsView>();
    view->total = opened_ ? total() : 0;
    // The count is exact either when it is complete or when the run spans the channel from start
    // to end.
    view->totalExact = opened_ && (countComplete() || (cache_.startReached() && cache_.endReached()));
    view->first = runFirst();
    view->positionExact = runExact_;
    view->startReached = cache_.startReached();
    view->endReached = cache_.endReached();
    auto rows = std::make_shared<std::vector<MeasurementRow>>();
    rows->reserve(cache_.size());
    const std::optional<RowRecheck> recheck =
        recheck_ ? std::optional<RowRecheck>(RowRecheck(*recheck_)) : std::nullopt;
    for (std::size_t i = 0; i < cache_.size(); ++i) {
        const MeasurementRow& row = cache_.row(i);
        // Rows failing the re-check are left out, while `first` stays the run's first index.
        if (!recheck || recheck->passes(row)) {
            rows->push_back(row);
        }
    }
    view->rows = std::move(rows);
    return view;
}

bool ChannelRowRequests::wantRow(std::int64_t row) {
    std::lock_guard lock(mutex_);
    // Only the latest wanted row is kept; an earlier one not yet taken is overwritten.
    row_ = row;
    const bool start = !running_;
    running_ = true;
    return start;
}

bool ChannelRowRequests::wantRefresh() {
    std::lock_guard lock(mutex_);
    refresh_ = true;
    const bool start = !running_;
    running_ = true;
    return start;
}

bool ChannelRowRequests::wantSearch(const SearchRequest& request, std::int64_t from, int serial) {
    std::lock_guard lock(mutex_);
    search_ = Next{Kind::Search, from, request, serial};
    // Recording the serial here makes continueSearch() from an older search a no-op.
    searchSerial_ = serial;
    const bool start = !running_;
    running_ = true;
    return start;
}

void ChannelRowRequests::continueSearch(const SearchRequest& request, std::int64_t from, int serial) {
    std::lock_guard lock(mutex_);
    // A continuation is queued only for the latest search and only if no search is already
    // pending, so a newer wantSearch() is never replaced.
    if (serial == searchSerial_ && !search_) {
        search_ = Next{Kind::Search, from, request, serial};
    }
}

bool ChannelRowRequests::claim() {
    std::lock_guard lock(mutex_);
    const bool start = !running_;
    running_ = true;
    return start;
}

// Priority is the wanted row, then a refresh, then a search, then a count step. Only the None
// result clears running_, so the next request starts a new worker.
ChannelRowRequests::Next ChannelRowRequests::take(bool counting) {
    std::lock_guard lock(mutex_);
    if (row_) {
        const std::int64_t row = *row_;
        row_.reset();
        Next next;
        next.kind = Kind::Row;
        next.row = row;
        return next;
    }
    if (refresh_) {
        refresh_ = false;
        Next next;
        next.kind = Kind::Refresh;
        return next;
    }
    if (search_) {
        Next next = *search_;
        search_.reset();
        return next;
    }
    if (counting) {
        Next next;
        next.kind = Kind::Count;
        return next;
    }
    running_ = false;
    return {};
}

void ChannelRowRequests::release() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

bool channelLargerThan(SharedConnection& connection, std::int32_t channelId, std::size_t limit,
                       const std::atomic<bool>* cancel) {
    const std::string sql =
        "SELECT COUNT(*) FROM (SELECT 1 FROM Data WHERE Channel_ID = " + std::to_string(channelId) +
        " LIMIT " + std::to_string(limit + 1) + ") AS head";
    return connection.query(sql, {StatementKind::Query, cancel}).integer(0, 0) >
           static_cast<std::int64_t>(limit);
}

} // namespace korvana
