/*
 * Unit tests that drive SimDevice::respond with hand-built requests and check the exact answer
 * bytes, the silent flag and delay_ms. Two local helpers build a Request and a minimal
 * DeviceConfig. Each test then adds channel generators, device-wide faults or per-channel faults,
 * constructs a SimDevice from the config and two integers, and calls respond with time 0. Expected
 * answers are either literal byte strings or come from build_answer, which can also be given an
 * AnswerShape that corrupts the checksum or truncates the answer. One device often answers several
 * requests in turn, so any state it keeps between calls is exercised as well.
 */
#include "device.h"

#include <gtest/gtest.h>

namespace zsim {
namespace {

// has_data records whether a data field was given at all, so a request with no field (nullopt)
// stays distinct from one with an empty field; data falls back to "" when absent.
Request req(int address, int command, std::optional<std::string> data = std::nullopt) {
    Request r;
    r.address = address;
    r.command = command;
    r.has_data = data.has_value();
    r.data = data.value_or("");
    return r;
}

// Only type and address are set; every other DeviceConfig field keeps the value its default
// construction gives.
DeviceConfig config(int type, int address) {
    DeviceConfig c;
    c.type = type;
    c.address = address;
    return c;
}

TEST(SimDevice, IdentifiesWithItsTypeCode) {
    SimDevice d(config(13, 7), 1, 6);
    // Command 0 identifies the device: the answer carries type code 13 after address 7, then the
    // checksum and a CR.
    const auto r = d.respond(req(7, 0), 0);
    EXPECT_FALSE(r.silent);
    EXPECT_EQ(r.bytes, "!7;13;3288\r");
}

TEST(SimDevice, ReadsChannelsWithGeneratorsOrDefaults) {
    auto c = config(1, 3);
    c.channels[0] = parse_generator("const(12.5)");
    SimDevice d(c, 1, 6);
    EXPECT_EQ(d.respond(req(3, 1, "0"), 0).bytes, "!3;12.5;32345\r");
    // The same read is repeated, so a constant generator must give the same value again, and
    // build_answer must frame it exactly like the literal above.
    EXPECT_EQ(d.respond(req(3, 1, "0"), 0).bytes, build_answer(3, "12.5"));
    // channel 15 belongs to the type's groups; no generator: the default value
    EXPECT_EQ(d.respond(req(3, 1, "15"), 0).bytes, build_answer(3, "315.25"));
}

TEST(SimDevice, MissingChannelsAnswerError3) {
    SimDevice d(config(1, 3), 1, 6);
    // Channel 16 lies past the type's groups; the other texts are empty, non-numeric, negative,
    // fractional or out of range. Each must answer error $3, and the streamed text names the
    // failing case.
    for (const char* data : {"16", "99", "", "x", "-1", "1.5", "123456"})
        EXPECT_EQ(d.respond(req(3, 1, std::string(data)), 0).bytes, build_answer(3, "$3")) << data;
    // A read with no data field at all is answered like a missing channel.
    EXPECT_EQ(d.respond(req(3, 1), 0).bytes, build_answer(3, "$3"));
}

TEST(SimDevice, ConfiguredChannelOutsideTheGroupsExists) {
    auto c = config(0, 9);
    // Channel 500 exists only because it is configured, while channel 0 of type 0, which has no
    // generator, answers $3.
    c.channels[500] = parse_generator("const(1)");
    SimDevice d(c, 1, 6);
    EXPECT_EQ(d.respond(req(9, 1, "500"), 0).bytes, build_answer(9, "1"));
    EXPECT_EQ(d.respond(req(9, 1, "0"), 0).bytes, build_answer(9, "$3"));
}

TEST(SimDevice, OtherCommandsFollowTheirAnswerKind) {
    // answer_data is the text between address and checksum, and it is compared only when silent is
    // false.
    struct Case {
        int type;
        int command;
        std::optional<std::string> data;
        bool silent;
        const char* answer_data;
    };
    const Case cases[] = {
        {7, 2, "5", false, "$0"}, // akAck
        {7, 3, "5", false, "0"},  // akData
        {0, 200, "", false, "0"}, // akDataAnyAddress
        {13, 255, std::nullopt, false, "$0"},
        {7, 12, "5", false, "$4"},  // refused, table E3
        {9, 10, "5", false, "$17"}, // refused, table E5
        {13, 253, std::nullopt, false, "$21"},
        {46, 2, "1", false, "$1"},
        {1, 2, "1", true, ""}, // refused, no such error text: silence
    };
    // Each case gets a fresh device at address 4, so no case sees state left by another.
    for (const auto& c : cases) {
        SimDevice d(config(c.type, 4), 1, 6);
        const auto r = d.respond(req(4, c.command, c.data), 0);
        EXPECT_EQ(r.silent, c.silent) << c.type << "/" << c.command;
        if (!c.silent) {
            EXPECT_EQ(r.bytes, build_answer(4, c.answer_data)) << c.type << "/" << c.command;
        }
    }
}

TEST(SimDevice, DeviceFaultsChangeEveryAnswer) {
    struct Case {
        const char* fault;
        std::string expected; // for command 0 of type 1 at address 3
        int delay_ms;
    };
    // These shapes let build_answer produce the deformed answers that bad-checksum and truncate
    // should make of the device's own answer.
    AnswerShape bad;
    bad.corrupt_checksum = true;
    AnswerShape cut;
    cut.truncate = true;
    // Identify of a type 1 device normally answers "1". wrong-address without an argument answers
    // from 3 + 1 = 4. delay(1500) leaves the bytes intact and only sets delay_ms.
    const Case cases[] = {
        {"error(2)", build_answer(3, "$2"), 0},
        {"error(-1000)", build_answer(3, "$-1000"), 0},
        {"error(-2147483648)", build_answer(3, "$-2147483648"), 0},
        {"wrong-address", build_answer(4, "1"), 0},
        {"wrong-address(200)", build_answer(200, "1"), 0},
        {"bad-checksum", build_answer(3, "1", bad), 0},
        {"truncate", build_answer(3, "1", cut), 0},
        {"delay(1500)", build_answer(3, "1"), 1500},
    };
    for (const auto& c : cases) {
        auto cfg = config(1, 3);
        cfg.faults.push_back(parse_fault(c.fault));
        SimDevice d(cfg, 1, 6);
        const auto r = d.respond(req(3, 0), 0);
        EXPECT_FALSE(r.silent) << c.fault;
        EXPECT_EQ(r.bytes, c.expected) << c.fault;
        EXPECT_EQ(r.delay_ms, c.delay_ms) << c.fault;
    }
    auto cfg = config(1, 3);
    cfg.faults.push_back(parse_fault("silence"));
    // Under silence only the flag is checked.
    EXPECT_TRUE(SimDevice(cfg, 1, 6).respond(req(3, 0), 0).silent);

    cfg = config(1, 3);
    cfg.faults.push_back(parse_fault("garbage(4)"));
    const auto noisy = SimDevice(cfg, 1, 6).respond(req(3, 0), 0).bytes;
    // garbage(4) puts four random bytes before an otherwise intact answer, so only the length and
    // the suffix can be checked.
    ASSERT_EQ(noisy.size(), 4 + build_answer(3, "1").size());
    EXPECT_EQ(noisy.substr(4), build_answer(3, "1"));
}

TEST(SimDevice, ChannelFaultsHitOnlyThatChannel) {
    auto cfg = config(1, 3);
    // The fault is keyed by channel 2 of this device only.
    cfg.channel_faults[2].push_back(parse_fault("error(1)"));
    SimDevice d(cfg, 1, 6);
    EXPECT_EQ(d.respond(req(3, 1, "2"), 0).bytes, build_answer(3, "$1"));
    // Channel 1 keeps its default, 3*100 + 1 + 0.25 = 301.25. Identify on the next line is not
    // touched by the channel fault.
    EXPECT_EQ(d.respond(req(3, 1, "1"), 0).bytes, build_answer(3, "301.25"));
    EXPECT_EQ(d.respond(req(3, 0), 0).bytes, build_answer(3, "1"));
}

TEST(SimDevice, IntermittentFaultsRepeatWithTheSameSeed) {
    auto cfg = config(1, 3);
    cfg.faults.push_back(parse_fault("silence@0.5"));
    // Both devices get the same second constructor argument, 11, and must silence exactly the same
    // requests.
    SimDevice a(cfg, 11, 6), b(cfg, 11, 6);
    int silent = 0;
    for (int i = 0; i < 64; ++i) {
        const bool s = a.respond(req(3, 0), 0).silent;
        EXPECT_EQ(s, b.respond(req(3, 0), 0).silent);
        silent += s;
    }
    // At probability 0.5, 64 requests must include both outcomes, so a draw that always or never
    // hits fails here.
    EXPECT_GT(silent, 0);
    EXPECT_LT(silent, 64);
}

TEST(SimDevice, RefusesUnknownType) {
    // Type code 14 is rejected while the device is being constructed, not when it answers.
    EXPECT_THROW(SimDevice(config(14, 1), 1, 6), std::invalid_argument);
}

} // namespace
} // namespace zsim
