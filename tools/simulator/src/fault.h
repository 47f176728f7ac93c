// Fault injection: what can go wrong with an answer, described by short texts
// such as "error(2)", "delay(1500)" or "silence@0.25".
#pragma once

#include "generator.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zsim {

struct FaultSpec {
    enum class Kind { Silence, Error, WrongAddress, BadChecksum, Garbage, Delay, Truncate };
    Kind kind = Kind::Silence;
    std::optional<int> arg;   // error number, answer address, garbage length, delay in ms
    double probability = 1.0; // chance that the fault hits a given request
};

// Parses KIND[(ARG)][@PROBABILITY]: silence | error(N) | wrong-address[(A)] |
// bad-checksum | garbage[(N)] | delay(MS) | truncate. N of error is any 32-bit
// whole number (negative too); the other arguments are 0 or more, with a maximum
// (255, garbage 4096, delay 600000). Throws std::invalid_argument.
FaultSpec parse_fault(std::string_view text);

// The text form of a fault, as parse_fault accepts it.
std::string describe(const FaultSpec& fault);

// What the faults that hit one request do to its answer.
struct FaultEffect {
    bool silent = false;
    std::optional<int> error;          // answer "$n" instead of the data
    std::optional<int> answer_address; // answer from this address instead
    bool bad_checksum = false;
    bool truncate = false;
    std::string garbage; // bytes sent before '!'
    int delay_ms = 0;    // sum of the delays that hit
};

// Rolls each fault once (a fault with probability 1 always hits) and merges the
// ones that hit into `effect`. `own_address` gives the default wrong address.
void apply_faults(const std::vector<FaultSpec>& faults, int own_address, Random& random, FaultEffect& effect);

} // namespace zsim
