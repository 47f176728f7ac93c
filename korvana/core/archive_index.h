// archive_index: the index on data (CHANNEL_ID, DateTime) for archives made without it.
//
// The index is common::kArchiveDataIndexStatement, which the collector runs after the six tables of
// a new archive. An archive counts as indexed when table data has any index whose first two columns
// are CHANNEL_ID and DateTime, in that order (whatever its name).
#pragma once

#include <atomic>
#include <string_view>

namespace korvana {

class SharedConnection;

// The query that lists the indexes of table data.
inline constexpr std::string_view kDataIndexQuery = "SHOW INDEX FROM Data";

// Whether the archive has the index; throws common::DbError (e.g. no table data), StatementCancelled
// when `cancel` (may be null) is set meanwhile.
bool hasChannelTimeIndex(SharedConnection& connection, const std::atomic<bool>* cancel = nullptr);

// Adds the index (common::kArchiveDataIndexStatement) when the archive lacks it; returns true when it
// was added, false when it was already there. The statement rebuilds the table and may take minutes
// on a large archive; it holds the shared connection meanwhile and waits for the server up to the
// time limit of statements that change the archive (StatementTimeouts::changeSeconds). Throws
// common::DbError.
bool addChannelTimeIndex(SharedConnection& connection);

} // namespace korvana
