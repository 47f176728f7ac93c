// What the node property panels decide without a display: the enabling tables, the texts they
// offer, the devices a search finds and the channels laid out for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cp1251.h"
#include "logic/panel_jobs.h"
#include "logic/panel_rules.h"

namespace brennik::ui {
namespace {

// Every state the panels follow: exchange x collection x access.
std::vector<UiState> allStates() {
    // Eight states, since each of exchange, collection and access takes 0 or 1. Every other
    // UiState field keeps its default.
    std::vector<UiState> states;
    for (int exchange : {0, 1})
        for (int collection : {0, 1})
            for (int access : {0, 1}) {
                UiState s;
                s.exchange = exchange;
                s.collection = collection;
                s.access = access;
                states.push_back(s);
            }
    return states;
}

// A row of the enabling table: which conditions must hold.
struct Row {
    // True: the row requires exchange 0.
    bool noExchange;
    // True: the row requires collection 0.
    bool notCollecting;
    // True: the row requires access 1.
    bool fullAccess;
};

// A false field sets no condition; the state is allowed only if every true one holds. For example,
// kNoExchange allows exchange 0, collection 1, access 0, but no state with exchange 1.
bool allows(Row row, const UiState& s) {
    return (!row.noExchange || s.exchange == 0) && (!row.notCollecting || s.collection == 0) &&
           (!row.fullAccess || s.access == 1);
}

// A readable label for SCOPED_TRACE, so a failed expectation names its state.
std::string describe(const UiState& s, bool searching = false) {
    return "exchange " + std::to_string(s.exchange) + ", collection " + std::to_string(s.collection) +
           ", access " + std::to_string(s.access) + (searching ? ", searching" : "");
}

// Needs all three conditions, so only 1 of the 8 states qualifies: exchange 0, collection 0,
// access 1.
const Row kEditable{true, true, true};
// Two states qualify, those with exchange 0 and access 1, whatever the collection.
const Row kNoExchangeFull{true, false, true};
// Four states qualify, every one with exchange 0.
const Row kNoExchange{true, false, false};

// Sixteen cases: the eight states, each with and without a search running.
TEST(PanelRules, ComputerPanelFollowsItsTable) {
    for (const UiState& s : allStates())
        for (bool searching : {false, true}) {
            SCOPED_TRACE(describe(s, searching));
            const NetPanelControls c = netPanelControls(s, searching);
            EXPECT_EQ(c.edits, allows(kEditable, s));
            EXPECT_EQ(c.searchPorts, allows(kEditable, s));
            // The bar shows while the panel's own search runs: the exchange state is 1 then.
            EXPECT_EQ(c.gauge, searching && s.exchange == 1 && s.access == 1);
        }
}

TEST(PanelRules, PortPanelFollowsItsTable) {
    for (const UiState& s : allStates())
        for (bool searching : {false, true}) {
            SCOPED_TRACE(describe(s, searching));
            const ComPanelControls c = comPanelControls(s, searching);
            EXPECT_EQ(c.portAndBaud, allows(kEditable, s));
            EXPECT_EQ(c.searchDevices, allows(kEditable, s));
            EXPECT_EQ(c.range, allows(kNoExchangeFull, s));
            EXPECT_EQ(c.check, allows(kNoExchange, s));
            // The port panel's gauge and cancel button depend on the searching flag alone. The
            // computer panel's gauge, by contrast, also needs exchange and access.
            EXPECT_EQ(c.gauge, searching);
            EXPECT_EQ(c.cancel, searching);
        }
}

TEST(PanelRules, DeviceAndChannelPanelsFollowTheirTables) {
    for (const UiState& s : allStates()) {
        SCOPED_TRACE(describe(s));
        const DevPanelControls d = devPanelControls(s);
        EXPECT_EQ(d.edits, allows(kEditable, s));
        EXPECT_EQ(d.readConfig, allows(kEditable, s));
        EXPECT_EQ(d.check, allows(kNoExchange, s));
        const ChanPanelControls c = chanPanelControls(s);
        EXPECT_EQ(c.nameAndNumber, allows(kEditable, s));
        EXPECT_EQ(c.period, allows(kNoExchangeFull, s));
        EXPECT_EQ(c.check, allows(kNoExchange, s));
    }
}

// Spot checks written as whole structs in braced member order. Only the check controls are
// expected on at access 0.
TEST(PanelRules, UserLevelLeavesOnlyTheChecksAndCollectionKeepsRangeAndPeriod) {
    UiState user;
    user.access = 0;
    EXPECT_EQ(comPanelControls(user, false), (ComPanelControls{false, false, false, true, false, false}));
    EXPECT_EQ(devPanelControls(user), (DevPanelControls{false, false, true}));
    EXPECT_EQ(chanPanelControls(user), (ChanPanelControls{false, false, true}));
    EXPECT_EQ(netPanelControls(user, false), (NetPanelControls{false, false, false}));

    UiState collecting;
    collecting.access = 1;
    // While collecting with full access, the kNoExchangeFull controls (range, period) stay on. The
    // fully editable ones go off.
    collecting.collection = 1;
    EXPECT_EQ(comPanelControls(collecting, false),
              (ComPanelControls{false, false, true, true, false, false}));
    EXPECT_EQ(chanPanelControls(collecting), (ChanPanelControls{false, true, true}));
}

// isWholeNumber takes an optional minus and surrounding spaces. It rejects empty or blank text, a
// lone minus, letters, trailing letters and decimals.
TEST(PanelRules, WholeNumbers) {
    struct Case {
        const char* text;
        bool whole;
    };
    const Case cases[] = {{"0", true},  {"255", true},  {"-3", true},  {" 12 ", true}, {"", false},
                          {"-", false}, {"abc", false}, {"1a", false}, {"1.5", false}, {" ", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isWholeNumber(c.text), c.whole) << "'" << c.text << "'";
}

TEST(PanelRules, OfferedTexts) {
    EXPECT_EQ(baudRateEntries(),
              (std::vector<std::string>{"300", "600", "1200", "2400", "4800", "9600", "19200"}));
    EXPECT_EQ(fallbackPortEntries(), (std::vector<std::string>{"COM1", "COM2"}));
    // channelName returns code page 1251 text, so the expectation converts its UTF-8 literal the
    // same way.
    EXPECT_EQ(channelName(12), common::utf8ToCp1251("Канал 12"));
}

// foundDevicesOf reads "(a,b)" groups in the order given. Each complete group of two whole numbers
// becomes one FoundDevice.
TEST(PanelRules, FoundDevicesInOrderWithLowBits) {
    struct Case {
        const char* found;
        std::vector<FoundDevice> devices;
    };
    const Case cases[] = {
        {"(1,7)(5,9)", {{1, 7}, {5, 9}}}, {"", {}},
        {"(200,16)", {{200, 16}}},        {"(300,257)", {{44, 1}}}, // low 8 bits, as the fields keep them
        {"(4)(6,x)(8,13)", {{8, 13}}}, // items that are not whole numbers are left out
        {"(12,7) (13", {{12, 7}}},     // an unclosed group has no answer
    };
    for (const Case& c : cases)
        EXPECT_EQ(foundDevicesOf(c.found), c.devices) << c.found;
}

// Builds expected layouts from (number, n) pairs, where n is the count passed to channelName for
// the name.
std::vector<ChannelLayout> channels(const std::vector<std::pair<int, int>>& numberAndN) {
    std::vector<ChannelLayout> result;
    for (auto [number, n] : numberAndN)
        result.push_back({static_cast<std::uint16_t>(number), channelName(n)});
    return result;
}

// searchChannelLayout(k) numbers the channels 0 to k-1 and names them with 1 to k. A count of 0
// gives no channels.
TEST(PanelRules, DeviceSearchNumbersChannelsFromZero) {
    EXPECT_EQ(searchChannelLayout(3), channels({{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_TRUE(searchChannelLayout(0).empty());
}

// configChannelLayout makes one channel per bracketed group, using the group's first number. The
// name's count advances for every group, even one that yields no channel: "[0][][5,6]" gives 0
// named 1 and 5 named 3.
TEST(PanelRules, ReadingTheConfigurationTakesEachGroupsFirstNumber) {
    struct Case {
        const char* groups;
        std::vector<ChannelLayout> expected;
    };
    const Case cases[] = {
        {"[0,8][1,9][2,10]", channels({{0, 1}, {1, 2}, {2, 3}})},
        {"[1][2][3]", channels({{1, 1}, {2, 2}, {3, 3}})},
        {"[0,1,2]", channels({{0, 1}})},
        {"[0][][5,6]", channels({{0, 1}, {5, 3}})},  // an empty group uses up its number
        {"[7][x,1][9]", channels({{7, 1}, {9, 3}})}, // so does one without a number
        {"", {}},
        {"[]", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(configChannelLayout(c.groups), c.expected) << c.groups;
}

// catalogueEntry gives a known type's name, channel count and groups. The unknown type 14 gives an
// empty name, 0 channels and groups that lay out nothing.
TEST(PanelRules, CatalogueTypesGiveTheirGroupsAndUnknownTypesNothing) {
    // HV 869: eight channels in the catalogue, numbered 1 to 8 by its groups.
    const CatalogueEntry hv869 = catalogueEntry(16);
    ASSERT_TRUE(hv869.known);
    EXPECT_EQ(hv869.name, "HV 869");
    EXPECT_EQ(hv869.channels, 8);
    EXPECT_EQ(configChannelLayout(hv869.groups),
              channels({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}));
    // The search layout numbers from 0, so its last of eight channels is number 7 named 8. The
    // catalogue's groups give numbers 1 to 8 instead.
    EXPECT_EQ(searchChannelLayout(hv869.channels).back(), (ChannelLayout{7, channelName(8)}));

    const CatalogueEntry unknown = catalogueEntry(14);
    EXPECT_FALSE(unknown.known);
    EXPECT_EQ(unknown.name, "");
    EXPECT_EQ(unknown.channels, 0);
    EXPECT_TRUE(configChannelLayout(unknown.groups).empty());
}

} // namespace
} // namespace brennik::ui
