// Wall-clock moments of the archive and their texts.
#include <gtest/gtest.h>

#include "core/civil_time.h"

namespace korvana {
namespace {

// Each case must read back the same moment through every route: built from date and time, written
// as SQL text and parsed again, split into date and time, and shown in the day.month.year form.
// The 1969 case is the second before 1970-01-01 00:00:00, and the years 0001 and 9999 are the two
// ends of a four-digit year.
TEST(CivilTime, MomentsAndTheirTextsReadBackExactly) {
    struct Case {
        const char* sql;
        CalendarDate date;
        TimeOfDay time;
        const char* display;
    };
    const Case cases[] = {
        {"1970-01-01 00:00:00", {1970, 1, 1}, {0, 0, 0}, "01.01.1970 00:00:00"},
        {"2008-03-14 09:05:07", {2008, 3, 14}, {9, 5, 7}, "14.03.2008 09:05:07"},
        {"2024-02-29 23:59:59", {2024, 2, 29}, {23, 59, 59}, "29.02.2024 23:59:59"},
        {"1969-12-31 23:59:59", {1969, 12, 31}, {23, 59, 59}, "31.12.1969 23:59:59"},
        {"0001-01-01 00:00:00", {1, 1, 1}, {0, 0, 0}, "01.01.0001 00:00:00"},
        {"9999-12-31 23:59:59", {9999, 12, 31}, {23, 59, 59}, "31.12.9999 23:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // All five checks below compare against this one value, so every text form and both parts
        // must agree with a single moment.
        const CivilSeconds moment = civilSeconds(c.date, c.time);
        EXPECT_EQ(sqlDateTimeText(moment), c.sql);
        EXPECT_EQ(parseSqlDateTime(c.sql), moment);
        EXPECT_EQ(dateOf(moment), c.date);
        EXPECT_EQ(timeOf(moment), c.time);
        EXPECT_EQ(displayDateTimeText(moment), c.display);
    }
    // One day is 86400 seconds whatever the time zone's summer time does.
    EXPECT_EQ(civilSeconds({2024, 3, 31}, {3, 0, 0}) - civilSeconds({2024, 3, 30}, {3, 0, 0}),
              kSecondsPerDay);
    // The fraction after the seconds is dropped on parsing: ".250000" gives the same moment as the
    // whole second 09:05:07.
    EXPECT_EQ(*parseSqlDateTime("2008-03-14 09:05:07.250000"), civilSeconds({2008, 3, 14}, {9, 5, 7}));
}

TEST(CivilTime, TextsThatAreNoMomentAreRefused) {
    // Refused: the zero date, 29 February of 2023 (not a leap year), month 13, hour 24, a 'T'
    // between date and time, an unpadded hour, the empty text, a trailing character, and a date
    // with no time.
    for (const char* text :
         {"0000-00-00 00:00:00", "2023-02-29 00:00:00", "2008-13-01 00:00:00", "2008-03-14 24:00:00",
          "2008-03-14T09:05:07", "2008-03-14 9:05:07", "", "2008-03-14 09:05:07x", "2008-03-14"}) {
        EXPECT_FALSE(parseSqlDateTime(text).has_value()) << text;
    }
    // Settings dates and times are parsed apart from each other, each in its own fixed,
    // zero-padded form.
    EXPECT_EQ(parseSettingsDate("2008-03-14"), (CalendarDate{2008, 3, 14}));
    EXPECT_EQ(parseSettingsTime("09:05:07"), (TimeOfDay{9, 5, 7}));
    // A settings date must be year-month-day with two-digit month and day, must exist in the
    // calendar, and may not carry a leading space.
    for (const char* text : {"14.03.2008", "2008-3-14", "2008-02-30", " 2008-03-14", ""}) {
        EXPECT_FALSE(parseSettingsDate(text).has_value()) << text;
    }
    // A settings time needs two digits in every part and colons between them; minute 60 and hour
    // 24 are out of range.
    for (const char* text : {"9:05:07", "09:60:00", "24:00:00", "09:05", "09-05-07"}) {
        EXPECT_FALSE(parseSettingsTime(text).has_value()) << text;
    }
}

} // namespace
} // namespace korvana
