// The project file: writing, reading back, the example's bytes, the reading rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ini_file.h"
#include "model/node_records.h"
#include "model/project_file.h"
#include "model_fixture.h"
#include "temp_dir.h"

namespace {

using namespace brennik;
using model_test::kChannel;
using model_test::kDevice;
using model_test::ModelTest;
using model_test::readBytes;
using model_test::TempDir;
using model_test::writeBytes;

// INI text of the configuration section from key/value lines.
std::string section(const std::vector<std::pair<std::string, std::string>>& keys) {
    // Lines end in CR LF; keys and values are written as given, in the order given.
    std::string text = "[Net Configuration]\r\n";
    for (const auto& [key, value] : keys)
        text += key + "=" + value + "\r\n";
    return text;
}

// One line per node: level, text, check state, expanded flag, record.
std::vector<std::string> describe(const ConfigTree& tree) {
    // Visits nodes in tree order; the record text makes any change in a saved field show up when
    // two trees are compared.
    std::vector<std::string> lines;
    tree.forEach([&](const ConfigNode& node) {
        lines.push_back(std::to_string(node.level()) + " " + node.text() + " check " +
                        std::to_string(static_cast<int>(node.checkState())) + " exp " +
                        std::to_string(node.expanded()) + " " + recordOfNode(node));
    });
    return lines;
}

class ProjectFileTest : public ModelTest {
protected:
    // Reads `text` as a project file into the tree.
    ProjectReadResult readText(const std::string& text) {
        // Each call overwrites the same file in the test's temporary folder.
        writeBytes(dir.file("p.net"), text);
        return readProject(ops, dir.file("p.net"));
    }

