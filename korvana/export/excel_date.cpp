/*
 * Converts calendar dates, second counts from 1970 and local clock times into serial day numbers.
 * A serial is the whole days since the base day in daysSinceEpochBase, plus the time of day as a
 * fraction, so noon adds 0.5.
 */
#include "export/excel_date.h"

#include <ctime>

namespace korvana::xls {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t daysSinceEpochBase(int year, int month, int day) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                        std::chrono::day{static_cast<unsigned>(day)}};
    const sys_days base{std::chrono::year{1899} / December / 30};
    // Counts days in chrono's proleptic calendar. With this base, 1970-01-01 is day 25569.
    return (date - base).count();
}

double fromDaysAndSeconds(std::int64_t days, double secondsOfDay) {
    return static_cast<double>(days) + secondsOfDay / static_cast<double>(kSecondsPerDay);
}

} // namespace

double serialDay(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    const double seconds = hour * 3600.0 + minute * 60.0 + second + millisecond / 1000.0;
    return fromDaysAndSeconds(daysSinceEpochBase(year, month, day), seconds);
}

double serialDayFromCivilSeconds(std::int64_t secondsSince1970) {
    // Division truncates toward zero, so negative counts are moved down one day. For example, -1
    // second gives day -1 and rest 86399, which is serial 25568 + 86399/86400.
    std::int64_t days = secondsSince1970 / kSecondsPerDay;
    std::int64_t rest = secondsSince1970 % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    return fromDaysAndSeconds(daysSinceEpochBase(1970, 1, 1) + days, static_cast<double>(rest));
}

double serialDayFromLocalTime(std::chrono::system_clock::time_point point) {
    using namespace std::chrono;
    // Flooring keeps the fraction within [0, 1) for times before 1970 as well. localtime_r then
    // gives the local calendar fields of that whole second.
    const auto whole = floor<seconds>(point);
    const double fraction = duration<double>(point - whole).count();
    const std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm parts{};
    if (::localtime_r(&t, &parts) == nullptr) // out of the C library's range: taken as UTC
        return serialDayFromCivilSeconds(static_cast<std::int64_t>(t)) + fraction / kSecondsPerDay;
    const double secondsOfDay = parts.tm_hour * 3600.0 + parts.tm_min * 60.0 + parts.tm_sec + fraction;
    return fromDaysAndSeconds(daysSinceEpochBase(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                              secondsOfDay);
}

} // namespace korvana::xls
