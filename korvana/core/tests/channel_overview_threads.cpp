// Two viewers build and extend one channel's overview at the same time, each on its own connection
// and thread: they take turns on the channel's state row, so every bucket counts each row once; and
// an invalidation while a build runs stops that build, which leaves nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "archive_fixture.h"
#include "core/channel_overview.h"
#include "testsupport/watchdog.h"

namespace korvana {
namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

class ChannelOverviewThreads : public testing::ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        other_.applyConnectionSettings(server().params(database()));
        // Two days of one read every 20 s, a failed read every 13th; channel 6 in between.
        sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT IF(seq % 5 = 0, 6, 5), "
            "'2024-01-01 00:00:00' + INTERVAL seq * 20 SECOND, (seq * 37) % 1000 / 10, IF(seq % 13 = 0, -3, "
            "0) "
            "FROM seq_0_to_8639");
    }
    void TearDown() override {
        other_.close();
        ArchiveTest::TearDown();
    }
    // Rows of the channel that the hour buckets count, against the rows themselves, per hour.
    void expectHoursCountEachRowOnce() {
        EXPECT_EQ(
            count("SELECT COUNT(*) FROM (SELECT DATE_FORMAT(DateTime, '%Y%m%d%H') AS h, COUNT(*) AS n FROM "
                  "data WHERE CHANNEL_ID = 5 GROUP BY h) AS r LEFT JOIN data_overview o ON o.CHANNEL_ID = 5 "
                  "AND o.Width = 3600 AND DATE_FORMAT(o.Start, '%Y%m%d%H') = r.h WHERE o.RowCount IS NULL "
                  "OR o.RowCount <> r.n"),
            0);
        EXPECT_EQ(count("SELECT SUM(RowCount) FROM data_overview WHERE CHANNEL_ID = 5 AND Width = 60"),
                  count("SELECT COUNT(*) FROM data WHERE CHANNEL_ID = 5"));
    }

    SharedConnection other_;
};

TEST_F(ChannelOverviewThreads, TwoBuildsAndExtensionsAtOnceCountEveryRowOnce) {
    testsupport::Watchdog watchdog("two overview builds", std::chrono::seconds(120));
    OverviewBuildOptions small;
    small.targetSeconds = 1e-6; // hour-long chunks: many turns
    std::atomic<int> built{0};
    std::string failure;
    std::thread second([&] {
        try {
            built += buildOverview(other_, 5, small) ? 1 : 0;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    built += buildOverview(connection_, 5, small) ? 1 : 0;
    second.join();
    ASSERT_EQ(failure, "");
    EXPECT_EQ(built.load(), 2);
    expectHoursCountEachRowOnce();

    sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT 5, '2023-12-31 12:00:00' + INTERVAL "
        "seq "
        "MINUTE, seq, 0 FROM seq_0_to_299");
    for (int round = 0; round < 2; ++round) {
        std::thread extender([&] {
            try {
                extendOverview(other_, 5, nullptr, 7);
            } catch (const std::exception& e) {
                failure = e.what();
            }
        });
        extendOverview(connection_, 5, nullptr, 7);
        extender.join();
        ASSERT_EQ(failure, "");
    }
    EXPECT_EQ(readOverviewState(connection_, 5).watermark, count("SELECT MAX(DATA_ID) FROM data"));
    expectHoursCountEachRowOnce();
}

TEST_F(ChannelOverviewThreads, AnInvalidationDuringABuildStopsItAndLeavesNothing) {
    testsupport::Watchdog watchdog("overview invalidated while built", std::chrono::seconds(120));
    OverviewBuildOptions small;
    small.targetSeconds = 1e-6;
    std::atomic<bool> firstChunk{false};
    std::atomic<bool> invalidated{false};
    // After its first chunk the build waits until the invalidation is done.
    small.progress = [&](double) {
        firstChunk = true;
        while (!invalidated) {
            std::this_thread::yield();
        }
    };
    bool result = true;
    std::string failure;
    std::thread builder([&] {
        try {
            result = buildOverview(other_, 5, small);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    while (!firstChunk) {
        std::this_thread::yield();
    }
    invalidateChannelOverview(connection_, 5);
    invalidated = true;
    builder.join();
    ASSERT_EQ(failure, "");
    EXPECT_FALSE(result) << "the build notices it no longer owns the channel";
    EXPECT_FALSE(readOverviewState(connection_, 5).exists);
    // What the stopped build wrote before is gone, and a new build is right.
    EXPECT_EQ(count("SELECT COUNT(*) FROM data_overview WHERE CHANNEL_ID = 5"), 0);
    ASSERT_TRUE(buildOverview(connection_, 5));
    expectHoursCountEachRowOnce();
}

} // namespace
} // namespace korvana
