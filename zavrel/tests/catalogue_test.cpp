// The device catalogue through the exported functions: all 32 rows, lookups by type
// and by name, the names list and its extraction, and which commands each type accepts.
#include "test_support.h"
#include "zavrel.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using zt::TextBuffer;

namespace {

// One expected catalogue row: the type code, the exact name both lookups use, the timeout
// EX_AutoConfigTimeout should install, the channel and setpoint counts, the group text the lookups
// return, and an index into request_kinds.
struct Row {
    uint16_t type;
    const char* name;
    uint16_t timeout;
    uint16_t channels;
    uint16_t setpoints;
    std::string groups;
    int profile; // 0..5 = C0..C5
};

// Builds one bracketed group per number, with both ends included. For example, singles(0, 2) gives
// "[0][1][2]". Type 10 uses it for its 128 single-channel groups.
std::string singles(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i)
        text += "[" + std::to_string(i) + "]";
    return text;
}

// Group text shared by the three ZF 78 rows. There are six groups of five channels, and each group
// steps by 6 from its first channel (1, 7, 13, 19, 25). kZf65 has the same shape with three groups
// that step by 3.
const std::string kZf78 =
    "[1,7,13,19,25][2,8,14,20,26][3,9,15,21,27][4,10,16,22,28][5,11,17,23,29][6,12,18,24,30]";
const std::string kZf65 = "[1,4,7,10,13][2,5,8,11,14][3,6,9,12,15]";

// Built once, on the first call. The row order matters because AllNamesInOrderAndTheirExtraction
// expects EX_GetAllDevicesNames to list the names in this same order. The type codes have gaps
// (for example 14, 24, 26 and 29), and UnknownTypesAndNamesLeaveOutputsUntouched expects -17 for
// every gap.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {0, "Unknown device", 1200, 0, 0, "", 0},
        {1, "HV 860", 400, 8, 8, "[0,8][1,9][2,10][3,11][4,12][5,13][6,14][7,15]", 1},
        {2, "HV 861", 400, 4, 8, "[0,4,8][1,5,9][2,6,10][3,7,11]", 1},
        {3, "NG 5846 Q", 400, 1, 2, "[0,1,2]", 1},
        {4, "NG 5846W", 400, 1, 2, "[0,1,2]", 1},
        {5, "NG 5846F", 400, 1, 2, "[0,1,2]", 1},
        {6, "HV 864", 400, 8, 0, "[0][1][2][3][4][5][6][7][8]", 1},
        {7, "ZF 65G", 400, 3, 12, kZf65, 2},
        {8, "HV 846", 400, 6, 12, "[0,8,16][1,9,17][2,10,18][3,11,19][4,12,20][5,13,21]", 3},
        {9, "NG 6481(67)", 150, 1, 3, "[0,1,2,3]", 4},
        {10, "NGW-3817", 400, 128, 0, singles(0, 127), 3},
        {11, "ZF 78G", 400, 6, 24, kZf78, 2},
        {12, "BJ-26", 400, 1, 0, "[0]", 1},
        {13, "WQ-5", 1200, 3, 0, "[0][1][2]", 5},
        {15, "GZ-5711", 2000, 3, 0, "[1][2][3]", 2},
        {16, "HV 869", 400, 8, 0, "[1][2][3][4][5][6][7][8]", 1},
        {17, "HV 847(6)", 400, 8, 0, "[1][2][3][4][5][6][7][8]", 1},
        {18, "NG 5846W/B", 400, 1, 2, "[0,1,2]", 1},
        {19, "NG 5846F/B", 400, 1, 2, "[0,1,2]", 1},
        {20, "ZF 78GB", 400, 6, 24, kZf78, 2},
        {21, "GZ-571", 2000, 3, 0, "[1][2][3]", 2},
        {22, "ZF 65GB/2", 400, 3, 12, kZf65, 2},
        {23, "ZF 65GB/7", 400, 1, 4, "[1,2,3,4,5]", 2},
        {25, "JW-17", 600, 1, 0, "[1]", 1},
        {27, "HV 846B", 400, 1, 0, "[1]", 1},
        {28, "FN 2486/H5", 400, 1, 0, "[1]", 4},
        {30, "FN 2486/H7", 1200, 1, 0, "[1]", 1},
        {31, "ZF 78GW", 400, 6, 24, kZf78, 2},
        {32, "ZF 65GW/2", 400, 3, 12, kZf65, 2},
        {33, "ZF 65GW/7", 400, 1, 4, "[1,2,3,4,5]", 2},
        {42, "ZF 83", 400, 6, 12, "[0][1][2][3][4][5]", 1},
        {46, "ZF 73", 1000, 12, 24, "[0][1][2][3][4][5][6][7][8][9][10][11]", 1},
    };
    // Returns a reference to the static table, so every test reads the same rows without copying
    // them.
    return table;
}

