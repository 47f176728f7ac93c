// UTF-8 to UTF-16 conversion, capital letters for name comparison, and Excel serial days.
#include <gtest/gtest.h>

#include <ctime>

#include "export/excel_date.h"
#include "export/text_utf16.h"

namespace korvana::xls {
namespace {

TEST(Utf16Text, Utf8IsConvertedAndInvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string expected;
    };
    const Case cases[] = {
        {"", u""},
        {"Лист1", u"Лист1"},
        {"a\xFF"
         "b",
         u"a\uFFFDb"},                       // a byte that never starts a sequence
        {"\xE2\x82", u"\uFFFD"},             // a sequence cut by the end
        {"\xE2\x82x", u"\uFFFDx"},           // a sequence cut by an ASCII byte, which is kept
        {"\xC0\x80", u"\uFFFD\uFFFD"},       // an overlong form
        {"\xED\xA0\x80", u"\uFFFD"},         // a surrogate code point
        {"\xF4\x90\x80\x80", u"\uFFFD"},     // above U+10FFFF
        {"\xF0\x9F\x98\x80", u"\U0001F600"}, // outside the BMP: a surrogate pair
        {"Ёж \xE2\x82\xAC", u"Ёж €"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.expected) << c.utf8;
        if (c.expected.find(u'\uFFFD') == std::u16string::npos) {
            EXPECT_EQ(utf16ToUtf8(c.expected), c.utf8);
        }
    }
    EXPECT_EQ(utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz"); // an unpaired surrogate
}

TEST(Utf16Text, CapitalsCoverLatinAndCyrillic) {
    EXPECT_EQ(upperCase(u"history"), u"HISTORY");
    EXPECT_EQ(upperCase(u"лист ёж"), u"ЛИСТ ЁЖ");
    EXPECT_EQ(upperCase(u"àéþ÷ß"), u"ÀÉÞ÷ß");
    EXPECT_EQ(upperCase(u"№1 (2)"), u"№1 (2)");
}

TEST(ExcelDate, SerialDaysOfTheNineteenHundredSystem) {
    struct Case {
        double serial;
        double expected;
    };
    const Case cases[] = {
        {serialDay(1899, 12, 30), 0},
        {serialDay(1900, 3, 1), 61},
        {serialDay(1970, 1, 1), 25569},
        {serialDay(2024, 1, 2, 3, 4, 5), 45293 + (3 * 3600 + 4 * 60 + 5) / 86400.0},
        {serialDay(2024, 2, 29, 23, 59, 59, 500), 45351 + 86399.5 / 86400.0},
        {serialDayFromCivilSeconds(0), 25569},
        {serialDayFromCivilSeconds(-86400 + 43200), 25568.5},
        {serialDayFromCivilSeconds(1704164645), 45293 + 11045 / 86400.0}, // 2024-01-02 03:04:05
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.serial, c.expected);
}

TEST(ExcelDate, TimePointIsTakenInTheLocalTimeZone) {
    std::tm parts{};
    parts.tm_year = 2024 - 1900;
    parts.tm_mon = 6;
    parts.tm_mday = 15;
    parts.tm_hour = 13;
    parts.tm_min = 45;
    parts.tm_sec = 30;
    parts.tm_isdst = -1;
    const auto point =
        std::chrono::system_clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(250);
    EXPECT_DOUBLE_EQ(serialDayFromLocalTime(point), serialDay(2024, 7, 15, 13, 45, 30, 250));
}

} // namespace
} // namespace korvana::xls
