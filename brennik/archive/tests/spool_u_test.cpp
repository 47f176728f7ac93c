// The spool file of store and forward: round trip, what an independent reader finds in the file,
// recovery from damage, the size limit, and records that survive a killed process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "archive/spool_u.h"
#include "common/cp1251.h"
#include "common/date_text.h"

namespace brennik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder of its own per test.
class TempDir {
public:
    // mkdtemp fills in the XXXXXX in place, creating a fresh folder.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "brennik-spool-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The seventh argument gives T0 a sub-second part, so the round trip is checked below whole
// seconds as well.
const common::TimePoint T0 = common::makeLocalTime(2026, 12, 13, 6, 30, 0, 125);

SpoolRecord record(int i) {
    // Channel cycles 7, 8, 9 and status is -14 on odd i. For example, record(4) is channel 8, T0 +
    // 4 s, value 4.5, status 0.
    return SpoolRecord{7 + i % 3, T0 + std::chrono::seconds(i), 0.5 + i, i % 2 ? -14 : 0};
}

std::vector<SpoolRecord> records(int from, int to) {
    std::vector<SpoolRecord> r;
    for (int i = from; i < to; ++i)
        r.push_back(record(i));
    return r;
}

std::vector<SpoolRecord> peekAll(const Spool& spool) {
    // The count is far above what any test appends, so this returns every waiting record without
    // removing any.
    return spool.peek(1000000).records;
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    // Truncates, so damaged bytes fully replace the old file content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts)
        all += common::cp1251ToUtf8(t) + "\n";
    return all;
}

// The file as an independent reader (Python's struct and zlib) sees it: the head, then one line per
// record from the head on with channel, nanoseconds, value, status and whether its checksum holds.
std::string readWithPython(const fs::path& path) {
    // The script expects an 8-byte tag, a little-endian u64 head offset and a CRC-32 of the first
    // 16 bytes. Records follow from the head, 36 bytes each: magic, length 24, a 24-byte payload
    // of int32 channel, int64 nanoseconds, double value and int32 status, then a CRC-32 over
    // length plus payload. Any tail shorter than a record is counted as rest.
    const std::string script = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'BRNSPOOL'
head, hcrc = struct.unpack_from('<QI', data, 8)
print('head', head, 'header-ok', hcrc == zlib.crc32(data[:16]))
pos = head
while pos + 36 <= len(data):
    magic, length = struct.unpack_from('<II', data, pos)
    channel, ns, value, status, crc = struct.unpack_from('<iqdiI', data, pos + 8)
    ok = magic == 0x31525053 and length == 24 and crc == zlib.crc32(data[pos + 4:pos + 32])
    print(channel, ns, repr(value), status, 'ok' if ok else 'BAD')
    pos += 36
print('rest', len(data) - pos)
)";
    // The script goes into the test's own folder and is removed with it.
    const fs::path scriptPath = path.parent_path() / "read_spool.py";
    writeBytes(scriptPath, script);
    const std::string command = "python3 " + scriptPath.string() + " " + path.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "python3 did not start";
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    // A nonzero exit, such as a failed assert on the tag, yields a prefixed text, so the
    // comparison fails and shows the output.
    return status == 0 ? out : "python3 failed: " + out;
}

std::string pythonLine(const SpoolRecord& r) {
    std::ostringstream line;
    char value[64];
    // All values are halves like 2.5, whose Python repr has exactly one decimal, so %.1f matches
    // it.
    std::snprintf(value, sizeof value, "%.1f", r.value);
    line << r.channelId << ' '
         << std::chrono::duration_cast<std::chrono::nanoseconds>(r.time.time_since_epoch()).count() << ' '
         << value << ' ' << r.status << " ok\n";
    return line.str();
}

