// spool_u: the spool file of store and forward - archive rows that could not be inserted, kept on
// disk in read order until they have been delivered.
//
// File layout (all integers little-endian):
//   header, 24 bytes:  "BRNSPOOL" | u64 head | u32 CRC-32 of the 16 bytes before | u32 0
//   records from byte 24 on, 36 bytes each:
//     u32 0x31525053 ("SPR1") | u32 payload length (24) | payload | u32 CRC-32 of length + payload
//   payload: i32 CHANNEL_ID | i64 time of the read (nanoseconds since 1970-01-01 UTC) |
//            f64 value (IEEE 754 bits) | i32 status
// `head` is the byte offset of the oldest record that has not been delivered; the records before it
// are delivered (or dropped) and are removed by the next compaction.
//
// Guarantees:
// - Durability: append() writes the record and then fdatasync()s the file before it returns, so a
//   record that append() returned for survives a crash of the program (SIGKILL included) and a power
//   cut. The head moves after a delivery with the header rewritten in place and fdatasync()ed.
// - Recovery on open: records are checked one by one (magic, length, checksum). A damaged or torn
//   record is skipped, the next intact record is searched byte by byte, and the damage is reported
//   in warnings() - never the whole file. A file with any damage is rewritten clean (new file,
//   fsync, rename over the old one). A header with a bad checksum is reported and every record of
//   the file counts as not delivered (rather delivered twice than lost). A file that is not a spool
//   file (other first bytes) is refused with SpoolError and left untouched.
// - Order: peek() hands out records oldest first; release() removes exactly what a peek() handed
//   out (records appended meanwhile stay).
// - Limit: the undelivered records take at most `limitBytes` (at least one record). An append()
//   that would pass it first drops the oldest records, as many as needed; append() returns how many
//   and dropped() counts them for the life of the object.
// - The file does not grow without end: when the delivered or dropped part before the head is at
//   least `compactAtLeast` bytes (1 MiB unless told) and at least as large as the rest, the rest is copied
//   into a new file that replaces the old one; when everything is delivered the file is cut back to its
//   header.
// - Errors of the file system (open, write, sync, rename) throw SpoolError with the path and the
//   system's text.
//
// Threads: one thread at a time (the caller serialises).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/date_text.h"

namespace brennik {

class SpoolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One archive row as it waits in the spool.
struct SpoolRecord {
    std::int32_t channelId = 0;
    common::TimePoint time;
    double value = 0;
    std::int32_t status = 0;

    bool operator==(const SpoolRecord&) const = default;
};

class Spool {
public:
    static constexpr std::size_t kHeaderBytes = 24;
    static constexpr std::size_t kRecordBytes = 36;

    // Records handed out by peek(); `end` marks how far release() removes.
    struct Batch {
        std::vector<SpoolRecord> records;
        std::uint64_t end = 0; // position after the last record (counted across compactions)
    };

    // Opens the spool file `path`, or creates it with an empty header; see recovery above.
    Spool(std::string path, std::uint64_t limitBytes, std::uint64_t compactAtLeast = 1 << 20);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Appends one record (durable when it returns); the number of oldest records dropped for it.
    std::uint64_t append(const SpoolRecord& record);
    // The oldest `max` records at most, not removed.
    Batch peek(std::size_t max) const;
    // Removes the records of `batch` (those that are still there) after they have been delivered.
    void release(const Batch& batch);

    bool empty() const { return head_ == end_; }
    std::uint64_t size() const { return (end_ - head_) / kRecordBytes; } // undelivered records
    // The position after the last record (counted across compactions, as Batch::end).
    std::uint64_t endPosition() const { return end_ + shift_; }
    std::uint64_t dropped() const { return dropped_; }
    const std::string& path() const { return path_; }
    // What recovery found on open (Russian, cp1251, one text per finding); empty for a sound file.
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    void create();
    void recover();
    void writeHeader();
    void sync();
    void rewrite(const std::vector<char>& records);
    void compactIfWorthIt();
    [[noreturn]] void fail(const std::string& what) const;

    std::string path_;
    std::uint64_t limitBytes_;
    std::uint64_t compactAtLeast_;
    int fd_ = -1;
    std::uint64_t head_ = kHeaderBytes; // file offset of the oldest undelivered record
    std::uint64_t end_ = kHeaderBytes;  // file offset after the last record
    std::uint64_t shift_ = 0;           // bytes removed by compactions: position = offset + shift_
    std::uint64_t dropped_ = 0;
    std::vector<std::string> warnings_;
};

// The CRC-32 (IEEE 802.3, as zlib) of `size` bytes.
std::uint32_t spoolCrc32(const void* data, std::size_t size);

} // namespace brennik
