/*
 * Tells whether the table described by kDataIndexQuery has an index whose first two columns are
 * CHANNEL_ID and DateTime, compared without regard to letter case, and creates one if it is
 * missing. The check groups the query's rows by Key_name and looks only at positions 1 and 2, so
 * an index with further columns still counts.
 */
#include "core/archive_index.h"

#include <cctype>
#include <map>
#include <string>

#include "common/archive_index.h"
#include "core/shared_connection.h"

namespace korvana {

namespace {

// Names of different lengths never match. Otherwise each byte is compared after tolower, cast to
// unsigned char so bytes above 127 are valid input to it.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool hasChannelTimeIndex(SharedConnection& connection, const std::atomic<bool>* cancel) {
    const common::MySqlResult result = connection.query(kDataIndexQuery, {StatementKind::Query, cancel});
    // Index name -> its columns by position (1-based).
    std::map<std::string, std::map<std::int64_t, std::string>> indexes;
    // Rows fill the map by position, so the order in which they arrive does not matter.
    for (std::size_t r = 0; r < result.rowCount(); ++r) {
        indexes[std::string(result.text(r, "Key_name"))][result.integer(r, "Seq_in_index")] =
            std::string(result.text(r, "Column_name"));
    }
    for (const auto& [name, columns] : indexes) {
        const auto first = columns.find(1);
        const auto second = columns.find(2);
        if (first != columns.end() && second != columns.end() && sameName(first->second, "CHANNEL_ID") &&
            sameName(second->second, "DateTime")) {
            return true;
        }
    }
    return false;
}

bool addChannelTimeIndex(SharedConnection& connection) {
    // Returns false when a matching index already exists, and true only after the index statement
    // has been executed.
    if (hasChannelTimeIndex(connection)) {
        return false;
    }
    connection.execute(common::kArchiveDataIndexStatement, {StatementKind::Change, nullptr});
    return true;
}

} // namespace korvana
