// The shared connection used from several threads at once: statements never overlap, a window
// closed on one thread stops the fetch running on another, also while it waits for a server that
// does not answer; every wait has its time limit; the program's end stops everything; and a UI
// thread that would wait for a running statement is stopped by the lock checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "archive_fixture.h"
#include "common/lock_check.h"
#include "core/channel_data.h"
#include "testsupport/watchdog.h"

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

// Waits (without a limit of its own: the watchdogs end hangs) until a statement holds the connection.
void waitUntilRunning(const SharedConnection& connection) {
    while (!connection.statementRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

constexpr std::chrono::seconds kHang{20};

// The private server stops answering (SIGSTOP) for the object's lifetime or until thaw(): its
// connections stay open and its socket keeps accepting, as with a server that hangs.
class Frozen {
public:
    explicit Frozen(testsupport::MariaDbServer& server) : server_(server) { server_.freeze(); }
    ~Frozen() { thaw(); }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;
    void thaw() {
        if (frozen_)
            server_.thaw();
        frozen_ = false;
    }

private:
    testsupport::MariaDbServer& server_;
    bool frozen_ = true;
};

enum class Blockage { LockedTable, FrozenServer, FrozenWhileOpening };

struct BlockageCase {
    const char* name;
    Blockage blockage;
};

class CancelDuringAWait : public testing::ArchiveTest, public ::testing::WithParamInterface<BlockageCase> {};

TEST_P(CancelDuringAWait, StopsTheFetchAndTheNextStatementRunsOnAFreshConnection) {
    sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) VALUES (4, '2024-01-01 10:00:00', 1.5, 0)");
    std::optional<common::MySqlConnection> locker;
    std::optional<Frozen> freeze;
    switch (GetParam().blockage) {
    case Blockage::LockedTable:
        connection_.query("SELECT 1");
        locker.emplace(server().adminParams(database()));
        locker->execute("LOCK TABLES data WRITE");
        break;
    case Blockage::FrozenServer:
        connection_.query("SELECT 1");
        freeze.emplace(server());
        break;
    case Blockage::FrozenWhileOpening:
        connection_.close();
        freeze.emplace(server());
        break;
    }
    auto release = [&] {
        if (freeze)
            freeze->thaw();
        if (locker)
            locker->execute("UNLOCK TABLES");
    };

    std::atomic<bool> closed{false};
    FetchOptions options;
    options.cancel = &closed;
    FetchResult result;
    std::string failure;
    std::thread worker([&] {
        try {
            result = fetchChannelData(connection_, channelQueryText(4), options);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    waitUntilRunning(connection_);
    {
        testsupport::Watchdog watchdog("a fetch cancelled while it waits for the server", kHang);
        closed = true; // the window closes while its load waits for the server
        worker.join();
    }
    EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_FALSE(connection_.isOpen()) << "a cancelled statement leaves the connection closed";

    release();
    EXPECT_EQ(connection_.query("SELECT COUNT(*) FROM Data").integer(0, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Blockages, CancelDuringAWait,
    ::testing::Values(BlockageCase{"table_locked_by_another_client", Blockage::LockedTable},
                      BlockageCase{"server_stops_answering", Blockage::FrozenServer},
                      BlockageCase{"server_stops_answering_while_it_opens", Blockage::FrozenWhileOpening}),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    StatementKind kind;
    unsigned expectedSeconds;
};

class TimeLimit : public testing::ArchiveTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(TimeLimit, EndsAStatementOfAServerThatStopsAnswering) {
    connection_.applyConnectionSettings(server().params(database()), StatementTimeouts{1, 2});
    connection_.query("SELECT 1");
    Frozen freeze(server());
    std::string failure;
    {
        testsupport::Watchdog watchdog("a statement of a server that stopped answering", kHang);
        try {
            if (GetParam().kind == StatementKind::Query)
                connection_.query("SELECT COUNT(*) FROM Data");
            else
                runStatementList(connection_, {"DELETE FROM Data WHERE Channel_ID = 3"});
        } catch (const StatementCancelled&) {
            failure = "cancelled";
        } catch (const common::DbError& e) {
            failure = e.what();
        }
    }
    EXPECT_NE(failure.find("(no answer from the server within " + std::to_string(GetParam().expectedSeconds) +
                           " s)"),
              std::string::npos)
        << failure;
    EXPECT_FALSE(connection_.isOpen());
    freeze.thaw();
    EXPECT_EQ(connection_.query("SELECT COUNT(*) FROM Data").integer(0, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TimeLimit,
                         ::testing::Values(LimitCase{"query", StatementKind::Query, 1},
                                           LimitCase{"change", StatementKind::Change, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharedConnectionThreads, ShutDownEndsTheRunningStatementAndSendsNoMore) {
    connection_.query("SELECT 1");
    std::optional<Frozen> freeze(std::in_place, server());
    std::optional<testsupport::Watchdog> watchdog(std::in_place, "the program's end with a statement running",
                                                  kHang);
    const std::size_t mark = server().generalLogMark();
    auto runs = [&](const char* sql) {
        try {
            connection_.query(sql);
            return std::string("finished");
        } catch (const StatementCancelled&) {
            return std::string("cancelled");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    std::string first, second;
    std::thread running([&] { first = runs("SELECT 1 + 0 AS running"); });
    waitUntilRunning(connection_);
    std::thread waiting([&] { second = runs("SELECT 2 + 0 AS waiting"); });
    connection_.shutDown();
    running.join();
    waiting.join();
    watchdog.reset();
    EXPECT_EQ(first, "cancelled");
    EXPECT_EQ(second, "cancelled");
    EXPECT_EQ(runs("SELECT 3 + 0 AS later"), "cancelled");
    freeze.reset();
    for (const std::string& statement : server().readGeneralLog(mark)) {
        EXPECT_EQ(statement.find("waiting"), std::string::npos) << statement;
        EXPECT_EQ(statement.find("later"), std::string::npos) << statement;
    }
}

using SharedConnectionLockCheck = testing::ArchiveTest;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST_F(SharedConnectionLockCheck, TheUiThreadWaitingForARunningStatementAborts) {
    if (!common::lockcheck::checksEnabled())
        GTEST_SKIP() << "built without lock checks";
    // The death test's child starts a thread after the fork of a process that has several; the
    // thread sanitizer refuses that. The normal and the address-sanitizer builds run it.
    if (kThreadSanitizer)
        GTEST_SKIP() << "a thread started after fork() is refused by ThreadSanitizer";
    connection_.query("SELECT 1");
    EXPECT_DEATH(
        {
            common::lockcheck::setUiThread();
            std::thread worker([&] { connection_.query("SELECT SLEEP(5)"); });
            waitUntilRunning(connection_);
            connection_.close(); // the UI thread would wait for the statement
            worker.join();
        },
        "UI thread blocks on the shared database connection");
}

} // namespace
} // namespace korvana
