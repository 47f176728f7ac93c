// channel_data: the rows of a channel window, fetched from the archive, and their summary.
//
// Fetching (ThreadGetData, ThreadSetFilter, ThreadRefreshData) reads the query's rows through the
// MySQL C API as they arrive (mysql_use_result) straight into a vector of 24-byte rows, on the
// shared connection, which it holds for the whole fetch. While it reads it
// - checks the cancel flag before each row and while it waits for the server (the shared
//   connection's cancel, within kCancelLatencyMs): when it is set the fetch stops at once, the
//   connection is closed so the server stops sending (the next user of the shared connection opens
//   it anew), and the result says it was cancelled; a closed window stops its load this way, also
//   one that still waits for its turn on the connection (nothing is then sent);
// - waits for the server at most the connection's query time limit (StatementTimeouts);
// - reports progress: the rows read so far, every `progressEvery` rows and once at the end;
// - applies the record re-check when a filter is given: rows that fail it are not kept.
// Rows are kept in the order the server sends them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_filter.h"
#include "core/measurement.h"

namespace korvana {

class SharedConnection;

// "SELECT DateTime, Value, Status FROM Data WHERE Channel_ID = " + the id in decimal, and, when a
// condition is given (filtering on), " AND " + the condition with its leading and trailing blanks
// removed.
std::string channelQueryText(std::int32_t channelId, std::string_view condition = {});

struct FetchOptions {
    // The record re-check; nullopt while the window's filtering is off.
    std::optional<FilterSettings> recheck;
    // Set by another thread to stop the fetch (e.g. the window closed); may be null.
    const std::atomic<bool>* cancel = nullptr;
    // Called on the fetching thread with the number of rows read so far.
    std::function<void(std::size_t rowsRead)> progress;
    std::size_t progressEvery = 100000;
    // Rows to make room for before reading (e.g. the row count of the window's last load), so that a
    // large result is not moved while it grows; 0: grow as rows come.
    std::size_t reserveRows = 0;
};

struct FetchResult {
    std::vector<MeasurementRow> rows;
    std::size_t rowsRead = 0; // rows received, before the re-check
    bool cancelled = false;   // rows then holds what was read before the stop
};

// Runs `sql` (a query returning DateTime, Value, Status in that order) on the shared connection and
// reads its rows; see above. Throws common::DbError with the server's text when the query fails or
// a field cannot be read as its column's type.
FetchResult fetchChannelData(SharedConnection& connection, std::string_view sql,
                             const FetchOptions& options = {});

// Summary rows 7 to 11 of a channel window, computed from the rows the window shows.
struct ChannelSummary {
    std::size_t count = 0;             // every row
    std::optional<CivilSeconds> first; // earliest DateTime (NULL times ignored)
    std::optional<CivilSeconds> last;  // latest DateTime
    std::optional<double> minimum;     // smallest Value (NULL values ignored)
    std::optional<double> maximum;     // largest Value
};
ChannelSummary summarize(const std::vector<MeasurementRow>& rows);

// Texts of summary rows 7 to 11: "-" for each missing value (no rows), times as
// displayDateTimeText, values as shortestNumberText, the count in decimal.
std::vector<std::string> summaryValueTexts(const ChannelSummary& summary);

// The administration page's deletions ("Удалить" buttons), with I the channel id and F the window's
// current condition text (conditionText of the filter last applied):
//   All:                "DELETE FROM Data WHERE Channel_ID = " + I
//   MatchingFilter:     "DELETE FROM Data WHERE Channel_ID = " + I + " AND " + F
//   NotMatchingFilter:  "DELETE FROM Data WHERE Channel_ID = " + I + " AND NOT (" + F + ")"
// A row whose filtered field is NULL is hidden by the filter but kept by both filter deletions (the
// server's comparison with NULL is neither true nor false); the collector never writes such rows.
// F has its leading and trailing blanks removed; an empty F for the filter deletions throws
// std::invalid_argument (the filter button is enabled only while a filter is applied).
enum class AdminDelete { All, MatchingFilter, NotMatchingFilter };
std::string adminDeleteStatement(std::int32_t channelId, AdminDelete kind, std::string_view condition = {});

} // namespace korvana
