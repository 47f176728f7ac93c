// Project files that were not written by the collector: every one loads without a crash or a hang
// and keeps what the reading rules say.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "model/project_file.h"
#include "model_fixture.h"
#include "temp_dir.h"

namespace {

using namespace brennik;
using model_test::ModelTest;
using model_test::TempDir;

// Records are fields between bars; the cases below read kPort as name, baud rate, search range 0
// to 255 and check value, and take kChannel's third field as device name and its eleventh, 120, as
// period.
const std::string kHeader = "[Net Configuration]\r\n";
const std::string kPort = "|COM2|9600|0|255|0|";
const std::string kDevice = "|COM2|9600|D|3|1|0|0|";
const std::string kChannel = "|COM2|9600|D|3|1|C|0|0|0|1|120|0|";

std::string line(const std::string& key, const std::string& value) {
    return key + "=" + value + "\r\n";
}

// A computer, a port, a device and `channels` channels, numbered from 0.
std::string chain(std::uint32_t channels) {
    // Keys are the level digit, "Item" and a running number: computer, port and device take 0, 1
    // and 2, and channels follow from 3, so chain(3) holds 6 nodes ending at 3Item5.
    std::string text =
        kHeader + line("0Item0", "|H|1|1|0|") + line("1Item1", kPort) + line("2Item2", kDevice);
    for (std::uint32_t n = 3; n < 3 + channels; ++n)
        text += line("3Item" + std::to_string(n), kChannel);
    // An Expanded line for every node lets a case check that the last node read was still matched
    // to its flag.
    text += line("0Item0Expanded", "1") + line("1Item1Expanded", "1") + line("2Item2Expanded", "1");
    for (std::uint32_t n = 3; n < 3 + channels; ++n)
        text += line("3Item" + std::to_string(n) + "Expanded", "1");
    return text;
}

std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    // The fixed seed gives the same bytes on every run; the multiply wraps modulo 2^32 and only
    // the state's top 8 bits become the byte.
    std::uint32_t state = 12345;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

// file is called only when its case runs, so the multi-megabyte texts are made one case at a time;
// nodes is the expected nodeCount after the read.
struct HostileCase {
    const char* what;
    std::function<std::string()> file;
    ProjectRead outcome;
    std::size_t nodes;
    std::function<void(const ConfigTree&)> check; // further expectations, or none
};

// GoogleTest prints the parameter through this, so failures name the case instead of dumping the
// object's bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.what;
}

class HostileProjectTest : public ModelTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    TempDir dir;
};

TEST_P(HostileProjectTest, LoadsWithoutHarmAndKeepsWhatTheRulesSay) {
    const HostileCase& c = GetParam();
    const std::string path = dir.file("hostile.net");
    model_test::writeBytes(path, c.file());
    // ops reads into the fixture's tree, so the checks below look at tree; read supplies only the
    // outcome and message.
    const ProjectReadResult read = readProject(ops, path);
    EXPECT_EQ(read.outcome, c.outcome) << read.message;
    EXPECT_EQ(tree.nodeCount(), c.nodes);
    // Whatever the outcome, including Error, the read must not leave the tree inside an update.
    EXPECT_FALSE(tree.updating());
    // Even unreadable input leaves at least one computer, as the noise case, NoConfiguration with
    // one node, shows.
    EXPECT_GE(tree.rootCount(), 1u);
    if (c.check)
        c.check(tree);
    // The tree is whole: every node has its object and the level's invariants hold.
    tree.forEach([](const ConfigNode& n) {
        // An ASSERT inside the lambda returns only from the lambda, so the walk still goes on to
        // the next node.
        ASSERT_NE(n.object(), nullptr);
        if (n.level() == LevelDevice) {
            // A device shares its port's handle and scan-lock name, so loading must take them from
            // the parent.
            EXPECT_EQ(n.dev().ComHandle, n.parent()->com().ComHandle);
            EXPECT_EQ(n.dev().ScanLockName, n.parent()->com().ScanLockName);
        }
    });
}

