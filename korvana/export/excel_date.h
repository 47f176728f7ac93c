// excel_date: date-time values as Excel stores them: serial day numbers of the 1900 date system.
//
// A serial day is the number of days since 1899-12-30 00:00, the time of day as its fraction
// (2024-01-02 03:04:05 is 45293.12783...). Excel counts a 29 February 1900 that never was, so
// serials agree with the calendar from 1900-03-01 (serial 61) on; earlier moments are not used by
// this program. Moments before 1899-12-30 give negative serials, which Excel cannot show.
#pragma once

#include <chrono>
#include <cstdint>

namespace korvana::xls {

// The serial of a wall-clock date and time (month 1..12; parts are not checked).
double serialDay(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                 int millisecond = 0);

// The serial of a wall-clock moment given as seconds since 1970-01-01 00:00:00 on a calendar of
// 86400-second days, without time zones (the viewer's CivilSeconds).
double serialDayFromCivilSeconds(std::int64_t secondsSince1970);

// The serial of a time point as the machine's local time zone shows it (fractions of a second kept).
double serialDayFromLocalTime(std::chrono::system_clock::time_point point);

} // namespace korvana::xls
