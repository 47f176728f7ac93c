// The index of the archive's measurement table that both programs know.
//
// Table data is read by channel, in time (the viewer's channel windows select
// "... FROM Data WHERE Channel_ID = n", often with a condition on DateTime). Without an index every
// such query reads the whole table. The collector creates this index right after the six tables of
// a new archive; the viewer can add it to an archive made without it.
#pragma once

#include <string_view>

namespace common {

inline constexpr std::string_view kArchiveDataIndexName = "data_channel_time";

// Creates the index; the table name is written in lower case, as the tables are created.
inline constexpr std::string_view kArchiveDataIndexStatement =
    "CREATE INDEX data_channel_time ON data (CHANNEL_ID, DateTime)";

} // namespace common
