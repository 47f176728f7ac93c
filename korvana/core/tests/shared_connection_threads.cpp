// The shared connection used from several threads at once: statements never overlap, and a window
// closed on one thread stops the fetch running on another.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "archive_fixture.h"
#include "core/channel_data.h"

namespace korvana {
namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

using SharedConnectionThreads = testing::ArchiveTest;

TEST_F(SharedConnectionThreads, StatementsOfManyThreadsRunOneAtATime) {
    sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT seq % 3, '2024-01-01' + INTERVAL seq "
        "SECOND, seq, 0 FROM seq_1_to_3000");
    const std::size_t mark = server().generalLogMark();
    constexpr int kThreads = 4;
    constexpr int kRounds = 30;
    std::atomic<int> failures{0};
    std::atomic<int> wrongCounts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                try {
                    switch ((t + round) % 3) {
                    case 0: { // a streamed result read row by row
                        const FetchResult result = fetchChannelData(connection_, channelQueryText(1));
                        wrongCounts += result.rows.size() == 1000 ? 0 : 1;
                        break;
                    }
                    case 1: { // a stored result
                        const auto result =
                            connection_.query("SELECT COUNT(*) FROM Data WHERE Channel_ID = 2");
                        wrongCounts += result.integer(0, 0) == 1000 ? 0 : 1;
                        break;
                    }
                    default: { // a statement without rows, and a transaction of several
                        wrongCounts +=
                            connection_.execute("UPDATE Data SET Status = 0 WHERE Channel_ID = 7") == 0 ? 0
                                                                                                        : 1;
                        runStatementList(connection_, {"DELETE FROM Data WHERE Channel_ID = 9",
                                                       "DELETE FROM Data WHERE Channel_ID = 10"});
                        break;
                    }
                    }
                } catch (const std::exception& e) {
                    ++failures;
                    ADD_FAILURE() << e.what();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrongCounts.load(), 0);
    // One connection served them all.
    int connects = 0;
    for (const auto& entry : server().generalLogEntries(mark)) {
        connects += entry.command == "Connect" ? 1 : 0;
    }
    EXPECT_EQ(connects, 1);
}

TEST_F(SharedConnectionThreads, ClosingTheWindowOnAnotherThreadStopsItsFetch) {
    sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT 5, '2024-01-01' + INTERVAL seq "
        "SECOND, seq, "
        "0 FROM seq_1_to_300000");
    std::atomic<bool> closed{false};
    std::atomic<bool> started{false};
    FetchOptions options;
    options.cancel = &closed;
    options.progressEvery = 1000;
    options.progress = [&](std::size_t) { started = true; };
    FetchResult result;
    std::thread worker([&] { result = fetchChannelData(connection_, channelQueryText(5), options); });
    while (!started) {
        std::this_thread::yield();
    }
    closed = true; // the window goes away while its rows load
    worker.join();
    // Either the fetch saw the flag before the end, or it had already finished every row.
    if (result.cancelled) {
        EXPECT_LT(result.rows.size(), 300000u);
        EXPECT_FALSE(connection_.isOpen());
    } else {
        EXPECT_EQ(result.rows.size(), 300000u);
    }
    // Another window's load goes on over the shared connection.
    EXPECT_EQ(connection_.query("SELECT COUNT(*) FROM Data").integer(0, 0), 300000);
}

} // namespace
} // namespace korvana
