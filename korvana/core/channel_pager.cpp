/*
 * Reads a channel's rows from the Data table in keyset pages ordered by (Channel_ID, DateTime,
 * DATA_ID), rows with a NULL DateTime first, and keeps a sliding window of such pages.
 * ChannelPager builds the statements: each page asks for one row more than wanted, and that extra
 * row alone tells whether the start or end has been reached. Backward pages are read in descending
 * order and then reversed. ChannelRowCache holds a deque of pages, extends it at either end and
 * drops pages from the far end beyond maxRows. It tracks the index of its first row within the
 * channel through an anchor (Start, End or Estimate) plus anchorRows_, taken from exact counts,
 * the channel's extent or a time-based estimate.
 */
#include "core/channel_pager.h"

#include <algorithm>
#include <stdexcept>

#include "common/mysql_error.h"
#include "core/shared_connection.h"

namespace korvana {

namespace {

// Rows holding the zero date get a key of kind Zero, and this text is the literal used to compare
// against them.
constexpr std::string_view kZeroDate = "0000-00-00 00:00:00";

// The channel as a range of the index's first column rather than an equality: with an equality and
// an ORDER BY on the index, the server (MariaDB 10.11) reads the index from the channel's first (or,
// descending, last) entry and tests the key predicate on every entry up to the page, which costs time
// in proportion to the distance; with the range it starts at the key.
std::string channelRange(std::int32_t channelId) {
    const std::string id = std::to_string(channelId);
    return "Channel_ID >= " + id + " AND Channel_ID <= " + id;
}

std::string selectHead(std::int32_t channelId) {
    return "SELECT DateTime, Value, Status, DATA_ID FROM Data WHERE " + channelRange(channelId);
}

// The condition is wrapped in parentheses so that an OR inside it cannot escape the surrounding
// ANDs of the channel range and the key predicate. An empty condition adds nothing.
std::string filterTail(const std::string& condition) {
    return condition.empty() ? std::string() : " AND (" + condition + ")";
}

// DATA_ID as the last sort key makes the order total, so paging by key neither skips nor repeats
// rows that share one DateTime. Backward pages reverse all three columns, so they read the same
// order from the other end.
std::string orderTail(PageDirection direction, std::size_t limit) {
    return (direction == PageDirection::Forward
                ? " ORDER BY Channel_ID, DateTime, DATA_ID LIMIT "
                : " ORDER BY Channel_ID DESC, DateTime DESC, DATA_ID DESC LIMIT ") +
           std::to_string(limit);
}

// A Zero key carries no time, so the zero date's text stands in for it.
std::string keyTimeLiteral(const RowKey& key) {
    return key.kind == RowKey::Time::Zero ? "'" + std::string(kZeroDate) + "'" : sqlMomentLiteral(key.time);
}

// Rows after (Forward) or before (Backward) the key in the order (DateTime, DATA_ID), NULL first.
std::string keyPredicate(PageDirection direction, const RowKey& key) {
    // SQL binds AND tighter than OR, which these strings rely on. For example, a Forward key (T,
    // 42) selects rows after T, or at T with DATA_ID above 42. NULL rows sort before every dated
    // row, so a Forward NULL key admits all dated rows, and a Backward NULL key admits only
    // earlier NULL rows. A Backward moment key admits every NULL row.
    const std::string id = std::to_string(key.id);
    if (key.kind == RowKey::Time::Null) {
        return direction == PageDirection::Forward
                   ? "(DateTime IS NULL AND DATA_ID > " + id + " OR DateTime IS NOT NULL)"
                   : "DateTime IS NULL AND DATA_ID < " + id;
    }
    const std::string t = keyTimeLiteral(key);
    return direction == PageDirection::Forward
               ? "(DateTime > " + t + " OR DateTime = " + t + " AND DATA_ID > " + id + ")"
               : "(DateTime < " + t + " OR DateTime IS NULL OR DateTime = " + t + " AND DATA_ID < " + id +
                     ")";
}

// Only spaces and tabs are stripped. A blank condition becomes empty, so filterTail then adds no
// clause.
std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// One row of DateTime, Value, Status, DATA_ID and its key.
void readRow(const common::MySqlRowView& fields, MeasurementRow& row, RowKey& key) {
    row = MeasurementRow{};
    key = RowKey{};
    if (fields.isNull(0)) {
        row.nulls |= MeasurementRow::kTimeNull;
        key.kind = RowKey::Time::Null;
    } else if (const auto time = parseSqlDateTime(fields.text(0))) {
        row.time = *time;
        key.time = *time;
    } else if (fields.text(0).substr(0, kZeroDate.size()) == kZeroDate) {
        row.nulls |= MeasurementRow::kTimeNull; // shown as the channel data shows it: empty
        key.kind = RowKey::Time::Zero;
    } else {
        throw common::DbError(0, "Field value '" + std::string(fields.text(0)) + "' is not a date and time");
    }
    if (fields.isNull(1)) {
        row.nulls |= MeasurementRow::kValueNull;
    } else {
        row.value = fields.number(1);
    }
    if (fields.isNull(2)) {
        row.nulls |= MeasurementRow::kStatusNull;
    } else {
        row.status = static_cast<std::int32_t>(fields.integer(2));
    }
    key.id = fields.integer(3);
}

// The rows in front of `moment` if the extent's rows with a moment were spread evenly over the time
// between its first and last moment.
std::int64_t estimatedRowsBefore(const ChannelExtent& extent, CivilSeconds moment) {
    if (!extent.firstMoment || !extent.last || extent.last->kind != RowKey::Time::Moment) {
        return 0;
    }
    const CivilSeconds from = *extent.firstMoment;
    const CivilSeconds to = extent.last->time;
    if (moment <= from || to <= from) {
        return 0;
    }
    if (moment > to) {
        return extent.count;
    }
    const double share = static_cast<double>(moment - from) / static_cast<double>(to - from);
    return static_cast<std::int64_t>(share * static_cast<double>(extent.count));
}

} // namespace

// The range check runs before any text is produced, so a moment outside years 1 to 9999 throws
// invalid_argument instead of reaching the statement.
std::string sqlMomentLiteral(CivilSeconds moment) {
    if (!isValidDate(dateOf(moment))) {
        throw std::invalid_argument("moment outside the years 1 to 9999");
    }
    return "'" + sqlDateTimeText(moment) + "'";
}

// Without a key, a Forward page starts at the channel's first row and a Backward page at its last.
// Callers pass their row count plus one as the limit.
std::string pageStatementText(std::int32_t channelId, const std::string& condition, PageDirection direction,
                              const std::optional<RowKey>& after, std::size_t limit) {
    std::string sql = selectHead(channelId);
    if (after) {
        sql += " AND " + keyPredicate(direction, *after);
    }
    return sql + filterTail(condition) + orderTail(direction, limit);
}

// DateTime >= moment is never true for a NULL DateTime, so such rows never appear here. OFFSET
// still reads the skipped rows on the server.
std::string momentPageStatementText(std::int32_t channelId, const std::string& condition, CivilSeconds moment,
                                    std::size_t limit, std::size_t skip) {
    return selectHead(channelId) + " AND DateTime >= " + sqlMomentLiteral(moment) + filterTail(condition) +
           orderTail(PageDirection::Forward, limit) + (skip > 0 ? " OFFSET " + std::to_string(skip) : "");
}

ChannelPager::ChannelPager(SharedConnection& connection, std::int32_t channelId,
                           const std::optional<FilterSettings>& filter)
    : connection_(connection), channelId_(channelId),
      condition_(filter ? trimmed(conditionText(*filter)) : std::string()) {}

// The observer sees only forward pages, and only their first `rows` rows, so the look-ahead row is
// never reported. When more rows exist than asked for, the extra one is dropped. The end flag it
// stands for is set on the side the page ran towards; backward pages are reversed into ascending
// order first.
ChannelPage ChannelPager::run(const std::string& sql, bool backward, std::size_t rows,
                              const std::atomic<bool>* cancel) const {
    ChannelPage page;
    page.rows.reserve(rows + 1);
    page.keys.reserve(rows + 1);
    connection_.queryEach(sql,
                          [&](const common::MySqlRowView& fields) {
                              page.rows.emplace_back();
                              page.keys.emplace_back();
                              readRow(fields, page.rows.back(), page.keys.back());
                              if (observer_ && !backward && page.rows.size() <= rows)
                                  observer_(page.rows.back(), page.keys.back());
                          },
                          {StatementKind::Query, cancel});
    const bool more = page.rows.size() > rows;
    if (more) {
        page.rows.pop_back();
        page.keys.pop_back();
    }
    if (backward) {
        std::reverse(page.rows.begin(), page.rows.end());
        std::reverse(page.keys.begin(), page.keys.end());
        page.startReached = !more;
    } else {
        page.endReached = !more;
    }
    return page;
}

// Clamping to at least one row avoids a limit of 1 that would come back as an empty page claiming
// more rows. A page read from no key starts at the channel's start, so that flag is set here.
ChannelPage ChannelPager::first(std::size_t rows, const std::atomic<bool>* cancel) const {
    rows = std::max<std::size_t>(rows, 1);
    ChannelPage page =
        run(pageStatementText(channelId_, condition_, PageDirection::Forward, std::nullopt, rows + 1), false,
            rows, cancel);
    page.startReached = true;
    return page;
}

// The mirror of first(): a page read backward from no key ends at the channel's end.
ChannelPage ChannelPager::last(std::size_t rows, const std::atomic<bool>* cancel) const {
    rows = std::max<std::size_t>(rows, 1);
    ChannelPage page =
        run(pageStatementText(channelId_, condition_, PageDirection::Backward, std::nullopt, rows + 1), true,
            rows, cancel);
    page.endReached = true;
    return page;
}

// Only the end flag in the reading direction is known here; the other end is left for the caller
// to set.
ChannelPage ChannelPager::after(const RowKey& key, std::size_t rows, const std::atomic<bool>* cancel) const {
    rows = std::max<std::size_t>(rows, 1);
    return run(pageStatementText(channelId_, condition_, PageDirection::Forward, key, rows + 1), false, rows,
               cancel);
}

ChannelPage ChannelPager::before(const RowKey& key, std::size_t rows, const std::atomic<bool>* cancel) const {
    rows = std::max<std::size_t>(rows, 1);
    return run(pageStatementText(channelId_, condition_, PageDirection::Backward, key, rows + 1), true, rows,
               cancel);
}

ChannelPage ChannelPager::atMoment(CivilSeconds moment, std::size_t rows,
                                   const std::atomic<bool>* cancel) const {
    rows = std::max<std::size_t>(rows, 1);
    return run(momentPageStatementText(channelId_, condition_, moment, rows + 1), false, rows, cancel);
}

ChannelPage ChannelPager::atMomentSkipping(CivilSeconds moment, std::size_t skip, std::size_t rows,
                                           const std::atomic<bool>* cancel) const {
    rows = std::max<std::size_t>(rows, 1);
    return run(momentPageStatementText(channelId_, condition_, moment, rows + 1, skip), false, rows, cancel);
}

// Reads only DateTime and DATA_ID, then returns the key of the row `skip` rows past the first one
// at or after `moment`. The result is nullopt when there are not that many rows.
std::optional<RowKey> ChannelPager::keyAtMoment(CivilSeconds moment, std::size_t skip,
                                                const std::atomic<bool>* cancel) const {
    const std::string sql = "SELECT DateTime, DATA_ID FROM Data WHERE " + channelRange(channelId_) +
                            " AND DateTime >= " + sqlMomentLiteral(moment) + filterTail(condition_) +
                            orderTail(PageDirection::Forward, 1) + " OFFSET " + std::to_string(skip);
    std::optional<RowKey> key;
    connection_.queryEach(sql,
                          [&](const common::MySqlRowView& fields) {
                              const auto time = parseSqlDateTime(fields.text(0));
                              if (time) {
                                  key = RowKey{RowKey::Time::Moment, *time, fields.integer(1)};
                              }
                          },
                          {StatementKind::Query, cancel});
    return key;
}

// Counts rows with DateTime in [from, to). When upTo is given, the NOT of its Forward predicate
// keeps upTo itself and the rows before it. Without an ORDER BY a plain equality on Channel_ID is
// used.
std::int64_t ChannelPager::countMoments(CivilSeconds from, const std::optional<CivilSeconds>& to,
                                        const std::optional<RowKey>& upTo,
                                        const std::atomic<bool>* cancel) const {
    std::string sql = "SELECT COUNT(*) FROM Data WHERE Channel_ID = " + std::to_string(channelId_) +
                      " AND DateTime >= " + sqlMomentLiteral(from);
    if (to) {
        sql += " AND DateTime < " + sqlMomentLiteral(*to);
    }
    if (upTo) {
        sql += " AND NOT " + keyPredicate(PageDirection::Forward, *upTo);
    }
    sql += filterTail(condition_);
    return connection_.query(sql, {StatementKind::Query, cancel}).integer(0, 0);
}

// The upTo row itself is counted, because its own Forward predicate is false for it.
std::int64_t ChannelPager::countBetween(const RowKey& after, const RowKey& upTo,
                                        const std::atomic<bool>* cancel) const {
    const std::string sql = "SELECT COUNT(*) FROM Data WHERE " + channelRange(channelId_) + " AND " +
                            keyPredicate(PageDirection::Forward, after) + " AND NOT " +
                            keyPredicate(PageDirection::Forward, upTo) + filterTail(condition_);
    return connection_.query(sql, {StatementKind::Query, cancel}).integer(0, 0);
}

// Reads no rows: the optimizer's row estimate is scaled by its filtered percentage when a
// condition is set. For example, 200000 rows at 25 gives 50000. An empty plan or a NULL estimate
// gives 0.
std::int64_t ChannelPager::estimatedCount(const std::atomic<bool>* cancel) const {
    const std::string sql =
        "EXPLAIN EXTENDED SELECT COUNT(*) FROM Data WHERE Channel_ID = " + std::to_string(channelId_) +
        filterTail(condition_);
    const common::MySqlResult plan = connection_.query(sql, {StatementKind::Query, cancel});
    if (plan.empty() || plan.isNull(0, "rows")) {
        return 0;
    }
    double rows = plan.number(0, "rows");
    if (!condition_.empty() && !plan.isNull(0, "filtered")) {
        rows *= plan.number(0, "filtered") / 100.0;
    }
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(rows));
}

