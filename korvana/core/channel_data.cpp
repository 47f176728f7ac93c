/*
 * Builds the channel query and the administration DELETE statements, streams a query's rows into
 * MeasurementRow vectors on the shared connection, and summarizes them. fetchChannelData runs the
 * statement inside SharedConnection::withConnection and takes rows one at a time from
 * mysql_use_result. Each row is parsed by rowOf, passed through the optional RowRecheck, and
 * reported as progress. A stop by exception, cancel or broken stream frees the result and closes
 * the connection, so the next user opens it anew. summarize and summaryValueTexts turn the kept
 * rows into the five summary values.
 */
#include "core/channel_data.h"

#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>

#include "common/mysql_error.h"
#include "common/mysql_library.h"
#include "core/shared_connection.h"

namespace korvana {

namespace {

// Strips only spaces and tabs at both ends, so a condition of blanks alone counts as empty;
// newlines stay.
std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Falls back to a fixed text when the client library gives none, so the thrown error never has an
// empty message; the error number is passed through as is.
common::DbError errorOf(MYSQL* handle) {
    std::string text = mysql_error(handle);
    if (text.empty()) {
        text = "Unknown MySQL error";
    }
    return common::DbError(mysql_errno(handle), text);
}

// Error number 0 marks a parse failure rather than a server error; the raw field bytes are quoted,
// e.g. "Field value 'abc' is not a number".
[[noreturn]] void notA(const char* kind, const char* bytes, unsigned long length) {
    throw common::DbError(0, "Field value '" + std::string(bytes, length) + "' is not " + kind);
}

// Reads one row of DateTime, Value, Status.
MeasurementRow rowOf(MYSQL_ROW fields, const unsigned long* lengths) {
    // A NULL column only sets its bit in nulls and leaves that member at its default.
    MeasurementRow row;
    if (fields[0] == nullptr) {
        row.nulls |= MeasurementRow::kTimeNull;
    } else if (const auto time = parseSqlDateTime(std::string_view(fields[0], lengths[0]))) {
        row.time = *time;
    } else {
        // An unparsable time is treated like NULL instead of throwing, unlike Value and Status
        // below.
        row.nulls |= MeasurementRow::kTimeNull; // the zero date of an invalid input
    }
    if (fields[1] == nullptr) {
        row.nulls |= MeasurementRow::kValueNull;
    } else {
        const char* end = fields[1] + lengths[1];
        const auto parsed = std::from_chars(fields[1], end, row.value);
        // from_chars must consume the whole field: "12.5x" stops at 'x', so ptr != end and it
        // throws; an out-of-range number sets ec and throws too.
        if (parsed.ec != std::errc() || parsed.ptr != end) {
            notA("a number", fields[1], lengths[1]);
        }
    }
    if (fields[2] == nullptr) {
        row.nulls |= MeasurementRow::kStatusNull;
    } else {
        const char* end = fields[2] + lengths[2];
        const auto parsed = std::from_chars(fields[2], end, row.status);
        if (parsed.ec != std::errc() || parsed.ptr != end) {
            notA("a whole number", fields[2], lengths[2]);
        }
    }
    return row;
}

// Lets unique_ptr free the result on every exit path, including a throw from rowOf or the progress
// callback.
struct ResultFree {
    void operator()(MYSQL_RES* result) const noexcept { mysql_free_result(result); }
};

} // namespace

std::string channelQueryText(std::int32_t channelId, std::string_view condition) {
    std::string sql =
        "SELECT DateTime, Value, Status FROM Data WHERE Channel_ID = " + std::to_string(channelId);
    condition = trimmedBlanks(condition);
    if (!condition.empty()) {
        sql += " AND ";
        sql.append(condition);
    }
    return sql;
}

FetchResult fetchChannelData(SharedConnection& connection, std::string_view sql,
                             const FetchOptions& options) {
    FetchResult result;
    const std::optional<RowRecheck> recheck =
        options.recheck ? std::optional<RowRecheck>(RowRecheck(*options.recheck)) : std::nullopt;
    // Clamped to at least 1 because it is used as a modulus below; progressEvery 0 thus reports
    // after every row.
    const std::size_t every = std::max<std::size_t>(options.progressEvery, 1);

    try {
        connection.withConnection(
            [&](common::MySqlConnection& c) {
                common::prepareMySqlClientThread();
                MYSQL* handle = c.handle();
                if (mysql_real_query(handle, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
                    SharedConnection::failed(errorOf(handle));
                }
                // A null result with field count 0 is a statement that returns no rows; the fetch
                // then returns an empty result.
                std::unique_ptr<MYSQL_RES, ResultFree> streamed(mysql_use_result(handle));
                if (!streamed) {
                    if (mysql_field_count(handle) == 0) {
                        return; // a statement without rows
                    }
                    SharedConnection::failed(errorOf(handle));
                }
                // rowOf reads fields 0 to 2, so a narrower result is refused before any row is
                // read.
                if (mysql_num_fields(streamed.get()) < 3) {
                    throw common::DbError(0, "the channel query returned fewer than 3 columns");
                }
                std::vector<MeasurementRow>& rows = result.rows;
                rows.reserve(options.reserveRows);
                try {
                    while (MYSQL_ROW fields = mysql_fetch_row(streamed.get())) {
                        if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
                            result.cancelled = true;
                            break;
                        }
                        const MeasurementRow row = rowOf(fields, mysql_fetch_lengths(streamed.get()));
                        ++result.rowsRead;
                        if (!recheck || recheck->passes(row)) {
                            // Growth starts at 4096 when nothing was reserved, then adds half:
                            // 4096, 6144, 9216.
                            if (rows.size() == rows.capacity()) {
                                // Grow by half rather than double: less memory held in reserve for
                                // channels of millions of rows.
                                rows.reserve(
                                    std::max<std::size_t>(4096, rows.capacity() + rows.capacity() / 2));
                            }
                            rows.push_back(row);
                        }
                        // rowsRead counts rows before the re-check, so with every = 100000
                        // progress fires at 100000, 200000 rows received, even if few are kept.
                        if (options.progress && result.rowsRead % every == 0) {
                            options.progress(result.rowsRead);
                        }
                    }
                } catch (...) {
                    // Stop the server's sending instead of reading the rest: the socket is shut
                    // down, the result freed without data, and the connection closed (the next
                    // user reopens it).
                    mariadb_cancel(handle);
                    streamed.reset();
                    c.close();
                    throw;
                }
                // The server may still be sending, so the connection is closed instead of draining
                // the rest; the rows read so far stay in result.
                if (result.cancelled) {
                    mariadb_cancel(handle);
                    streamed.reset();
                    c.close();
                    return;
                }
                // mysql_fetch_row returns null both at the end and on a failure; only the error
                // number tells them apart.
                if (mysql_errno(handle) != 0) {
                    // The row stream broke off (lost connection, server error while sending, a
                    // cancel or the time limit while waiting for rows).
                    const common::DbError error = errorOf(handle);
                    streamed.reset();
                    c.close(); // its state is unknown; the next user opens it anew
                    SharedConnection::failed(error);
                }
                streamed.reset();
            },
            {StatementKind::Query, options.cancel});
    } catch (const StatementCancelled&) {
        // A cancel reported by withConnection leaves whatever rows were read, possibly none, and
        // skips the final progress call.
        result.cancelled = true;
        return result;
    }
    // The last call reports the total even when it is not a multiple of every.
    if (options.progress && !result.cancelled) {
        options.progress(result.rowsRead);
    }
    return result;
}

// count includes rows with a NULL time or value; an optional stays empty when the rows are empty
// or all NULL in that column.
ChannelSummary summarize(const std::vector<MeasurementRow>& rows) {
    ChannelSummary summary;
    summary.count = rows.size();
    for (const MeasurementRow& row : rows) {
        if (!row.timeNull()) {
            if (!summary.first || row.time < *summary.first) {
                summary.first = row.time;
            }
            if (!summary.last || row.time > *summary.last) {
                summary.last = row.time;
            }
        }
        if (!row.valueNull()) {
            if (!summary.minimum || row.value < *summary.minimum) {
                summary.minimum = row.value;
            }
            if (!summary.maximum || row.value > *summary.maximum) {
                summary.maximum = row.value;
            }
        }
    }
    return summary;
}

std::vector<std::string> summaryValueTexts(const ChannelSummary& summary) {
    const std::string none = "-";
    return {
        summary.first ? displayDateTimeText(*summary.first) : none,
        summary.last ? displayDateTimeText(*summary.last) : none,
        summary.minimum ? shortestNumberText(*summary.minimum) : none,
        summary.maximum ? shortestNumberText(*summary.maximum) : none,
        std::to_string(summary.count),
    };
}

// All ignores the condition entirely, even an empty one.
std::string adminDeleteStatement(std::int32_t channelId, AdminDelete kind, std::string_view condition) {
    std::string sql = "DELETE FROM Data WHERE Channel_ID = " + std::to_string(channelId);
    if (kind == AdminDelete::All) {
        return sql;
    }
    condition = trimmedBlanks(condition);
    if (condition.empty()) {
        throw std::invalid_argument("no filter condition to delete by");
    }
    if (kind == AdminDelete::MatchingFilter) {
        sql += " AND ";
        sql.append(condition);
    } else {
        // The parentheses negate the whole condition: "a=1 OR b=2" becomes "AND NOT (a=1 OR b=2)",
        // not "NOT a=1 OR b=2".
        sql += " AND NOT (";
        sql.append(condition);
        sql += ")";
    }
    return sql;
}

} // namespace korvana
