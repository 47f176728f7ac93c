// Local date and time values and their SQL text.
#pragma once

#include <chrono>
#include <string>

namespace common {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point; // local date and time values are wall-clock points

// "yyyy-mm-dd hh:nn:ss" in local time (24-hour clock, seconds truncated).
std::string sqlDateTimeText(TimePoint t);

// Local time from its parts (month 1..12), for tests and the viewer's filters.
TimePoint makeLocalTime(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);

} // namespace common
