// Parcels and checksums and the text helpers (EX_Split, the Extract functions), through the exported
// functions.
#include "test_support.h"
#include "zavrel.h"

#include <gtest/gtest.h>

#include <array>

using zt::TextBuffer;

namespace {

// Fills the output with 'x' so that a failing call can be seen writing an empty string. The code
// is returned only when a pointer is given.
std::string crc_text(const std::string& parcel, int32_t* result = nullptr) {
    TextBuffer out(ZV_TEXT_BUFFER, 'x');
    const int32_t code = EX_ASCIICRCWord(parcel.c_str(), out.out());
    if (result != nullptr)
        *result = code;
    return out.str();
}

// The CRC-16/MODBUS check value. EX_ArrayCRCWord appends the CRC after the nine bytes, low byte
// first, and raises count by 2, so the buffer needs two spare bytes. The ASCII form checks the
// text after ':' and writes the decimal value.
TEST(Crc, CatalogueCheckValueOf123456789Is0x4B37) {
    std::array<uint8_t, 16> bytes{};
    const std::string check = "123456789";
    std::copy(check.begin(), check.end(), bytes.begin());
    uint16_t count = 9, result = 0;
    ASSERT_EQ(EX_ArrayCRCWord(bytes.data(), &count, &result), 0);
    EXPECT_EQ(result, 0x4B37);
    EXPECT_EQ(result, 19255);
    EXPECT_EQ(count, 11);
    EXPECT_EQ(bytes[9], 0x37) << "low byte first";
    EXPECT_EQ(bytes[10], 0x4B);
    EXPECT_EQ(crc_text(":123456789"), "19255");
}

// 4093 is the largest count allowed: the CRC then fills bytes 4093 and 4094, and byte 4095 stays
// untouched. Counts of 0, 4094 and 65535 give -15, keep the count and the buffer, and still zero
// the result. A null count gives -2.
TEST(Crc, ArrayCrcWordLimits) {
    std::vector<uint8_t> block(ZV_BLOCK_SIZE, 0xA5);
    uint16_t count = 4093, result = 1;
    ASSERT_EQ(EX_ArrayCRCWord(block.data(), &count, &result), 0);
    EXPECT_EQ(count, 4095);
    const uint16_t crc = zt::crc16(std::string(4093, '\xA5'));
    EXPECT_EQ(result, crc);
    EXPECT_EQ(block[4093], crc & 0xFF);
    EXPECT_EQ(block[4094], crc >> 8);
    EXPECT_EQ(block[4095], 0xA5);

    for (uint16_t bad : {uint16_t{0}, uint16_t{4094}, uint16_t{65535}}) {
        std::vector<uint8_t> untouched(ZV_BLOCK_SIZE, 0x11);
        count = bad;
        result = 77;
        EXPECT_EQ(EX_ArrayCRCWord(untouched.data(), &count, &result), -15);
        EXPECT_EQ(count, bad);
        EXPECT_EQ(result, 0) << "the result is set to 0 first";
        EXPECT_EQ(untouched, std::vector<uint8_t>(ZV_BLOCK_SIZE, 0x11));
    }
    EXPECT_EQ(EX_ArrayCRCWord(block.data(), nullptr, &result), -2);
}

// The byte checksum is 255 minus the byte sum mod 256. For "abc": 97 + 98 + 99 = 294, 294 mod 256
// = 38, and 255 - 38 = 217. The count is not changed, because nothing is appended.
TEST(Crc, ArrayCrcByte) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    uint16_t count = 3;
    uint8_t result = 0;
    ASSERT_EQ(EX_ArrayCRCByte(abc, &count, &result), 0);
    EXPECT_EQ(result, 217);
    EXPECT_EQ(count, 3);
    std::vector<uint8_t> block(4093, 0xFF);
    count = 4093;
    ASSERT_EQ(EX_ArrayCRCByte(block.data(), &count, &result), 0);
    EXPECT_EQ(result, static_cast<uint8_t>(255 - static_cast<uint8_t>(4093 * 0xFF)));
    for (uint16_t bad : {uint16_t{0}, uint16_t{4094}}) {
        count = bad;
        result = 9;
        EXPECT_EQ(EX_ArrayCRCByte(block.data(), &count, &result), -15);
        EXPECT_EQ(result, 0);
    }
}

