// A page read on a worker stops when the window's cancel flag is set on another thread, also while
// the statement waits for a table another client has locked; the connection then serves the next
// page.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "archive_fixture.h"
#include "core/channel_pager.h"
#include "testsupport/watchdog.h"

namespace korvana {
namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

using ChannelPagerThreads = testing::ArchiveTest;

TEST_F(ChannelPagerThreads, APageWaitingForALockedTableStopsAtTheCancelAndTheNextPageIsRead) {
    sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT 5, "
        "'2024-01-01 00:00:00' + INTERVAL seq SECOND, seq, 0 FROM seq_1_to_30");
    ChannelPager pager(connection_, 5);
    ChannelRowCache cache(pager, {10, 100});
    cache.openAtStart();
    ASSERT_EQ(cache.size(), 10u);

    common::MySqlConnection locker(server().adminParams(database()));
    locker.execute("LOCK TABLES data WRITE");
    std::atomic<bool> closed{false};
    std::string failure;
    bool cancelled = false;
    std::thread worker([&] {
        try {
            cache.extendForward(&closed);
        } catch (const StatementCancelled&) {
            cancelled = true;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    while (!connection_.statementRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the page now waits for the lock
    {
        testsupport::Watchdog watchdog("a page cancelled while it waits for a locked table",
                                       std::chrono::seconds(20));
        closed = true; // the window closes
        worker.join();
    }
    EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(cache.size(), 10u) << "the run stays as it was";
    EXPECT_FALSE(connection_.isOpen()) << "a cancelled statement leaves the connection closed";

    locker.execute("UNLOCK TABLES");
    EXPECT_TRUE(cache.extendForward());
    ASSERT_EQ(cache.size(), 20u);
    EXPECT_EQ(cache.row(19).value, 20);
}

} // namespace
} // namespace korvana
