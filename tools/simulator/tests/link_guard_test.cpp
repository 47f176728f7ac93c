// End-to-end: what zavrel-sim does with a COMn link that already stands in the ports directory.
// A stale link is replaced; a link to something that exists (another simulator's live line, a
// device node) only with --force, else the simulator exits with status 2 and says why.
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zsim_test {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The target of a symbolic link; "" when `path` is no link.
std::string link_target(const std::string& path) {
    char target[256] = {};
    const auto n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

enum class Before {
    Nothing,        // no COM3 in the ports directory
    StaleLink,      // COM3 -> a terminal that does not exist
    OtherSimulator, // COM3 -> the live line of another simulator that still runs
    DeviceNode,     // COM3 -> /dev/null
    RegularFile,    // COM3 is a plain file
};

struct LinkCase {
    const char* name;
    Before before;
    bool force;
    int exit_status; // -1: the simulator gets ready and takes the link
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkGuard : public ::testing::TestWithParam<LinkCase> {
protected:
    std::string link() const { return dir_.path() + "/COM3"; }
    std::string log(const char* name) const { return dir_.path() + "/" + name + ".log"; }

    TempDir dir_;
};

TEST_P(LinkGuard, TakesTheLinkOnlyWhenNothingLiveStandsThere) {
    const LinkCase& c = GetParam();
    std::optional<SimProcess> other;
    std::string before_target;
    switch (c.before) {
    case Before::Nothing:
        break;
    case Before::StaleLink:
        before_target = "/dev/pts/no-such-terminal";
        ASSERT_EQ(symlink(before_target.c_str(), link().c_str()), 0);
        break;
    case Before::OtherSimulator:
        other.emplace(std::vector<std::string>{"--ports-dir", dir_.path(), "--port", "COM3", "--device",
                                               "1:3", "--channel", "1:3:0=const(1)"},
                      log("other"));
        ASSERT_TRUE(other->wait_for_line("ready")) << read_file(log("other"));
        before_target = link_target(link());
        ASSERT_EQ(before_target.rfind("/dev/pts/", 0), 0u) << before_target;
        break;
    case Before::DeviceNode:
        before_target = "/dev/null";
        ASSERT_EQ(symlink(before_target.c_str(), link().c_str()), 0);
        break;
    case Before::RegularFile:
        std::ofstream(link()) << "keep me\n";
        break;
    }

    std::vector<std::string> args{"--ports-dir", dir_.path(), "--port",    "COM3",
                                  "--device",    "1:3",       "--channel", "1:3:0=const(2)"};
    if (c.force)
        args.push_back("--force");
    SimProcess sim(args, log("sim"));
    const bool ready = sim.wait_for_line("ready").has_value();
    const std::string err = read_file(log("sim"));

    if (c.exit_status >= 0) {
        ASSERT_FALSE(ready);
        const auto status = sim.wait_exit();
        ASSERT_TRUE(status);
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), c.exit_status) << err;
        if (c.before == Before::RegularFile) {
            EXPECT_NE(err.find(link() + " exists and is not a symbolic link"), std::string::npos) << err;
            EXPECT_EQ(read_file(link()), "keep me\n");
        } else {
            // The message names the link, where it points and the way round it.
            EXPECT_NE(err.find("the link " + link() + " points at " + before_target + ", which exists"),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find("--force"), std::string::npos) << err;
            EXPECT_EQ(link_target(link()), before_target) << "the link is left as it was";
        }
    } else {
        ASSERT_TRUE(ready) << err;
        EXPECT_EQ(err, "") << "taking the link is silent";
        const std::string target = link_target(link());
        EXPECT_EQ(target.rfind("/dev/pts/", 0), 0u) << target;
        EXPECT_NE(target, before_target);
        ASSERT_FALSE(sim.lines().empty());
        EXPECT_EQ(sim.lines().front(), "COM3 " + link() + " -> " + target);
        PortClient port(link());
        ASSERT_TRUE(port.is_open());
        EXPECT_EQ(port.exchange(request(3, 1, "0")), answer(3, "2")) << "the new simulator answers";
    }

    if (other) {
        // The other simulator keeps serving its own terminal whatever happened to the link.
        PortClient own(before_target);
        ASSERT_TRUE(own.is_open());
        EXPECT_EQ(own.exchange(request(3, 1, "0")), answer(3, "1"));
        // When it ends it removes the link only if the link is still its own.
        other->signal(SIGTERM);
        ASSERT_TRUE(other->wait_exit());
        struct stat st {};
        EXPECT_EQ(lstat(link().c_str(), &st) == 0, c.exit_status < 0) << "a replaced link stays";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkGuard,
    ::testing::Values(LinkCase{"NoLink", Before::Nothing, false, -1},
                      LinkCase{"StaleLink", Before::StaleLink, false, -1},
                      LinkCase{"LiveSimulatorLine", Before::OtherSimulator, false, 2},
                      LinkCase{"ExistingDeviceNode", Before::DeviceNode, false, 2},
                      LinkCase{"LiveSimulatorLineWithForce", Before::OtherSimulator, true, -1},
                      LinkCase{"ExistingDeviceNodeWithForce", Before::DeviceNode, true, -1},
                      LinkCase{"RegularFileEvenWithForce", Before::RegularFile, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zsim_test