// A parcel text, the code EX_ASCIICRCWord must return, and the decimal checksum text it must write
// (empty on failure).
struct CrcCase {
    std::string parcel;
    int32_t code;
    std::string checksum;
};

// The covered text starts after a ':' if one exists, otherwise after the first '!'. For example,
// "!a:b" covers "b" and "xx!a!b" covers "a!b". s249 is 249 characters and passes, while one more
// gives -15. An empty covered text gives -15 and a missing start character gives -16.
TEST(Crc, AsciiCrcWordCases) {
    const std::string s249 = "\xFF:" + std::string(247, 'a');
    const CrcCase cases[] = {
        {":3;1;0;", 0, std::to_string(zt::crc16("3;1;0;"))},
        {"\xFF:3;1;0;", 0, std::to_string(zt::crc16("3;1;0;"))},
        {"!3;12.5;", 0, std::to_string(zt::crc16("3;12.5;"))},
        {"!a:b", 0, std::to_string(zt::crc16("b"))}, // ':' wins over an earlier '!'
        {"xx!a!b", 0, std::to_string(zt::crc16("a!b"))},
        {"", -15, ""},
        {":", -15, ""},
        {"ab", -16, ""},
        {"a:", -16, ""},
        {"a!", -16, ""},
        {s249, 0, std::to_string(zt::crc16(std::string(247, 'a')))},
        {s249 + "a", -15, ""},
    };
    for (const CrcCase& c : cases) {
        SCOPED_TRACE(c.parcel);
        int32_t code = 1;
        EXPECT_EQ(crc_text(c.parcel, &code), c.checksum);
        EXPECT_EQ(code, c.code);
    }
    char* none = nullptr;
    EXPECT_EQ(EX_ASCIICRCWord(":3;1;0;", &none), 0);
    // A null parcel fails with -15 even when the output pointer is null.
    EXPECT_EQ(EX_ASCIICRCWord(nullptr, nullptr), -15);
}

// ---- Requests ---------------------------------------------------------------------------------

struct RequestCase {
    // The arguments of one EX_CreateRequestParcel call, the code it must return and the exact
    // parcel text it must write.
    uint32_t type, address, command;
    const char* data;
    int32_t code;
    std::string parcel;
};

// type1 is the request for type 1, address 3, command 1 and data "0". 0x10001, 0x103 and 0x101
// reduce to 1, 3 and 1 by their low bits. Type 0 command 0 and type 13 command 254 ignore the
// data, and data that contains ';' is sent unchanged.
TEST(Request, SpecCasesByteForByte) {
    const std::string empty, x = "x";
    const std::string covered = "3;1;0;";
    const std::string type1 = std::string("\xFF:") + covered + std::to_string(zt::crc16(covered)) + "\r";
    const std::string multi = "1;2;3";
    const RequestCase cases[] = {
        {1, 3, 1, "0", 0, type1},
        {0x10001, 0x103, 0x101, "0", 0, type1}, // only the low bits of narrow arguments count
        {1, 3, 2, "0", -18, ""},
        {14, 3, 1, "0", -17, ""},
        {1, 3, 1, "", -2, ""},
        {1, 3, 1, nullptr, -2, ""},
        {0, 3, 7, "", 0, zt::request(3, 7, &empty)},
        {0, 255, 255, "x", 0, zt::request(255, 255, &x)},
        {0, 0, 0, "ignored", 0, zt::request(0, 0, nullptr)},
        {13, 1, 254, "ignored", 0, zt::request(1, 254, nullptr)},
        {13, 1, 253, "", -18, ""},
        {1, 3, 1, "1;2;3", 0, zt::request(3, 1, &multi)},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.command));
        TextBuffer parcel(ZV_TEXT_BUFFER, 'z');
        EXPECT_EQ(EX_CreateRequestParcel(c.type, c.address, c.command, c.data, parcel.out()), c.code);
        EXPECT_EQ(parcel.str(), c.parcel);
    }
    EXPECT_EQ(type1.front(), '\xFF');
    EXPECT_EQ(type1.back(), '\r');
    EXPECT_EQ(type1.find('\n'), std::string::npos);
}

