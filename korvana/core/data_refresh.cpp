/*
 * Turns a refresh period into a timer interval, keeps one window's refresh state, and derives the
 * panel's button states at idle time. A RefreshSchedule is switched by start and stop on the UI
 * thread, and it guards each refresh with beginTick and finishTick so that two refreshes of one
 * window never overlap.
 */
#include "core/data_refresh.h"

namespace korvana {

std::int64_t refreshIntervalMs(const TimeOfDay& period) {
    // The seconds are widened to 64 bits before the multiplication, so 00:30:00 gives 1800 s and
    // then 1,800,000 ms.
    return static_cast<std::int64_t>(period.totalSeconds()) * 1000;
}

std::optional<std::int64_t> RefreshSchedule::start(const TimeOfDay& period) {
    period_ = period;
    active_ = true;
    const std::int64_t interval = refreshIntervalMs(period);
    if (interval <= 0) {
        return std::nullopt;
    }
    return interval;
}

void RefreshSchedule::stop() {
    active_ = false;
}

bool RefreshSchedule::beginTick() {
    if (!active_) {
        return false;
    }
    bool expected = false;
    // Only the call that turns running_ from false to true succeeds, and any tick that arrives
    // before finishTick is skipped. stop leaves running_ alone, so a refresh already running must
    // still end with finishTick.
    return running_.compare_exchange_strong(expected, true);
}

void RefreshSchedule::finishTick() {
    running_.store(false);
}

PanelButtons idlePanelButtons(int openWindows, bool activeRefreshActive, const PanelButtons& current) {
    PanelButtons buttons = current;
    const bool any = openWindows > 0;
    buttons.search = any;
    buttons.filterApply = any;
    if (!any) {
        buttons.searchNext = false;
        buttons.filterCancel = false;
        buttons.refreshStart = false;
        buttons.refreshStop = false;
    } else {
        buttons.refreshStart = !activeRefreshActive;
    }
    return buttons;
}

const std::vector<std::string>& rarePeriodNames() {
    static const std::vector<std::string> names = {
        "1    \xEC\xE8\xED\xF3\xF2\xE0",  // "1    минута"
        "5    \xEC\xE8\xED\xF3\xF2",      // "5    минут"
        "10  \xEC\xE8\xED\xF3\xF2",       // "10  минут"
        "15  \xEC\xE8\xED\xF3\xF2",       // "15  минут"
        "30  \xEC\xE8\xED\xF3\xF2",       // "30  минут"
        "1    \xF7\xE0\xF1",              // "1    час"
        "2    \xF7\xE0\xF1\xE0",          // "2    часа"
        "6    \xF7\xE0\xF1\xEE\xE2",      // "6    часов"
        "12  \xF7\xE0\xF1\xEE\xE2",       // "12  часов"
        "24  \xF7\xE0\xF1\xE0",           // "24  часа"
        "2     \xE4\xED\xFF",             // "2     дня"
        "3     \xE4\xED\xFF",             // "3     дня"
        "1     \xED\xE5\xE4\xE5\xEB\xFE", // "1     неделю"
        "1/2 \xEC\xE5\xF1\xFF\xF6\xE0",   // "1/2 месяца"
        "1     \xEC\xE5\xF1\xFF\xF6",     // "1     месяц"
    };
    return names;
}

} // namespace korvana