// Request kinds per profile: 'N' no data, 'D' data, 'O' optional data; absent = refused.
std::map<int, char> request_kinds(int profile) {
    // Any command missing from the returned map is one the type must refuse with -18. A profile
    // outside 0..5 falls through the switch and leaves the map empty, so every command would be
    // refused.
    std::map<int, char> kinds;
    // Marks each listed command with the same kind. A command given twice keeps the kind from the
    // later call.
    auto put = [&](std::initializer_list<int> commands, char kind) {
        for (int c : commands)
            kinds[c] = kind;
    };
    switch (profile) {
    // Only type 0 has profile 0: command 0 takes no data, command 1 needs data, and each of
    // commands 2..255 takes optional data. Type 0 is therefore the only type that accepts all 256
    // commands.
    case 0:
        kinds[0] = 'N';
        kinds[1] = 'D';
        for (int c = 2; c < 256; ++c)
            kinds[c] = 'O';
        break;
    case 1:
        put({0}, 'N');
        put({1}, 'D');
        break;
    case 2:
        put({0}, 'N');
        // The list is unordered on purpose. The map keys by command number, so only membership
        // counts.
        put({1, 3, 5, 7, 9, 10, 2, 4, 6, 8, 11}, 'D');
        break;
    case 3:
        put({0}, 'N');
        put({1, 6}, 'D');
        break;
    case 4:
        // Profile 4 has no-data commands that are scattered, up to 255. CheckAnswer's
        // AnswerKindsOfTheProfiles relies on the same sets for type 9.
        put({0, 3, 6, 11, 13, 14, 255}, 'N');
        put({1, 2, 4, 5, 7, 8, 9}, 'D');
        break;
    case 5:
        put({0, 3, 7, 254, 255}, 'N');
        put({1, 8, 2, 4, 5, 6, 9, 10}, 'D');
        break;
    }
    return kinds;
}

// The outputs start at 999, which no row holds, so a lookup that succeeds without writing an
// output fails the comparison.
TEST(Catalogue, EveryRowByTypeAndByName) {
    ASSERT_EQ(rows().size(), 32u);
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // The group text goes into a list-sized buffer because type 10's text alone has 128
        // brackets.
        TextBuffer name, groups(ZV_LIST_BUFFER);
        uint16_t channels = 999, setpoints = 999, type = 999;
        ASSERT_EQ(EX_GetDeviceInfoByType(row.type, name.out(), &channels, &setpoints, groups.out()), 0);
        EXPECT_EQ(name.str(), row.name);
        EXPECT_EQ(channels, row.channels);
        EXPECT_EQ(setpoints, row.setpoints);
        EXPECT_EQ(groups.str(), row.groups);

        // A fresh buffer, so a group text left over from the lookup by type cannot pass the lookup
        // by name.
        TextBuffer groups2(ZV_LIST_BUFFER);
        channels = setpoints = 999;
        ASSERT_EQ(EX_GetDeviceInfoByName(row.name, &type, &channels, &setpoints, groups2.out()), 0);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(channels, row.channels);
        EXPECT_EQ(setpoints, row.setpoints);
        EXPECT_EQ(groups2.str(), row.groups);
    }
}

// The timeout is reset to 777 before every row. The expectation on type 0 can then tell "left
// unchanged" apart from "set to the row's timeout".
TEST(Catalogue, TimeoutOfEveryRowReachesThePortObject) {
    ZvHandle h = EX_CreateCOM();
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(EX_SetTimeout(h, 777), 0);
        ASSERT_EQ(EX_AutoConfigTimeout(h, row.type), 0);
        uint16_t timeout = 0;
        EX_GetTimeout(h, &timeout);
        EXPECT_EQ(timeout, row.type == 0 ? 777 : row.timeout) << "type 0 keeps the current timeout";
    }
    EXPECT_EQ(EX_FreeCOM(&h), 0);
}

