// Why a port cannot be opened: the permission rule, and real nodes — a link to nothing, a missing
// ttyS node, a free pseudo-terminal, one locked by another process (util-linux flock).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/port_diagnosis_u.h"

extern char** environ;

namespace brennik::app {
namespace {

namespace fs = std::filesystem;
using Cause = PortDiagnosis::Cause;

// The table shows the rule mayReadWrite must keep. Root passes even with mode 0000. When the uid
// matches, only the owner bits count, so 0066 denies the owner although others have rw. Otherwise
// the group bits count when the node's group is the primary gid or one of the listed groups. Each
// case's what string names the failing row.
TEST(PortPermission, FollowsTheModeBitsOfOwnerGroupAndOthers) {
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        gid_t group;
        Credentials account;
        bool expected;
    };
    const Case cases[] = {
        {"root opens anything", S_IFCHR | 0000, 0, 20, {0, 0, {}}, true},
        {"owner with rw", S_IFCHR | 0600, 1000, 20, {1000, 1000, {}}, true},
        {"owner with r only", S_IFCHR | 0400, 1000, 20, {1000, 1000, {}}, false},
        {"dialout member", S_IFCHR | 0660, 0, 20, {1000, 1000, {27, 20}}, true},
        {"primary group", S_IFCHR | 0660, 0, 20, {1000, 20, {}}, true},
        {"not in dialout", S_IFCHR | 0660, 0, 20, {1000, 1000, {27}}, false},
        {"others with rw", S_IFCHR | 0666, 0, 20, {1000, 1000, {}}, true},
        {"owner bits win over others", S_IFCHR | 0066, 1000, 20, {1000, 1000, {}}, false},
    };
    for (const Case& c : cases) {
        // Only mode, uid and gid are set and the rest of stat is zeroed, so the rule must not
        // depend on any other field; S_IFCHR makes the node a character device.
        struct stat node {};
        node.st_mode = c.mode;
        node.st_uid = c.owner;
        node.st_gid = c.group;
        EXPECT_EQ(mayReadWrite(node, c.account), c.expected) << c.what;
    }
}

// Each test gets its own directory to hold COMn links and a live pseudo-terminal whose slave path
// can serve as a link target.
class PortDiagnosisTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid in the name keeps parallel test processes out of each other's directories.
        dir_ = fs::temp_directory_path() / ("ports-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // The order posix_openpt, grantpt, unlockpt is required before the slave can be opened.
        // ptsname's static buffer is copied into slave_ at once.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = ptsname(master_);
        // Keeps the line up while the port is probed (as the simulator does).
        slaveFd_ = open(slave_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slaveFd_, 0);
    }
    void TearDown() override {
        // holder_ stays 0 unless a test spawned the lock holder. Killing and then reaping it
        // releases its lock and leaves no zombie.
        if (holder_ > 0) {
            kill(holder_, SIGKILL);
            waitpid(holder_, nullptr, 0);
        }
        close(slaveFd_);
        close(master_);
        fs::remove_all(dir_);
    }
    // create_symlink does not need the target to exist, so dangling links model unplugged
    // adapters.
    void link(const std::string& name, const std::string& target) { fs::create_symlink(target, dir_ / name); }

    fs::path dir_;
    int master_ = -1;
    int slaveFd_ = -1;
    std::string slave_;
    pid_t holder_ = 0;
};

TEST_F(PortDiagnosisTest, AbsentDevicesNameTheMappingAndTheMissingNode) {
    link("COM3", "/dev/ttyUSB-unplugged-adapter");
    const PortDiagnosis unplugged = diagnosePort("COM3", dir_.string());
    EXPECT_EQ(unplugged.cause, Cause::Absent);
    EXPECT_EQ(unplugged.devicePath, "/dev/ttyUSB-unplugged-adapter");
    EXPECT_EQ(unplugged.mapping, "link " + (dir_ / "COM3").string() + " -> /dev/ttyUSB-unplugged-adapter");
    EXPECT_NE(unplugged.reason.find("does not exist"), std::string::npos) << unplugged.reason;

    // With no link in the directory, COMn falls back to /dev/ttyS(n-1), so COM256 gives ttyS255.
    // Its cause is only checked to be not Opens, because whether that node exists depends on the
    // host.
    const PortDiagnosis noLink = diagnosePort("COM256", dir_.string());
    EXPECT_EQ(noLink.devicePath, "/dev/ttyS255");
    EXPECT_NE(noLink.mapping.find("no link"), std::string::npos);
    EXPECT_NE(noLink.cause, Cause::Opens);

    EXPECT_EQ(diagnosePort("LPT1", dir_.string()).cause, Cause::Absent);
    EXPECT_EQ(diagnosePort("COM0", dir_.string()).cause, Cause::Absent);
    const std::string line = diagnosisLine("COM3", unplugged);
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(line.rfind("Port COM3 (link ", 0), 0u) << line;
    EXPECT_NE(line.find("cannot be opened: absent"), std::string::npos) << line;
}

TEST_F(PortDiagnosisTest, AFreeLineOpensAndALockedOneNamesItsHolder) {
    link("COM7", slave_);
    EXPECT_EQ(diagnosePort("COM7", dir_.string()).cause, Cause::Opens);

    // Another program takes the port's exclusive lock, as a second collector would.
    const std::string slave = slave_;
    // --no-fork makes flock exec sleep in the same process, so the pid holding the lock is holder_
    // and its name becomes sleep.
    const char* argv[] = {"flock", "--exclusive", "--no-fork", slave.c_str(), "sleep", "60", nullptr};
    ASSERT_EQ(posix_spawnp(&holder_, "flock", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    PortDiagnosis busy;
    // Before the lock is taken the port still opens, and before the exec the holder is still named
    // flock. Waiting for both Busy and "sleep" avoids that race: 500 × 20 ms.
    for (int i = 0; i < 500; ++i) { // until the child holds the lock (at most about 10 s)
        busy = diagnosePort("COM7", dir_.string());
        if (busy.cause == Cause::Busy && busy.reason.find("sleep") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(busy.cause, Cause::Busy);
    EXPECT_NE(busy.reason.find("held by another program"), std::string::npos) << busy.reason;
    EXPECT_NE(busy.reason.find("sleep (pid " + std::to_string(holder_) + ")"), std::string::npos)
        << busy.reason;
}

} // namespace
} // namespace brennik::app
