/*
 * Tests for parse_fault, describe and apply_faults. parse_fault turns texts like "error(2)@0.5"
 * into a FaultSpec with a kind, an optional integer argument and a probability that defaults to
 * 1.0. Bad texts throw std::invalid_argument, and the message names the problem. apply_faults
 * folds a list of specs for one answer address into a FaultEffect, drawing from a Random. The
 * tests check that every fault that hits adds to the effect, and that the same seed gives the same
 * hits.
 */
#include "fault.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zsim {
namespace {

TEST(ParseFault, GoodTexts) {
    struct Case {
        const char* text;
        FaultSpec::Kind kind;
        std::optional<int> arg;
        double probability;
    };
    // Spaces around '@' are accepted, and errors span the full 32-bit range. The minimum is
    // written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    const Case cases[] = {
        {"silence", FaultSpec::Kind::Silence, std::nullopt, 1.0},
        {"error(2)", FaultSpec::Kind::Error, 2, 1.0},
        {"error(256)", FaultSpec::Kind::Error, 256, 1.0},
        {"error(-1000)@0.5", FaultSpec::Kind::Error, -1000, 0.5},
        {"error(2147483647)", FaultSpec::Kind::Error, 2147483647, 1.0},
        {"error(-2147483648)", FaultSpec::Kind::Error, -2147483647 - 1, 1.0},
        {"wrong-address", FaultSpec::Kind::WrongAddress, std::nullopt, 1.0},
        {"wrong-address(9)", FaultSpec::Kind::WrongAddress, 9, 1.0},
        {"bad-checksum@0.5", FaultSpec::Kind::BadChecksum, std::nullopt, 0.5},
        {"garbage", FaultSpec::Kind::Garbage, std::nullopt, 1.0},
        {"garbage(3) @ 0.25", FaultSpec::Kind::Garbage, 3, 0.25},
        {"delay(1500)", FaultSpec::Kind::Delay, 1500, 1.0},
        {"truncate@0", FaultSpec::Kind::Truncate, std::nullopt, 0.0},
    };
    for (const auto& c : cases) {
        const auto f = parse_fault(c.text);
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_EQ(f.arg, c.arg) << c.text;
        EXPECT_EQ(f.probability, c.probability) << c.text;
    }
    // describe gives back the parsed text and leaves out the "@" part when the probability is 1,
    // as in "silence".
    EXPECT_EQ(describe(parse_fault("delay(1500)@0.25")), "delay(1500)@0.25");
    EXPECT_EQ(describe(parse_fault("silence")), "silence");
    EXPECT_EQ(describe(parse_fault("error(-1000)")), "error(-1000)");
}

TEST(ParseFault, BadTextsNameTheProblem) {
    struct Case {
        const char* text;
        const char* message_part;
    };
    // These cases fix the limits: a leading '+' is refused, wrong-address stops at 255, garbage
    // needs a count >= 0, and a probability must not exceed 1 or be empty.
    const Case cases[] = {
        {"quiet", "unknown kind 'quiet'"},
        {"error", "needs an argument"},
        {"delay", "needs an argument"},
        {"silence(1)", "takes no argument"},
        {"error(x)", "'x' is not a whole number"},
        {"error(2147483648)", "does not fit a 32-bit whole number"},
        {"error(-2147483649)", "does not fit a 32-bit whole number"},
        {"error(+3)", "'+3' is not a whole number"},
        {"error(-)", "'-' is not a whole number"},
        {"wrong-address(256)", "above 255"},
        {"garbage(-1)", "'-1' is not a whole number >= 0"},
        {"delay(-5)", "'-5' is not a whole number"},
        {"error(2", "missing ')'"},
        {"silence@1.5", "probability '1.5'"},
        {"silence@", "probability ''"},
    };
    for (const auto& c : cases) {
        try {
            parse_fault(c.text);
            // This line is reached only when parse_fault did not throw.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
                << c.text << " -> " << e.what();
        }
    }
}

TEST(ApplyFaults, CombinesEveryFaultThatHits) {
    const std::vector<FaultSpec> faults = {parse_fault("error(6)"),   parse_fault("wrong-address"),
                                           parse_fault("garbage(5)"), parse_fault("delay(100)"),
                                           parse_fault("delay(50)"),  parse_fault("bad-checksum")};
    Random r(1);
    FaultEffect e;
    // Answer address 255 is chosen so that wrong-address has to wrap.
    apply_faults(faults, 255, r, e);
    EXPECT_FALSE(e.silent);
    EXPECT_EQ(e.error, 6);
    EXPECT_EQ(e.answer_address, 0); // 255 + 1 wraps
    // garbage(5) gives exactly five bytes, with none of the framing characters.
    EXPECT_EQ(e.garbage.size(), 5u);
    EXPECT_EQ(e.garbage.find_first_of("!:\r"), std::string::npos);
    // Delays add up: 100 + 50 = 150.
    EXPECT_EQ(e.delay_ms, 150);
    EXPECT_TRUE(e.bad_checksum);
    // truncate is not in the list, so it stays false.
    EXPECT_FALSE(e.truncate);
}

TEST(ApplyFaults, ProbabilityHitsSomeRequestsRepeatably) {
    const std::vector<FaultSpec> faults = {parse_fault("silence@0.3")};
    // Two sources with seed 7 must agree on every one of the 1000 draws.
    Random a(7), b(7);
    int hits = 0;
    for (int i = 0; i < 1000; ++i) {
        FaultEffect ea, eb;
        apply_faults(faults, 1, a, ea);
        apply_faults(faults, 1, b, eb);
        ASSERT_EQ(ea.silent, eb.silent);
        hits += ea.silent;
    }
    // 1000 draws at 0.3: far outside these bounds only with a broken source.
    EXPECT_GT(hits, 200);
    EXPECT_LT(hits, 400);
}

TEST(ApplyFaults, ZeroProbabilityNeverHits) {
    // A probability of 0 must never hit, even over many draws.
    const std::vector<FaultSpec> faults = {parse_fault("silence@0")};
    Random r(3);
    for (int i = 0; i < 100; ++i) {
        FaultEffect e;
        apply_faults(faults, 1, r, e);
        ASSERT_FALSE(e.silent);
    }
}

} // namespace
} // namespace zsim