// Each test is named from what, which must be unique and made only of letters, digits and
// underscores; in the first case the first 255 characters hold no second bar, so no field is read
// and the name stays the fixture host's.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileProjectTest,
    ::testing::Values(
        HostileCase{
            "huge_computer_record_counts_only_its_first_255_characters",
            [] { return kHeader + line("0Item0", "|" + std::string(10'000'000, 'A') + "|1.2.3.4|m|1|"); },
            ProjectRead::Loaded, 1,
            [](const ConfigTree& t) { EXPECT_EQ(t.root(0)->net().Name, "STATION1"); }},
        HostileCase{"huge_channel_record_is_read_whole_and_cut_to_255",
                    [] {
                        // The 5,000,000-character device name is cut to 255, yet the fields after
                        // it are still read, so Period comes out 60 with 4 nodes.
                        return kHeader + line("0Item0", "|H|1|1|0|") + line("1Item1", kPort) +
                               line("2Item2", kDevice) +
                               line("3Item3",
                                    "|COM2|9600|" + std::string(5'000'000, 'N') + "|3|1|C|0|0|0|1|60|0|");
                    },
                    ProjectRead::Loaded, 4,
                    [](const ConfigTree& t) {
                        const TChan& c = t.root(0)->child(0)->child(0)->child(0)->chan();
                        EXPECT_EQ(c.DeviceName.str(), std::string(255, 'N'));
                        EXPECT_EQ(c.Period, 60);
                    }},
        HostileCase{
            "huge_line_without_equals_sign_is_ignored",
            [] { return kHeader + std::string(8'000'000, 'x') + "\r\n" + line("0Item0", "|H|1|1|1|"); },
            ProjectRead::Loaded, 1, nullptr},
        HostileCase{"records_without_bars_read_nothing",
                    [] {
                        // Without bars no field is read, so the computer shows the fixture's host
                        // name and the port its default COM1/9600 rather than COM2.
                        return kHeader + line("0Item0", "HOST") + line("1Item1", "COM2;9600") +
                               line("2Item2", "");
                    },
                    ProjectRead::Loaded, 3,
                    [](const ConfigTree& t) {
                        EXPECT_EQ(t.root(0)->text(), "STATION1");
                        EXPECT_EQ(t.root(0)->child(0)->text(), "COM1/9600");
                    }},
        HostileCase{"non_numbers_stop_a_record",
                    [] {
                        // Reading stops at the first field that is not an integer, so SearchLast
                        // keeps its default 255 and the letters are never reached.
                        return kHeader + line("0Item0", "|H|1|1|0|") +
                               line("1Item1", "|COM2|-1|9999999999999999999999|z|w|");
                    },
                    ProjectRead::Loaded, 2,
                    [](const ConfigTree& t) {
                        const TCOM& p = t.root(0)->child(0)->com();
                        EXPECT_EQ(p.BaudRate, 65535); // -1 in 16 bits
                        EXPECT_EQ(p.SearchFirst, 0);  // too big for 64 bits: not an integer
                        EXPECT_EQ(p.SearchLast, 255);
                    }},
        HostileCase{"binary_bytes_are_kept_as_bytes",
                    [] {
                        // NUL and high bytes in the computer record survive into Name, and the
                        // port's check value 2 shows as Grayed.
                        return kHeader + line("0Item0", std::string("|A\0B|\xFF\x01|\x7F|1|", 13)) +
                               line("1Item1", "|\xC0\xC1\xC2\xC3|1200|0|255|2|");
                    },
                    ProjectRead::Loaded, 2,
                    [](const ConfigTree& t) {
                        EXPECT_EQ(t.root(0)->net().Name.str(), std::string("A\0B", 3));
                        EXPECT_EQ(t.root(0)->child(0)->text(), "\xC0\xC1\xC2\xC3/1200");
                        EXPECT_EQ(t.root(0)->child(0)->checkState(), CheckState::Grayed);
                    }},
        HostileCase{"checked_values_above_2_show_unchecked",
                    [] { return kHeader + line("0Item0", "|H|1|1|7|"); }, ProjectRead::Loaded, 1,
                    [](const ConfigTree& t) {
                        EXPECT_EQ(t.root(0)->net().Checked, 7);
                        EXPECT_EQ(t.root(0)->checkState(), CheckState::Unchecked);
                    }},
        HostileCase{"numbering_stops_after_65536_nodes", [] { return chain(65534); }, ProjectRead::Loaded,
                    65536,
                    [](const ConfigTree& t) {
                        // chain(65534) offers 65537 nodes; numbers 0 to 65535 are read, so the
                        // device keeps 3Item3 to 3Item65535, that is 65533 channels, the last
                        // still marked expanded.
                        const ConfigNode* device = t.root(0)->child(0)->child(0);
                        EXPECT_EQ(device->childCount(), 65533u);
                        EXPECT_TRUE(device->child(65532)->expanded());
                    }},
        HostileCase{"numbering_never_wraps_to_0",
                    [] { return chain(65540) + line("0Item65536", "|AGAIN|1|1|0|"); }, ProjectRead::Loaded,
                    65536, [](const ConfigTree& t) { EXPECT_EQ(t.rootCount(), 1u); }},
        HostileCase{"thousands_of_computers",
                    [] {
                        std::string text = kHeader;
                        for (int n = 0; n < 3000; ++n)
                            text += line("0Item" + std::to_string(n), "|C" + std::to_string(n) + "|1|1|0|");
                        return text;
                    },
                    ProjectRead::Loaded, 3000,
                    [](const ConfigTree& t) { EXPECT_EQ(t.root(2999)->text(), "C2999"); }},
        HostileCase{"duplicate_keys_and_sections_read_their_first_occurrence",
                    [] {
                        // Only the first 0Item0 counts, and the lower-case header is taken as the
                        // same section again, so its 1Item1 is never read and one node remains.
                        return kHeader + line("0Item0", "|FIRST|1|1|0|") + line("0Item0", "|SECOND|1|1|0|") +
                               "[net configuration]\r\n" + line("1Item1", kPort);
                    },
                    ProjectRead::Loaded, 1,
                    [](const ConfigTree& t) { EXPECT_EQ(t.root(0)->text(), "FIRST"); }},
        HostileCase{"bare_line_feeds_and_carriage_returns",
                    [] {
                        // A bare LF, a lone CR and CR LF each end a line here, and both records
                        // are still found.
                        return std::string(
                            "[Net Configuration]\n0Item0=|H|1|1|0|\n\r\r\n1Item1=|COM4|9600|0|255|0|\n");
                    },
                    ProjectRead::Loaded, 2, nullptr},
        HostileCase{"noise", [] { return noise(1'000'000); }, ProjectRead::NoConfiguration, 1, nullptr},
        HostileCase{"noise_inside_the_section",
                    [] { return kHeader + line("0Item0", "|H|1|1|0|") + noise(200'000); },
                    ProjectRead::Loaded, 1, nullptr},
        HostileCase{"fatal_field_after_many_nodes",
                    [] { return chain(3) + line("3Item6", "|A|1|B|1|1|C|0|0|0|1|x|0|"); }, ProjectRead::Error,
                    7, nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