TEST(SpoolFile, KeepsRecordsInOrderAcrossReleasesAndReopeningAsAnIndependentReaderSeesThem) {
    TempDir dir;
    const fs::path path = dir.path() / "Brennik.spool";
    {
        Spool spool(path.string(), 1 << 20);
        EXPECT_TRUE(spool.empty());
        EXPECT_TRUE(spool.warnings().empty());
        for (const SpoolRecord& r : records(0, 5))
            EXPECT_EQ(spool.append(r), 0u);
        EXPECT_EQ(spool.size(), 5u);

        const Spool::Batch first = spool.peek(2);
        EXPECT_EQ(first.records, records(0, 2));
        EXPECT_EQ(spool.size(), 5u) << "peek removes nothing";
        spool.append(record(5)); // arrives while the batch is being delivered
        // Only the two peeked records are removed; record 5, appended after the peek, stays.
        spool.release(first);
        EXPECT_EQ(peekAll(spool), records(2, 6));
    }
    // What is on disk: the head past the two delivered records, then the four others.
    std::string expected =
        "head " + std::to_string(Spool::kHeaderBytes + 2 * Spool::kRecordBytes) + " header-ok True\n";
    for (const SpoolRecord& r : records(2, 6))
        expected += pythonLine(r);
    expected += "rest 0\n";
    EXPECT_EQ(readWithPython(path), expected);

    // Reopening must restore the same waiting records with no warning.
    Spool again(path.string(), 1 << 20);
    EXPECT_TRUE(again.warnings().empty()) << joined(again.warnings());
    EXPECT_EQ(peekAll(again), records(2, 6));
    again.release(again.peek(10));
    EXPECT_TRUE(again.empty());
    // Once everything is delivered the file shrinks to the bare header.
    EXPECT_EQ(fs::file_size(path), Spool::kHeaderBytes) << "fully delivered: cut back to the header";
    again.append(record(9));
    EXPECT_EQ(peekAll(again), records(9, 10));
}

struct DamageCase {
    const char* name;
    std::function<void(std::string& bytes)> damage;
    // A record missing from survivors is the one the damage destroyed.
    std::vector<int> survivors; // record numbers still there, in order
    const char* warning;        // part of the warning (UTF-8)
};

TEST(SpoolFile, DamageIsSkippedWithAWarningAndTheRestOfTheFileKept) {
    // With these the damage can be aimed at a chosen record: record k starts at H + k * R.
    constexpr std::size_t H = Spool::kHeaderBytes, R = Spool::kRecordBytes;
    const DamageCase cases[] = {
        {"torn last record (power cut during a write)",
         [](std::string& b) { b.resize(b.size() - 10); },
         {0, 1, 2, 3},
         "оборванная последняя запись"},
        {"a few bytes of a record that was never finished",
         [](std::string& b) { b.append("\x53\x50\x52\x31\x18", 5); },
         {0, 1, 2, 3, 4},
         "оборванная последняя запись"},
        {"a damaged record in the middle",
         [](std::string& b) { b[H + 2 * R + 13] ^= 0x40; },
         {0, 1, 3, 4},
         "поврежденная запись"},
        {"a damaged header: nothing counts as delivered",
         [](std::string& b) { b[8] ^= 0x01; },
         {0, 1, 2, 3, 4},
         "заголовок поврежден"},
    };
    for (const DamageCase& c : cases) {
        // Names the case in every failure message from this iteration.
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "Brennik.spool";
        {
            Spool spool(path.string(), 1 << 20);
            for (const SpoolRecord& r : records(0, 5))
                spool.append(r);
        }
        std::string bytes = fileBytes(path);
        c.damage(bytes);
        writeBytes(path, bytes);

        std::vector<SpoolRecord> expected;
        for (int i : c.survivors)
            expected.push_back(record(i));
        {
            Spool spool(path.string(), 1 << 20);
            ASSERT_EQ(spool.warnings().size(), 1u) << joined(spool.warnings());
            EXPECT_NE(joined(spool.warnings()).find(c.warning), std::string::npos)
                << joined(spool.warnings());
            EXPECT_EQ(peekAll(spool), expected);
            // Appending after recovery must work on the repaired file.
            spool.append(record(7));
        }
        expected.push_back(record(7));
        Spool clean(path.string(), 1 << 20);
        // A second open after the repair finds no damage, so the damaged parts were removed from
        // the file, not just skipped.
        EXPECT_TRUE(clean.warnings().empty()) << "the file was rewritten clean: " << joined(clean.warnings());
        EXPECT_EQ(peekAll(clean), expected);
    }
}

