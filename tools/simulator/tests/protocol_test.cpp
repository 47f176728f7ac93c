// Parcel code of the simulator. Expected checksums were computed independently
// (CRC-16/MODBUS reference values and a separate script).
#include "protocol.h"

#include <gtest/gtest.h>

namespace zsim {
namespace {

// The check string gives 19255 (0x4B37), and checksum_text writes the same register as plain
// decimal digits. That decimal text is what goes into a parcel's checksum field.
TEST(Crc16Modbus, CheckValueOfTheStandardTestString) {
    EXPECT_EQ(crc16_modbus("123456789"), 19255); // 0x4B37
    EXPECT_EQ(checksum_text("123456789"), "19255");
}

// With no bytes the update loop never runs, so the result is the initial register 0xFFFF.
TEST(Crc16Modbus, EmptyInputLeavesTheInitialRegister) {
    EXPECT_EQ(crc16_modbus(""), 0xFFFF);
}

TEST(Crc16Modbus, UsesAllEightBitsOfEachByte) {
    EXPECT_NE(crc16_modbus("\x80"), crc16_modbus("\x00"));
    // The explicit length 1 makes 0xFF a real input byte. Worked: 0xFFFF ^ 0xFF = 0xFF00, whose
    // low bit stays 0 for eight shifts, so no polynomial step runs and the result is 0x00FF.
    EXPECT_EQ(crc16_modbus(std::string_view("\xFF", 1)), 0x00FF);
}

// The checksum covers only "3;1;0;", the text between ':' and the checksum field. It is written in
// decimal and followed by CR.
TEST(BuildRequest, ReadChannelZeroOfAddressThree) {
    EXPECT_EQ(build_request(3, 1, "0"), std::string("\xFF:3;1;0;65482\r"));
}

// Only the shape is pinned here: with nullopt, nothing but the checksum and CR follows "7;0;".
TEST(BuildRequest, WithoutDataHasNoDataField) {
    const auto r = build_request(7, 0, std::nullopt);
    EXPECT_EQ(r.substr(0, 6), std::string("\xFF:7;0;"));
    EXPECT_EQ(r.back(), '\r');
}

TEST(ParseRequest, ReadChannelRequest) {
    const auto res = parse_request("3;1;0;65482");
    ASSERT_TRUE(res.request) << res.error;
    EXPECT_EQ(res.request->address, 3);
    EXPECT_EQ(res.request->command, 1);
    EXPECT_TRUE(res.request->has_data);
    EXPECT_EQ(res.request->data, "0");
}

TEST(ParseRequest, RoundTripsWhatBuildRequestMakes) {
    struct Case {
        int address;
        int command;
        std::optional<std::string> data;
    };
    // The cases cover both address ends, empty data, which must still come back with has_data set,
    // and data containing ';'. That last case round-trips only if the parser takes the final field
    // as the checksum.
    const Case cases[] = {{0, 0, std::nullopt},
                          {255, 255, std::string("x")},
                          {13, 7, std::string("")},
                          {1, 2, std::string("a;b")}};
    for (const auto& c : cases) {
        const auto parcel = build_request(c.address, c.command, c.data);
        // body: between ':' and CR
        const auto body = parcel.substr(2, parcel.size() - 3);
        const auto res = parse_request(body);
        ASSERT_TRUE(res.request) << body << ": " << res.error;
        EXPECT_EQ(res.request->address, c.address);
        EXPECT_EQ(res.request->command, c.command);
        EXPECT_EQ(res.request->has_data, c.data.has_value());
        EXPECT_EQ(res.request->data, c.data.value_or(""));
    }
}

TEST(ParseRequest, RejectsBrokenFrames) {
    struct Case {
        const char* body;
        const char* error_part;
    };
    // 37716 is the correct checksum of "3;" (the same value build_answer gives for address 3).
    // That frame fails on the missing command, not on the checksum.
    const Case cases[] = {
        {"3;1;0;65483", "does not match"}, // checksum off by one
        {"3;1;0;", "not a number"},        // empty checksum field
        {"3;1;0;6548x", "not a number"},   {"3", "no ';'"}, {"", "no ';'"},
        {"3;37716", "no command"}, // "3;" with a correct checksum
    };
    for (const auto& c : cases) {
        const auto res = parse_request(c.body);
        EXPECT_FALSE(res.request) << c.body;
        EXPECT_NE(res.error.find(c.error_part), std::string::npos) << c.body << " -> " << res.error;
    }
}

// The address range check runs after the checksum passes, so a well-formed 256 is still rejected,
// and rejected for its address.
TEST(ParseRequest, RejectsAddressOutOfRangeEvenWithCorrectChecksum) {
    const std::string covered = "256;1;0;";
    const auto res = parse_request(covered + checksum_text(covered));
    EXPECT_FALSE(res.request);
    EXPECT_NE(res.error.find("address"), std::string::npos) << res.error;
}

TEST(BuildAnswer, ValueAnswer) {
    EXPECT_EQ(build_answer(3, "12.5"), "!3;12.5;32345\r");
}

TEST(BuildAnswer, EmptyDataGivesAddressOnly) {
    EXPECT_EQ(build_answer(3, ""), "!3;37716\r");
}

// corrupt_checksum adds one (32345 becomes 32346), truncate drops the checksum and CR, and prefix
// puts bytes before '!'.
TEST(BuildAnswer, FaultShapes) {
    AnswerShape bad;
    bad.corrupt_checksum = true;
    EXPECT_EQ(build_answer(3, "12.5", bad), "!3;12.5;32346\r");
    AnswerShape cut;
    cut.truncate = true;
    EXPECT_EQ(build_answer(3, "12.5", cut), "!3;12.5;");
    AnswerShape noisy;
    noisy.prefix = "##";
    EXPECT_EQ(build_answer(3, "12.5", noisy), "##!3;12.5;32345\r");
}

TEST(FrameAssembler, SkipsLeadByteAndNoiseAndResyncsOnColon) {
    FrameAssembler a;
    std::vector<std::string> frames;
    // A second ':' restarts the frame, so ":broken" is abandoned as noise. The 0xFF lead bytes are
    // not recorded as skipped.
    const std::string stream = std::string("\xFF:3;1;0;65482\r") + "noise:broken\xFF:7;0;x\r";
    for (char c : stream)
        if (auto f = a.feed(c))
            frames.push_back(*f);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], "3;1;0;65482");
    EXPECT_EQ(frames[1], "7;0;x");
    // the lead bytes before ':' are not noise; "noise" and the abandoned ":broken" are
    EXPECT_EQ(a.take_skipped(), "noise:broken");
    // take_skipped empties what it returns, so the second call gives "".
    EXPECT_EQ(a.take_skipped(), "");
}

TEST(FrameAssembler, DropsOverlongFrame) {
    FrameAssembler a;
    a.feed(':');
    // One ':' plus max_frame + 1 digits passes the limit, so the frame is dropped. Its bytes and
    // the stray CR all end up in the skipped text, and a later ':' still starts a good frame.
    for (std::size_t i = 0; i <= FrameAssembler::max_frame; ++i)
        EXPECT_FALSE(a.feed('1'));
    EXPECT_FALSE(a.feed('\r')); // the frame was dropped; CR outside a frame is noise
    EXPECT_EQ(a.take_skipped(), ":" + std::string(FrameAssembler::max_frame + 1, '1') + "\r");
    std::optional<std::string> f;
    for (char c : std::string(":0;0;1\r"))
        f = a.feed(c);
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, "0;0;1");
}

TEST(Printable, ShowsControlBytesReadably) {
    // 0xFF, CR and LF become escapes, and a backslash is doubled so an escape in the output cannot
    // be confused with a literal one.
    EXPECT_EQ(printable("\xFF:3;1;0;65482\r\n\\"), "\\xFF:3;1;0;65482\\r\\n\\\\");
}

} // namespace
} // namespace zsim