// Every type from 0 to 299 that has no row must return -17. The sentinel buffer bytes and numbers
// show that nothing is written, not even a terminating zero.
TEST(Catalogue, UnknownTypesAndNamesLeaveOutputsUntouched) {
    std::set<int> known;
    for (const Row& row : rows())
        known.insert(row.type);
    for (int type = 0; type < 300; ++type) {
        if (known.count(type))
            continue;
        SCOPED_TRACE(type);
        TextBuffer name(ZV_TEXT_BUFFER, 'x'), groups(ZV_LIST_BUFFER, 'y');
        uint16_t channels = 4242, setpoints = 4343;
        EXPECT_EQ(EX_GetDeviceInfoByType(static_cast<uint32_t>(type), name.out(), &channels, &setpoints,
                                         groups.out()),
                  -17);
        EXPECT_EQ(name.bytes[0], 'x');
        EXPECT_EQ(groups.bytes[0], 'y');
        EXPECT_EQ(channels, 4242);
        EXPECT_EQ(setpoints, 4343);
    }
    // Name matching is exact and case-sensitive, with no trimming. Lower case, a leading or
    // trailing space, a prefix, the empty string and "Unknown Device" (the row says "device") all
    // miss.
    for (const char* name : {"wq-5", "WQ-5 ", " WQ-5", "WQ", "", "Unknown Device"}) {
        SCOPED_TRACE(name);
        TextBuffer groups(ZV_LIST_BUFFER, 'y');
        uint16_t type = 4141, channels = 4242, setpoints = 4343;
        EXPECT_EQ(EX_GetDeviceInfoByName(name, &type, &channels, &setpoints, groups.out()), -17);
        EXPECT_EQ(type, 4141);
        EXPECT_EQ(channels, 4242);
        EXPECT_EQ(setpoints, 4343);
        EXPECT_EQ(groups.bytes[0], 'y');
    }
    uint16_t type = 0, channels = 0, setpoints = 0;
    // A null name is refused the same way, and a null group pointer is accepted on this failing
    // path.
    EXPECT_EQ(EX_GetDeviceInfoByName(nullptr, &type, &channels, &setpoints, nullptr), -17);
}

// Fixed examples that cover a lookup by type, a lookup by name and a type with setpoints but only
// one channel. The outputs carry over between the calls, so each call overwrites the values of the
// one before.
TEST(Catalogue, SpecExamples) {
    TextBuffer name, groups(ZV_LIST_BUFFER);
    uint16_t channels = 0, setpoints = 0, type = 0;
    ASSERT_EQ(EX_GetDeviceInfoByType(2, name.out(), &channels, &setpoints, groups.out()), 0);
    EXPECT_EQ(name.str(), "HV 861");
    EXPECT_EQ(groups.str(), "[0,4,8][1,5,9][2,6,10][3,7,11]");
    ASSERT_EQ(EX_GetDeviceInfoByName("WQ-5", &type, &channels, &setpoints, groups.out()), 0);
    EXPECT_EQ(type, 13);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(setpoints, 0);
    EXPECT_EQ(groups.str(), "[0][1][2]");
    ASSERT_EQ(EX_GetDeviceInfoByType(9, name.out(), &channels, &setpoints, groups.out()), 0);
    EXPECT_EQ(name.str(), "NG 6481(67)");
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(setpoints, 3);
    // 0x10002 is type 2: only the low 16 bits count.
    ASSERT_EQ(EX_GetDeviceInfoByType(0x10002, name.out(), &channels, &setpoints, groups.out()), 0);
    EXPECT_EQ(name.str(), "HV 861");
    // Null buffer pointers: same code, nothing copied.
    char* none = nullptr;
    EXPECT_EQ(EX_GetDeviceInfoByType(2, &none, &channels, &setpoints, &none), 0);
}

