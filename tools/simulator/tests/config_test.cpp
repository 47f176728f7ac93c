/*
 * Tests the simulator's configuration parsing: command-line options, configuration file text and
 * validation. Options add to the last port given, so devices, channels, faults and a baud rate
 * that follow a port attach to it, while a baud rate before any port is the global one. Error
 * cases expect a ConfigError whose message contains a given fragment, naming the option, or the
 * file and line, where the problem lies. A temporary file shows that a configuration file takes
 * effect at the place where --config stands among the arguments.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace zsim {
namespace {

// Every test parses with /default/ports as the fallback ports directory, which DefaultsAndNoPort
// expects back.
SimConfig parse(std::vector<std::string> args) {
    return parse_arguments(args, "/default/ports");
}

TEST(ParseArguments, PortsDevicesChannelsAndFaults) {
    // --baud 9600 comes before any port, so it is the global rate; --baud 1200 after --port COM256
    // sets that port's own rate.
    const auto c = parse({"--ports-dir",
                          "/tmp/p",
                          "--seed=9",
                          "--baud",
                          "9600",
                          "--port",
                          "COM5",
                          "--device",
                          "1:3",
                          "--device",
                          "13:7",
                          "--channel",
                          "1:3:0=sine(20,5,60)",
                          "--fault",
                          "13:7:silence",
                          "--fault",
                          "1:3:2=error(2)@0.5",
                          "--port",
                          "COM256",
                          "--baud",
                          "1200",
                          "--device",
                          "46:1",
                          "--verbose",
                          "--decimals",
                          "3"});
    EXPECT_EQ(c.ports_dir, "/tmp/p");
    EXPECT_EQ(c.seed, 9u);
    EXPECT_EQ(c.decimals, 3);
    EXPECT_TRUE(c.verbose);
    EXPECT_EQ(c.baud, 9600);
    ASSERT_EQ(c.ports.size(), 2u);
    const auto& p5 = c.ports[0];
    EXPECT_EQ(p5.name, "COM5");
    // COM5 has no rate of its own, so baud_for falls back to the global 9600.
    EXPECT_EQ(c.baud_for(p5), 9600);
    ASSERT_EQ(p5.devices.size(), 2u);
    EXPECT_EQ(p5.devices[0].type, 1);
    EXPECT_EQ(p5.devices[0].address, 3);
    ASSERT_EQ(p5.devices[0].channels.count(0), 1u);
    EXPECT_EQ(p5.devices[0].channels.at(0).kind, GeneratorSpec::Kind::Sine);
    // The fault 1:3:2=error(2)@0.5 names channel 2, so it is expected under key 2 with probability
    // 0.5, while 13:7:silence is expected in the device-wide list.
    ASSERT_EQ(p5.devices[0].channel_faults.at(2).size(), 1u);
    EXPECT_EQ(p5.devices[0].channel_faults.at(2)[0].kind, FaultSpec::Kind::Error);
    EXPECT_EQ(p5.devices[0].channel_faults.at(2)[0].probability, 0.5);
    ASSERT_EQ(p5.devices[1].faults.size(), 1u);
    EXPECT_EQ(p5.devices[1].faults[0].kind, FaultSpec::Kind::Silence);
    EXPECT_EQ(c.ports[1].name, "COM256");
    EXPECT_EQ(c.baud_for(c.ports[1]), 1200);
    EXPECT_NO_THROW(validate(c));
}

TEST(ParseArguments, DefaultsAndNoPort) {
    // With no arguments, parsing succeeds with seed 1, 6 decimals and no global baud; only
    // validate rejects the empty port list.
    const auto c = parse({});
    EXPECT_EQ(c.ports_dir, "/default/ports");
    EXPECT_EQ(c.seed, 1u);
    EXPECT_EQ(c.decimals, 6);
    EXPECT_FALSE(c.baud);
    try {
        validate(c);
        // ADD_FAILURE records the failure but lets the test go on; it is reached only if validate
        // does not throw.
        ADD_FAILURE() << "a configuration without ports was accepted";
    } catch (const ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find("no port configured"), std::string::npos) << e.what();
    }
}

TEST(ParseArguments, ErrorsSayWhereAndWhat) {
    struct Case {
        std::vector<std::string> args;
        const char* message_part;
    };
    // Each case must throw from parse itself, before any validate, and only a fragment of the
    // message is compared.
    const Case cases[] = {
        {{"--device", "1:3"}, "option --device: device 1:3 comes before any port"},
        {{"--port", "COM0"}, "port name 'COM0' must be COM1 to COM256"},
        {{"--port", "COM257"}, "must be COM1 to COM256"},
        {{"--port", "com5"}, "must be COM1 to COM256"},
        {{"--port", "COM5", "--port", "COM6", "--port", "COM5"}, "port COM5 is given twice"},
        {{"--port", "COM5", "--device", "14:3"}, "type code '14' is not in the catalogue"},
        {{"--port", "COM5", "--device", "1:256"}, "address '256' must be 0 to 255"},
        {{"--port", "COM5", "--device", "1"}, "must be TYPE:ADDRESS"},
        {{"--port", "COM5", "--device", "1:3", "--device", "2:3"}, "address 3 is used twice on COM5"},
        {{"--port", "COM5", "--channel", "1:3:0=const(1)"}, "no device 1:3 on COM5"},
        {{"--port", "COM5", "--device", "1:3", "--channel", "2:3:0=const(1)"}, "has type 1, not 2"},
        {{"--port", "COM5", "--device", "1:3", "--channel", "1:3:0"}, "TYPE:ADDRESS:CHANNEL=GENERATOR"},
        {{"--port", "COM5", "--device", "1:3", "--channel", "1:3:x=const(1)"},
         "channel 'x' must be 0 to 65535"},
        {{"--port", "COM5", "--device", "1:3", "--channel", "1:3:0=cosine(1)"}, "unknown kind 'cosine'"},
        {{"--port", "COM5", "--device", "1:3", "--fault", "1:3=loud"}, "unknown kind 'loud'"},
        {{"--port", "COM5", "--device", "1:3", "--fault", "1:3"}, "TYPE:ADDRESS[:CHANNEL]=FAULT"},
        {{"--port", "COM5", "--baud", "fast"}, "baud rate 'fast'"},
        {{"--decimals", "16"}, "decimals '16' must be 0 to 15"},
        {{"--seed", "-1"}, "seed '-1'"},
        {{"--colour", "red"}, "unknown option 'colour'"},
        {{"COM5"}, "argument 'COM5': expected an option"},
        {{"--port"}, "option --port: needs a value"},
        {{"--verbose=yes"}, "takes no value"},
        {{"--config", "/nonexistent/sim.conf"}, "cannot read configuration file '/nonexistent/sim.conf'"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.args);
            // c.args[0] identifies the case in the failure message.
            ADD_FAILURE() << c.args[0] << " ... was accepted";
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
                << "expected '" << c.message_part << "' in: " << e.what();
        }
    }
}

TEST(ConfigText, LinesCommentsAndBlanks) {
    SimConfig c;
    // Keywords are the option names without dashes; '#' starts a comment, blank lines are skipped
    // and a CRLF ending is accepted.
    apply_config_text(c,
                      "# a line of two devices\n"
                      "seed 42\n"
                      "\n"
                      "port COM5   # the first line\n"
                      "baud 9600\n"
                      "device 1:3\r\n"
                      "channel 1:3:0 = ramp(0, 0.5)\n"
                      "device 13:7\n"
                      "fault 13:7 = delay(1500)@0.1\n"
                      "verbose\n",
                      "sim.conf");
    EXPECT_EQ(c.seed, 42u);
    EXPECT_TRUE(c.verbose);
    ASSERT_EQ(c.ports.size(), 1u);
    // A baud line after a port line sets that port's rate and leaves the global one unset.
    EXPECT_EQ(c.ports[0].baud, 9600);
    EXPECT_FALSE(c.baud);
    ASSERT_EQ(c.ports[0].devices.size(), 2u);
    EXPECT_EQ(c.ports[0].devices[0].channels.at(0).kind, GeneratorSpec::Kind::Ramp);
    EXPECT_EQ(c.ports[0].devices[1].faults.at(0).arg, 1500);
}

TEST(ConfigText, ErrorsNameFileAndLine) {
    struct Case {
        const char* text;
        const char* message_part;
    };
    const Case cases[] = {
        {"port COM5\n\ndevice 1:3\nchannel 1:3:0 = sine(1)\n", "sim.conf:4: generator 'sine(1)'"},
        {"port COM5\ndevice\n", "sim.conf:2: 'device' needs a value"},
        {"verbose yes\n", "sim.conf:1: 'verbose' takes no value"},
        {"port COM5\nconfig other.conf\n", "sim.conf:2: a configuration file cannot include another one"},
        {"device 1:3\n", "sim.conf:1: device 1:3 comes before any port"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh SimConfig, so ports from an earlier case cannot change the next
        // result.
        SimConfig config;
        try {
            apply_config_text(config, c.text, "sim.conf");
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
                << "expected '" << c.message_part << "' in: " << e.what();
        }
    }
}

TEST(ParseArguments, ConfigFileTakesEffectWhereItStands) {
    // mkdtemp replaces the XXXXXX in place, so dir_template then holds the path of the created
    // directory, which is used for the file and for cleanup.
    char dir_template[] = "/tmp/zsim-config-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string path = std::string(dir_template) + "/sim.conf";
    {
        std::ofstream f(path);
        f << "port COM2\ndevice 1:3\n";
    }
    // Later arguments add to the file's last port; an earlier port stays first.
    const auto c = parse({"--port", "COM1", "--device", "2:1", "--config", path, "--device", "13:7"});
    ASSERT_EQ(c.ports.size(), 2u);
    EXPECT_EQ(c.ports[0].name, "COM1");
    EXPECT_EQ(c.ports[0].devices.size(), 1u);
    EXPECT_EQ(c.ports[1].name, "COM2");
    ASSERT_EQ(c.ports[1].devices.size(), 2u);
    EXPECT_EQ(c.ports[1].devices[1].address, 7);
    EXPECT_EQ(c.config_files, std::vector<std::string>{path});
    // Cleanup runs only if every ASSERT above passed, because a failing ASSERT returns from the
    // test.
    std::remove(path.c_str());
    rmdir(dir_template);
}

} // namespace
} // namespace zsim