// The result is the number of rows ahead of the key in the page order, which is the key's
// zero-based index among the filtered rows.
std::int64_t ChannelPager::countBefore(const RowKey& key, const std::atomic<bool>* cancel) const {
    const std::string sql = "SELECT COUNT(*) FROM Data WHERE " + channelRange(channelId_) + " AND " +
                            keyPredicate(PageDirection::Backward, key) + filterTail(condition_);
    return connection_.query(sql, {StatementKind::Query, cancel}).integer(0, 0);
}

// The exact COUNT comes first. The other three statements run only when rows exist. Searching from
// the start of year 1 finds the first row that has a real moment.
ChannelExtent ChannelPager::extent(const std::atomic<bool>* cancel) const {
    ChannelExtent result;
    const std::string sql =
        "SELECT COUNT(*) FROM Data WHERE Channel_ID = " + std::to_string(channelId_) + filterTail(condition_);
    result.count = connection_.query(sql, {StatementKind::Query, cancel}).integer(0, 0);
    if (result.count > 0) {
        const ChannelPage head = first(1, cancel);
        const ChannelPage tail = last(1, cancel);
        if (!head.empty()) {
            result.first = head.keys.front();
        }
        if (!tail.empty()) {
            result.last = tail.keys.back();
        }
        const ChannelPage moment = atMoment(civilSeconds({1, 1, 1}, {0, 0, 0}), 1, cancel);
        if (!moment.empty()) {
            result.firstMoment = moment.keys.front().time;
        }
    }
    return result;
}

