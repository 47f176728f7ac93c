/*
 * Checks that sqlDateTimeText writes a time point as local "YYYY-MM-DD hh:mm:ss" text and that
 * makeLocalTime builds one from local calendar parts, under fixed POSIX TZ strings. Each test sets
 * its zone through the InTimeZone fixture. Expected instants come from utc(), which does not
 * depend on the zone.
 */
#include "common/date_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using namespace std::chrono;
using common::makeLocalTime;
using common::sqlDateTimeText;
using common::TimePoint;

// Runs a test in a fixed time zone (POSIX TZ rules, no zone database needed) and restores the old one.
class InTimeZone : public testing::Test {
protected:
    // tzset makes the C library reread TZ, so the following local-time conversions use the new
    // zone.
    void use(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    void SetUp() override {
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
    }
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was unset, so TearDown unsets it instead of leaving an empty value.
    std::optional<std::string> saved_;
};

TimePoint utc(int y, unsigned m, unsigned d, int h, int mi, int s) {
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

TEST_F(InTimeZone, WritesLocalTimeWithZeroPadding) {
    use("UTC0");
    EXPECT_EQ(sqlDateTimeText(utc(2024, 3, 5, 7, 8, 9)), "2024-03-05 07:08:09");
    EXPECT_EQ(sqlDateTimeText(utc(1999, 12, 31, 23, 59, 59)), "1999-12-31 23:59:59");
    EXPECT_EQ(sqlDateTimeText(utc(1970, 1, 1, 0, 0, 0)), "1970-01-01 00:00:00");
    // POSIX offsets count west of UTC, so MSK-3 is three hours ahead: 22:30 on 31 December 2024
    // UTC is 01:30 on 1 January 2025 locally.
    use("MSK-3");
    EXPECT_EQ(sqlDateTimeText(utc(2024, 12, 31, 22, 30, 0)), "2025-01-01 01:30:00");
}

TEST_F(InTimeZone, DropsFractionsOfASecond) {
    use("UTC0");
    // 999 ms past :09 still prints :09, so the text cuts down to the whole second rather than
    // rounding.
    EXPECT_EQ(sqlDateTimeText(utc(2024, 3, 5, 7, 8, 9) + milliseconds(999)), "2024-03-05 07:08:09");
    // Before 1970 the fraction still counts toward the earlier second.
    EXPECT_EQ(sqlDateTimeText(utc(1969, 12, 31, 23, 59, 59) + milliseconds(500)), "1969-12-31 23:59:59");
}

TEST_F(InTimeZone, MakeLocalTimeReadsPartsInTheLocalZone) {
    use("MSK-3");
    EXPECT_EQ(makeLocalTime(2024, 1, 1, 3, 0, 0), utc(2024, 1, 1, 0, 0, 0));
    EXPECT_EQ(makeLocalTime(2024, 2, 29, 12, 34, 56, 250), utc(2024, 2, 29, 9, 34, 56) + milliseconds(250));
    use("UTC0");
    EXPECT_EQ(makeLocalTime(1970, 1, 1, 0, 0, 0), TimePoint{});
    // Parts out of range carry over.
    EXPECT_EQ(makeLocalTime(2023, 13, 1, 0, 0, 0), utc(2024, 1, 1, 0, 0, 0));
}

TEST_F(InTimeZone, SummerTimeIsDecidedByTheZoneRules) {
    // M3.2.0 and M11.1.0 start and end summer time on the second Sunday of March and the first
    // Sunday of November; 12:00 on 1 July is UTC-4, so 16:00 UTC.
    use("EST5EDT,M3.2.0,M11.1.0"); // UTC-5 in winter, UTC-4 in summer
    EXPECT_EQ(makeLocalTime(2024, 1, 15, 12, 0, 0), utc(2024, 1, 15, 17, 0, 0));
    EXPECT_EQ(makeLocalTime(2024, 7, 1, 12, 0, 0), utc(2024, 7, 1, 16, 0, 0));
    EXPECT_EQ(sqlDateTimeText(utc(2024, 7, 1, 16, 0, 0)), "2024-07-01 12:00:00");
}

TEST_F(InTimeZone, PartsRoundTripThroughText) {
    // Summer time here runs from the last Sunday of March to the last Sunday of October at 03:00,
    // so the cases cover both offsets; building from parts and writing back must give the same
    // text.
    use("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Parts {
        int y, mo, d, h, mi, s;
        const char* text;
    };
    const Parts cases[] = {{2000, 1, 1, 0, 0, 0, "2000-01-01 00:00:00"},
                           {2024, 6, 30, 23, 59, 59, "2024-06-30 23:59:59"},
                           {2038, 1, 19, 4, 14, 8, "2038-01-19 04:14:08"},
                           {2100, 2, 28, 13, 5, 7, "2100-02-28 13:05:07"}};
    for (const Parts& p : cases)
        EXPECT_EQ(sqlDateTimeText(makeLocalTime(p.y, p.mo, p.d, p.h, p.mi, p.s)), p.text);
}

} // namespace
