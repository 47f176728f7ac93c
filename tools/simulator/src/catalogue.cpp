/*
 * Builds the fixed table of instrument types that the simulator can play, once, on first use. Each
 * entry is made by make(), which parses the channel-group text into channel numbers, fills the
 * per-command request and answer kinds from one of six command profiles, and picks the reply for
 * an unknown command from one of eleven error tables. device_types() keeps the table in a
 * function-local static, and find_device_type() searches it by code and returns pointers into it.
 * Those pointers stay valid for the rest of the program.
 */
#include "catalogue.h"

#include <cctype>
#include <initializer_list>

namespace zsim {
namespace {

using RK = RequestKind;
using AK = AnswerKind;

// Each profile is a fixed set of accepted commands; a command that a profile does not set stays
// empty in DeviceType::commands, which means the type rejects it.
enum class Profile { C0, C1, C2, C3, C4, C5 };

// Sets the same request and answer kinds for every listed command number, replacing any earlier
// setting for that number.
void set(DeviceType& t, std::initializer_list<int> cmds, RK rk, AK ak) {
    for (int c : cmds)
        t.commands[static_cast<std::size_t>(c)] = CommandKinds{rk, ak};
}

void apply_profile(DeviceType& t, Profile p) {
    switch (p) {
    // Profile C0 accepts every command number from 0 to 255, the later ones with optional request
    // data and an answer sent with any address; catalogue code 0 uses it.
    case Profile::C0:
        set(t, {0}, RK::NoData, AK::Data);
        set(t, {1}, RK::Data, AK::Data);
        for (int c = 2; c <= 255; ++c)
            set(t, {c}, RK::OptionalData, AK::DataAnyAddress);
        break;
    // C1 is the smallest profile: only command 0 (no request data) and command 1 (with data), both
    // answered with data.
    case Profile::C1:
        set(t, {0}, RK::NoData, AK::Data);
        set(t, {1}, RK::Data, AK::Data);
        break;
    case Profile::C2:
        set(t, {0}, RK::NoData, AK::Data);
        set(t, {1, 3, 5, 7, 9, 10}, RK::Data, AK::Data);
        set(t, {2, 4, 6, 8, 11}, RK::Data, AK::Ack);
        break;
    case Profile::C3:
        set(t, {0}, RK::NoData, AK::Data);
        set(t, {1, 6}, RK::Data, AK::Data);
        break;
    // C4 also accepts command 255, with no request data and an acknowledgement for an answer.
    case Profile::C4:
        set(t, {0, 3, 6}, RK::NoData, AK::Data);
        set(t, {1}, RK::Data, AK::Data);
        set(t, {2, 4, 5, 7, 8, 9}, RK::Data, AK::Ack);
        set(t, {11, 13, 14, 255}, RK::NoData, AK::Ack);
        break;
    case Profile::C5:
        set(t, {0, 3, 7, 254}, RK::NoData, AK::Data);
        set(t, {1, 8}, RK::Data, AK::Data);
        set(t, {2, 4, 5, 6, 9, 10}, RK::Data, AK::Ack);
        set(t, {255}, RK::NoData, AK::Ack);
        break;
    }
}

// Error tables that have an "unknown command" entry; the others stay silent.
enum class Errors { None, E1, E2, E3, E4, E5, E6, E7, E8, E9, E10 };

// Only E3, E5, E8 and E10 return an error number; every other table, None included, returns empty,
// so a type using it does not answer an unknown command at all.
std::optional<int> unknown_command_error(Errors e) {
    switch (e) {
    case Errors::E3:
        return 4; // "Получена неверная команда"
    case Errors::E5:
        return 17; // "Неопознанная команда"
    case Errors::E8:
        return 21; // "Неопознанная команда"
    case Errors::E10:
        return 1; // "Команда не найдена"
    default:
        return std::nullopt;
    }
}

// The channel groups are moved into the type first and then parsed from there, so `channels`
// always matches the stored `channel_groups` text.
DeviceType make(int code, const char* name, std::string groups, Profile p, Errors e) {
    DeviceType t;
    t.code = code;
    t.name = name;
    t.channel_groups = std::move(groups);
    t.channels = channel_numbers(t.channel_groups);
    apply_profile(t, p);
    t.unknown_command_error = unknown_command_error(e);
    return t;
}

// Codes are not consecutive (14, 24, 26, 29 and the 34 to 41 range are absent), so a lookup
// searches by code instead of indexing; the list has 32 entries.
std::vector<DeviceType> build_catalogue() {
    const std::string zf65 = "[1,4,7,10,13][2,5,8,11,14][3,6,9,12,15]";
    const std::string zf78 = "[1,7,13,19,25][2,8,14,20,26][3,9,15,21,27][4,10,16,22,28][5,11,17,23,29][6,12,"
                             "18,24,30]";
    // Builds 128 one-channel groups "[0]" to "[127]", so that type has channels 0 to 127.
    std::string ngw;
    for (int i = 0; i < 128; ++i)
        ngw += "[" + std::to_string(i) + "]";
    using P = Profile;
    using E = Errors;
    return {
        make(0, "Unknown device", "", P::C0, E::None),
        make(1, "HV 860", "[0,8][1,9][2,10][3,11][4,12][5,13][6,14][7,15]", P::C1, E::E1),
        make(2, "HV 861", "[0,4,8][1,5,9][2,6,10][3,7,11]", P::C1, E::E1),
        make(3, "NG 5846 Q", "[0,1,2]", P::C1, E::E2),
        make(4, "NG 5846W", "[0,1,2]", P::C1, E::E2),
        make(5, "NG 5846F", "[0,1,2]", P::C1, E::E2),
        make(6, "HV 864", "[0][1][2][3][4][5][6][7][8]", P::C1, E::E1),
        make(7, "ZF 65G", zf65, P::C2, E::E3),
        make(8, "HV 846", "[0,8,16][1,9,17][2,10,18][3,11,19][4,12,20][5,13,21]", P::C3, E::E4),
        make(9, "NG 6481(67)", "[0,1,2,3]", P::C4, E::E5),
        make(10, "NGW-3817", ngw, P::C3, E::E6),
        make(11, "ZF 78G", zf78, P::C2, E::E3),
        make(12, "BJ-26", "[0]", P::C1, E::E7),
        make(13, "WQ-5", "[0][1][2]", P::C5, E::E8),
        make(15, "GZ-5711", "[1][2][3]", P::C2, E::E3),
        make(16, "HV 869", "[1][2][3][4][5][6][7][8]", P::C1, E::E7),
        make(17, "HV 847(6)", "[1][2][3][4][5][6][7][8]", P::C1, E::E7),
        make(18, "NG 5846W/B", "[0,1,2]", P::C1, E::E7),
        make(19, "NG 5846F/B", "[0,1,2]", P::C1, E::E7),
        make(20, "ZF 78GB", zf78, P::C2, E::E3),
        make(21, "GZ-571", "[1][2][3]", P::C2, E::E3),
        make(22, "ZF 65GB/2", zf65, P::C2, E::E3),
        make(23, "ZF 65GB/7", "[1,2,3,4,5]", P::C2, E::E3),
        make(25, "JW-17", "[1]", P::C1, E::E7),
        make(27, "HV 846B", "[1]", P::C1, E::E7),
        make(28, "FN 2486/H5", "[1]", P::C4, E::E5),
        make(30, "FN 2486/H7", "[1]", P::C1, E::E7),
        make(31, "ZF 78GW", zf78, P::C2, E::E3),
        make(32, "ZF 65GW/2", zf65, P::C2, E::E3),
        make(33, "ZF 65GW/7", "[1,2,3,4,5]", P::C2, E::E3),
        make(42, "ZF 83", "[0][1][2][3][4][5]", P::C1, E::E9),
        make(46, "ZF 73", "[0][1][2][3][4][5][6][7][8][9][10][11]", P::C1, E::E10),
    };
}

} // namespace

// Collects every run of decimal digits as one number; any non-digit ends a number. Tracing
// "[10,13]": '1' and '0' give 10, which ',' pushes; '1' and '3' give 13, which ']' pushes; the
// result is 10 13. Empty text gives an empty list.
std::vector<int> channel_numbers(const std::string& groups) {
    std::vector<int> out;
    int value = 0;
    bool in_number = false;
    for (char c : groups) {
        // The cast to unsigned char keeps isdigit defined for chars with negative values.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            value = value * 10 + (c - '0');
            in_number = true;
        } else {
            if (in_number)
                out.push_back(value);
            value = 0;
            in_number = false;
        }
    }
    // Pushes a number that runs to the end of the text with no closing character after it, as in
    // "3,4".
    if (in_number)
        out.push_back(value);
    return out;
}

const std::vector<DeviceType>& device_types() {
    // A function-local static is built once, on the first call, and C++ makes that first
    // initialisation thread-safe.
    static const std::vector<DeviceType> catalogue = build_catalogue();
    return catalogue;
}

// A linear search over the 32 entries; returns nullptr for a code that is not in the table.
const DeviceType* find_device_type(int code) {
    for (const auto& t : device_types())
        if (t.code == code)
            return &t;
    return nullptr;
}

} // namespace zsim
