/*
 * Checks two helpers with table-driven suites. generalNumberText writes a double with at most 15
 * significant digits, a point as the decimal separator, and an E exponent outside a plain range.
 * parseInteger accepts only a whole decimal long long, with optional surrounding blanks and one
 * sign. A separate test confirms the separator does not follow the process locale.
 */
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <ostream>

namespace {

// One formatting case: the input double and the exact text expected.
struct NumberCase {
    double value;
    const char* text;
};

// This lets gtest show the expected text in failure output instead of the raw bytes of the struct.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.text;
}

class GeneralNumberText : public testing::TestWithParam<NumberCase> {};

TEST_P(GeneralNumberText, WritesTheExpectedText) {
    EXPECT_EQ(common::generalNumberText(GetParam().value), GetParam().text) << "value " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneralNumberText,
    testing::Values(NumberCase{0.0, "0"}, NumberCase{-0.0, "0"}, NumberCase{12.5, "12.5"},
                    NumberCase{0.1, "0.1"}, NumberCase{100, "100"}, NumberCase{-0.25, "-0.25"},
                    NumberCase{1, "1"}, NumberCase{-7, "-7"}, NumberCase{1e-6, "1E-6"},
                    NumberCase{-1e-6, "-1E-6"}, NumberCase{1.5e20, "1.5E20"},
                    NumberCase{123456789012345678.0, "1.23456789012346E17"}, NumberCase{0.00001, "0.00001"},
                    NumberCase{0.0000099, "9.9E-6"}, NumberCase{0.000012345, "0.000012345"},
                    NumberCase{1e15, "1E15"}, NumberCase{999999999999999.0, "999999999999999"},
                    // 16 nines round up to 1E16 before the form is chosen
                    NumberCase{9999999999999999.0, "1E16"}, NumberCase{123456789012345.0, "123456789012345"},
                    NumberCase{1234567890123456.0, "1.23456789012346E15"},
                    // rounding to 15 digits removes binary noise
                    NumberCase{0.1 + 0.2, "0.3"}, NumberCase{1.0 / 3.0, "0.333333333333333"},
                    NumberCase{2.0 / 3.0, "0.666666666666667"}, NumberCase{-1234.5678, "-1234.5678"},
                    // a value just below 0.00001 that rounds to it takes the plain form
                    NumberCase{0.0000099999999999999999, "0.00001"},
                    NumberCase{3.14159265358979, "3.14159265358979"}, NumberCase{1e-300, "1E-300"},
                    NumberCase{1.7976931348623157e308, "1.79769313486232E308"},
                    NumberCase{5e-324, "4.94065645841247E-324"},
                    NumberCase{std::numeric_limits<double>::quiet_NaN(), "NAN"},
                    NumberCase{std::numeric_limits<double>::infinity(), "INF"},
                    NumberCase{-std::numeric_limits<double>::infinity(), "-INF"}),
    [](const testing::TestParamInfo<NumberCase>& info) { return "Case" + std::to_string(info.index); });

// A decimal-comma locale would turn 12.5 into 12,5 if the formatter followed the process locale.
TEST(GeneralNumberTextLocale, UsesPointWhateverTheProcessLocale) {
    // A locale with a decimal comma, when the machine has one; "C" otherwise (the check still holds).
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The next setlocale call may overwrite the string that setlocale returned, so the name is
    // copied first; a null result falls back to "C".
    std::string saved = previous ? previous : "C";
    // The || stops at the first of the two locales that is installed.
    const bool switched =
        std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr || std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // These are EXPECT rather than ASSERT, so a failure still reaches the restore below, and later
    // tests do not run under the switched locale.
    EXPECT_EQ(common::generalNumberText(12.5), "12.5");
    EXPECT_EQ(common::generalNumberText(1.5e-7), "1.5E-7");
    std::setlocale(LC_ALL, saved.c_str());
    if (!switched)
        GTEST_LOG_(INFO) << "no locale with a decimal comma installed; checked under the C locale";
}

// One parse case: the text, and the value expected, or nullopt where the text must be rejected.
struct IntegerCase {
    const char* text;
    std::optional<long long> value;
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ParseInteger : public testing::TestWithParam<IntegerCase> {};

TEST_P(ParseInteger, AcceptsOnlyWholeDecimalIntegers) {
    EXPECT_EQ(common::parseInteger(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// Spaces and tabs around the number are trimmed, one leading + or - is allowed, and leading zeros
// are fine. The range is exactly that of long long, and one past either end is rejected. Empty or
// blank text, a sign alone, a doubled sign or a blank after it, fractions, exponents, hex, inner
// blanks and trailing letters are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseInteger,
    testing::Values(IntegerCase{"0", 0}, IntegerCase{"1", 1}, IntegerCase{"-1", -1}, IntegerCase{"+42", 42},
                    IntegerCase{"  17\t", 17}, IntegerCase{"\t-3 ", -3}, IntegerCase{"007", 7},
                    IntegerCase{"9223372036854775807", std::numeric_limits<long long>::max()},
                    IntegerCase{"-9223372036854775808", std::numeric_limits<long long>::min()},
                    IntegerCase{"9223372036854775808", std::nullopt},
                    IntegerCase{"-9223372036854775809", std::nullopt}, IntegerCase{"", std::nullopt},
                    IntegerCase{"   ", std::nullopt}, IntegerCase{"-", std::nullopt},
                    IntegerCase{"+", std::nullopt}, IntegerCase{"+-5", std::nullopt},
                    IntegerCase{"--5", std::nullopt}, IntegerCase{"1.0", std::nullopt},
                    IntegerCase{"1e3", std::nullopt}, IntegerCase{"12a", std::nullopt},
                    IntegerCase{"1 2", std::nullopt}, IntegerCase{"0x10", std::nullopt},
                    IntegerCase{"abc", std::nullopt}, IntegerCase{"- 5", std::nullopt}),
    [](const testing::TestParamInfo<IntegerCase>& info) { return "Case" + std::to_string(info.index); });

TEST(ParseIntegerBytes, RejectsEmbeddedNul) {
    // The literal is split so that the 3 is not read as part of an octal escape. The length of 4
    // keeps the NUL inside the text, which must be rejected rather than read as 12.
    EXPECT_EQ(common::parseInteger(std::string_view("12\0"
                                                    "3",
                                                    4)),
              std::nullopt);
}

} // namespace
