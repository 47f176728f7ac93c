/*
 * Converts between the clock's time points and local calendar time, using the process's time zone
 * rules in both directions: sqlDateTimeText formats a point as local "YYYY-MM-DD HH:MM:SS" text,
 * and makeLocalTime builds a point from local date and time parts plus milliseconds.
 */
#include "common/date_text.h"

#include <cstdio>
#include <ctime>

namespace common {

std::string sqlDateTimeText(TimePoint t) {
    // Whole seconds, rounded down also before 1970.
    const std::time_t seconds =
        static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
    std::tm parts{};
    if (::localtime_r(&seconds, &parts) == nullptr)
        return "0000-00-00 00:00:00";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

TimePoint makeLocalTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1; // let the time zone rules decide whether summer time applies
    // mktime normalizes out-of-range parts, e.g. month 13 becomes January of the next year; on
    // failure it returns -1, which becomes one second before the epoch.
    const std::time_t seconds = std::mktime(&parts);
    return Clock::from_time_t(seconds) + std::chrono::milliseconds(millisecond);
}

} // namespace common
