/*
 * Keeps waiting archive rows in a file of fixed-size records behind a header that holds the offset
 * of the oldest undelivered record. append writes at the end and syncs, peek reads from the head
 * without changing anything, and release moves the head forward in the header. compactIfWorthIt
 * and a full release shrink the file. Each position handed out in a Batch adds shift_, the bytes
 * removed from the front so far, so it stays comparable after the file is rewritten. Opening an
 * existing file checks the header and every record, and writes a clean copy when anything is
 * damaged.
 */
#include "archive/spool_u.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "common/cp1251.h"

namespace brennik {

namespace {

constexpr char kFileMagic[8] = {'B', 'R', 'N', 'S', 'P', 'O', 'O', 'L'};
constexpr std::uint32_t kRecordMagic = 0x31525053; // "SPR1" little-endian
// The bytes after the length field are channel 4, time 8, value 8 and status 4; magic, length and
// CRC bring a record to 36.
constexpr std::uint32_t kPayloadBytes = 24;

// A fixed little-endian byte order, so the file reads the same on any host.
void put32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put64(char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint32_t get32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}
std::uint64_t get64(const char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

// The layout is magic at 0, length at 4, channel at 8, nanoseconds since the epoch at 12, the
// double's bits at 20 and status at 28. At 32 is a CRC over bytes 4 to 31, which covers the length
// field but not the magic.
std::array<char, Spool::kRecordBytes> encode(const SpoolRecord& r) {
    std::array<char, Spool::kRecordBytes> b{};
    put32(b.data(), kRecordMagic);
    put32(b.data() + 4, kPayloadBytes);
    put32(b.data() + 8, static_cast<std::uint32_t>(r.channelId));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(r.time.time_since_epoch()).count();
    put64(b.data() + 12, static_cast<std::uint64_t>(ns));
    // bit_cast keeps the exact bits, so NaN and negative zero come back unchanged.
    put64(b.data() + 20, std::bit_cast<std::uint64_t>(r.value));
    put32(b.data() + 28, static_cast<std::uint32_t>(r.status));
    put32(b.data() + 32, spoolCrc32(b.data() + 4, 4 + kPayloadBytes));
    return b;
}

// Whether the 36 bytes at `p` are an intact record.
bool intact(const char* p) {
    // The length field is checked as well as the CRC, so matching the magic alone is never enough.
    return get32(p) == kRecordMagic && get32(p + 4) == kPayloadBytes &&
           get32(p + 32) == spoolCrc32(p + 4, 4 + kPayloadBytes);
}

// The nanosecond count goes back into the clock's duration; duration_cast truncates when that
// duration is coarser.
SpoolRecord decode(const char* p) {
    SpoolRecord r;
    r.channelId = static_cast<std::int32_t>(get32(p + 8));
    r.time = common::TimePoint(std::chrono::duration_cast<common::TimePoint::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(get64(p + 12)))));
    r.value = std::bit_cast<double>(get64(p + 20));
    r.status = static_cast<std::int32_t>(get32(p + 28));
    return r;
}

// Must run before anything else changes errno; callers without a failing system call set errno
// themselves first.
std::string errnoText() {
    return std::strerror(errno);
}

} // namespace

