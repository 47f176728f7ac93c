// civil_time: wall-clock dates and times of the archive, without time zones.
//
// The archive's DateTime column holds the local wall time of a read, with no zone. The viewer keeps
// such a moment as CivilSeconds: the number of seconds from 1970-01-01 00:00:00 to it on the
// proleptic Gregorian calendar, every day 86400 seconds long. No time zone or summer-time rule
// takes part, so a moment read from the server is written back exactly as it was read, and two
// moments compare as their texts do.
//
// Texts:
// - SQL moment "yyyy-mm-dd hh:nn:ss" (four-digit year, two-digit month, day, hour 00..23, minute,
//   second), as the server sends a DATETIME and as the statements write one.
// - Settings date "yyyy-MM-dd" and settings time "hh:mm:ss" (the settings file's fixed formats).
// - Display moment "dd.MM.yyyy hh:mm:ss" (the Russian short date and long time), the text of the
//   measurement table's time cells and of the summary's first and last times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvana {

using CivilSeconds = std::int64_t;

inline constexpr std::int64_t kSecondsPerDay = 86400;

// A calendar date; valid when the day exists (year 1..9999).
struct CalendarDate {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// A time of day to the second; valid for 00:00:00..23:59:59.
struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
    int totalSeconds() const { return hour * 3600 + minute * 60 + second; }
};

bool isValidDate(const CalendarDate& date);
bool isValidTime(const TimeOfDay& time);

// The moment of a date plus a time of day. Parts out of range are not checked here.
CivilSeconds civilSeconds(const CalendarDate& date, const TimeOfDay& time);
CalendarDate dateOf(CivilSeconds moment);
TimeOfDay timeOf(CivilSeconds moment);

// The local wall time now (the machine's time zone), to the second.
CivilSeconds localNow();

// "yyyy-mm-dd hh:nn:ss".
std::string sqlDateTimeText(CivilSeconds moment);
// A DATETIME text of the server ("yyyy-mm-dd hh:nn:ss", optionally followed by a fraction, which is
// dropped). nullopt for other text and for dates that do not exist, among them the zero date
// "0000-00-00 00:00:00".
std::optional<CivilSeconds> parseSqlDateTime(std::string_view text);

// "dd.MM.yyyy hh:mm:ss".
std::string displayDateTimeText(CivilSeconds moment);

// "yyyy-MM-dd" and "hh:mm:ss", and their readers (nullopt for anything else or an invalid value).
std::string settingsDateText(const CalendarDate& date);
std::string settingsTimeText(const TimeOfDay& time);
std::optional<CalendarDate> parseSettingsDate(std::string_view text);
std::optional<TimeOfDay> parseSettingsTime(std::string_view text);

} // namespace korvana