// 0xFF ':0;1;' is 6 characters, so 242 data characters plus ';' reach 249 and fit, while 243 give
// -15 and an empty output. With address and command 255 the prefix is 10 characters, so 238 data
// characters plus ';', five checksum digits and CR make 255.
TEST(Request, LengthLimitIs249CharactersBeforeTheChecksum) {
    // 0xFF ":0;1;" is 6 characters; data plus its ';' make the rest.
    const std::string fits(249 - 6 - 1, 'd'), too_long(250 - 6 - 1, 'd');
    TextBuffer parcel;
    ASSERT_EQ(EX_CreateRequestParcel(1, 0, 1, fits.c_str(), parcel.out()), 0);
    EXPECT_EQ(parcel.str(), zt::request(0, 1, &fits));
    EXPECT_LE(parcel.str().size(), 255u);
    EXPECT_EQ(EX_CreateRequestParcel(1, 0, 1, too_long.c_str(), parcel.out()), -15);
    EXPECT_EQ(parcel.str(), "");
    // The longest possible request (address 255, command 255, checksum of five digits) fits 255 bytes.
    const std::string longest(249 - 10 - 1, '9');
    ASSERT_EQ(EX_CreateRequestParcel(0, 255, 255, longest.c_str(), parcel.out()), 0);
    EXPECT_LE(parcel.str().size(), 255u);
}

// ---- Answers ----------------------------------------------------------------------------------

struct AnswerCase {
    std::string parcel;
    int32_t code;
    uint8_t address;
    std::string data;
};

// Every failure resets the address to 0 and the data to empty; they start at 99 and 'q'. The
// address is reduced to 8 bits ("259" gives 3, "-1" gives 255). A single field comes back without
// a ';', while several fields keep their separators and the trailing ';'. Flipping the checksum's
// low bit gives -19.
TEST(Answer, AnalysisCases) {
    const std::string good = zt::answer("3", {"12.5"});
    const std::string bad_crc = "!3;12.5;" + std::to_string(zt::crc16("3;12.5;") ^ 1) + "\r";
    const std::string colon = zt::answer("3", {"1:2"});
    const AnswerCase cases[] = {
        {good, 0, 3, "12.5"},
        {zt::answer("3", {"a", "b"}), 0, 3, "a;b;"},
        {zt::answer("3", {"a", "", "b"}), 0, 3, "a;;b;"},
        {zt::answer("3", {}), 0, 3, ""},
        {zt::answer("3", {""}), 0, 3, ""},
        {"garbage\x01\x02" + good + "trailing\r\n", 0, 3, "12.5"},
        {zt::answer("259", {"x"}), 0, 3, "x"},  // address modulo 256
        {zt::answer("-1", {"x"}), 0, 255, "x"}, // low 8 bits
        {zt::answer("007", {"x"}), 0, 7, "x"},
        {zt::answer("a", {"x"}), -16, 0, ""}, // the address is not a number
        {zt::answer("", {"x"}), -16, 0, ""},
        {bad_crc, -19, 0, ""},
        {"!3;12.5;abc\r", -19, 0, ""},
        {"!3;12.5;\r", -19, 0, ""},
        {colon, -19, 0, ""},        // cut at the ':' inside the data
        {"3;12.5;1\r", -16, 0, ""}, // no start character
        {"!3;12.5;1", -16, 0, ""},  // no CR
        {"\r!3;1;1", -16, 0, ""},   // the only CR lies before the start
        {"!1\r", -15, 0, ""},       // body shorter than 2
        {"!\r", -15, 0, ""},
        {"!12\r", -15, 0, ""}, // no ';': the covered text "!" is too short
        {"", -16, 0, ""},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.parcel);
        TextBuffer data(ZV_TEXT_BUFFER, 'q');
        uint8_t address = 99;
        EXPECT_EQ(EX_AnalysisAnswerParcel(c.parcel.c_str(), &address, data.out()), c.code);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(data.str(), c.data);
    }
}

