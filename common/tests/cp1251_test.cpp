/*
 * Checks the code page 1251 converters in both directions. Each single byte is compared against
 * the C library's iconv, and the one undefined byte, a mixed sample, and NUL and ASCII passthrough
 * are covered. A table of UTF-8 inputs that are malformed or have no 1251 form checks that each
 * turns into a set pattern of question marks.
 */
#include "common/cp1251.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <ostream>
#include <string>

namespace {

// Converts with the C library's iconv, a converter we did not write.
std::string iconvConvert(const char* to, const char* from, const std::string& in) {
    // iconv_open signals an unsupported pair with (iconv_t)-1; the sentinel string then fails the
    // ASSERT_NE in the byte test instead of being compared as output.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no iconv>";
    std::string input = in;
    // Leaves room for four output bytes per input byte, enough for the UTF-8 form of any one
    // cp1251 byte.
    std::string out(in.size() * 4 + 16, '\0');
    char* inp = input.data();
    size_t inLeft = input.size();
    char* outp = out.data();
    size_t outLeft = out.size();
    size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return "<iconv failed>";
    // outLeft counts the unused bytes, so the string is cut to just the converted output.
    out.resize(out.size() - outLeft);
    return out;
}

TEST(Cp1251, EveryByteAgreesWithIconv) {
    // Byte 0 is left to the NUL test below; each other defined byte must match iconv and convert
    // back to itself.
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98)
            continue; // undefined in code page 1251
        const std::string byte(1, static_cast<char>(b));
        const std::string expected = iconvConvert("UTF-8", "CP1251", byte);
        ASSERT_NE(expected, "<no iconv>");
        EXPECT_EQ(common::cp1251ToUtf8(byte), expected) << "byte 0x" << std::hex << b;
        EXPECT_EQ(common::utf8ToCp1251(expected), byte) << "byte 0x" << std::hex << b;
    }
}

TEST(Cp1251, UndefinedByteGivesReplacementCharacter) {
    // EF BF BD is U+FFFD in UTF-8; going back, it has no 1251 form and becomes a question mark.
    EXPECT_EQ(common::cp1251ToUtf8("\x98"), "\xEF\xBF\xBD");
    EXPECT_EQ(common::utf8ToCp1251("\xEF\xBF\xBD"), "?");
}

TEST(Cp1251, RussianTextRoundTrips) {
    // "Прибор №1 – ёЁ"
    const std::string cp = "\xCF\xF0\xE8\xE1\xEE\xF0 \xB9"
                           "1 \x96 \xB8\xA8";
    const std::string utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB1\xD0\xBE\xD1\x80 \xE2\x84\x96"
                             "1 \xE2\x80\x93 \xD1\x91\xD0\x81";
    EXPECT_EQ(common::cp1251ToUtf8(cp), utf8);
    EXPECT_EQ(common::utf8ToCp1251(utf8), cp);
}

TEST(Cp1251, NulBytesAndAsciiPassThrough) {
    // The explicit length keeps the embedded NUL, where the C-string constructor would stop.
    const std::string s("a\0b\r\n", 5);
    EXPECT_EQ(common::cp1251ToUtf8(s), s);
    EXPECT_EQ(common::utf8ToCp1251(s), s);
    EXPECT_EQ(common::cp1251ToUtf8(""), "");
}

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::string cp1251;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8ToCp1251 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToCp1251, ReplacesWhatHasNoForm) {
    EXPECT_EQ(common::utf8ToCp1251(GetParam().utf8), GetParam().cp1251);
}

// A well-formed character without a 1251 form gives one question mark, while each byte of a
// malformed sequence gives its own. So the truncated "\xE2\x80" before "z" gives two, and the
// four-byte value above U+10FFFF gives four.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToCp1251,
                         testing::Values(Utf8Case{"NoCp1251Form",
                                                  "x\xE4\xB8\xAD"
                                                  "y",
                                                  "x?y"},                                        // CJK
                                         Utf8Case{"FourByteCharacter", "\xF0\x9F\x98\x80", "?"}, // emoji
                                         Utf8Case{"LoneContinuation",
                                                  "a\x80"
                                                  "b",
                                                  "a?b"},
                                         Utf8Case{"TruncatedAtEnd", "a\xD0", "a?"},
                                         Utf8Case{"TruncatedBeforeAscii", "\xE2\x80z", "??z"},
                                         Utf8Case{"Overlong", "\xC0\xAF", "??"},
                                         Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", "???"},
                                         Utf8Case{"Surrogate", "\xED\xA0\x80", "???"},
                                         Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80", "????"},
                                         Utf8Case{"InvalidLead", "\xFF\xFE", "??"},
                                         Utf8Case{"LatinWithoutForm", "\xC3\xA9", "?"}), // é
                         [](const testing::TestParamInfo<Utf8Case>& info) {
                             // The case name becomes the test's name suffix, so each must be
                             // unique and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

} // namespace
