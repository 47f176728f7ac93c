// data_refresh: the refresh page and the panel's idle-time button rules, without widgets.
//
// A window's refresh timer fires every period; the period is a time of day to whole seconds, and
// the interval in milliseconds is its seconds × 1000. A period of 00:00:00 gives interval 0: the
// window counts as refreshing but no timer is started (a Qt timer of interval 0 would fire without
// pause). A tick that comes while the previous refresh of the same window still runs is skipped.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/civil_time.h"

namespace korvana {

// The timer interval in milliseconds of a refresh period.
std::int64_t refreshIntervalMs(const TimeOfDay& period);

// One channel window's refresh state.
class RefreshSchedule {
public:
    // btnRefresh: the period is taken; RefreshActive becomes true. Returns the interval with which
    // the window's timer is to be started, or nullopt when no timer may run (period 00:00:00).
    std::optional<std::int64_t> start(const TimeOfDay& period);
    // btnRefreshCancel: RefreshActive becomes false; the timer is to be stopped.
    void stop();

    bool active() const { return active_.load(); } // RefreshActive
    const TimeOfDay& period() const { return period_; }
    void setPeriod(const TimeOfDay& period) { period_ = period; }

    // A timer tick: true when a refresh may start now (refresh active, none running); the caller
    // then calls finishTick() when the refresh has ended, from any thread (e.g. the refresh worker).
    // start, stop and the period belong to the UI thread; beginTick and finishTick may be called
    // from any thread.
    bool beginTick();
    void finishTick();

private:
    std::atomic<bool> active_{false};
    TimeOfDay period_{0, 30, 0};
    std::atomic<bool> running_{false};
};

// The buttons of the data-processing panel whose state the idle handler derives.
struct PanelButtons {
    bool search = false;       // "Поиск"
    bool searchNext = false;   // "Поиск следующего"
    bool filterApply = false;  // btnFilter
    bool filterCancel = false; // btnFilterCancel
    bool refreshStart = false; // btnRefresh
    bool refreshStop = false;  // btnRefreshCancel
    friend bool operator==(const PanelButtons&, const PanelButtons&) = default;
};

// The idle-time rule with N = `openWindows`: "Поиск" and the filter apply button are enabled exactly
// when N > 0; with N = 0 "Поиск следующего", the filter cancel button and both refresh buttons are
// disabled; with N > 0 the refresh start button is enabled exactly when the active window's
// RefreshActive is false, and the others keep their state in `current`.
PanelButtons idlePanelButtons(int openWindows, bool activeRefreshActive, const PanelButtons& current);

// The thinning page's period list (cp1251), 15 entries from "1    минута" to "1     месяц"; only the
// selected index is kept (settings key RarePeriod).
const std::vector<std::string>& rarePeriodNames();

} // namespace korvana
