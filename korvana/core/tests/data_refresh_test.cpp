// Refresh scheduling and the panel's idle-time button rule.
#include <gtest/gtest.h>

#include "common/cp1251.h"
#include "core/data_refresh.h"

namespace korvana {
namespace {

// Each row maps a period to the timer interval in milliseconds. For example, {0, 30, 0} is 30 × 60
// × 1000 = 1800000, and {23, 59, 59} is 86399 s = 86399000. A zero period gives nullopt, meaning
// no timer, yet start() still marks the schedule active.
TEST(RefreshSchedule, PeriodGivesTheTimerIntervalAndZeroStartsNoTimer) {
    struct Case {
        TimeOfDay period;
        std::optional<std::int64_t> interval;
    };
    const Case cases[] = {
        {{0, 30, 0}, 1800000},
        {{0, 0, 1}, 1000},
        {{23, 59, 59}, 86399000},
        {{0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each failure is labelled with the period's settings text, so the table row that failed
        // can be told apart.
        SCOPED_TRACE(settingsTimeText(c.period));
        RefreshSchedule schedule;
        EXPECT_FALSE(schedule.active());
        EXPECT_EQ(schedule.start(c.period), c.interval);
        EXPECT_TRUE(schedule.active()) << "the window counts as refreshing, timer or not";
        EXPECT_EQ(schedule.period(), c.period);
        schedule.stop();
        EXPECT_FALSE(schedule.active());
    }
}

// beginTick is true only while the schedule is active and no tick is open. finishTick closes the
// open tick. A tick arriving before finishTick is dropped, not queued, and after stop() no tick
// begins.
TEST(RefreshSchedule, ATickWhileTheLastRefreshRunsIsSkipped) {
    RefreshSchedule schedule;
    EXPECT_FALSE(schedule.beginTick()) << "not refreshing";
    schedule.start({0, 0, 5});
    EXPECT_TRUE(schedule.beginTick());
    EXPECT_FALSE(schedule.beginTick()) << "the previous refresh still runs";
    schedule.finishTick();
    EXPECT_TRUE(schedule.beginTick());
    schedule.finishTick();
    schedule.stop();
    EXPECT_FALSE(schedule.beginTick());
}

// With no window, every button goes off whatever its current state. With a window, search and
// apply come on even from all-off, next and cancel keep their current state, and start is on only
// while refresh is off. Stop is off in the refresh-off row and on in the refresh-on row.
TEST(PanelButtons, IdleRule) {
    const PanelButtons allOn{true, true, true, true, true, true};
    const PanelButtons allOff{};
    struct Case {
        const char* name;
        int windows;
        bool refreshActive;
        PanelButtons current;
        PanelButtons expected; // search, next, apply, cancel, start, stop
    };
    const Case cases[] = {
        {"no window: all off", 0, false, allOn, {false, false, false, false, false, false}},
        {"no window, from off", 0, true, allOff, {false, false, false, false, false, false}},
        {"window, refresh off: start on, others kept",
         2,
         false,
         allOff,
         {true, false, true, false, true, false}},
        {"window, refresh on: start off, others kept", 1, true, allOn, {true, true, true, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idlePanelButtons(c.windows, c.refreshActive, c.current), c.expected);
    }
}

// The names are held in CP1251, so the expected texts are converted from UTF-8 before comparing.
// The runs of spaces inside a name are part of the expected text.
TEST(ThinningList, FifteenPeriods) {
    const auto& names = rarePeriodNames();
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names.front(), common::utf8ToCp1251("1    минута"));
    EXPECT_EQ(names[13], common::utf8ToCp1251("1/2 месяца"));
    EXPECT_EQ(names.back(), common::utf8ToCp1251("1     месяц"));
}

} // namespace
} // namespace korvana
