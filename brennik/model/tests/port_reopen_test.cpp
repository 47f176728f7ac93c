// When a port counts as lost and when its worker tries to open it again, on a clock of the test's own.
#include "model/port_reopen_u.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zavrel.h"

namespace brennik {
namespace {

using namespace std::chrono_literals;
using Clock = PortReopen::Clock;

// A clock that moves only when the test moves it.
struct TestClock {
    // Starts at the clock's epoch; tests move it by assignment or +=.
    Clock::time_point now{};
    // Captures this, so the clock must outlive the PortReopen using it; each test declares the
    // clock first.
    PortReopen::ClockFn fn() {
        return [this] { return now; };
    }
};

// In this table only the five failures of getting or setting port settings, writing and reading
// count as a lost port; timeouts, malformed answers, an absent or busy port, close failures and
// device error codes do not.
TEST(PortLostCode, OnlyFailuresOfThePortItselfCount) {
    struct Case {
        std::int32_t code;
        bool lost;
    };
    const Case cases[] = {
        {ZV_E_GET_SETTINGS, true},
        {ZV_E_SET_SETTINGS, true},
        {ZV_E_WRITE, true},
        {ZV_E_WRITE_SHORT, true},
        {ZV_E_READ, true},
        {ZV_OK, false},
        {ZV_E_READ_TIMEOUT, false},
        {ZV_E_LENGTH, false},
        {ZV_E_STRUCTURE, false},
        {ZV_E_CHECKSUM, false},
        {ZV_E_ADDRESS, false},
        {ZV_E_DATA, false},
        {ZV_E_PORT_ABSENT, false},
        {ZV_E_PORT_BUSY, false},
        {ZV_E_CLOSE, false},
        {ZV_E_NULL_HANDLE, false},
        {ZV_ERROR, false},
        {ZV_DEVICE_ERROR_BASE, false},
        {ZV_DEVICE_ERROR_BASE - 11, false},
        {-100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPortLostCode(c.code), c.lost) << c.code;
}

// Attempts 0 and 1 both wait 1 s, then each attempt doubles the wait (attempt 5: 16 s) until 32 s
// would pass the 30 s cap at attempt 6; 64 and ~0u check the cap holds for huge attempt numbers.
TEST(ReopenWait, StartsAtOneSecondDoublesAndStopsAtThirty) {
    struct Case {
        unsigned attempt;
        std::chrono::milliseconds wait;
    };
    const Case cases[] = {
        {0, 1s}, {1, 1s}, {2, 2s}, {3, 4s}, {4, 8s}, {5, 16s}, {6, 30s}, {7, 30s}, {64, 30s}, {~0u, 30s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reopenWait(c.attempt), c.wait) << "attempt " << c.attempt;
}

// Waits of 1, 2, 4, 8 and 16 s after each failed attempt give attempts 1, 3, 7, 15 and 31 s after
// the loss, then the 30 s cap.
TEST(PortReopen, APortThatNeverComesBackCostsOneAttemptPerInterval) {
    TestClock clock;
    PortReopen port(clock.fn());
    port.opened();
    const Clock::time_point lostAt = clock.now;
    ASSERT_TRUE(port.readResult(ZV_E_READ));
    ASSERT_TRUE(port.lost());

    // The worker asks every 10 ms for ten minutes; every read in between fails (the port is
    // closed), which must not move the schedule.
    std::vector<Clock::time_point> attempts;
    // 10 ms steps land exactly on whole seconds, so each attempt is seen at its due time.
    for (auto t = lostAt; t <= lostAt + 600s; t += 10ms) {
        clock.now = t;
        // While the port is already lost, port failures report no new loss and leave the schedule
        // alone.
        EXPECT_FALSE(port.readResult(ZV_E_WRITE));
        if (port.attemptDue()) {
            attempts.push_back(t);
            port.attemptFailed();
            EXPECT_FALSE(port.attemptDue()) << "one attempt, then the next wait";
        }
    }
    // 1, 3, 7, 15, 31 s after the loss, then every 30 s: 61, 91, ..., 571.
    std::vector<std::chrono::seconds> expected{1s, 3s, 7s, 15s, 31s};
    for (auto s = 61s; s <= 600s; s += 30s)
        expected.push_back(s);
    // 5 doubling attempts plus 61 to 571 s every 30 s (18 more) make 23 attempts.
    ASSERT_EQ(attempts.size(), expected.size());
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        EXPECT_EQ(attempts[i] - lostAt, expected[i]) << "attempt " << i + 1;
        const Clock::time_point previous = i == 0 ? lostAt : attempts[i - 1];
        // The gap before attempt i + 1 is never shorter than reopenWait(i + 1): 1 s before the
        // first, 2 s before the second, and so on.
        EXPECT_GE(attempts[i] - previous, reopenWait(static_cast<unsigned>(i + 1)));
    }
    EXPECT_EQ(port.failedAttempts(), expected.size());
    EXPECT_TRUE(port.lost());
}

TEST(PortReopen, AWorkerThatAsksLateWaitsTheFullIntervalFromItsAttempt) {
    TestClock clock;
    PortReopen port(clock.fn());
    port.opened();
    ASSERT_TRUE(port.readResult(ZV_E_WRITE));
    // A step that took long (a slow archive insert): the attempt comes 5 s late.
    clock.now += 6s;
    ASSERT_TRUE(port.attemptDue());
    port.attemptFailed();
    // The attempt came at +6 s instead of +1 s; the next wait of 2 s counts from +6 s, so the next
    // attempt is due at +8 s.
    EXPECT_EQ(port.nextAttempt(), clock.now + 2s) << "measured from the attempt, not from the schedule";
    // Due is inclusive: 1 ms before the time it is not due, at the time it is.
    clock.now += 2s - 1ms;
    EXPECT_FALSE(port.attemptDue());
    clock.now += 1ms;
    EXPECT_TRUE(port.attemptDue());
}

TEST(PortReopen, AReopenedPortStartsTheNextOutageAtOneSecond) {
    TestClock clock;
    PortReopen port(clock.fn());
    port.opened();
    ASSERT_TRUE(port.readResult(ZV_E_READ));
    // Four failures wait 1, 2, 4 and 8 s, so the fifth wait is 16 s.
    for (int i = 0; i < 4; ++i) { // 1 + 2 + 4 + 8 s of failed attempts
        clock.now = port.nextAttempt();
        ASSERT_TRUE(port.attemptDue());
        port.attemptFailed();
    }
    EXPECT_EQ(port.nextAttempt() - clock.now, 16s);
    clock.now = port.nextAttempt();
    ASSERT_TRUE(port.attemptDue());
    // Opening clears the lost state and the failure count, so a later outage starts over.
    port.opened();
    EXPECT_FALSE(port.lost());
    EXPECT_FALSE(port.attemptDue());
    EXPECT_EQ(port.failedAttempts(), 0u);

    // Failures that come from a working port leave it alone.
    for (std::int32_t code : {std::int32_t{ZV_OK}, std::int32_t{ZV_E_READ_TIMEOUT},
                              std::int32_t{ZV_E_CHECKSUM}, std::int32_t{ZV_DEVICE_ERROR_BASE - 2}})
        EXPECT_FALSE(port.readResult(code)) << code;
    EXPECT_FALSE(port.lost());

    clock.now += 1h;
    ASSERT_TRUE(port.readResult(ZV_E_WRITE_SHORT));
    // The new outage waits 1 s again, not the 32 s the old count would give.
    EXPECT_EQ(port.nextAttempt() - clock.now, 1s);
    // A second port failure in the same outage is not reported again.
    EXPECT_FALSE(port.readResult(ZV_E_READ)) << "lost once per outage";
}

TEST(PortReopen, APortThatDidNotOpenAtTheStartIsTriedOnTheSameSchedule) {
    TestClock clock;
    PortReopen port(clock.fn());
    // A port that failed to open at start counts as lost from the start, and its first attempt
    // comes 1 s later.
    port.notOpenedAtStart();
    EXPECT_TRUE(port.lost());
    EXPECT_FALSE(port.attemptDue());
    EXPECT_FALSE(port.readResult(ZV_E_WRITE)) << "its failed reads are no new loss";
    clock.now += 1s;
    ASSERT_TRUE(port.attemptDue());
    port.attemptFailed();
    EXPECT_EQ(port.nextAttempt() - clock.now, 2s);
    clock.now += 2s;
    ASSERT_TRUE(port.attemptDue());
    port.opened(); // plugged in
    EXPECT_FALSE(port.lost());
    EXPECT_TRUE(port.readResult(ZV_E_READ)) << "watched like any open port from now on";
}

TEST(PortReopen, APortReachedThroughItsLinkIsOpenedAgainOnlyThroughIt) {
    struct Case {
        bool throughLink;
        bool linkNow;
        bool mayOpen;
    };
    const Case cases[] = {
        {true, true, true}, {true, false, false}, {false, true, true}, {false, false, true}};
    for (const Case& c : cases) {
        // Default-built: mayOpen needs no clock.
        PortReopen port;
        port.setThroughLink(c.throughLink);
        EXPECT_EQ(port.mayOpen(c.linkNow), c.mayOpen) << c.throughLink << c.linkNow;
    }
}

// COM1 links to an existing file, COM2 to a path that does not exist, and COM3 has no entry, so
// only a link whose target exists counts.
TEST(PortLinkExists, LooksInThePortsDirectoryAndFollowsTheLink) {
    char pattern[] = "/tmp/port_link_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string target = dir + "/device";
    std::FILE* f = std::fopen(target.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(::symlink(target.c_str(), (dir + "/COM1").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/gone").c_str(), (dir + "/COM2").c_str()), 0);
    // The variable is saved and restored so later tests see its earlier value, or its absence.
    const char* old = std::getenv(ZV_PORTS_DIR_ENV);
    const std::string saved = old ? old : "";
    ::setenv(ZV_PORTS_DIR_ENV, dir.c_str(), 1);
    EXPECT_TRUE(portLinkExists("COM1"));
    EXPECT_FALSE(portLinkExists("COM2")) << "a dangling link";
    EXPECT_FALSE(portLinkExists("COM3")) << "no link";
    if (old)
        ::setenv(ZV_PORTS_DIR_ENV, saved.c_str(), 1);
    else
        ::unsetenv(ZV_PORTS_DIR_ENV);
    std::filesystem::remove_all(dir);
}

// A port never opened is not watched: port failures report no loss, and attemptFailed with nothing
// due changes no count.
TEST(PortReopen, APortThatWasNeverOpenIsNotWatched) {
    TestClock clock;
    PortReopen port(clock.fn());
    EXPECT_FALSE(port.watched());
    for (std::int32_t code : {ZV_E_GET_SETTINGS, ZV_E_SET_SETTINGS, ZV_E_WRITE, ZV_E_WRITE_SHORT, ZV_E_READ})
        EXPECT_FALSE(port.readResult(code)) << code;
    clock.now += 1h;
    EXPECT_FALSE(port.lost());
    EXPECT_FALSE(port.attemptDue());
    port.attemptFailed(); // nothing was due: no effect
    EXPECT_EQ(port.failedAttempts(), 0u);
}

} // namespace
} // namespace brennik
