// End-to-end: the real zavrel-sim on a temporary ports directory, reached
// through its COMn links by a termios client, answers checked byte for byte.
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zsim_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads the whole file in binary mode, so CR bytes and escaped log text come back unchanged.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test owns a temporary ports directory and at most one simulator. sim_ is optional so a test
// can drop one simulator with reset() and start another on the same directory.
class SimTest : public ::testing::Test {
protected:
    // Starts the simulator on dir_ with `args` and waits for "ready".
    SimProcess& start(std::vector<std::string> args) {
        // --ports-dir is put first so the simulator's links land in this test's directory; the
        // caller's options follow it.
        args.insert(args.begin(), {"--ports-dir", dir_.path()});
        // The simulator's stderr goes to stderr.log in the same directory, and tests later read it
        // to check log lines.
        sim_.emplace(args, stderr_path());
        // The exception carries the simulator's own stderr, so a failed start shows its message.
        if (!sim_->wait_for_line("ready"))
            throw std::runtime_error("zavrel-sim did not get ready; stderr: " + read_file(stderr_path()));
        return *sim_;
    }
    // Path of the COMn symbolic link that the simulator creates for a port.
    std::string link(const std::string& name) const { return dir_.path() + "/" + name; }
    std::string stderr_path() const { return dir_.path() + "/stderr.log"; }

    TempDir dir_;
    std::optional<SimProcess> sim_;
};

TEST_F(SimTest, AnswersIdentifyAndReadByteForByte) {
    start({"--port", "COM5", "--device", "1:3", "--device", "13:7", "--channel", "1:3:0=const(12.5)"});
    PortClient port(link("COM5"));
    ASSERT_TRUE(port.is_open());
    // The read of type 1, address 3, channel 0: request :3;1;0;65482
    EXPECT_EQ(request(3, 1, "0"), std::string("\xFF:3;1;0;65482\r"));
    // The literal answer is the same one the unit test expects, so the running process frames
    // answers exactly as SimDevice does.
    EXPECT_EQ(port.exchange(request(3, 1, "0")), "!3;12.5;32345\r");
    EXPECT_EQ(port.exchange(request(7, 0)), "!7;13;3288\r");
    EXPECT_EQ(port.exchange(request(3, 0)), answer(3, "1"));
    // no generator: the documented default address*100 + channel + 0.25
    EXPECT_EQ(port.exchange(request(3, 1, "2")), answer(3, "302.25"));
    // Channel 16 is outside the type's groups and has no generator, so it answers $3.
    EXPECT_EQ(port.exchange(request(3, 1, "16")), answer(3, "$3"));
    EXPECT_EQ(port.exchange(request(7, 2, "5")), answer(7, "$0")); // acknowledge kind
    // Command 3 with no data field still answers "0".
    EXPECT_EQ(port.exchange(request(7, 3, std::nullopt)), answer(7, "0"));
}

TEST_F(SimTest, ReadyLineNamesPortAndLinkReplacesAStaleOne) {
    // A link to a pty that does not exist is planted first; the simulator must replace it rather
    // than refuse.
    ASSERT_EQ(symlink("/dev/pts/nonexistent", link("COM12").c_str()), 0);
    auto& sim = start({"--port", "COM12", "--device", "1:1"});
    ASSERT_FALSE(sim.lines().empty());
    const std::string first = sim.lines().front();
    // The first stdout line reads "COM12 <link> -> /dev/pts/..."; rfind at position 0 works as a
    // prefix test.
    EXPECT_EQ(first.rfind("COM12 " + link("COM12") + " -> /dev/pts/", 0), 0u) << first;
    char target[256] = {};
    // readlink writes no terminating NUL; the zeroed buffer and size - 1 keep target a terminated
    // string.
    ASSERT_GT(readlink(link("COM12").c_str(), target, sizeof target - 1), 0);
    // The path printed after "-> " must be exactly what the link now points at.
    EXPECT_EQ(first.substr(first.find("-> ") + 3), std::string(target));
    PortClient port(link("COM12"));
    ASSERT_TRUE(port.is_open());
    EXPECT_EQ(port.exchange(request(1, 0)), answer(1, "1"));
}

