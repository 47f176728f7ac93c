/*
 * Turns an administration deletion into a channel id and a predicate, then runs it through
 * Chunker, which sends look-ups and DELETE statements on the shared connection and totals the rows
 * deleted. Chunker walks the channel's time index when one channel is deleted and the index
 * exists, and DATA_ID otherwise. Each walk keeps the previous chunk's last key as a lower bound,
 * looks up the key of the n-th following row and deletes up to it; a look-up that finds fewer rows
 * ends the walk with a final DELETE that has no upper bound.
 */
#include "core/data_deletion.h"

#include <stdexcept>

#include "core/archive_index.h"
#include "core/channel_pager.h"
#include "core/civil_time.h"
#include "core/shared_connection.h"

namespace korvana {

namespace {

// The server's zero date, which parseSqlDateTime rejects, is passed on as this literal;
// momentLiteral checks for it before parsing, and any other text that does not parse throws, with
// code 0.
constexpr std::string_view kZeroDateLiteral = "'0000-00-00 00:00:00'";

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string predicateTail(const DataDeletion& deletion) {
    return deletion.predicate.empty() ? std::string() : " AND (" + deletion.predicate + ")";
}

// A DATETIME the server sent, as a literal made from its number.
std::string momentLiteral(std::string_view text) {
    if (text.substr(0, 10) == "0000-00-00") {
        return std::string(kZeroDateLiteral);
    }
    const std::optional<CivilSeconds> moment = parseSqlDateTime(text);
    if (!moment) {
        throw common::DbError(0, "unexpected DateTime value from the server: " + std::string(text));
    }
    return sqlMomentLiteral(*moment);
}

class Chunker {
public:
    // A chunk size of 0 is taken as 1, so rows_ - 1 in limitTail never wraps around.
    Chunker(SharedConnection& connection, const DataDeletion& deletion, const ChunkedDeleteOptions& options)
        : connection_(connection), deletion_(deletion), options_(options),
          rows_(options.chunkRows == 0 ? 1 : options.chunkRows) {}

    ChunkedDeleteResult run() {
        bool byTime = false;
        // Only a channel deletion can go by time; the whole table always walks DATA_ID. The stop
        // check comes first because, without channelTimeIndex, the server is asked.
        if (deletion_.channelId) {
            if (stopped()) {
                return result_;
            }
            byTime =
                options_.channelTimeIndex ? *options_.channelTimeIndex : hasChannelTimeIndex(connection_);
        }
        if (byTime) {
            runByTime();
        } else {
            runById();
        }
        return result_;
    }

private:
    // Once set, result_.stopped stays true, so every later check also reports the stop.
    bool stopped() {
        if (options_.stop != nullptr && options_.stop->load()) {
            result_.stopped = true;
        }
        return result_.stopped;
    }

    std::uint64_t remove(const std::string& sql) {
        ++result_.statements;
        const std::uint64_t affected = connection_.execute(sql, {StatementKind::Change, nullptr});
        result_.deleted += affected;
        if (options_.progress) {
            options_.progress(result_.deleted);
        }
        return affected;
    }

    // The first column of the n-th row of `sql` (a look-up with LIMIT 1 OFFSET n-1), nullopt when
    // there are fewer rows.
    std::optional<std::string> lookUp(const std::string& sql) {
        ++result_.statements;
        const common::MySqlResult found = connection_.query(sql, {StatementKind::Query, nullptr});
        if (found.rowCount() == 0) {
            return std::nullopt;
        }
        return std::string(found.text(0, 0));
    }

    std::string limitTail() const { return " LIMIT 1 OFFSET " + std::to_string(rows_ - 1); }

