// Store and forward against a real MariaDB server: the server taken away between reads and brought
// back, a spool of an earlier run, the spool's limit during an outage.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdlib.h>
#include <string>
#include <vector>

#include "archive/spool_archive_u.h"
#include "common/date_text.h"
#include "dblib_fixture.h"

namespace brennik::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Registered at namespace scope, so the MariaDB environment is in place before any test of this
// program runs.
const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

// Each read i is timed T0 + i seconds, so every archived row has its own predictable DateTime.
const common::TimePoint T0 = common::makeLocalTime(2026, 12, 13, 6, 30, 0);

// Collects the archiver's notices (they come from its threads).
class Notices {
public:
    // The returned function captures this, so it must not be called once this Notices is gone. In
    // the tests the archiver is a local of the test body and is destroyed before the fixture's
    // notices.
    SpoolArchiver::NoticeFn handler() {
        return [this](const ArchiveNotice& n) {
            std::lock_guard<std::mutex> g(m_);
            all_.push_back(n);
        };
    }
    // Takes the lock because the archiver's threads may append while a test reads. Each match adds
    // the bool 1, others add 0.
    std::size_t count(ArchiveNoticeKind kind) const {
        std::lock_guard<std::mutex> g(m_);
        std::size_t n = 0;
        for (const ArchiveNotice& x : all_)
            n += x.kind == kind;
        return n;
    }
    // Returns the first notice of the kind, converted from CP1251 to UTF-8 so that find() works
    // with UTF-8 literals. Returns an empty string when there is none.
    std::string text(ArchiveNoticeKind kind) const {
        std::lock_guard<std::mutex> g(m_);
        for (const ArchiveNotice& x : all_)
            if (x.kind == kind)
                return common::cp1251ToUtf8(x.text);
        return {};
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> g(m_);
        return all_.size();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_;
    std::vector<ArchiveNotice> all_;
};

// One archive row in the form the tests compare. The time is text to the second, as DATE_FORMAT in
// rows() gives it, and the defaulted == compares all four fields.
struct Row {
    std::int64_t channel;
    std::string time;
    double value;
    std::int64_t status;
    bool operator==(const Row&) const = default;
};

// Found by GoogleTest through the argument type's namespace and used to print Rows in failure
// messages.
void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.channel << ", " << r.time << ", " << r.value << ", " << r.status << "}";
}