// Issues no COUNT: a count of -1 means unknown, and 0 means the channel has no rows. NULL and
// zero-date rows sort before every moment, so a first key that is a moment is also the first
// moment, which saves a statement.
ChannelExtent ChannelPager::bounds(const std::atomic<bool>* cancel) const {
    ChannelExtent result;
    result.count = -1;
    const ChannelPage head = first(1, cancel);
    if (head.empty()) {
        result.count = 0;
        return result;
    }
    result.first = head.keys.front();
    const ChannelPage tail = last(1, cancel);
    if (!tail.empty()) {
        result.last = tail.keys.back();
    }
    if (head.keys.front().kind == RowKey::Time::Moment) {
        result.firstMoment = head.keys.front().time;
    } else {
        const ChannelPage moment = atMoment(civilSeconds({1, 1, 1}, {0, 0, 0}), 1, cancel);
        if (!moment.empty()) {
            result.firstMoment = moment.keys.front().time;
        }
    }
    return result;
}

// ChannelRowCache

ChannelRowCache::ChannelRowCache(const ChannelPager& pager, Options options)
    : pager_(pager), options_(options) {
    // The window keeps room for at least two full pages.
    options_.pageRows = std::max<std::size_t>(options_.pageRows, 1);
    options_.maxRows = std::max(options_.maxRows, 2 * options_.pageRows);
}