// A parcel that starts with ':' and has a correct checksum is analysed the same way as one that
// starts with '!'.
TEST(Answer, ColonStartIsAcceptedWhenItsChecksumHolds) {
    // Analysis looks for ':' first; an answer that starts with ':' and checks out is analysed.
    const std::string parcel = ":4;9;" + std::to_string(zt::crc16("4;9;")) + "\r";
    TextBuffer data;
    uint8_t address = 0;
    EXPECT_EQ(EX_AnalysisAnswerParcel(parcel.c_str(), &address, data.out()), 0);
    EXPECT_EQ(address, 4);
    EXPECT_EQ(data.str(), "9");
}

// '!' + "3;" + 245 data characters + ';' + at most five checksum digits + CR comes to 255. A
// 300-character field gives -15 and clears the output.
TEST(Answer, LongestAnswerDataFitsTheTextBuffer) {
    const std::string data(253 - 2 - 6, '7'); // '!' "3;" data ';' five digits CR = at most 255
    const std::string parcel = zt::answer("3", {data});
    ASSERT_LE(parcel.size(), 255u);
    TextBuffer out;
    uint8_t address = 0;
    EXPECT_EQ(EX_AnalysisAnswerParcel(parcel.c_str(), &address, out.out()), 0);
    EXPECT_EQ(out.str(), data);
    // Longer covered texts fail with -15, so answer data never outgrows ZV_TEXT_BUFFER.
    const std::string huge = zt::answer("3", {std::string(300, '7')});
    EXPECT_EQ(EX_AnalysisAnswerParcel(huge.c_str(), &address, out.out()), -15);
    EXPECT_EQ(out.str(), "");
}

// The address is zeroed even when the parcel is null and the call fails. A null data pointer is
// accepted on success.
TEST(Answer, NullArguments) {
    uint8_t address = 5;
    EXPECT_EQ(EX_AnalysisAnswerParcel(nullptr, &address, nullptr), -16);
    EXPECT_EQ(address, 0);
    char* none = nullptr;
    EXPECT_EQ(EX_AnalysisAnswerParcel(zt::answer("3", {"1"}).c_str(), &address, &none), 0);
    EXPECT_EQ(address, 3);
}

// ---- EX_Split ---------------------------------------------------------------------------------

struct SplitCase {
    // The input text, the searched text, the replacement and the expected result. A null in any of
    // the three pointers is a valid case.
    const char* text;
    const char* searched;
    const char* replacement;
    std::string result;
};

// Each pass replaces every occurrence and is repeated from the start until none is left. For
// "aabb": "ab" → "a" gives "aab", and that gives "aa". A replacement that contains the searched
// text gets one pass only. Null text gives "", a null searched text leaves the text as it is, and
// a null replacement deletes each occurrence.
TEST(Split, Cases) {
    const SplitCase cases[] = {
        {"a;b;", ";", "\r", "a\rb\r"},
        {"a;b;", ";", ";", "a;b;"}, // searched equals replacement
        {"a;b;", "", "x", "a;b;"},  // empty searched text
        {"", "", "", ""},
        {"aabb", "ab", "a", "aa"}, // every pass rescans from the start
        {"(1,7)(5,9)", ")(", "\r", "(1,7\r5,9)"},
        {"[0,8][1,9]", "][", "\r", "[0,8\r1,9]"},
        {"1,2,3", ",", "\r", "1\r2\r3"},
        {"abc", "abc", "", ""},
        {"xyz", "q", "r", "xyz"},
        {"aab", "ab", "ba", "baa"}, // the rescan sees text made by earlier passes
        {"ab", "b", "bb", "abb"},   // replacement contains the searched text: one pass
        {"aaa", "a", "aa", "aaaaaa"},
        {";;", ";", ";;", ";;;;"},
        {"abab", "ab", "xaby", "xabyxaby"},
        {nullptr, ";", "\r", ""},
        {"a;b", nullptr, "\r", "a;b"},
        {"a;b", ";", nullptr, "ab"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " / " + (c.searched ? c.searched : "(null)"));
        TextBuffer result(ZV_LIST_BUFFER, 'w');
        EXPECT_EQ(EX_Split(c.text, c.searched, c.replacement, result.out()), 0);
        EXPECT_EQ(result.str(), c.result);
    }
}

