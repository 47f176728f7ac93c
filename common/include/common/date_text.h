// Local date and time values and their SQL text.
#pragma once

#include <chrono>
#include <string>

namespace common {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point; // local date and time values are wall-clock points

// "yyyy-mm-dd hh:nn:ss" in local time (24-hour clock, fractions of a second dropped).
// "0000-00-00 00:00:00" for a point the C library cannot convert.
std::string sqlDateTimeText(TimePoint t);

// Local time from its parts (month 1..12), for tests and the viewer's filters. Parts out of range
// carry over as mktime() does (month 13 is January of the next year); whether summer time applies
// is decided by the time zone rules.
TimePoint makeLocalTime(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);

} // namespace common