// frontShift_ adds the rows dropped from the front and subtracts the rows added there since this
// reset. A row's index at reset minus frontShift_ is its index now.
void ChannelRowCache::replace(ChannelPage page, Anchor anchor) {
    pages_.clear();
    rowCount_ = page.size();
    momentRow_ = 0;
    anchor_ = anchor;
    anchorRows_ = 0;
    frontShift_ = 0;
    pages_.push_back(std::move(page));
}

void ChannelRowCache::openAtStart(const std::atomic<bool>* cancel) {
    replace(pager_.first(options_.pageRows, cancel), Anchor::Start);
}

void ChannelRowCache::openAtEnd(const std::atomic<bool>* cancel) {
    replace(pager_.last(options_.pageRows, cancel), Anchor::End);
}

void ChannelRowCache::seekMoment(CivilSeconds moment, const std::atomic<bool>* cancel) {
    seekMoment(moment, 0, cancel);
}

// Clearing the last page's end flag lets extendForward query again for rows appended since. With
// nothing cached, extendForward refuses anyway.
void ChannelRowCache::reopenEnd() {
    if (!pages_.empty() && rowCount_ > 0) {
        pages_.back().endReached = false;
    }
}

// With skip above 0, the row before the wanted one is found from its key alone, and the page after
// it starts at the skip-th row. No moment rows there means the window opens at the end, with
// momentRow_ on the last row.
void ChannelRowCache::seekMoment(CivilSeconds moment, std::size_t skip, const std::atomic<bool>* cancel) {
    ChannelPage from;
    if (skip == 0) {
        from = pager_.atMoment(moment, options_.pageRows, cancel);
    } else if (const std::optional<RowKey> key = pager_.keyAtMoment(moment, skip - 1, cancel)) {
        // The key in front of the wanted row from the index alone, then the page after it.
        from = pager_.after(*key, options_.pageRows, cancel);
    }
    if (from.empty()) {
        openAtEnd(cancel);
        momentRow_ = rowCount_ == 0 ? 0 : rowCount_ - 1;
        return;
    }
    ChannelPage front = pager_.before(from.keys.front(), options_.pageRows, cancel);
    // The page before the first found row decides whether that row is the channel's first.
    from.startReached = front.empty();
    const std::size_t frontRows = front.size();
    if (front.empty()) {
        replace(std::move(from), Anchor::Start);
        return;
    }
    // momentRow_ points at the first row from the moment. anchorRows_ is then exact (0) when the
    // front page reached the start; otherwise it is the extent's estimate minus the front rows,
    // floored at 0, or 0 without an extent.
    replace(std::move(front), Anchor::Estimate);
    rowCount_ += from.size();
    pages_.push_back(std::move(from));
    momentRow_ = frontRows;
    if (pages_.front().startReached) {
        anchor_ = Anchor::Start;
        anchorRows_ = 0;
    } else {
        anchorRows_ = extent_ ? std::max<std::int64_t>(0, estimatedRowsBefore(*extent_, moment) -
                                                              static_cast<std::int64_t>(frontRows))
                              : 0;
    }
}