class SpoolArchiveTest : public ArchiveTest {
protected:
    // mkdtemp replaces the XXXXXX in the buffer itself, hence pattern.data(), which gives each
    // test its own folder and spool file.
    SpoolArchiveTest() {
        std::string pattern = (fs::temp_directory_path() / "brennik-spool-archive-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        spoolPath = (folder / "Brennik.spool").string();
    }
    // The error_code overload keeps the destructor from throwing if removal fails.
    ~SpoolArchiveTest() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // A channel as the polling leaves it after read number i.
    static std::unique_ptr<TChan> read(int i) {
        // ChannelID alternates 7 and 8, and status is -14 for i = 2, 5, 8, 11. For example,
        // read(5) gives channel 8, value 5.25, time T0 + 5 s, status -14.
        auto chan = std::make_unique<TChan>("COM-spool-test", "Tree-spool-test");
        chan->ChannelID = 7 + i % 2;
        chan->setValue(0.25 + i, T0 + std::chrono::seconds(i));
        chan->setStatus(i % 3 == 2 ? -14 : 0);
        return chan;
    }
    // Built from the same channel fields the archiver is given, so it matches what a correct
    // insert stores.
    static Row rowOf(int i) {
        const auto c = read(i);
        return Row{c->ChannelID, common::sqlDateTimeText(c->ValueTime), c->Value, c->LastResult};
    }

    std::vector<Row> rows() {
        std::vector<Row> r;
        // Ordered by DATA_ID, which is insertion order, so comparing with expected also checks the
        // order of delivery.
        const common::MySqlResult found =
            server().query("SELECT Channel_ID, DATE_FORMAT(DateTime, '%Y-%m-%d %H:%i:%s'), Value, Status "
                           "FROM data ORDER BY DATA_ID",
                           database());
        for (std::size_t i = 0; i < found.rowCount(); ++i)
            r.push_back(Row{found.integer(i, 0), std::string(found.text(i, 1)), found.row(i).number(2),
                            found.integer(i, 3)});
        return r;
    }

    // The default limit is 1 << 20 = 1 048 576 bytes. Parameters are handed over as a function,
    // which the archiver calls whenever it needs them.
    std::unique_ptr<SpoolArchiver> archiver(std::uint64_t limit = 1 << 20) {
        return std::make_unique<SpoolArchiver>(
            spoolPath, limit, [this] { return params(); }, notices.handler(), 50ms);
    }

    fs::path folder;
    std::string spoolPath;
    Notices notices;
};

TEST_F(SpoolArchiveTest, ValuesReadWhileTheServerIsAwayReachTheArchiveOnceInReadOrderWithTheirTimes) {
    auto spool = archiver();
    std::vector<Row> expected;
    for (int i = 0; i < 3; ++i) {
        // archive returns 1 for a value inserted directly.
        EXPECT_EQ(spool->archive(*read(i)), 1) << "inserted at once while the server answers";
        expected.push_back(rowOf(i));
    }
    EXPECT_EQ(notices.size(), 0u);

    server().stop();
    {
        // Restarts the server when this block ends, even if an EXPECT inside it failed, so the
        // delivery below still has a server.
        RestartAtEnd restart(server());
        for (int i = 3; i < 12; ++i) {
            // 2 means the value went to the spool because the server did not answer.
            EXPECT_EQ(spool->archive(*read(i)), 2) << "kept in the spool";
            expected.push_back(rowOf(i));
        }
        // Reads 3 to 11 make 9 waiting values.
        EXPECT_EQ(spool->status().waiting, 9u);
        EXPECT_TRUE(spool->status().outage);
        EXPECT_EQ(notices.count(ArchiveNoticeKind::OutageBegan), 1u) << "one notice per outage";
        EXPECT_NE(notices.text(ArchiveNoticeKind::OutageBegan).find(spoolPath), std::string::npos);
        EXPECT_EQ(notices.count(ArchiveNoticeKind::OutageEnded), 0u);
    }
    ASSERT_TRUE(spool->waitUntilDelivered(60s));
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(notices.count(ArchiveNoticeKind::OutageBegan), 1u);
    EXPECT_EQ(notices.count(ArchiveNoticeKind::OutageEnded), 1u);

    EXPECT_EQ(spool->archive(*read(12)), 1) << "with the spool empty, inserted at once again";
    expected.push_back(rowOf(12));
    EXPECT_EQ(rows(), expected);
    // spooled and delivered are both 9 because read 12 bypassed the spool.
    const SpoolStatus st = spool->status();
    EXPECT_EQ(st.spooled, 9u);
    EXPECT_EQ(st.delivered, 9u);
    EXPECT_EQ(st.waiting, 0u);
    EXPECT_FALSE(st.outage);
    // Destroying the archiver before measuring the file; with everything delivered the spool is
    // cut back to its header.
    spool.reset();
    EXPECT_EQ(fs::file_size(spoolPath), Spool::kHeaderBytes);
}

TEST_F(SpoolArchiveTest, ASpoolLeftByAnEarlierRunIsDeliveredBeforeNewValues) {
    {
        // Writes four records and closes the file at the end of the block, as a previous run that
        // stopped with undelivered values would.
        Spool earlier(spoolPath, 1 << 20);
        for (int i = 0; i < 4; ++i) {
            const auto c = read(i);
            earlier.append(SpoolRecord{c->ChannelID, c->ValueTime, c->Value, c->LastResult});
        }
    }
    auto spool = archiver();
    EXPECT_EQ(notices.count(ArchiveNoticeKind::SpoolFound), 1u);
    const int result = spool->archive(*read(4));
    // Either result is right, since delivery of the four found records may or may not have
    // finished by now. The row order below must hold in both cases.
    EXPECT_TRUE(result == 1 || result == 2);
    ASSERT_TRUE(spool->waitUntilDelivered(60s));
    std::vector<Row> expected;
    for (int i = 0; i < 5; ++i)
        expected.push_back(rowOf(i));
    // Inserted at once (1) only when the earlier values had all been delivered; else kept behind them.
    EXPECT_EQ(rows(), expected);
    // The server was up throughout, so a found spool is not reported as an outage.
    EXPECT_EQ(notices.count(ArchiveNoticeKind::OutageBegan), 0u);
}

TEST_F(SpoolArchiveTest, AtTheLimitDuringAnOutageTheOldestValuesAreDroppedCountedAndReported) {
    // Room for four records, so seven values during the outage push out the three oldest.
    auto spool = archiver(4 * Spool::kRecordBytes);
    server().stop();
    {
        RestartAtEnd restart(server());
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(spool->archive(*read(i)), 2);
        }
        EXPECT_EQ(spool->status().dropped, 3u);
        EXPECT_EQ(notices.count(ArchiveNoticeKind::Dropped), 1u) << "reported once, not per value";
    }
    ASSERT_TRUE(spool->waitUntilDelivered(60s));
    std::vector<Row> expected;
    for (int i = 3; i < 7; ++i)
        expected.push_back(rowOf(i));
    EXPECT_EQ(rows(), expected) << "the newest four, the three oldest dropped";
    // The end-of-outage notice carries the number dropped, here 3.
    EXPECT_NE(notices.text(ArchiveNoticeKind::OutageEnded).find("удалено при переполнении: 3"),
              std::string::npos)
        << notices.text(ArchiveNoticeKind::OutageEnded);
}

} // namespace
} // namespace brennik::testing