    void runByTime() {
        const std::string id = std::to_string(*deletion_.channelId);
        const std::string range = "Channel_ID >= " + id + " AND Channel_ID <= " + id;
        const std::string tail = predicateTail(deletion_);
        // Rows without a time come first in the index; they have no key to walk by.
        for (;;) {
            if (stopped()) {
                return;
            }
            const std::string sql = "DELETE FROM Data WHERE Channel_ID = " + id + " AND DateTime IS NULL" +
                                    tail + " LIMIT " + std::to_string(rows_);
            // Fewer than rows_ deleted means no timeless row that the predicate matches is left.
            if (remove(sql) < rows_) {
                break;
            }
        }
        std::optional<std::string> lower;
        for (;;) {
            if (stopped()) {
                return;
            }
            // lower holds the previous chunk's last moment as a literal; before the first chunk
            // only non-NULL times are in range, the NULL ones having been handled above.
            const std::string from = lower ? " AND DateTime > " + *lower : " AND DateTime IS NOT NULL";
            const std::optional<std::string> last = lookUp("SELECT DateTime FROM Data WHERE " + range + from +
                                                           " ORDER BY Channel_ID, DateTime" + limitTail());
            // Checked again after the look-up, so a stop seen there sends no DELETE.
            if (stopped()) {
                return;
            }
            // Example with rows_ 2 and times 1, 2, 2, 2, 5: the look-up finds 2, and the chunk
            // deletes four rows up to 2; the next look-up after 2 finds a single row, so the last
            // chunk deletes everything after 2 and the walk ends.
            const std::optional<std::string> upper =
                last ? std::optional(momentLiteral(*last)) : std::nullopt;
            std::string sql = "DELETE FROM Data WHERE " + range + from;
            if (upper) {
                sql += " AND DateTime <= " + *upper;
            }
            remove(sql + tail);
            if (!upper) {
                return;
            }
            lower = upper;
        }
    }

    void runById() {
        std::string channel;
        if (deletion_.channelId) {
            channel = "Channel_ID = " + std::to_string(*deletion_.channelId);
        }
        std::optional<std::int64_t> lower;
        for (;;) {
            if (stopped()) {
                return;
            }
            // The look-up walks every row's DATA_ID, not only the channel's, so each chunk spans
            // rows_ ids of the whole table; the channel and the predicate restrict only the
            // DELETE.
            const std::optional<std::string> last = lookUp(
                "SELECT DATA_ID FROM Data" + (lower ? " WHERE DATA_ID > " + std::to_string(*lower) : "") +
                " ORDER BY DATA_ID" + limitTail());
            if (stopped()) {
                return;
            }
            std::optional<std::int64_t> upper;
            if (last) {
                upper = std::stoll(*last);
            }
            std::string where = channel;
            const auto add = [&where](const std::string& term) {
                where += where.empty() ? term : " AND " + term;
            };
            if (lower) {
                add("DATA_ID > " + std::to_string(*lower));
            }
            if (upper) {
                add("DATA_ID <= " + std::to_string(*upper));
            }
            if (!deletion_.predicate.empty()) {
                add("(" + deletion_.predicate + ")");
            }
            // E.g. channel 7, first chunk, n-th id 20000: DELETE FROM Data WHERE Channel_ID = 7
            // AND DATA_ID <= 20000; with no channel, no predicate and no bounds, the statement has
            // no WHERE.
            remove("DELETE FROM Data" + (where.empty() ? std::string() : " WHERE " + where));
            if (!upper) {
                return;
            }
            lower = upper;
        }
    }

    // References to the caller's objects, which must outlive run(); deleteDataInChunks uses its
    // Chunker only within the call.
    SharedConnection& connection_;
    const DataDeletion& deletion_;
    const ChunkedDeleteOptions& options_;
    const std::size_t rows_;
    ChunkedDeleteResult result_;
};

} // namespace

DataDeletion adminDataDeletion(std::int32_t channelId, AdminDelete kind, std::string_view condition) {
    DataDeletion deletion;
    deletion.channelId = channelId;
    if (kind == AdminDelete::All) {
        return deletion;
    }
    // Only spaces and tabs are trimmed; All returns before this, so its condition is never looked
    // at.
    condition = trimmedBlanks(condition);
    if (condition.empty()) {
        throw std::invalid_argument("no filter condition to delete by");
    }
    // Any kind other than MatchingFilter gets the negation.
    deletion.predicate =
        kind == AdminDelete::MatchingFilter ? std::string(condition) : "NOT (" + std::string(condition) + ")";
    return deletion;
}

ChunkedDeleteResult deleteDataInChunks(SharedConnection& connection, const DataDeletion& deletion,
                                       const ChunkedDeleteOptions& options) {
    return Chunker(connection, deletion, options).run();
}

} // namespace korvana