// Under an End anchor, anchorRows_ counts the rows after the window, so the appended page reduces
// it. Front pages are then dropped while over maxRows, always keeping at least one.
bool ChannelRowCache::extendForward(const std::atomic<bool>* cancel) {
    if (pages_.empty() || rowCount_ == 0 || endReached()) {
        return false;
    }
    ChannelPage page = pager_.after(pages_.back().keys.back(), options_.pageRows, cancel);
    if (page.empty()) {
        pages_.back().endReached = true;
        return false;
    }
    rowCount_ += page.size();
    pages_.push_back(std::move(page));
    if (anchor_ == Anchor::End) {
        anchorRows_ =
            std::max<std::int64_t>(0, anchorRows_ - static_cast<std::int64_t>(pages_.back().size()));
    }
    while (rowCount_ > options_.maxRows && pages_.size() > 1) {
        dropFront();
    }
    return true;
}

// An End anchor stays as it is, since its index comes from the count. Otherwise reaching the start
// makes the index exact at 0.
bool ChannelRowCache::extendBackward(const std::atomic<bool>* cancel) {
    if (pages_.empty() || rowCount_ == 0 || startReached()) {
        return false;
    }
    ChannelPage page = pager_.before(pages_.front().keys.front(), options_.pageRows, cancel);
    if (page.empty()) {
        pages_.front().startReached = true;
        if (anchor_ != Anchor::End) {
            anchor_ = Anchor::Start;
            anchorRows_ = 0;
        }
        return false;
    }
    rowCount_ += page.size();
    // Prepending moves every cached row up by the page's size, so frontShift_ and momentRow_ move
    // with them and momentRow_ still names the same row.
    frontShift_ -= static_cast<std::int64_t>(page.size());
    const bool atStart = page.startReached;
    pages_.push_front(std::move(page));
    if (atStart && anchor_ != Anchor::End) {
        anchor_ = Anchor::Start;
        anchorRows_ = 0;
    } else if (anchor_ != Anchor::End) {
        anchorRows_ =
            std::max<std::int64_t>(0, anchorRows_ - static_cast<std::int64_t>(pages_.front().size()));
    }
    momentRow_ += pages_.front().size();
    while (rowCount_ > options_.maxRows && pages_.size() > 1) {
        dropBack();
    }
    return true;
}