// Each name is followed by ';', the last one included.
TEST(Catalogue, AllNamesInOrderAndTheirExtraction) {
    TextBuffer names(ZV_LIST_BUFFER);
    ASSERT_EQ(EX_GetAllDevicesNames(names.out()), 0);
    std::string expected;
    for (const Row& row : rows())
        expected += std::string(row.name) + ";";
    EXPECT_EQ(names.str(), expected);

    // The list starts with a stale item. Extraction clears the list once and then appends, so
    // exactly the 32 names remain and clear_calls is 1.
    zt::StringList list;
    list.items = {"stale"};
    ASSERT_EQ(EX_ExtractAllDevicesNames(names.str().c_str(), list.get()), 0);
    ASSERT_EQ(list.items.size(), 32u);
    EXPECT_EQ(list.items.front(), "Unknown device");
    EXPECT_EQ(list.items.back(), "ZF 73");
    EXPECT_EQ(list.clear_calls, 1);

    // Empty or null text succeeds and leaves the list empty.
    ASSERT_EQ(EX_ExtractAllDevicesNames("", list.get()), 0);
    EXPECT_TRUE(list.items.empty());
    ASSERT_EQ(EX_ExtractAllDevicesNames(nullptr, list.get()), 0);
    EXPECT_TRUE(list.items.empty());
    // An empty field between two separators becomes an empty item. The trailing ';' does not add a
    // final empty item.
    ASSERT_EQ(EX_ExtractAllDevicesNames("a;;b;", list.get()), 0);
    EXPECT_EQ(list.items, (std::vector<std::string>{"a", "", "b"}));
    // Only a null list is an error (-2). A null output pointer for the names list is accepted with
    // code 0.
    EXPECT_EQ(EX_ExtractAllDevicesNames("a;", nullptr), -2);
    char* none = nullptr;
    EXPECT_EQ(EX_GetAllDevicesNames(&none), 0);
}

// This checks 32 rows × 256 commands, with two calls each, against request_kinds. One call passes
// data "5" and the other passes empty data. Both use address 3.
TEST(Catalogue, EveryTypeAcceptsExactlyItsProfilesCommandsWithTheirRequestKinds) {
    for (const Row& row : rows()) {
        const std::map<int, char> kinds = request_kinds(row.profile);
        for (int command = 0; command < 256; ++command) {
            SCOPED_TRACE(std::string(row.name) + " command " + std::to_string(command));
            // The same buffer serves both calls, so each result's text is copied out before the
            // next call.
            TextBuffer parcel;
            const int32_t with_data =
                EX_CreateRequestParcel(row.type, 3, static_cast<uint32_t>(command), "5", parcel.out());
            const std::string with_data_text = parcel.str();
            const int32_t without_data =
                EX_CreateRequestParcel(row.type, 3, static_cast<uint32_t>(command), "", parcel.out());
            const std::string without_data_text = parcel.str();
            const auto it = kinds.find(command);
            // On refusal both calls return -18, and the first call's buffer holds an empty string,
            // so no partial parcel is left.
            if (it == kinds.end()) {
                EXPECT_EQ(with_data, -18);
                EXPECT_EQ(without_data, -18);
                EXPECT_EQ(with_data_text, "");
                continue;
            }
            const std::string data = "5", empty;
            switch (it->second) {
            // A no-data command succeeds either way with the same parcel, built without a data
            // field.
            case 'N':
                EXPECT_EQ(with_data, 0);
                EXPECT_EQ(with_data_text, zt::request(3, static_cast<unsigned>(command), nullptr))
                    << "the data argument is ignored";
                EXPECT_EQ(without_data, 0);
                EXPECT_EQ(without_data_text, zt::request(3, static_cast<unsigned>(command), nullptr));
                break;
            // A data command fails with -2 on empty data and leaves an empty string.
            case 'D':
                EXPECT_EQ(with_data, 0);
                EXPECT_EQ(with_data_text, zt::request(3, static_cast<unsigned>(command), &data));
                EXPECT_EQ(without_data, -2);
                EXPECT_EQ(without_data_text, "");
                break;
            // An optional-data command accepts empty data too. That parcel is built from an empty
            // data string, not from no data, so it can differ from the parcel of a no-data
            // command.
            case 'O':
                EXPECT_EQ(with_data, 0);
                EXPECT_EQ(with_data_text, zt::request(3, static_cast<unsigned>(command), &data));
                EXPECT_EQ(without_data, 0);
                EXPECT_EQ(without_data_text, zt::request(3, static_cast<unsigned>(command), &empty));
                break;
            }
        }
    }
}

} // namespace