TEST_F(SimTest, IgnoresBadChecksumsUnknownAddressesAndNoise) {
    start({"--verbose", "--port", "COM1", "--device", "1:3"});
    PortClient port(link("COM1"));
    std::string bad = request(3, 0);
    // The last byte is the CR, so size() - 2 is the last checksum digit; swapping '0' and '1'
    // guarantees the checksum changes.
    bad[bad.size() - 2] = bad[bad.size() - 2] == '0' ? '1' : '0'; // last checksum digit
    port.send(bad);
    port.send(request(4, 0));           // nobody at address 4
    port.send("noise without start\r"); // no ':' at all
    // This request has a well-formed body but an empty checksum field.
    port.send(":3;1;0;\r");             // no checksum
    // If any of those had been answered, that answer would come first.
    EXPECT_EQ(port.exchange(request(3, 1, "0")), answer(3, "300.25"));
    // The default value is 3*100 + 1 + 0.25.
    EXPECT_EQ(port.exchange(request(3, 1, "1")), answer(3, "301.25"));
    // Each ignored request is logged with the reason, before the answers above.
    const std::string log = read_file(stderr_path());
    // Log lines show a CR as backslash-r, which is why the patterns below contain doubled
    // backslashes.
    EXPECT_NE(log.find("does not match computed"), std::string::npos) << log;
    EXPECT_NE(log.find("(no device at address 4)"), std::string::npos) << log;
    EXPECT_NE(log.find("COM1 <- noise without start\\r  (skipped: not part of a request)"), std::string::npos)
        << log;
    EXPECT_NE(log.find("COM1 <- :3;1;0;\\r  (ignored: checksum field '' is not a number)"), std::string::npos)
        << log;
}

TEST_F(SimTest, FaultsChangeAnswersAsConfigured) {
    // Devices 1 to 5 each get one fault, targeted as TYPE:ADDRESS or TYPE:ADDRESS:CHANNEL, and
    // device 9 has none as a control.
    start({"--port",   "COM2",
           "--device", "1:1",
           "--fault",  "1:1=error(2)",
           "--device", "1:2",
           "--fault",  "1:2=wrong-address",
           "--device", "1:3",
           "--fault",  "1:3=bad-checksum",
           "--device", "1:4",
           "--fault",  "1:4=wrong-address(77)",
           "--device", "1:5",
           "--fault",  "1:5:0=error(1)",
           "--device", "1:9"});
    PortClient port(link("COM2"));
    // The expected bad checksum is crc16 of the body "3;300.25;" plus one, masked to 16 bits, so a
    // crc16 of 65535 would become 0.
    std::string bad_sum = "!3;300.25;" + std::to_string((crc16("3;300.25;") + 1) & 0xFFFF) + "\r";
    struct Case {
        std::string request;
        std::string expected;
    };
    // Answers carry default values address*100 + channel + 0.25, for example 2*100 + 0 + 0.25 =
    // 200.25. wrong-address answers from 2 + 1 = 3, and wrong-address(77) answers from 77.
    const Case cases[] = {
        {request(1, 1, "0"), answer(1, "$2")},
        {request(1, 0), answer(1, "$2")}, // device faults hit every command
        {request(2, 1, "0"), answer(3, "200.25")},
        {request(3, 1, "0"), bad_sum},
        {request(4, 1, "0"), answer(77, "400.25")},
        {request(5, 1, "0"), answer(5, "$1")},     // the faulty channel
        {request(5, 1, "1"), answer(5, "501.25")}, // another channel of that device
        {request(9, 1, "0"), answer(9, "900.25")},
    };
    // The request text is streamed with a failure so the failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(port.exchange(c.request), c.expected) << c.request;
}

TEST_F(SimTest, SilenceGarbageAndTruncation) {
    start({"--port", "COM3", "--device", "1:1", "--fault", "1:1=silence", "--device", "1:2", "--fault",
           "1:2=garbage(6)", "--device", "1:3", "--fault", "1:3=truncate", "--device", "1:9"});
    PortClient port(link("COM3"));
    // Silence: the answer to the next request is the first thing on the line.
    port.send(request(1, 1, "0"));
    // Device 9's answer arriving first proves that silenced device 1 wrote nothing.
    EXPECT_EQ(port.exchange(request(9, 0)), answer(9, "1"));

    const std::string noisy = port.exchange(request(2, 1, "0"));
    const std::string good = answer(2, "200.25");
    // garbage(6) puts six bytes in front of device 2's intact answer.
    ASSERT_EQ(noisy.size(), 6 + good.size()) << noisy;
    EXPECT_EQ(noisy.substr(6), good);
    // The garbage contains no '!', ':' or CR, so it cannot be taken for answer framing.
    EXPECT_EQ(noisy.substr(0, 6).find_first_of("!:\r"), std::string::npos);

    // Truncated: no checksum and no CR, so the next answer follows directly.
    port.send(request(3, 1, "0"));
    // The truncated answer keeps "!3;300.25;" but drops the checksum and CR, so reading up to the
    // next CR joins it to device 9's answer.
    EXPECT_EQ(port.exchange(request(9, 0)), "!3;300.25;" + answer(9, "1"));
}