// Rows dropped from the front add to the rows before the window. momentRow_ falls to 0 if it lay
// inside the dropped page.
void ChannelRowCache::dropFront() {
    const std::size_t n = pages_.front().size();
    if (anchor_ != Anchor::End) {
        anchorRows_ += static_cast<std::int64_t>(n);
    }
    momentRow_ = momentRow_ > n ? momentRow_ - n : 0;
    rowCount_ -= n;
    frontShift_ += static_cast<std::int64_t>(n);
    pages_.pop_front();
}

// Under an End anchor the dropped rows add to those after the window. momentRow_ is clamped to the
// last remaining row.
void ChannelRowCache::dropBack() {
    const std::size_t n = pages_.back().size();
    if (anchor_ == Anchor::End) {
        anchorRows_ += static_cast<std::int64_t>(n);
    }
    rowCount_ -= n;
    pages_.pop_back();
    momentRow_ = std::min(momentRow_, rowCount_ == 0 ? 0 : rowCount_ - 1);
}

// One COUNT of the rows before the first cached row, skipped when the start is already reached,
// makes the index exact.
void ChannelRowCache::resolveIndex(const std::atomic<bool>* cancel) {
    if (rowCount_ == 0) {
        anchor_ = Anchor::Start;
        anchorRows_ = 0;
        return;
    }
    anchorRows_ = pages_.front().startReached ? 0 : pager_.countBefore(key(0), cancel);
    anchor_ = Anchor::Start;
}

// Walks the pages in order. For example, with pages of 100 and 100 rows, i = 150 gives page 1, row
// 50.
std::pair<std::size_t, std::size_t> ChannelRowCache::locate(std::size_t i) const {
    if (i >= rowCount_) {
        throw std::out_of_range("row outside the cached rows");
    }
    for (std::size_t p = 0; p < pages_.size(); ++p) {
        if (i < pages_[p].size()) {
            return {p, i};
        }
        i -= pages_[p].size();
    }
    throw std::out_of_range("row outside the cached rows");
}

const MeasurementRow& ChannelRowCache::row(std::size_t i) const {
    const auto [p, r] = locate(i);
    return pages_[p].rows[r];
}

const RowKey& ChannelRowCache::key(std::size_t i) const {
    const auto [p, r] = locate(i);
    return pages_[p].keys[r];
}

// An empty window counts as having reached both ends, so neither extend method queries.
bool ChannelRowCache::startReached() const {
    return pages_.empty() || pages_.front().startReached;
}

bool ChannelRowCache::endReached() const {
    return pages_.empty() || pages_.back().endReached;
}

// Under End, firstIndex is count minus the rows after the window minus the rows in it. For
// example, after openAtEnd with 500 rows out of 10000 it is 9500.
std::int64_t ChannelRowCache::firstIndex() const {
    switch (anchor_) {
    case Anchor::Start:
    case Anchor::Estimate:
        return anchorRows_;
    case Anchor::End:
        if (extent_) {
            return std::max<std::int64_t>(0, extent_->count - anchorRows_ -
                                                 static_cast<std::int64_t>(rowCount_));
        }
        return 0;
    }
    return 0;
}

// An Estimate anchor is never exact. An End anchor is exact only with an extent.
bool ChannelRowCache::indexExact() const {
    return anchor_ == Anchor::Start || (anchor_ == Anchor::End && extent_.has_value());
}

// Counts vector capacity rather than size, because each page reserves one row more than it keeps.
// The deque's own overhead is not included.
std::size_t ChannelRowCache::memoryBytes() const {
    std::size_t bytes = 0;
    for (const ChannelPage& page : pages_) {
        bytes += page.rows.capacity() * sizeof(MeasurementRow) + page.keys.capacity() * sizeof(RowKey);
    }
    return bytes;
}

} // namespace korvana