// "aaaaaaaaab" has 9 a's, and each a doubles the b's moved past it, so the result is 2^9 = 512 b's
// followed by 9 a's. With 30 a's the work would pass the budget, so the result of a single pass is
// returned. The 1 MiB buffer holds the 2000-character results.
TEST(Split, AlwaysEnds) {
    // Replacements that contain the searched text, or keep making new occurrences, must end quickly.
    TextBuffer result(1 << 20);
    EXPECT_EQ(EX_Split(std::string(1000, 'a').c_str(), "a", "aa", result.out()), 0);
    EXPECT_EQ(result.str(), std::string(2000, 'a'));
    EXPECT_EQ(EX_Split(std::string(2000, ';').c_str(), ";", "\r", result.out()), 0);
    EXPECT_EQ(result.str(), std::string(2000, '\r'));
    // "ab" -> "bba" never contains "ab" but makes a new one to the left each time; it still ends.
    EXPECT_EQ(EX_Split("aaaaaaaaab", "ab", "bba", result.out()), 0);
    EXPECT_EQ(result.str(), std::string(512, 'b') + std::string(9, 'a'));
    // With 30 a's the rescans would need 2^30 replacements: past the budget one pass is delivered.
    EXPECT_EQ(EX_Split((std::string(30, 'a') + "b").c_str(), "ab", "bba", result.out()), 0);
    EXPECT_EQ(result.str(), std::string(29, 'a') + "bba");
    char* none = nullptr;
    EXPECT_EQ(EX_Split("a;b", ";", "\r", &none), 0);
}

// ---- Extract functions ------------------------------------------------------------------------

TEST(Extract, ComPorts) {
    zt::StringList list;
    ASSERT_EQ(EX_ExtractAvailableCOMPorts("COM1;COM3;", list.get()), 0);
    EXPECT_EQ(list.items, (std::vector<std::string>{"COM1", "COM3"}));
    ASSERT_EQ(EX_ExtractAvailableCOMPorts("", list.get()), 0);
    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(EX_ExtractAvailableCOMPorts("COM1;", nullptr), -2);
}

// Items are "(address,answer)" and are split at the first comma: "12,a,b" gives "12" and "a,b",
// and an item with no comma gives an empty address and the whole text as answer. Each successful
// call clears both lists once. A null list gives -2 and leaves the other list untouched, so
// clear_calls stays at 3.
TEST(Extract, Devices) {
    zt::StringList addresses, answers;
    addresses.items = {"old"};
    ASSERT_EQ(EX_ExtractAvailableDevices("(1,7)(5,9)", addresses.get(), answers.get()), 0);
    EXPECT_EQ(addresses.items, (std::vector<std::string>{"1", "5"}));
    EXPECT_EQ(answers.items, (std::vector<std::string>{"7", "9"}));
    EXPECT_EQ(addresses.clear_calls, 1);
    EXPECT_EQ(answers.clear_calls, 1);

    ASSERT_EQ(EX_ExtractAvailableDevices("(12,a,b)(x)", addresses.get(), answers.get()), 0);
    EXPECT_EQ(addresses.items, (std::vector<std::string>{"12", ""}));
    EXPECT_EQ(answers.items, (std::vector<std::string>{"a,b", "x"}));

    ASSERT_EQ(EX_ExtractAvailableDevices("", addresses.get(), answers.get()), 0);
    EXPECT_TRUE(addresses.items.empty());
    EXPECT_TRUE(answers.items.empty());

    addresses.items = {"keep"};
    EXPECT_EQ(EX_ExtractAvailableDevices("(1,7)", addresses.get(), nullptr), -2);
    EXPECT_EQ(EX_ExtractAvailableDevices("(1,7)", nullptr, answers.get()), -2);
    EXPECT_EQ(addresses.items, (std::vector<std::string>{"keep"}));
    EXPECT_EQ(addresses.clear_calls, 3) << "a missing list changes nothing";
}

} // namespace