TEST(SpoolFile, AtItsLimitTheOldestRecordsAreDroppedAndCounted) {
    TempDir dir;
    const fs::path path = dir.path() / "Brennik.spool";
    Spool spool(path.string(), 3 * Spool::kRecordBytes);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(spool.append(record(i)), 0u);
    // At three records the limit is full, so each new record pushes out the oldest and append
    // returns 1.
    EXPECT_EQ(spool.append(record(3)), 1u);
    EXPECT_EQ(spool.append(record(4)), 1u);
    EXPECT_EQ(spool.dropped(), 2u);
    EXPECT_EQ(peekAll(spool), records(2, 5));

    // A batch handed out before a drop removes only what is still there.
    const Spool::Batch batch = spool.peek(2);
    EXPECT_EQ(spool.append(record(5)), 1u); // drops record 2
    // The batch held records 2 and 3; record 2 was already dropped, so only record 3 is removed.
    spool.release(batch);                   // removes record 3 only
    EXPECT_EQ(peekAll(spool), records(4, 6));
}

TEST(SpoolFile, ManyDeliveriesCompactTheFileAndKeepTheOrder) {
    TempDir dir;
    const fs::path path = dir.path() / "Brennik.spool";
    // A 64 MiB limit, so nothing is dropped here.
    Spool spool(path.string(), 64 << 20, 2048);
    int next = 0, delivered = 0;
    // Keep some records waiting while 1500 (54 000 bytes) pass through: the delivered part is cut away.
    while (next < 1500) {
        for (int k = 0; k < 150; ++k)
            spool.append(record(next++));
        const Spool::Batch batch = spool.peek(150);
        // Each batch must start at the next undelivered record, which checks the order across
        // every compaction.
        ASSERT_EQ(batch.records.front(), record(delivered));
        delivered += static_cast<int>(batch.records.size());
        spool.release(batch);
    }
    EXPECT_EQ(peekAll(spool), records(delivered, next));
    // 1500 records of 36 bytes make 54 000 bytes written in all, while the file stays below 16
    // 384.
    EXPECT_LT(fs::file_size(path), 16384u) << "the file does not grow with the records delivered";
}

TEST(SpoolFile, AFileThatIsNotASpoolIsRefusedAndLeftAlone) {
    TempDir dir;
    const fs::path path = dir.path() / "Brennik.spool";
    writeBytes(path, "[Main]\r\nSave=1\r\n");
    // The constructor throws on a file without the spool's form instead of taking it over, and the
    // content must be unchanged.
    EXPECT_THROW(Spool(path.string(), 1 << 20), SpoolError);
    EXPECT_EQ(fileBytes(path), "[Main]\r\nSave=1\r\n");
}

TEST(SpoolFile, RecordsAppendedBeforeTheProcessIsKilledAreAllThere) {
    TempDir dir;
    const fs::path path = dir.path() / "Brennik.spool";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Spool spool(path.string(), 1 << 20);
        for (const SpoolRecord& r : records(0, 50))
            spool.append(r);
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // All 50 records must be found intact, so each append had reached the file before it returned,
    // not just the process's memory.
    Spool spool(path.string(), 1 << 20);
    EXPECT_TRUE(spool.warnings().empty());
    EXPECT_EQ(peekAll(spool), records(0, 50));
}

} // namespace
} // namespace brennik
