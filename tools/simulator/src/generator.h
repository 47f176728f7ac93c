// Value generators of simulated channels. A generator is described by a short
// text such as "sine(20,5,60)" and produces the answer text of each read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zsim {

// Deterministic 64-bit pseudo-random source (splitmix64), the same on every
// platform and standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    double uniform(); // in [0, 1)

private:
    std::uint64_t state_;
};

struct GeneratorSpec {
    enum class Kind { Constant, Ramp, Sine, Walk, Text };
    Kind kind = Kind::Constant;
    double a = 0, b = 0, c = 0; // constant: a; ramp: start a, step b; sine: offset a, amplitude b,
                                // period c seconds; walk: start a, step b
    bool per_second = false;    // ramp: step per second instead of per read
    std::uint64_t seed = 0;     // walk
    bool has_seed = false;      // walk: seed given explicitly
    std::string text;           // text: the literal answer
};

// Parses const(V) | ramp(START,STEP[,read|s]) | sine(OFFSET,AMPLITUDE,PERIOD_S)
// | walk(START,STEP[,SEED]) | text(LITERAL). Throws std::invalid_argument with a
// message that names the problem.
GeneratorSpec parse_generator(std::string_view text);

// Formats a value with '.' as decimal separator, at most `decimals` digits after
// it and without trailing zeros ("20", "12.5", "-0.25").
std::string format_value(double value, int decimals);

class Generator {
public:
    // default_seed is used by walk() when the setup has no seed of its own.
    Generator(GeneratorSpec setup, std::uint64_t default_seed);

    // The answer text of the next read at `seconds` since the simulator started.
    std::string next(double seconds, int decimals);

    // The numeric value of the next read (not for text generators).
    double next_value(double seconds);

    const GeneratorSpec& setup() const { return spec_; }

private:
    GeneratorSpec spec_;
    std::uint64_t reads_ = 0;
    double walk_value_;
    Random random_;
};

} // namespace zsim