TEST_F(SimTest, DelayedAnswerComesLate) {
    start({"--port", "COM4", "--device", "1:3", "--fault", "1:3=delay(1500)"});
    PortClient port(link("COM4"));
    // Time is taken before the send, so the 1500 ms bound covers the whole delay.
    const auto sent = Clock::now();
    port.send(request(3, 1, "0"));
    // It cannot be there before its delay, however fast or slow the machine.
    EXPECT_EQ(port.read_for(300ms), "");
    // read_until_cr waits past the 300 ms already spent for the late answer.
    EXPECT_EQ(port.read_until_cr(), answer(3, "300.25"));
    EXPECT_GE(Clock::now() - sent, 1500ms);
}

TEST_F(SimTest, IntermittentFaultsRepeatWithTheSeed) {
    // Each run starts the simulator with seed 5, sends to the half-silenced device 1 and then to
    // device 9, and records 'x' for silence and '.' for an answer.
    auto pattern = [this](const std::string& name) {
        start({"--seed", "5", "--port", name, "--device", "1:1", "--fault", "1:1=silence@0.5", "--device",
               "1:9"});
        PortClient port(link(name));
        std::string hits;
        for (int i = 0; i < 24; ++i) {
            port.send(request(1, 1, "0"));
            // exchange returns up to the first CR. If device 1 answered, its answer comes first,
            // and device 9's answer is read separately below.
            const std::string got = port.exchange(request(9, 0));
            if (got == answer(9, "1")) {
                hits += 'x'; // silenced
            } else if (got == answer(1, "100.25")) {
                hits += '.';
                EXPECT_EQ(port.read_until_cr(), answer(9, "1"));
            } else {
                ADD_FAILURE() << "unexpected answer " << got;
            }
        }
        // The simulator is dropped before the second run reuses the same port name and directory.
        sim_.reset();
        return hits;
    };
    const std::string first = pattern("COM6");
    const std::string second = pattern("COM6");
    // The same seed must give the same silence pattern across separate processes.
    EXPECT_EQ(first, second);
    // Both outcomes must appear, otherwise an equal pattern would prove nothing.
    EXPECT_NE(first.find('x'), std::string::npos) << first;
    EXPECT_NE(first.find('.'), std::string::npos) << first;
}

TEST_F(SimTest, LineSpeedEmulationTakesTheBytesTime) {
    // At 1200 baud the simulator paces bytes so their line time is noticeable.
    start({"--port", "COM7", "--baud", "1200", "--device", "1:3", "--channel", "1:3:0=const(12.5)"});
    PortClient port(link("COM7"));
    const std::string req = request(3, 1, "0");
    const std::string expected = answer(3, "12.5");
    const auto sent = Clock::now();
    EXPECT_EQ(port.exchange(req), expected);
    const auto took = Clock::now() - sent;
    // Request and answer each byte 10 bits at 1200 baud: a lower bound only.
    const auto line_time = std::chrono::microseconds((req.size() + expected.size()) * 10 * 1'000'000 / 1200);
    // 1 ms of slack absorbs rounding in the integer division above.
    EXPECT_GE(took, line_time - 1ms);
}

TEST_F(SimTest, SighupReloadsTheConfigurationFile) {
    const std::string conf = dir_.path() + "/sim.conf";
    // The config file uses the command-line syntax, one "port", "device", "channel" or "fault"
    // entry per line.
    std::ofstream(conf) << "port COM8\ndevice 1:3\nchannel 1:3:0 = const(1)\n";
    auto& sim = start({"--config", conf});
    PortClient port(link("COM8"));
    EXPECT_EQ(port.exchange(request(3, 1, "0")), answer(3, "1"));

    // The new file changes the constant, adds a fault on channel 1 and adds a second device.
    std::ofstream(conf) << "port COM8\ndevice 1:3\nchannel 1:3:0 = const(2)\nfault 1:3:1 = error(6)\n"
                           "device 13:7\n";
    sim.signal(SIGHUP);
    // Requests are sent only after "reloaded" appears, so they cannot reach the old configuration.
    ASSERT_TRUE(sim.wait_for_line("reloaded"));
    // The same open port keeps working with the new configuration.
    EXPECT_EQ(port.exchange(request(3, 1, "0")), answer(3, "2"));
    // Channel 1 now carries error(6).
    EXPECT_EQ(port.exchange(request(3, 1, "1")), answer(3, "$6"));
    // The newly added type 13 device at address 7 identifies with 13.
    EXPECT_EQ(port.exchange(request(7, 0)), answer(7, "13"));

    // sine with one argument does not parse, so this reload must fail.
    std::ofstream(conf) << "port COM8\ndevice 1:3\nchannel 1:3:0 = sine(1)\n";
    sim.signal(SIGHUP);
    const auto failed = sim.wait_for_line("reload failed: ", true);
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find("sim.conf:3"), std::string::npos) << *failed;
    EXPECT_EQ(port.exchange(request(3, 1, "0")), answer(3, "2")); // the old configuration stays
}

