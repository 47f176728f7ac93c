/*
 * Tests for format_value, parse_generator, Generator and Random. parse_generator turns texts like
 * "ramp(1,-0.5,s)" into a GeneratorSpec with a kind, numeric arguments, a per-second flag, an
 * optional seed and a literal text. Bad texts throw std::invalid_argument naming the problem. A
 * Generator built from a spec and a seed yields numbers through next_value(time) and text through
 * next(time, decimals), whose output matches format_value. Random gives repeatable draws in [0, 1)
 * for a given seed.
 */
#include "generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace zsim {
namespace {

TEST(FormatValue, DotSeparatorAndNoTrailingZeros) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Values are rounded to the given decimals, then trailing zeros and a bare dot are dropped.
    // 2.5 at 0 decimals gives "2", not "3". -0.0000001 at 6 decimals gives "0" with no minus sign.
    const Case cases[] = {
        {20.0, 6, "20"},       {12.5, 6, "12.5"},
        {-0.25, 6, "-0.25"},   {1.0 / 3, 6, "0.333333"},
        {1.0 / 3, 2, "0.33"},  {2.5, 0, "2"},
        {-0.0000001, 6, "0"},  {1e6, 3, "1000000"},
        {0.1 + 0.2, 6, "0.3"}, {-123.456789, 3, "-123.457"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_value(c.value, c.decimals), c.text) << c.value << " / " << c.decimals;
}

TEST(ParseGenerator, GoodTexts) {
    auto g = parse_generator("const(12.5)");
    EXPECT_EQ(g.kind, GeneratorSpec::Kind::Constant);
    EXPECT_EQ(g.a, 12.5);
    // Whitespace around the name and around each argument is accepted, and the unit 's' sets
    // per_second.
    g = parse_generator(" ramp( 1 , -0.5 , s ) ");
    EXPECT_EQ(g.kind, GeneratorSpec::Kind::Ramp);
    EXPECT_EQ(g.a, 1);
    EXPECT_EQ(g.b, -0.5);
    EXPECT_TRUE(g.per_second);
    // The unit "read" means the ramp steps once per read.
    g = parse_generator("ramp(0,2,read)");
    EXPECT_FALSE(g.per_second);
    g = parse_generator("sine(20,5,60)");
    EXPECT_EQ(g.kind, GeneratorSpec::Kind::Sine);
    EXPECT_EQ(g.c, 60);
    // The third walk argument is an explicit seed and sets has_seed.
    g = parse_generator("walk(100,0.5,77)");
    EXPECT_EQ(g.kind, GeneratorSpec::Kind::Walk);
    EXPECT_TRUE(g.has_seed);
    EXPECT_EQ(g.seed, 77u);
    g = parse_generator("text(12,5)");
    EXPECT_EQ(g.kind, GeneratorSpec::Kind::Text);
    // The text literal is kept verbatim, comma included, so its argument is not split.
    EXPECT_EQ(g.text, "12,5");
}

TEST(ParseGenerator, BadTextsNameTheProblem) {
    struct Case {
        const char* text;
        const char* message_part;
    };
    // A comma separates arguments, so a decimal comma such as "const(1,5)" counts as two
    // arguments.
    const Case cases[] = {
        {"sine", "expected NAME(ARGS)"},
        {"const(1", "expected NAME(ARGS)"},
        {"square(1,2)", "unknown kind 'square'"},
        {"const()", "is not a number"},
        {"const(1,2)", "takes 1 arguments, got 2"},
        {"sine(1,2)", "takes 3 arguments, got 2"},
        {"ramp(1)", "takes 2 to 3 arguments"},
        {"ramp(1,2,min)", "must be 'read' or 's'"},
        {"sine(1,2,0)", "period must be above 0"},
        {"const(1,5)", "takes 1"},
        {"const(12,5x)", "takes 1"},
        {"const(abc)", "value: 'abc' is not a number"},
        {"walk(0,1,-3)", "seed '-3'"},
        {"text()", "needs a literal"},
    };
    for (const auto& c : cases) {
        try {
            parse_generator(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
                << c.text << " -> " << e.what();
        }
    }
}

TEST(Generator, RampPerReadAndPerSecond) {
    // Per read, the ramp starts at 10 and adds 2.5 on each call whatever the time: 10, 12.5, 15.
    Generator per_read(parse_generator("ramp(10,2.5)"), 1);
    EXPECT_EQ(per_read.next(100.0, 6), "10");
    EXPECT_EQ(per_read.next(100.0, 6), "12.5");
    EXPECT_EQ(per_read.next(0.0, 6), "15");
    // Per second, the value is 10 + 2 * 3.5 = 17, and a second call at the same time gives the
    // same value.
    Generator per_second(parse_generator("ramp(10,2,s)"), 1);
    EXPECT_EQ(per_second.next(0.0, 6), "10");
    EXPECT_EQ(per_second.next(3.5, 6), "17");
    EXPECT_EQ(per_second.next(3.5, 6), "17");
}

TEST(Generator, SineFollowsTime) {
    // The values fit 20 + 5*sin(2*pi*t/60). At t = 60 the tolerance is looser because sin(2*pi) is
    // not exactly zero in floating point.
    Generator g(parse_generator("sine(20,5,60)"), 1);
    EXPECT_NEAR(g.next_value(0.0), 20.0, 1e-12);
    EXPECT_NEAR(g.next_value(15.0), 25.0, 1e-12);
    EXPECT_NEAR(g.next_value(45.0), 15.0, 1e-12);
    EXPECT_NEAR(g.next_value(60.0), 20.0, 1e-9);
}

TEST(Generator, WalkIsBoundedPerStepAndRepeatable) {
    // a and b share seed 42, while c uses 43 and must differ at some step.
    Generator a(parse_generator("walk(100,0.5)"), 42);
    Generator b(parse_generator("walk(100,0.5)"), 42);
    Generator c(parse_generator("walk(100,0.5)"), 43);
    // The first value is the start, 100.
    double prev = a.next_value(0);
    EXPECT_EQ(prev, 100.0);
    EXPECT_EQ(b.next_value(0), 100.0);
    c.next_value(0);
    bool differs_from_other_seed = false;
    bool moved = false;
    for (int i = 0; i < 200; ++i) {
        const double v = a.next_value(0);
        // No single step moves by more than 0.5.
        EXPECT_LE(std::fabs(v - prev), 0.5);
        EXPECT_EQ(v, b.next_value(0));
        differs_from_other_seed |= v != c.next_value(0);
        moved |= v != prev;
        prev = v;
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(differs_from_other_seed);
}

TEST(Generator, ExplicitWalkSeedOverridesTheDefault) {
    // An explicit seed of 9 overrides the different constructor seeds, 1 and 2, so both walks
    // agree.
    Generator a(parse_generator("walk(0,1,9)"), 1);
    Generator b(parse_generator("walk(0,1,9)"), 2);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(a.next_value(0), b.next_value(0));
}

TEST(Generator, TextAnswersTheLiteral) {
    // The literal is answered unchanged, whatever the time and decimals.
    Generator g(parse_generator("text(1E3)"), 1);
    EXPECT_EQ(g.next(0, 6), "1E3");
    EXPECT_EQ(g.next(5, 2), "1E3");
}

TEST(Random, UniformStaysInRangeAndRepeats) {
    // Both sources share seed 5 and must give equal values, each in [0, 1).
    Random a(5), b(5);
    for (int i = 0; i < 1000; ++i) {
        const double u = a.uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        ASSERT_EQ(u, b.uniform());
    }
}

} // namespace
} // namespace zsim
