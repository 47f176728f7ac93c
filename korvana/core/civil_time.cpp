/*
 * Converts between calendar dates with times of day and one signed count of seconds since
 * 1970-01-01 00:00:00, in which every day is 86400 seconds, and writes and reads the fixed texts
 * of such moments. daysFromCivil and civilFromDays count days in years shifted to start in March,
 * so the leap day falls last. dateOf and timeOf split a count with floor division, so moments
 * before 1970 still give a valid date and time. The parsers read digits at fixed positions and
 * then require isValidDate and isValidTime, so a non-digit or a date that does not exist yields
 * nullopt.
 */
#include "core/civil_time.h"

#include <cstdio>
#include <ctime>

namespace korvana {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Counting the year from March puts February last, so the leap day needs no special case;
    // January and February count in the previous year.
    y -= m <= 2 ? 1 : 0;
    // Floor division for negative years, so each 400-year era starts on a multiple of 400.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of the March-based year: March 1 is 0, and (153 * mp + 2) / 5 gives the first day of
    // month index mp, e.g. 31 for April.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CalendarDate civilFromDays(std::int64_t z) {
    // Re-bases the count on March 1 of year 0; 719468 is the same constant daysFromCivil
    // subtracts.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Month indexes 0..9 are March..December, and 10 and 11 are January and February, which belong
    // to the next year, hence the +1 below.
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return CalendarDate{static_cast<int>(y + (m <= 2 ? 1 : 0)), m, d};
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    // Indexes without a check, so month must be 1..12; isValidDate tests the month before it calls
    // here.
    return kDays[month - 1];
}

// `count` decimal digits at `text[pos]`; -1 when any is not a digit.
int digits(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            // The -1 fails every later range check, since each part must be at least 0 or 1.
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<CalendarDate> parseDateAt(std::string_view text) {
    // yyyy-mm-dd
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const CalendarDate date{digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2)};
    if (!isValidDate(date)) {
        return std::nullopt;
    }
    return date;
}

std::optional<TimeOfDay> parseTimeAt(std::string_view text) {
    // hh:mm:ss
    if (text.size() < 8 || text[2] != ':' || text[5] != ':') {
        return std::nullopt;
    }
    const TimeOfDay time{digits(text, 0, 2), digits(text, 3, 2), digits(text, 6, 2)};
    if (!isValidTime(time)) {
        return std::nullopt;
    }
    return time;
}

} // namespace

bool isValidDate(const CalendarDate& date) {
    return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
           date.day <= daysInMonth(date.year, date.month);
}

bool isValidTime(const TimeOfDay& time) {
    return time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 && time.second >= 0 &&
           time.second <= 59;
}

CivilSeconds civilSeconds(const CalendarDate& date, const TimeOfDay& time) {
    return daysFromCivil(date.year, date.month, date.day) * kSecondsPerDay + time.totalSeconds();
}

CalendarDate dateOf(CivilSeconds moment) {
    // Division truncates toward zero, so a negative remainder moves the day back one: moment -1
    // gives day -1, and timeOf gives 23:59:59.
    std::int64_t days = moment / kSecondsPerDay;
    if (moment % kSecondsPerDay < 0) {
        --days;
    }
    return civilFromDays(days);
}

TimeOfDay timeOf(CivilSeconds moment) {
    std::int64_t s = moment % kSecondsPerDay;
    if (s < 0) {
        s += kSecondsPerDay;
    }
    const int seconds = static_cast<int>(s);
    return TimeOfDay{seconds / 3600, seconds / 60 % 60, seconds % 60};
}

CivilSeconds localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets below.
    localtime_r(&now, &local);
    return civilSeconds(CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                        TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec});
}

std::string sqlDateTimeText(CivilSeconds moment) {
    return settingsDateText(dateOf(moment)) + " " + settingsTimeText(timeOf(moment));
}

std::optional<CivilSeconds> parseSqlDateTime(std::string_view text) {
    // "yyyy-mm-dd hh:nn:ss", optionally ".ffffff"
    if (text.size() < 19 || text[10] != ' ') {
        return std::nullopt;
    }
    if (text.size() > 19) {
        if (text[19] != '.') {
            return std::nullopt;
        }
        // Fraction digits are only checked, never added, so the moment is cut to the second.
        for (std::size_t i = 20; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
        }
    }
    const auto date = parseDateAt(text.substr(0, 10));
    const auto time = parseTimeAt(text.substr(11, 8));
    if (!date || !time) {
        return std::nullopt;
    }
    return civilSeconds(*date, *time);
}

std::string displayDateTimeText(CivilSeconds moment) {
    const CalendarDate d = dateOf(moment);
    const TimeOfDay t = timeOf(moment);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d:%02d", d.day, d.month, d.year, t.hour,
                  t.minute, t.second);
    return buffer;
}

std::string settingsDateText(const CalendarDate& date) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buffer;
}

std::string settingsTimeText(const TimeOfDay& time) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return buffer;
}

std::optional<CalendarDate> parseSettingsDate(std::string_view text) {
    // Exactly ten characters, whereas parseDateAt alone ignores anything after the tenth.
    if (text.size() != 10) {
        return std::nullopt;
    }
    return parseDateAt(text);
}

std::optional<TimeOfDay> parseSettingsTime(std::string_view text) {
    if (text.size() != 8) {
        return std::nullopt;
    }
    return parseTimeAt(text);
}

} // namespace korvana