TEST_F(SimTest, SeveralPortsInOneProcess) {
    start({"--port", "COM1", "--device", "1:3", "--channel", "1:3:0=const(1)", "--port", "COM2", "--device",
           "1:3", "--channel", "1:3:0=const(2)", "--device", "2:4"});
    PortClient com1(link("COM1"));
    PortClient com2(link("COM2"));
    // Both requests are sent before either answer is read, and COM2 is read first, so each port
    // must be served on its own.
    com1.send(request(3, 1, "0"));
    com2.send(request(3, 1, "0"));
    EXPECT_EQ(com2.read_until_cr(), answer(3, "2"));
    EXPECT_EQ(com1.read_until_cr(), answer(3, "1"));
    // Address 4 has a device only on COM2, so COM1 stays silent and the next exchange sees only
    // device 3's answer.
    com1.send(request(4, 0)); // device 2:4 lives on COM2 only
    EXPECT_EQ(com1.exchange(request(3, 0)), answer(3, "1"));
    EXPECT_EQ(com2.exchange(request(4, 0)), answer(4, "2"));
}

TEST_F(SimTest, ClientsMayOpenAndCloseThePortRepeatedly) {
    start({"--port", "COM9", "--device", "1:3"});
    // Thirty open and close cycles; every tenth cycle also checks that an exchange still works.
    for (int i = 0; i < 30; ++i) {
        PortClient port(link("COM9"));
        ASSERT_TRUE(port.is_open()) << i;
        if (i % 10 == 0) {
            EXPECT_EQ(port.exchange(request(3, 0)), answer(3, "1")) << i;
        }
    }
    // After all the cycles, a fresh client still gets answers.
    PortClient port(link("COM9"));
    EXPECT_EQ(port.exchange(request(3, 0)), answer(3, "1"));
}

TEST_F(SimTest, StopSignalsRemoveTheLinksAndExitCleanly) {
    // Both stop signals must lead to the same clean exit.
    for (int sig : {SIGTERM, SIGINT}) {
        // COM11 has no devices but still gets a link, which must also be removed.
        auto& sim = start({"--port", "COM10", "--device", "1:3", "--port", "COM11"});
        struct stat st {};
        ASSERT_EQ(lstat(link("COM10").c_str(), &st), 0);
        ASSERT_EQ(lstat(link("COM11").c_str(), &st), 0);
        sim.signal(sig);
        const auto status = sim.wait_exit();
        ASSERT_TRUE(status) << "no exit after signal " << sig;
        EXPECT_TRUE(WIFEXITED(*status)) << sig;
        EXPECT_EQ(WEXITSTATUS(*status), 0) << sig;
        // After the exit, lstat fails for both links, which shows they were removed and not just
        // left dangling.
        EXPECT_NE(lstat(link("COM10").c_str(), &st), 0);
        EXPECT_NE(lstat(link("COM11").c_str(), &st), 0);
        // The next iteration starts a new simulator on the same directory.
        sim_.reset();
    }
}

TEST_F(SimTest, VerboseLogsRequestsAndAnswersReadably) {
    start({"--verbose", "--port", "COM5", "--device", "1:3", "--channel", "1:3:0=const(12.5)"});
    PortClient port(link("COM5"));
    ASSERT_EQ(port.exchange(request(3, 1, "0")), "!3;12.5;32345\r");
    // The log line is written before the answer goes out.
    const std::string log = read_file(stderr_path());
    // CR is written as backslash-r in the log for both directions.
    EXPECT_NE(log.find("COM5 <- :3;1;0;65482\\r"), std::string::npos) << log;
    EXPECT_NE(log.find("COM5 -> !3;12.5;32345\\r"), std::string::npos) << log;
}

TEST_F(SimTest, ConfigurationErrorsExitWithStatus2AndAMessage) {
    // The process is started directly instead of through start(), because it must exit rather than
    // get ready.
    SimProcess sim({"--ports-dir", dir_.path(), "--port", "COM5", "--device", "14:1"}, stderr_path());
    const auto status = sim.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    // A configuration error ends the process with status 2.
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    const std::string err = read_file(stderr_path());
    EXPECT_NE(err.find("option --device: '14:1': type code '14' is not in the catalogue"), std::string::npos)
        << err;
    struct stat st {};
    // Because the process gives up before creating it, no link is left behind.
    EXPECT_NE(lstat(link("COM5").c_str(), &st), 0);
}

} // namespace
} // namespace zsim_test
