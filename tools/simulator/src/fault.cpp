/*
 * Turns fault texts into FaultSpec values, writes them back as text, and rolls a list of them
 * against one request. parse_fault and describe both read the kinds table, so a kind's name and
 * argument rules live in one place, and describe produces text that parse_fault accepts.
 * apply_faults draws from the shared Random only for faults below probability 1 and for garbage
 * bytes, so for a given seed the order of the list and of the requests decides which faults hit.
 */
#include "fault.h"

#include <charconv>
#include <stdexcept>

namespace zsim {
namespace {

// One row of the name table: arg_allowed says whether "(ARG)" may follow the name, arg_required
// whether it must; every kind that requires an argument also allows one.
struct KindName {
    FaultSpec::Kind kind;
    const char* name;
    bool arg_allowed;
    bool arg_required;
};

constexpr KindName kinds[] = {
    {FaultSpec::Kind::Silence, "silence", false, false},
    {FaultSpec::Kind::Error, "error", true, true},
    {FaultSpec::Kind::WrongAddress, "wrong-address", true, false},
    {FaultSpec::Kind::BadChecksum, "bad-checksum", false, false},
    {FaultSpec::Kind::Garbage, "garbage", true, false},
    {FaultSpec::Kind::Delay, "delay", true, true},
    {FaultSpec::Kind::Truncate, "truncate", false, false},
};

constexpr int default_garbage_length = 8;

// Strips only spaces and tabs from both ends; an all-blank input becomes empty.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

} // namespace

FaultSpec parse_fault(std::string_view text_in) {
    const std::string text = trim(text_in);
    std::string body = text;
    FaultSpec setup;
    // The probability is cut off first, so "garbage(4)@0.5" leaves body "garbage(4)" and p "0.5";
    // the negated range test also rejects a parsed NaN.
    if (const auto at = text.find('@'); at != std::string::npos) {
        body = trim(std::string_view(text).substr(0, at));
        const std::string p = trim(std::string_view(text).substr(at + 1));
        double v = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
        if (p.empty() || ec != std::errc() || end != p.data() + p.size() || !(v >= 0.0 && v <= 1.0))
            throw std::invalid_argument("fault '" + text + "': probability '" + p +
                                        "' must be a number from 0 to 1");
        setup.probability = v;
    }
    std::string name = body;
    std::optional<std::string> arg;
    // The ')' must be the last character, so "delay(5) x" is rejected; the argument is the trimmed
    // text between the parentheses, which may be empty and is then refused by the number check
    // below.
    if (const auto open = body.find('('); open != std::string::npos) {
        if (body.back() != ')')
            throw std::invalid_argument("fault '" + text + "': missing ')'");
        name = trim(std::string_view(body).substr(0, open));
        arg = trim(std::string_view(body).substr(open + 1, body.size() - open - 2));
    }
    const KindName* found = nullptr;
    for (const auto& k : kinds)
        if (name == k.name)
            found = &k;
    if (!found)
        throw std::invalid_argument("fault '" + text + "': unknown kind '" + name +
                                    "' (silence, error(N), wrong-address[(A)], bad-checksum, garbage[(N)], "
                                    "delay(MS), truncate)");
    setup.kind = found->kind;
    if (arg && !found->arg_allowed)
        throw std::invalid_argument("fault '" + text + "': " + name + " takes no argument");
    if (!arg && found->arg_required)
        throw std::invalid_argument("fault '" + text + "': " + name + " needs an argument, e.g. " + name +
                                    (setup.kind == FaultSpec::Kind::Delay ? "(1500)" : "(3)"));
    if (arg) {
        // An error number may be any 32-bit whole number, negative ones included, so that clients can
        // be tried with markers outside the devices' range ("$-1000", "$2147483647").
        const bool any_sign = setup.kind == FaultSpec::Kind::Error;
        int v = 0;
        auto [end, ec] = std::from_chars(arg->data(), arg->data() + arg->size(), v);
        // Only error numbers get this out-of-range message; for other kinds an out-of-range value
        // falls through to the generic message below.
        if (any_sign && ec == std::errc::result_out_of_range)
            throw std::invalid_argument("fault '" + text + "': argument " + *arg +
                                        " does not fit a 32-bit whole number");
        if (arg->empty() || ec != std::errc() || end != arg->data() + arg->size() || (!any_sign && v < 0))
            throw std::invalid_argument("fault '" + text + "': argument '" + *arg +
                                        "' is not a whole number" + (any_sign ? "" : " >= 0"));
        // Non-error arguments are capped per kind, e.g. wrong-address(300) fails against 255.
        if (!any_sign) {
            const int max = setup.kind == FaultSpec::Kind::Delay     ? 600000
                            : setup.kind == FaultSpec::Kind::Garbage ? 4096
                                                                     : 255;
            if (v > max)
                throw std::invalid_argument("fault '" + text + "': argument " + *arg + " is above " +
                                            std::to_string(max));
        }
        setup.arg = v;
    }
    return setup;
}

std::string describe(const FaultSpec& fault) {
    std::string out;
    for (const auto& k : kinds)
        if (k.kind == fault.kind)
            out = k.name;
    if (fault.arg)
        out += "(" + std::to_string(*fault.arg) + ")";
    // Probability 1 is the default and is left out; to_chars writes the shortest text that reads
    // back as the same double, so "@0.25" round-trips.
    if (fault.probability < 1.0) {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, fault.probability);
        (void)ec;
        out += "@" + std::string(buf, end);
    }
    return out;
}

void apply_faults(const std::vector<FaultSpec>& faults, int own_address, Random& random,
                  FaultEffect& effect) {
    // Bytes that cannot be mistaken for the start of a parcel or its end.
    static constexpr char noise[] = "#~$%&*+-=?0123456789ABCDEFabcdef\x01\x7F\x80\xFE";
    // Faults apply in list order: a later error or wrong-address overwrites an earlier one, delays
    // add up and garbage appends, so two garbage(4) that both hit give 8 bytes.
    for (const auto& f : faults) {
        // A probability-1 fault draws nothing, so adding or removing one does not shift the random
        // sequence seen by the others.
        if (f.probability < 1.0 && !(random.uniform() < f.probability))
            continue;
        switch (f.kind) {
        case FaultSpec::Kind::Silence:
            effect.silent = true;
            break;
        case FaultSpec::Kind::Error:
            effect.error = f.arg.value_or(0);
            break;
        case FaultSpec::Kind::WrongAddress:
            // Without an argument the answer comes from the next address, with 255 wrapping to 0.
            effect.answer_address = f.arg.value_or((own_address + 1) % 256);
            break;
        case FaultSpec::Kind::BadChecksum:
            effect.bad_checksum = true;
            break;
        case FaultSpec::Kind::Garbage: {
            const int n = f.arg.value_or(default_garbage_length);
            // The minus one leaves out the string's terminating NUL, so only the listed characters
            // are drawn.
            for (int i = 0; i < n; ++i)
                effect.garbage += noise[random.next() % (sizeof noise - 1)];
            break;
        }
        case FaultSpec::Kind::Delay:
            effect.delay_ms += f.arg.value_or(0);
            break;
        case FaultSpec::Kind::Truncate:
            effect.truncate = true;
            break;
        }
    }
}

} // namespace zsim
