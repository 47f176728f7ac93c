/*
 * Implements the generators declared in generator.h: parse_generator turns a text into a
 * GeneratorSpec, Generator replays that spec read after read, and format_value turns each numeric
 * value into answer text. Each Generator keeps its own read counter, walk position and Random, so
 * a channel's sequence depends only on its spec, its seed and the times at which it is read. Sine
 * and per-second ramps follow the seconds passed in; the other numeric kinds follow the read
 * count.
 */
#include "generator.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace zsim {

// Each call advances the state by a fixed increment and then mixes it, so equal seeds always give
// equal sequences.
std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Random::uniform() {
    // Keeps the top 53 bits, which a double holds exactly, and scales them into [0, 1), so the
    // result never reaches 1.
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

namespace {

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

double parse_number(const std::string& text, const std::string& what) {
    double v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // isfinite rejects "inf" and "nan", which from_chars accepts, so no parameter parsed here is
    // infinite or NaN.
    if (text.empty() || ec != std::errc() || p != end || !std::isfinite(v))
        throw std::invalid_argument(what + ": '" + text + "' is not a number");
    return v;
}

// Splits at every comma with no quoting and trims each piece; an empty input yields one empty
// piece, so "const()" fails as not a number while "ramp()" fails the count check with 1 argument.
std::vector<std::string> split_args(std::string_view args) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto comma = args.find(',', start);
        out.push_back(trim(args.substr(start, comma - start)));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return out;
}

} // namespace

GeneratorSpec parse_generator(std::string_view text_in) {
    const std::string text = trim(text_in);
    const auto open = text.find('(');
    if (open == std::string::npos || text.back() != ')')
        throw std::invalid_argument("generator '" + text +
                                    "': expected NAME(ARGS), for example sine(20,5,60)");
    const std::string name = trim(std::string_view(text).substr(0, open));
    // Drops the name and both parentheses: for "sine(20,5,60)" inner is "20,5,60".
    const std::string_view inner = std::string_view(text).substr(open + 1, text.size() - open - 2);
    GeneratorSpec setup;
    // text() is handled before splitting and keeps its inner text raw, commas and blanks included,
    // so "text(a, b)" answers "a, b".
    if (name == "text") {
        if (inner.empty())
            throw std::invalid_argument("generator '" + text + "': text() needs a literal answer");
        setup.kind = GeneratorSpec::Kind::Text;
        setup.text = std::string(inner);
        return setup;
    }
    const auto args = split_args(inner);
    // need and num quote the whole generator text in their messages; num indexes args, so it is
    // called only after need has checked the count.
    auto need = [&](std::size_t min, std::size_t max) {
        if (args.size() < min || args.size() > max) {
            const std::string count =
                min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max);
            throw std::invalid_argument("generator '" + text + "': " + name + "() takes " + count +
                                        " arguments, got " + std::to_string(args.size()));
        }
    };
    auto num = [&](std::size_t i, const char* what) {
        return parse_number(args[i], "generator '" + text + "', " + what);
    };
    if (name == "const") {
        need(1, 1);
        setup.kind = GeneratorSpec::Kind::Constant;
        setup.a = num(0, "value");
    } else if (name == "ramp") {
        need(2, 3);
        setup.kind = GeneratorSpec::Kind::Ramp;
        setup.a = num(0, "start");
        setup.b = num(1, "step");
        if (args.size() == 3) {
            // Without a third argument the step is per read; "read" only restates that.
            if (args[2] == "s")
                setup.per_second = true;
            else if (args[2] != "read")
                throw std::invalid_argument("generator '" + text + "': ramp unit '" + args[2] +
                                            "' must be 'read' or 's'");
        }
    } else if (name == "sine") {
        need(3, 3);
        setup.kind = GeneratorSpec::Kind::Sine;
        setup.a = num(0, "offset");
        setup.b = num(1, "amplitude");
        setup.c = num(2, "period");
        // The period divides the elapsed seconds in next_value, so it must be above zero.
        if (setup.c <= 0)
            throw std::invalid_argument("generator '" + text + "': period must be above 0 seconds");
    } else if (name == "walk") {
        need(2, 3);
        setup.kind = GeneratorSpec::Kind::Walk;
        setup.a = num(0, "start");
        setup.b = num(1, "step");
        if (args.size() == 3) {
            std::uint64_t seed = 0;
            const auto& s = args[2];
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), seed);
            if (s.empty() || ec != std::errc() || p != s.data() + s.size())
                throw std::invalid_argument("generator '" + text + "': seed '" + s +
                                            "' is not a whole number");
            setup.seed = seed;
            setup.has_seed = true;
        }
    } else {
        throw std::invalid_argument("generator '" + text + "': unknown kind '" + name +
                                    "' (const, ramp, sine, walk, text)");
    }
    return setup;
}

std::string format_value(double value, int decimals) {
    char buf[64];
    // Fixed notation with exactly `decimals` digits, e.g. 12.5 at 3 decimals gives "12.500"; the
    // shortest form is used only when that does not fit in 64 characters.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) // too large for fixed notation in 64 characters
        res = std::to_chars(buf, buf + sizeof buf, value);
    std::string out(buf, res.ptr);
    // Zeros are stripped only from a number with a '.' and no exponent, so "12.500" becomes "12.5"
    // and "20.000" becomes "20", while "100" keeps its zeros.
    if (out.find('.') != std::string::npos && out.find('e') == std::string::npos) {
        while (out.back() == '0')
            out.pop_back();
        if (out.back() == '.')
            out.pop_back();
    }
    // A small negative value can round to zero: -0.001 at 2 decimals gives "-0.00", then "-0",
    // reported as "0".
    if (out == "-0")
        out = "0";
    return out;
}

// The initializers of walk_value_ and random_ can read spec_ because spec_ is declared before
// them.
Generator::Generator(GeneratorSpec setup, std::uint64_t default_seed)
    : spec_(std::move(setup)), walk_value_(spec_.a), random_(spec_.has_seed ? spec_.seed : default_seed) {}

double Generator::next_value(double seconds) {
    // Every read is counted whatever the kind; n is this read's index, starting at 0.
    const auto n = reads_++;
    switch (spec_.kind) {
    case GeneratorSpec::Kind::Constant:
        return spec_.a;
    case GeneratorSpec::Kind::Ramp:
        // Per read, ramp(10,2) gives 10, 12, 14 on reads 0, 1, 2; per second, it gives 10 + 2 *
        // 1.5 = 13 at 1.5 s.
        return spec_.a + spec_.b * (spec_.per_second ? seconds : static_cast<double>(n));
    case GeneratorSpec::Kind::Sine:
        // One full cycle every c seconds: sine(20,5,60) gives 20 at 0 s, 25 at 15 s and 15 at 45
        // s.
        return spec_.a + spec_.b * std::sin(2.0 * std::numbers::pi * seconds / spec_.c);
    case GeneratorSpec::Kind::Walk:
        // The first read returns the start; each later read moves by b times a uniform draw in
        // [-1, 1).
        if (n > 0)
            walk_value_ += spec_.b * (2.0 * random_.uniform() - 1.0);
        return walk_value_;
    case GeneratorSpec::Kind::Text:
        break;
    }
    // Only text generators get here; next() answers them without calling next_value.
    return 0.0;
}

std::string Generator::next(double seconds, int decimals) {
    if (spec_.kind == GeneratorSpec::Kind::Text) {
        ++reads_;
        return spec_.text;
    }
    return format_value(next_value(seconds), decimals);
}

} // namespace zsim
