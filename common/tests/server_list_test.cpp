// The list of further database servers ("host:port,host:port") as both programs read it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/server_list.h"

namespace {

using common::MalformedServerEntry;
using common::ServerAddress;
using common::ServerEntryProblem;

// One parse case: the text, the servers read from it, and each malformed entry with its problem.
struct ListCase {
    const char* text;
    std::vector<ServerAddress> servers;
    std::vector<MalformedServerEntry> malformed;
};

class ServerListCases : public ::testing::TestWithParam<ListCase> {};

TEST_P(ServerListCases, ReadsEntriesAndReportsEachMalformedOne) {
    const ListCase& c = GetParam();
    const common::ServerList list = common::parseServerList(c.text);
    EXPECT_EQ(list.servers, c.servers) << c.text;
    EXPECT_EQ(list.malformed, c.malformed) << c.text;
}

// This host is 256 characters long, one more than the 255 that the long-host test shows is
// accepted.
const std::string kLongHost(256, 'h');

// Entries are split on commas, the blanks around them are trimmed, and empty entries are skipped.
// IPv6 hosts need brackets, and a port must be digits only, in 1..65535. A malformed entry is
// reported with its trimmed text.
INSTANTIATE_TEST_SUITE_P(
    ServerList, ServerListCases,
    ::testing::Values(
        ListCase{"", {}, {}}, ListCase{" , ,", {}, {}}, ListCase{"db2:3306", {{"db2", 3306}}, {}},
        ListCase{" 10.0.0.2:3307 , db3.plant.local:1 ,", {{"10.0.0.2", 3307}, {"db3.plant.local", 1}}, {}},
        ListCase{"[::1]:3306,[fe80::2]:65535", {{"::1", 3306}, {"fe80::2", 65535}}, {}},
        ListCase{"db2", {}, {{"db2", ServerEntryProblem::NoPort}}},
        ListCase{"db2:", {}, {{"db2:", ServerEntryProblem::NoPort}}},
        ListCase{":3306", {}, {{":3306", ServerEntryProblem::EmptyHost}}},
        ListCase{"[]:3306", {}, {{"[]:3306", ServerEntryProblem::EmptyHost}}},
        ListCase{"db2:0", {}, {{"db2:0", ServerEntryProblem::BadPort}}},
        ListCase{"db2:65536", {}, {{"db2:65536", ServerEntryProblem::BadPort}}},
        ListCase{"db2:+3306", {}, {{"db2:+3306", ServerEntryProblem::BadPort}}},
        ListCase{"db2:33o6", {}, {{"db2:33o6", ServerEntryProblem::BadPort}}},
        ListCase{"db2:3306 3307", {}, {{"db2:3306 3307", ServerEntryProblem::BadPort}}},
        ListCase{"db 2:3306", {}, {{"db 2:3306", ServerEntryProblem::BadHost}}},
        ListCase{"::1:3306", {}, {{"::1:3306", ServerEntryProblem::BadHost}}},
        ListCase{"[::1:3306", {}, {{"[::1:3306", ServerEntryProblem::BadHost}}},
        ListCase{"[::1]3306", {}, {{"[::1]3306", ServerEntryProblem::BadHost}}},
        ListCase{"db2;db3:3306", {}, {{"db2;db3:3306", ServerEntryProblem::BadHost}}},
        // A bad entry is left out, its neighbours stay.
        ListCase{"a:1,b,c:3", {{"a", 1}, {"c", 3}}, {{"b", ServerEntryProblem::NoPort}}}));

TEST(ServerList, AHostLongerThanTheConnectionTextLimitIsRefused) {
    const common::ServerList list = common::parseServerList(kLongHost + ":3306");
    ASSERT_EQ(list.malformed.size(), 1u);
    EXPECT_EQ(list.malformed[0].problem, ServerEntryProblem::BadHost);
    // Dropping one character, to 255, gives an entry with no problem.
    EXPECT_TRUE(common::parseServerList(kLongHost.substr(1) + ":3306").malformed.empty());
}

TEST(ServerList, TextReadsBackAsTheSameList) {
    const std::vector<ServerAddress> servers = {{"db2", 3306}, {"::1", 3307}, {"10.0.0.3", 65535}};
    // A host containing a colon is written back in brackets, so the text parses to the same list;
    // an empty list gives empty text.
    EXPECT_EQ(common::serverListText(servers), "db2:3306,[::1]:3307,10.0.0.3:65535");
    EXPECT_EQ(common::parseServerList(common::serverListText(servers)).servers, servers);
    EXPECT_EQ(common::serverListText({}), "");
}

} // namespace
