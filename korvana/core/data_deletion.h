// data_deletion: deleting measurement rows in chunks, so that no statement runs for long however
// large the channel (the administration page's deletions, the tree popup's clear and delete
// commands).
//
// A deletion is either a channel's rows, all of them or those for which a predicate holds (the
// filter condition F, or NOT (F)), or every row of the table. It runs as a series of statements on
// the shared connection, each of kind Change in auto-commit, i.e. each chunk its own transaction.
// An interrupted deletion (an error, the program's end, a closed window) leaves the rows of the
// chunks not yet run: what is deleted stays deleted, what is not stays whole; the archive is
// consistent after every chunk, only the deletion is partial.
//
// The chunks walk an index by keys, never by OFFSET from the start or by LIMIT on a scan that
// starts over, so every chunk reads about `chunkRows` index entries whatever was deleted before:
// - A channel, with the index data (CHANNEL_ID, DateTime): first the rows without a time, by
//     DELETE FROM Data WHERE Channel_ID = I AND DateTime IS NULL [AND (P)] LIMIT n
//   repeated while a statement deletes n rows; then chunks of time: the chunk's last moment is the
//   time of the n-th row after the previous chunk,
//     SELECT DateTime FROM Data WHERE Channel_ID >= I AND Channel_ID <= I AND DateTime > T0
//     ORDER BY Channel_ID, DateTime LIMIT 1 OFFSET n-1
//   (the first chunk has "DateTime IS NOT NULL" for "> T0"), and the chunk deletes
//     DELETE FROM Data WHERE Channel_ID >= I AND Channel_ID <= I AND DateTime > T0 AND DateTime <= T1
//     [AND (P)]
//   The last chunk (fewer than n rows left) has no upper bound, so rows the collector adds while the
//   deletion runs are deleted as the single statement would. A chunk holds n rows plus the other
//   rows of its last second.
// - A channel without that index, and the whole table: the same by DATA_ID on the primary key:
//     SELECT DATA_ID FROM Data WHERE DATA_ID > K0 ORDER BY DATA_ID LIMIT 1 OFFSET n-1
//     DELETE FROM Data WHERE Channel_ID = I AND DATA_ID > K0 AND DATA_ID <= K1 [AND (P)]
//   (without "Channel_ID = I" for the whole table); a chunk then reads n rows of every channel.
// The predicate P is applied exactly as in the single statement, so the rows deleted are the same,
// rows with NULL fields included. Keys go into the statements re-formatted from their numbers
// (moments as "'yyyy-mm-dd hh:nn:ss'", the zero date as '0000-00-00 00:00:00', ids in decimal).
//
// Progress: after every chunk the rows deleted so far. Stop: `stop` is looked at before every
// statement; when set, the deletion ends there (the chunk that runs is finished, not interrupted).
// The program's end (SharedConnection::shutDown) ends the running statement and throws
// StatementCancelled.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel_data.h"

namespace korvana {

class SharedConnection;

struct DataDeletion {
    std::optional<std::int32_t> channelId; // nullopt: every row of the table
    std::string predicate;                 // "" for every row of the channel (or table)
};

// The administration page's deletion of `kind` as a chunked deletion: the predicate "" for All,
// F for MatchingFilter, "NOT (F)" for NotMatchingFilter (F with its blanks removed). Throws
// std::invalid_argument for a filter deletion without a condition, as adminDeleteStatement.
DataDeletion adminDataDeletion(std::int32_t channelId, AdminDelete kind, std::string_view condition = {});

struct ChunkedDeleteOptions {
    std::size_t chunkRows = 20000;
    const std::atomic<bool>* stop = nullptr; // looked at before every statement; may be null
    // Called on the deleting thread after every chunk with the rows deleted so far.
    std::function<void(std::uint64_t deleted)> progress;
    // Whether the index data (CHANNEL_ID, DateTime) exists; nullopt: asked of the server once.
    std::optional<bool> channelTimeIndex;
};

struct ChunkedDeleteResult {
    std::uint64_t deleted = 0;
    std::size_t statements = 0; // statements sent, the look-ups included
    bool stopped = false;       // `stop` ended it before the last chunk
};

// Runs the deletion; see above. Throws common::DbError with the server's text when a statement
// fails (the chunks before it stay done) and StatementCancelled at the program's end.
ChunkedDeleteResult deleteDataInChunks(SharedConnection& connection, const DataDeletion& deletion,
                                       const ChunkedDeleteOptions& options = {});

} // namespace korvana