    TempDir dir;
};

// One computer, port, device and channel, all checked, with every node but the channel expanded.
// Each node gives a key "<level>Item<index>" and its "Expanded" key, with the index counting nodes
// in tree order across all levels.
TEST_F(ProjectFileTest, TheExampleConfigurationIsWrittenByteForByte) {
    ConfigNode& computer = build(1, 1, 1);
    ConfigNode* port = computer.child(0);
    ConfigNode* device = port->child(0);
    ConfigNode* channel = device->child(0);
    for (ConfigNode* node : {&computer, port, device, channel})
        ops.setChecked(*node, CheckState::Checked);
    for (ConfigNode* node : {&computer, port, device})
        tree.setExpanded(*node, true);

    const std::string path = dir.file("example.net");
    const ProjectWriteResult written = writeProject(tree, path);
    ASSERT_TRUE(written.ok) << written.error;
    const std::string expected = section({
        {"0Item0", "|STATION1|192.0.2.7|255.255.255.255|1|"},
        {"0Item0Expanded", "1"},
        {"1Item1", "|COM1|9600|0|255|1|"},
        {"1Item1Expanded", "1"},
        {"2Item2", "|COM1|9600|" + kDevice + "|3|1|0|1|"},
        {"2Item2Expanded", "1"},
        {"3Item3", "|COM1|9600|" + kDevice + "|3|1|" + kChannel + "|0|0|0|1|120|0|"},
        {"3Item3Expanded", "0"},
    });
    EXPECT_EQ(readBytes(path), expected);
}

TEST_F(ProjectFileTest, AWrittenConfigurationReadsBackAsTheSameTree) {
    // Three ports with 0, 1 and 2 devices; device d holds d + 2 channels, and the flags and check
    // states differ per channel so the comparison covers them.
    ConfigNode& computer = build(0, 0, 0);
    // Three ports of different settings; devices and channels with Russian names and flags.
    const char* portNames[] = {"COM1", "COM12", "COM256"};
    const char* bauds[] = {"9600", "19200", "1200"};
    for (int p = 0; p < 3; ++p) {
        ConfigNode* port = ops.addPort(&computer);
        tree.select(port);
        ops.setField(LevelPort, 0, portNames[p]);
        ops.setField(LevelPort, 1, bauds[p]);
        ops.setField(LevelPort, 2, std::to_string(p * 10));
        ops.setField(LevelPort, 3, std::to_string(100 + p));
        for (int d = 0; d < p; ++d) {
            ConfigNode* device = ops.addDevice(port);
            tree.select(device);
            ops.setField(LevelDevice, 0, "\xCD\xE0\xF1\xEE\xF1 " + std::to_string(d)); // Насос
            ops.setField(LevelDevice, 1, std::to_string(10 + d));
            ops.setField(LevelDevice, 2, std::to_string(200 + d));
            device->dev().DetectSetpoints = d % 2 == 1;
            for (int c = 0; c <= d + 1; ++c) {
                ConfigNode* channel = ops.addChannel(device);
                tree.select(channel);
                ops.setField(LevelChannel, 0,
                             "\xC4\xE0\xE2\xEB\xE5\xED\xE8\xE5 " + std::to_string(c)); // Давление
                ops.setField(LevelChannel, 1, std::to_string(c));
                ops.setField(LevelChannel, 3, std::to_string(30 * (c + 1)));
                channel->chan().SpareFlag = c % 2 == 0;
                channel->chan().KeepInArchive = c == 1;
                if (c != 1)
                    ops.clickCheckBox(*channel);
                tree.setExpanded(*channel, c == 0);
            }
            tree.setExpanded(*device, d == 0);
        }
        tree.setExpanded(*port, p != 1);
    }
    tree.setExpanded(computer, true);
    // The selection is a channel, so a port field edit must leave the tree unchanged, which the
    // later comparison confirms.
    ops.setField(LevelPort, 0, "COM256"); // the selection is a channel: changes nothing
    ops.addComputer(&computer);           // a second computer with one port
    ConfigNode* second = tree.root(1);
    ops.addPort(second);
    ops.clickCheckBox(*second);
    tree.select(nullptr);

    // Captured after all edits so the read-back tree is compared with the tree as written.
    const std::vector<std::string> before = describe(tree);
    std::vector<std::string> lockNames;
    tree.forEach([&](const ConfigNode& n) {
        if (n.level() == LevelPort)
            lockNames.push_back(n.com().PortLockName.str());
    });
    const std::string path = dir.file("round.net");
    ASSERT_TRUE(writeProject(tree, path).ok);

    ConfigTree other;
    // The second tree's host lookup answers differently, so the equal description shows the
    // computer's fields come from the file.
    TreeOperations otherOps(other, bus, operatorPrompt, [] { return LocalHost{"OTHER", "198.51.100.1"}; });
    // NextPoll of each read channel must lie between this instant and the end of the read, that is
    // due at once.
    const auto readAt = common::Clock::now();
    const ProjectReadResult read = readProject(otherOps, path);
    EXPECT_EQ(read.outcome, ProjectRead::Loaded);
    EXPECT_EQ(describe(other), before);
    EXPECT_TRUE(operatorPrompt.prompts().empty());
    // Not saved: due times (all due at once), identifiers; new lock numbers.
    std::size_t port = 0;
    other.forEach([&](const ConfigNode& n) {
        if (n.level() == LevelChannel) {
            EXPECT_LE(n.chan().NextPoll, common::Clock::now());
            EXPECT_GE(n.chan().NextPoll, readAt);
            EXPECT_EQ(n.chan().ChannelID, 0);
        }
        if (n.level() == LevelPort) {
            ASSERT_LT(port, lockNames.size());
            // A read port gets a new lock name and a non-null handle, and each of its devices
            // shares that handle.
            EXPECT_NE(n.com().PortLockName.str(), lockNames[port++]);
            EXPECT_NE(n.com().ComHandle, nullptr);
        }
        if (n.level() == LevelDevice) {
            EXPECT_EQ(n.dev().ComHandle, n.parent()->com().ComHandle);
        }
    });
    // Equal counts prove every saved port was met in the read tree.
    EXPECT_EQ(port, lockNames.size());
}

TEST_F(ProjectFileTest, KeysFollowTreeOrderAndNumberAcrossLevels) {
    // Two ports, each with two devices of three channels: preorder numbering gives the first port
    // 1, its devices 2 and 6, and the second port 10.
    build(2, 2, 3);
    common::IniFile ini;
    ASSERT_TRUE(writeProject(tree, ini).ok);
    const std::vector<std::string> keys = ini.keys(projectSection);
    std::vector<std::string> records;
    for (const auto& key : keys)
        if (key.find("Expanded") == std::string::npos)
            records.push_back(key);
    const std::vector<std::string> expected = {"0Item0",  "1Item1",  "2Item2",  "3Item3",  "3Item4",
                                               "3Item5",  "2Item6",  "3Item7",  "3Item8",  "3Item9",
                                               "1Item10", "2Item11", "3Item12", "3Item13", "3Item14",
                                               "2Item15", "3Item16", "3Item17", "3Item18"};
    EXPECT_EQ(records, expected);
    // Every record key is followed directly by its Expanded key, so there are twice as many keys
    // as nodes.
    ASSERT_EQ(keys.size(), 2 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(keys[2 * i], expected[i]);
        EXPECT_EQ(keys[2 * i + 1], expected[i] + "Expanded");
    }
}

TEST_F(ProjectFileTest, TheNumberOfASecondPortCountsEveryNodeBeforeIt) {
    struct Case {
        int devices;
        int channels;
        std::string key; // the second port's record key
    };
    // The second port's index is 1 + devices × (1 + channels) + 1; for two devices with three
    // channels: 1 + 2 × 4 + 1 = 10, key 1Item10.
    const Case cases[] = {{0, 0, "1Item2"}, {2, 1, "1Item6"}, {2, 3, "1Item10"}, {1, 0, "1Item3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        build(2, c.devices, c.channels);
        common::IniFile ini;
        ASSERT_TRUE(writeProject(tree, ini).ok);
        EXPECT_EQ(ini.value(projectSection, c.key), "|COM1|9600|0|255|0|");
        ConfigTree other;
        TreeOperations otherOps(other, bus, operatorPrompt, model_test::testHost);
        // The ini object is read directly, so no file is involved; the node counts of both trees
        // must match.
        ASSERT_EQ(readProject(otherOps, ini).outcome, ProjectRead::Loaded);
        ASSERT_EQ(other.root(0)->childCount(), 2u);
        EXPECT_EQ(other.nodeCount(), tree.nodeCount());
    }
}

TEST_F(ProjectFileTest, OtherSectionsOfTheFileAreKept) {
    build(1, 0, 0);
    const std::string path = dir.file("mixed.net");
    writeBytes(path, "[Before]\r\nA=1\r\n[Net Configuration]\r\n0Item0=|OLD|1.2.3.4|0.0.0.0|0|\r\n"
                     "9Item9=stale\r\n[After]\r\nB=|x|\r\n");
    // The configuration section is rewritten whole, so the stale key goes while the sections
    // before and after stay as they were.
    ASSERT_TRUE(writeProject(tree, path).ok);
    common::IniFile ini;
    ASSERT_TRUE(ini.load(path));
    EXPECT_EQ(ini.value("Before", "A"), "1");
    EXPECT_EQ(ini.value("After", "B"), "|x|");
    EXPECT_FALSE(ini.hasKey(projectSection, "9Item9"));
    EXPECT_EQ(ini.value(projectSection, "0Item0"), "|STATION1|192.0.2.7|255.255.255.255|0|");
    EXPECT_EQ(ini.value(projectSection, "1Item1"), "|COM1|9600|0|255|0|");

    // Reading leaves the file as it was.
    const std::string bytes = readBytes(path);
    // Reading must not write: the file's bytes are compared before and after.
    EXPECT_EQ(readProject(ops, path).outcome, ProjectRead::Loaded);
    EXPECT_EQ(readBytes(path), bytes);
}

TEST_F(ProjectFileTest, MoreNodesThanTheNumberingHoldsAreRefused) {
    ConfigNode& computer = build(1, 1, 0);
    ConfigNode* device = computer.child(0)->child(0);
    // Channels are added until the tree holds exactly maxProjectNodes nodes.
    while (tree.nodeCount() < maxProjectNodes)
        ops.addChannel(device);
    const std::string path = dir.file("big.net");
    writeBytes(path, "[Keep]\r\nX=1\r\n");
    common::IniFile ini;
    EXPECT_TRUE(writeProject(tree, ini).ok); // exactly 65536 fit
    // Numbering starts at 0, so index 65535 is the 65536th node.
    EXPECT_TRUE(ini.hasKey(projectSection, "3Item65535"));

    ops.addChannel(device);
    // One node more: writing is refused and the file on disk keeps its earlier bytes.
    const ProjectWriteResult refused = writeProject(tree, path);
    EXPECT_FALSE(refused.ok);
    // "Конфигурация сети содержит более 65536 узлов ..."
    EXPECT_EQ(refused.error.rfind("\xCA\xEE\xED\xF4\xE8\xE3\xF3\xF0\xE0\xF6\xE8\xFF", 0), 0u);
    EXPECT_EQ(readBytes(path), "[Keep]\r\nX=1\r\n");
}

TEST_F(ProjectFileTest, AFileWithoutConfigurationGivesAFreshComputer) {
    struct Case {
        const char* what;
        bool exists;
        std::string text;
    };
    // Without a 0Item0 key in the configuration section the outcome is NoConfiguration, even when
    // other keys of that section exist.
    const Case cases[] = {
        {"no file", false, ""},
        {"empty file", true, ""},
        {"other section only", true, "[Other]\r\n0Item0=|X|\r\n"},
        {"no 0Item0", true, section({{"1Item1", "|COM1|9600|0|255|1|"}, {"0Item1", "|A|B|C|0|"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(1, 1, 1);
        treeChanges = 0;
        const std::string path = dir.file(std::string(c.what) + ".net");
        if (c.exists)
            writeBytes(path, c.text);
        const ProjectReadResult read = readProject(ops, path);
        EXPECT_EQ(read.outcome, ProjectRead::NoConfiguration);
        ASSERT_EQ(tree.rootCount(), 1u);
        // The built tree is replaced by a single fresh computer, with at least one change raised
        // and no update left open.
        EXPECT_EQ(tree.nodeCount(), 1u);
        EXPECT_EQ(tree.root(0)->text(), "STATION1");
        EXPECT_GE(treeChanges, 1);
        EXPECT_FALSE(tree.updating());
    }
    EXPECT_TRUE(operatorPrompt.prompts().empty());
}

// What a file's section gives, written as describe() lines without the records.
struct ReadCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<std::string> nodes; // "level text check expanded"
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.what;
}

// Like describe, without the record, so each case lists only level, text, check state and expanded
// flag.
std::vector<std::string> shortDescribe(const ConfigTree& tree) {
    std::vector<std::string> lines;
    tree.forEach([&](const ConfigNode& node) {
        lines.push_back(std::to_string(node.level()) + " " + node.text() + " " +
                        std::to_string(static_cast<int>(node.checkState())) + " " +
                        std::to_string(node.expanded()));
    });
    return lines;
}

class ReadRulesTest : public ProjectFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRulesTest, TheTreeHoldsWhatTheRulesSay) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(readText(section(c.keys)).outcome, ProjectRead::Loaded);
    EXPECT_EQ(shortDescribe(tree), c.nodes);
    EXPECT_TRUE(operatorPrompt.prompts().empty());
    EXPECT_FALSE(tree.updating());
}

// A port name longer than the device's copy can hold; the device keeps the name copied from its
// port.
const std::string kPump = "|COM12345|9600|Pump|3|7|0|1|";

// Keys match in any letter case. A skipped number (2Item3 after 1Item1) or a channel right after a
// port ends the first pass with the nodes made so far. A level lower than the last attaches to the
// latest node above it. In the fallback case none of the given Expanded keys takes effect, while
// -1 marks a node expanded. A non-number or a short or barless record leaves the remaining fields
// at their defaults.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadRulesTest,
    ::testing::Values(ReadCase{"keys_ignore_letter_case",
                               {{"0ITEM0", "|H|1|1|0|"},
                                {"1item1", "|COM2|9600|0|255|0|"},
                                {"0item0EXPANDED", "1"},
                                {"1Item1expanded", "1"}},
                               {"0 H 0 1", "1 COM2/9600 0 1"}},
                      ReadCase{"only_computer", {{"0Item0", "|HOST|10.1.1.1|255.0.0.0|2|"}}, {"0 HOST 2 0"}},
                      ReadCase{"gap_ends_the_first_pass",
                               {{"0Item0", "|H|1|1|1|"},
                                {"1Item1", "|COM2|9600|0|255|1|"},
                                {"2Item3", "|COM2|9600|D|3|1|0|1|"},
                                {"0Item0Expanded", "1"},
                                {"1Item1Expanded", "1"},
                                {"2Item3Expanded", "1"}},
                               {"0 H 1 1", "1 COM2/9600 1 1"}},
                      ReadCase{"channel_right_after_a_port_ends_the_pass",
                               {{"0Item0", "|H|1|1|0|"},
                                {"1Item1", "|COM2|9600|0|255|0|"},
                                {"3Item2", "|COM2|9600|D|3|1|C|0|0|0|1|120|0|"},
                                {"2Item3", "|COM2|9600|D|3|1|0|1|"}},
                               {"0 H 0 0", "1 COM2/9600 0 0"}},
                      ReadCase{"falls_back_level_by_level",
                               {{"0Item0", "|H|1|1|0|"},
                                {"1Item1", "|COM2|9600|0|255|0|"},
                                {"2Item2", "|COM2|9600|D1|3|1|0|0|"},
                                {"3Item3", "|COM2|9600|D1|3|1|C1|0|0|0|1|120|0|"},
                                {"2Item4", "|COM2|9600|D2|3|1|0|0|"},
                                {"1Item5", "|COM3|4800|0|255|0|"},
                                {"0Item6", "|H2|1|1|0|"},
                                {"1Item7", "|COM4|9600|0|255|0|"},
                                {"1item7expanded", "1"},
                                {"0Item6Expanded", "7"},
                                {"3Item3Expanded", "abc"}},
                               {"0 H 0 0", "1 COM2/9600 0 0", "2 D1 0 0", "3 C1 1 0", "2 D2 0 0",
                                "1 COM3/4800 0 0", "0 H2 0 0", "1 COM4/9600 0 0"}},
                      ReadCase{"expanded_flags_follow_the_walk",
                               {{"0Item0", "|H|1|1|0|"},
                                {"1Item1", "|COM2|9600|0|255|0|"},
                                {"2Item2", "|COM2|9600|D1|3|1|0|0|"},
                                {"1Item3", "|COM3|9600|0|255|0|"},
                                {"0Item4", "|H2|1|1|0|"},
                                {"0Item0Expanded", "1"},
                                {"1Item1Expanded", "0"},
                                {"2Item2Expanded", "1"},
                                {"1Item3Expanded", "-1"},
                                {"0Item4Expanded", "1"}},
                               {"0 H 0 1", "1 COM2/9600 0 0", "2 D1 0 1", "1 COM3/9600 0 1", "0 H2 0 1"}},
                      ReadCase{
                          "device_keeps_the_copied_port_name_when_the_saved_one_is_too_long",
                          {{"0Item0", "|H|1|1|0|"}, {"1Item1", "|COM9|9600|0|255|0|"}, {"2Item2", kPump}},
                          {"0 H 0 0", "1 COM9/9600 0 0", "2 Pump 1 0"}},
                      ReadCase{"port_record_stops_at_a_non_number",
                               {{"0Item0", "|H|1|1|0|"}, {"1Item1", "|COM2|abc|0|255|1|"}},
                               {"0 H 0 0", "1 COM2/9600 0 0"}},
                      ReadCase{"short_and_barless_records_keep_defaults",
                               {{"0Item0", "STATION"},
                                {"1Item1", "|COM"},
                                {"2Item2", "|COM5|"},
                                {"3Item3", "||19200||"},
                                {"3Item4", "|COM5|9600|D|3|1|Named|"}},
                               {"0 STATION1 0 0", "1 COM1/9600 0 0", "2 " + kDevice + " 0 0",
                                "3 " + kChannel + " 0 0", "3 Named 0 0"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ProjectFileTest, RecordsFillTheObjectsFieldByField) {
    // The channel record carries port, baud rate, device name, type and address, channel name and
    // number, flags, Checked, Period and KeepInArchive in that order.
    ASSERT_EQ(readText(section({{"0Item0", "|HOST|10.1.1.1|255.0.0.0|1|"},
                                {"1Item1", "|COM3|19200|5|250|1|"},
                                {"2Item2", kPump},
                                {"3Item3", "|COM1|4800|Tank|13|300|Level|65537|1|42|2|3600|1|"},
                                {"3Item4", "|COM|9600|X|3|1|Short|5|7|"}}))
                  .outcome,
              ProjectRead::Loaded);
    ConfigNode& computer = *tree.root(0);
    EXPECT_EQ(computer.net().Name, "HOST");
    EXPECT_EQ(computer.net().IP, "10.1.1.1");
    EXPECT_EQ(computer.net().Mask, "255.0.0.0");
    EXPECT_EQ(computer.net().Checked, 1);
    // A computer record's Checked of 1 sets the node's check state to Checked.
    EXPECT_EQ(computer.checkState(), CheckState::Checked);
    const TCOM& com = computer.child(0)->com();
    EXPECT_EQ(com.PortName, "COM3");
    EXPECT_EQ(com.BaudRate, 19200);
    EXPECT_EQ(com.SearchFirst, 5);
    EXPECT_EQ(com.SearchLast, 250);
    const TDev& dev = computer.child(0)->child(0)->dev();
    EXPECT_EQ(dev.PortName, "COM3"); // COM12345 is too long: the copy stays
    EXPECT_EQ(dev.Name, "Pump");
    EXPECT_EQ(dev.Address, 7);
    EXPECT_EQ(dev.Checked, 1);
    const TChan& tank = computer.child(0)->child(0)->child(0)->chan();
    EXPECT_EQ(tank.PortName, "COM1");
    EXPECT_EQ(tank.BaudRate, 4800);
    EXPECT_EQ(tank.DeviceName, "Tank");
    EXPECT_EQ(tank.DeviceType, 13);
    EXPECT_EQ(tank.DeviceAddress, 44); // 300 in 8 bits
    EXPECT_EQ(tank.Name, "Level");
    EXPECT_EQ(tank.Number, 1); // 65537 in 16 bits
    EXPECT_TRUE(tank.SpareFlag);
    EXPECT_EQ(tank.Checked, 2);
    EXPECT_EQ(tank.Period, 3600);
    EXPECT_TRUE(tank.KeepInArchive);
    EXPECT_LE(tank.NextPoll, common::Clock::now()); // due at once whatever the period
    const TChan& shortOne = computer.child(0)->child(0)->child(1)->chan();
    EXPECT_EQ(shortOne.PortName, "COM3"); // "COM" has 3 characters: skipped, reading goes on
    EXPECT_EQ(shortOne.Name, "Short");
    EXPECT_EQ(shortOne.Number, 5);
    EXPECT_TRUE(shortOne.SpareFlag);
    EXPECT_EQ(shortOne.Checked, 0); // the record ends before Checked
    EXPECT_EQ(shortOne.Period, 120);
}

// A computer Checked or a channel Checked or Period that is not an integer ends the read.
struct FaultCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> keys;
    std::size_t nodes;
    std::string field;
    std::string key;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.what;
}

class ReadFaultTest : public ProjectFileTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ReadFaultTest, EndsTheReadWithAMessageAndKeepsTheNodesMadeSoFar) {
    const FaultCase& c = GetParam();
    const ProjectReadResult read = readText(section(c.keys));
    EXPECT_EQ(read.outcome, ProjectRead::Error);
    EXPECT_EQ(tree.nodeCount(), c.nodes);
    EXPECT_FALSE(tree.updating());
    // One plain message, not a question, with the same text as the result, naming the field and
    // the key each between spaces.
    ASSERT_EQ(operatorPrompt.prompts().size(), 1u);
    EXPECT_FALSE(operatorPrompt.prompts()[0].isQuestion);
    EXPECT_EQ(operatorPrompt.prompts()[0].text, read.message);
    EXPECT_NE(read.message.find(" " + c.field + " "), std::string::npos) << read.message;
    EXPECT_NE(read.message.find(" " + c.key + " "), std::string::npos) << read.message;
    // The second pass did not run.
    tree.forEach([](const ConfigNode& n) { EXPECT_FALSE(n.expanded()); });
}

INSTANTIATE_TEST_SUITE_P(Files, ReadFaultTest,
                         ::testing::Values(FaultCase{"computer_checked",
                                                     {{"0Item0", "|H|1|1|on|"},
                                                      {"1Item1", "|COM2|9600|0|255|0|"},
                                                      {"0Item0Expanded", "1"}},
                                                     1,
                                                     "Checked",
                                                     "0Item0"},
                                           FaultCase{"channel_checked",
                                                     {{"0Item0", "|H|1|1|0|"},
                                                      {"1Item1", "|COM2|9600|0|255|0|"},
                                                      {"2Item2", "|COM2|9600|D|3|1|0|0|"},
                                                      {"3Item3", "|COM2|9600|D|3|1|C|0|0|0|1|120|0|"},
                                                      {"3Item4", "|COM2|9600|D|3|1|C|0|0|0|yes|120|0|"},
                                                      {"3Item5", "|COM2|9600|D|3|1|C|0|0|0|1|120|0|"},
                                                      {"0Item0Expanded", "1"}},
                                                     5,
                                                     "Checked",
                                                     "3Item4"},
                                           FaultCase{"channel_period",
                                                     {{"0Item0", "|H|1|1|0|"},
                                                      {"1Item1", "|COM2|9600|0|255|0|"},
                                                      {"2Item2", "|COM2|9600|D|3|1|0|0|"},
                                                      {"3Item3", "|COM2|9600|D|3|1|C|0|0|0|1|2.5|0|"},
                                                      {"1Item1Expanded", "1"}},
                                                     4,
                                                     "Period",
                                                     "3Item3"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ProjectFileTest, ReadingReplacesTheTreeAndRaisesForEveryAdd) {
    build(3, 3, 3);
    // Counted after building three ports, so the change caused by reading can be measured.
    const std::size_t locks = NamedLock::liveNames();
    treeChanges = 0;
    ASSERT_EQ(readText(section({{"0Item0", "|H|1|1|0|"}, {"1Item1", "|COM2|9600|0|255|0|"}})).outcome,
              ProjectRead::Loaded);
    EXPECT_EQ(tree.nodeCount(), 2u);
    // Removing the three ports lowers the count by 6; the one read port raises it by 2.
    EXPECT_EQ(NamedLock::liveNames(), locks - 3 * 2 + 2);
    // One change per added node, two nodes here.
    EXPECT_EQ(treeChanges, 2);
}

} // namespace