// A table-driven reflected CRC with an all-ones start and a final inversion; the table is built
// once, at the first call.
std::uint32_t spoolCrc32(const void* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// The limit is raised to at least one record so append can always keep the new row; an empty file
// gets a fresh header, and anything else goes through recover.
Spool::Spool(std::string path, std::uint64_t limitBytes, std::uint64_t compactAtLeast)
    : path_(std::move(path)), limitBytes_(std::max<std::uint64_t>(limitBytes, kRecordBytes)),
      compactAtLeast_(compactAtLeast) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        fail("cannot open the spool file");
    // A constructor that throws runs no destructor, so the descriptor is closed here before the
    // error goes on.
    try {
        struct stat info {};
        if (::fstat(fd_, &info) != 0)
            fail("cannot read the spool file");
        if (info.st_size == 0)
            create();
        else
            recover();
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

Spool::~Spool() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Throws with the path and the current errno text, for example "cannot write the spool file
// <path>: No space left on device".
void Spool::fail(const std::string& what) const {
    throw SpoolError(what + " " + path_ + ": " + errnoText());
}

void Spool::create() {
    // Head and end both at the header mean an empty spool.
    head_ = end_ = kHeaderBytes;
    writeHeader();
    sync();
    // The new name itself must survive a power cut too.
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// The CRC covers the magic and the head offset (bytes 0 to 15); nothing is synced here, callers
// call sync.
void Spool::writeHeader() {
    char h[kHeaderBytes] = {};
    std::memcpy(h, kFileMagic, sizeof kFileMagic);
    put64(h + 8, head_);
    put32(h + 16, spoolCrc32(h, 16));
    if (::pwrite(fd_, h, kHeaderBytes, 0) != static_cast<ssize_t>(kHeaderBytes))
        fail("cannot write the spool file");
}

void Spool::sync() {
    if (::fdatasync(fd_) != 0)
        fail("cannot sync the spool file");
}

// Reads the whole file; a read that returns zero before the end means the file shrank meanwhile
// and is an error.
void Spool::recover() {
    std::vector<char> bytes;
    {
        struct stat info {};
        if (::fstat(fd_, &info) != 0)
            fail("cannot read the spool file");
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::pread(fd_, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail("cannot read the spool file");
            got += static_cast<std::size_t>(n);
        }
    }
    // Without the magic nothing is written to the file; EINVAL gives the message an errno text.
    if (bytes.size() < sizeof kFileMagic || std::memcmp(bytes.data(), kFileMagic, sizeof kFileMagic) != 0) {
        errno = EINVAL;
        fail("not a spool file, left untouched:");
    }
    bool damaged = false;
    std::uint64_t head = kHeaderBytes;
    if (bytes.size() < kHeaderBytes) {
        warnings_.push_back(common::utf8ToCp1251("заголовок оборван, записей в файле нет"));
        damaged = true;
    } else if (get32(bytes.data() + 16) != spoolCrc32(bytes.data(), 16)) {
        warnings_.push_back(
            common::utf8ToCp1251("заголовок поврежден: все записи файла считаются недоставленными"));
        damaged = true;
    } else {
        head = get64(bytes.data() + 8);
        // A head equal to the file size is valid (nothing waiting); the warning is skipped when
        // there are no record bytes to lose.
        if (head < kHeaderBytes || head > bytes.size()) {
            if (bytes.size() > kHeaderBytes)
                warnings_.push_back(common::utf8ToCp1251(
                    "заголовок указывает за конец файла: все записи файла считаются недоставленными"));
            head = kHeaderBytes;
            damaged = true;
        }
    }

    // The intact records from the head on; damage is skipped up to the next intact record.
    std::vector<char> records;
    std::size_t pos = static_cast<std::size_t>(head);
    while (pos < bytes.size()) {
        // With an intact record, 5 foreign bytes, then another intact record, the first is kept;
        // the scan moves on byte by byte, finds the second 5 bytes later and warns of 5 bytes
        // skipped at that offset.
        if (bytes.size() - pos >= kRecordBytes && intact(bytes.data() + pos)) {
            records.insert(records.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                           bytes.begin() + static_cast<std::ptrdiff_t>(pos + kRecordBytes));
            pos += kRecordBytes;
            continue;
        }
        damaged = true;
        std::size_t next = pos + 1;
        while (next + kRecordBytes <= bytes.size() && !intact(bytes.data() + next))
            ++next;
        // With no intact record in the rest, everything from pos on is dropped as a torn tail, for
        // example 20 bytes after the last whole record.
        if (next + kRecordBytes > bytes.size()) {
            warnings_.push_back(
                common::utf8ToCp1251("пропущена оборванная последняя запись (байт в конце файла: ") +
                std::to_string(bytes.size() - pos) + ")");
            break;
        }
        warnings_.push_back(common::utf8ToCp1251("пропущена поврежденная запись (байт: ") +
                            std::to_string(next - pos) + common::utf8ToCp1251(", смещение ") +
                            std::to_string(pos) + ")");
        pos = next;
    }

    // Damage of any kind leads to a clean rewrite, so the next open finds no warnings; an
    // undamaged file is used as it is.
    if (damaged) {
        rewrite(records);
    } else {
        head_ = head;
        end_ = bytes.size();
    }
}

// Replaces the file by a clean one: a header and `records` (whole records), durable when it returns.
void Spool::rewrite(const std::vector<char>& records) {
    // The copy is built under path + ".new", truncated if an earlier one is left, and renamed over
    // the spool only after it is synced.
    const std::string temporary = path_ + ".new";
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot create a new spool file beside");
    char h[kHeaderBytes] = {};
    std::memcpy(h, kFileMagic, sizeof kFileMagic);
    put64(h + 8, kHeaderBytes);
    put32(h + 16, spoolCrc32(h, 16));
    bool ok = ::pwrite(fd, h, kHeaderBytes, 0) == static_cast<ssize_t>(kHeaderBytes);
    std::size_t done = 0;
    while (ok && done < records.size()) {
        const ssize_t n = ::pwrite(fd, records.data() + done, records.size() - done,
                                   static_cast<off_t>(kHeaderBytes + done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fdatasync(fd) == 0;
    if (!ok) {
        // errno is saved across close and unlink so the message names the write's own failure.
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        fail("cannot write a new spool file beside");
    }
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        fail("cannot replace the spool file");
    }
    // The directory is synced so the rename itself survives a power cut.
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    ::close(fd_);
    fd_ = fd;
    // The bytes before the old head leave the file, so shift_ grows by them and positions given
    // out earlier stay valid; a head 20 records past the header adds 720.
    shift_ += head_ - kHeaderBytes;
    head_ = kHeaderBytes;
    end_ = kHeaderBytes + records.size();
}

// While the spool plus one more record would pass the limit, the oldest records are dropped by
// moving the head. A limit of 67108864 bytes holds at most 1864135 records (67108860 bytes), and
// the next append drops one.
std::uint64_t Spool::append(const SpoolRecord& record) {
    std::uint64_t droppedNow = 0;
    while (end_ - head_ + kRecordBytes > limitBytes_ && head_ < end_) {
        head_ += kRecordBytes;
        ++droppedNow;
    }
    dropped_ += droppedNow;
    if (droppedNow > 0) {
        writeHeader(); // made durable with the record below
        // Compaction may replace the file, descriptor and end_ before the record is written, so
        // the write below uses what compaction left.
        compactIfWorthIt();
    }
    const auto bytes = encode(record);
    if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(end_)) !=
        static_cast<ssize_t>(bytes.size()))
        fail("cannot write the spool file");
    end_ += kRecordBytes;
    // The record and any header change above become durable together; the result counts only the
    // rows this call dropped.
    sync();
    return droppedNow;
}

// Each record is checked again because the file may have changed since it was opened; nothing is
// changed here, so the same rows come back until release.
Spool::Batch Spool::peek(std::size_t max) const {
    Batch batch;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(max, size()));
    std::vector<char> bytes(count * kRecordBytes);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(fd_, bytes.data() + got, bytes.size() - got, static_cast<off_t>(head_ + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot read the spool file");
        got += static_cast<std::size_t>(n);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const char* p = bytes.data() + i * kRecordBytes;
        if (!intact(p)) {
            errno = EIO;
            fail("a record changed on disk in the spool file");
        }
        batch.records.push_back(decode(p));
    }
    // The end includes shift_, so release can still place it after a rewrite.
    batch.end = head_ + count * kRecordBytes + shift_;
    return batch;
}

void Spool::release(const Batch& batch) {
    // An end at or before shift_ lies in bytes already removed from the file, so there is nothing
    // left to release.
    if (batch.end <= shift_)
        return;
    // With shift_ at 720, a batch end of 2160 becomes the file offset 1440; if drops have moved
    // the head past 1440, nothing changes.
    const std::uint64_t upTo = std::min(batch.end - shift_, end_);
    if (upTo <= head_)
        return; // dropped meanwhile
    head_ = upTo;
    if (head_ == end_) {
        // Everything delivered: cut the file back to its header (first the cut, then the header,
        // so that a crash in between leaves no record that counts as undelivered).
        if (::ftruncate(fd_, static_cast<off_t>(kHeaderBytes)) != 0)
            fail("cannot shorten the spool file");
        // All content counts as removed: an end 20 records past the header adds 720 to shift_, and
        // head and end return to the header.
        shift_ += end_ - kHeaderBytes;
        head_ = end_ = kHeaderBytes;
    }
    // The header is written and synced in both cases, then the file is compacted if the delivered
    // part is large.
    writeHeader();
    sync();
    compactIfWorthIt();
}

// Rewrites only when the dead front is at least compactAtLeast_ and at least as large as the live
// part. 720 dead bytes with 10 live records (360 bytes) are rewritten when compactAtLeast_ is at
// most 720, but 720 dead bytes with 30 live records are not.
void Spool::compactIfWorthIt() {
    const std::uint64_t dead = head_ - kHeaderBytes;
    if (dead < compactAtLeast_ || dead < end_ - head_)
        return;
    std::vector<char> live(static_cast<std::size_t>(end_ - head_));
    std::size_t got = 0;
    while (got < live.size()) {
        const ssize_t n = ::pread(fd_, live.data() + got, live.size() - got, static_cast<off_t>(head_ + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot read the spool file");
        got += static_cast<std::size_t>(n);
    }
    rewrite(live);
}

} // namespace brennik
