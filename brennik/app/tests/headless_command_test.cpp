// The headless program's command line, its summary table, and the runs that need no database.
#include <gtest/gtest.h>

#include <fstream>

#include "app/collect_report_u.h"
#include "app/headless_u.h"
#include "app_fixture.h"
#include "zavrel.h"

using namespace brennik;
using namespace brennik::app;
using namespace brennik::app_test;

namespace {

struct GoodLine {
    const char* name;
    std::vector<std::string> args;
    CommandLine::Mode mode;
    std::string project;
    std::string settings;
    std::optional<std::int64_t> seconds;
    bool yes;
};

void PrintTo(const GoodLine& c, std::ostream* os) {
    *os << c.name;
}

class GoodCommandLine : public ::testing::TestWithParam<GoodLine> {};

// Parses each case with "/opt/brennik/" as the install folder; the cases show that when --settings
// is absent the settings path becomes that folder plus "Brennik.ini".
TEST_P(GoodCommandLine, IsUnderstood) {
    const GoodLine& k = GetParam();
    const CommandLine cl = parseCommandLine(k.args, "/opt/brennik/");
    EXPECT_EQ(cl.mode, k.mode);
    EXPECT_EQ(cl.project, k.project);
    EXPECT_EQ(cl.settingsPath, k.settings);
    EXPECT_EQ(cl.seconds, k.seconds);
    EXPECT_EQ(cl.yes, k.yes);
}

// Options are accepted in any order, and a project value may hold a space because it is a single
// argument. "--seconds 0" gives 0, while leaving the option out gives nullopt. --create-database
// leaves the project empty. When --help is present it decides the mode wherever it stands, and the
// project is still recorded as "a.net" but no default settings path is filled in.
INSTANTIATE_TEST_SUITE_P(Lines, GoodCommandLine,
                         ::testing::Values(GoodLine{"CollectWithDefaults",
                                                    {"--collect", "a.net"},
                                                    CommandLine::Mode::Collect,
                                                    "a.net",
                                                    "/opt/brennik/Brennik.ini",
                                                    std::nullopt,
                                                    false},
                                           GoodLine{"CollectWithEverything",
                                                    {"--yes", "--seconds", "30", "--settings", "/etc/b.ini",
                                                     "--collect", "x y.net"},
                                                    CommandLine::Mode::Collect,
                                                    "x y.net",
                                                    "/etc/b.ini",
                                                    30,
                                                    true},
                                           GoodLine{"ZeroSeconds",
                                                    {"--collect", "a.net", "--seconds", "0"},
                                                    CommandLine::Mode::Collect,
                                                    "a.net",
                                                    "/opt/brennik/Brennik.ini",
                                                    0,
                                                    false},
                                           GoodLine{"CreateDatabase",
                                                    {"--create-database", "--settings", "s.ini", "--yes"},
                                                    CommandLine::Mode::CreateDatabase,
                                                    "",
                                                    "s.ini",
                                                    std::nullopt,
                                                    true},
                                           GoodLine{"HelpWinsOverTheRest",
                                                    {"--collect", "a.net", "--help"},
                                                    CommandLine::Mode::Help,
                                                    "a.net",
                                                    "",
                                                    std::nullopt,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One argument list that must be rejected, with a fragment that the UsageError message has to
// contain.
struct BadLine {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

// Shown by gtest in place of a byte dump when a parameterised case fails, so only the case name
// appears.
void PrintTo(const BadLine& c, std::ostream* os) {
    *os << c.name;
}

class BadCommandLine : public ::testing::TestWithParam<BadLine> {};

// If parseCommandLine returns normally the case fails with "accepted". Only UsageError is caught,
// so any other exception escapes to gtest and is reported as an error.
TEST_P(BadCommandLine, IsAUsageErrorThatSaysWhy) {
    const BadLine& k = GetParam();
    try {
        parseCommandLine(k.args, "/opt/brennik/");
        FAIL() << "accepted";
    } catch (const UsageError& e) {
        // Matching a substring lets the wording around the key part change without breaking the
        // case.
        EXPECT_NE(std::string(e.what()).find(k.says), std::string::npos) << e.what();
    }
}

// These cover an empty list, an option given last with no value, an empty project, a value that is
// not a number, a negative value, two modes at once, options that belong to --collect used with
// --create-database, and a --progress of zero. The rejected value appears quoted in the message.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadCommandLine,
    ::testing::Values(BadLine{"Nothing", {}, "nothing to do"},
                      BadLine{"ProjectMissing", {"--collect"}, "--collect needs a value"},
                      BadLine{"EmptyProject", {"--collect", ""}, "needs a project"},
                      BadLine{"UnknownOption", {"--collect", "a.net", "--fast"}, "unknown argument '--fast'"},
                      BadLine{"SecondsNotANumber", {"--collect", "a.net", "--seconds", "ten"}, "'ten'"},
                      BadLine{"NegativeSeconds", {"--collect", "a.net", "--seconds", "-1"}, "'-1'"},
                      BadLine{"BothModes", {"--collect", "a.net", "--create-database"}, "cannot be combined"},
                      BadLine{"SecondsWithCreate",
                              {"--create-database", "--seconds", "5"},
                              "--seconds, --quiet, --progress and --no-wait belong to --collect"},
                      BadLine{"QuietWithCreate", {"--create-database", "--quiet"}, "belong to --collect"},
                      BadLine{"NoWaitWithCreate", {"--create-database", "--no-wait"}, "belong to --collect"},
                      BadLine{
                          "ProgressZero", {"--collect", "a.net", "--progress", "0"}, "at least 1, not '0'"},
                      BadLine{"SettingsWithoutFile", {"--create-database", "--settings"}, "needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

// Four tallies go in but only three are listed: idle is neither checked nor read. Totals are
// traced from the fields: reads 10+4+0=14, failed 0+4+0=4, stored 9+4+0=13, not stored 1+0+0=1.
// The 12.34 seconds prints with one decimal as 12.3.
TEST(CollectSummary, ListsCheckedOrReadChannelsWithTotalsAndStatusTexts) {
    ChannelTally good;
    good.port = "COM3";
    good.device = cp("Котёл");
    good.channel = cp("Температура");
    good.deviceType = 1;
    good.address = 3;
    good.number = 0;
    good.checkedAtStart = true;
    good.reads = 10;
    good.stored = 9;
    good.notStored = 1;
    good.lastValue = 20.5;
    // The copy keeps good's port, device, address and checkedAtStart, so only the overridden
    // fields differ.
    ChannelTally failing = good;
    failing.channel = cp("Давление");
    failing.number = 1;
    failing.reads = 4;
    failing.failures = 4;
    failing.stored = 4;
    failing.notStored = 0;
    failing.lastValue = 0;
    // A nonzero last status should be printed as the number followed by its text for device type
    // 1.
    failing.lastStatus = -1002;
    ChannelTally idle = good; // neither checked nor read: not listed
    idle.channel = "idle";
    idle.checkedAtStart = false;
    idle.reads = 0;
    ChannelTally waiting = good; // checked, not read yet
    waiting.channel = "waiting";
    waiting.reads = 0;
    waiting.stored = 0;
    waiting.notStored = 0;

    // The second argument is whether archiving is on; the false call further down produces
    // "archiving off".
    const std::string text = formatSummary({good, failing, idle, waiting}, true, 12.34);
    EXPECT_NE(text.find("Collection ran 12.3 s: 3 channels, 14 reads, 4 failed, 13 stored, 1 not stored"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Температура"), std::string::npos);
    EXPECT_EQ(text.find("idle"), std::string::npos);
    EXPECT_NE(text.find("waiting"), std::string::npos);
    EXPECT_NE(text.find("20.5"), std::string::npos);
    // statusText yields CP1251 text, so it is converted before being searched for in the UTF-8
    // summary. The emptiness check stops the next expectation from passing on "-1002 " alone.
    const std::string deviceError = common::cp1251ToUtf8(statusText(1, -1002));
    ASSERT_FALSE(deviceError.empty());
    EXPECT_NE(text.find("-1002 " + deviceError), std::string::npos) << text;

    // Columns line up by characters, Cyrillic ones included: "Reads" stands at the same place in
    // the header and in the rows.
    std::istringstream lines(text);
    std::string line;
    // Skips the totals line; the next line read is the column header.
    std::getline(lines, line);
    // Counts characters rather than bytes by skipping UTF-8 continuation bytes, those of the form
    // 10xxxxxx. For example, "Котёл" is 10 bytes but 5 characters, so byte offsets would not line
    // up across rows holding Cyrillic names.
    auto charsBefore = [](const std::string& s, std::size_t byte) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < byte; ++i)
            n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
        return n;
    };
    std::getline(lines, line);
    const std::size_t header = charsBefore(line, line.find("Reads"));
    // The third line is the row of the first channel, good, whose reads value 10 must start in the
    // same character column as "Reads".
    std::getline(lines, line);
    EXPECT_EQ(charsBefore(line, line.find("10")), header) << line;

    const std::string off = formatSummary({good}, false, 1);
    EXPECT_NE(off.find("archiving off"), std::string::npos);
}

// BrennikProcess runs the real program. Help goes to stdout with ExitOk. A usage error goes to
// stderr with the reason and the usage text, and exits with ExitUsage.
TEST(HeadlessProgram, HelpAndUsageErrors) {
    BrennikProcess help({"--help"});
    EXPECT_EQ(help.wait(), ExitOk);
    EXPECT_NE(help.out().find("Brennik --collect PROJECT.net"), std::string::npos);

    BrennikProcess bad({"--collect", "a.net", "--seconds", "soon"});
    EXPECT_EQ(bad.wait(), ExitUsage);
    EXPECT_NE(bad.err().find("'soon'"), std::string::npos);
    EXPECT_NE(bad.err().find("Usage:"), std::string::npos);
}

// An explicit --settings path that does not exist is a usage error in both modes, and nothing is
// printed to stdout.
TEST(HeadlessProgram, ASettingsFileGivenButMissingIsAUsageError) {
    TempFolder folder;
    const std::string absent = (folder.path() / "absent.ini").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--collect", "a.net", "--settings", absent},
          std::vector<std::string>{"--create-database", "--settings", absent, "--yes"}}) {
        BrennikProcess run(args);
        EXPECT_EQ(run.wait(), ExitUsage) << args[0];
        EXPECT_NE(run.err().find("settings file " + absent + " does not exist"), std::string::npos)
            << run.err();
        EXPECT_EQ(run.out(), "");
    }
}

TEST(HeadlessProgram, AProjectThatCannotBeReadEndsWithItsOwnStatus) {
    TempFolder folder;
    const auto settings = folder.path() / "empty.ini"; // nothing in it: defaults, archiving off
    // The file has to exist; a missing one would end as a usage error instead.
    std::ofstream(settings) << "";
    BrennikProcess missing(
        {"--collect", (folder.path() / "absent.net").string(), "--settings", settings.string()});
    EXPECT_EQ(missing.wait(), ExitProject);
    // The reason after "cannot be read:" is the system's text for the failed open.
    EXPECT_NE(missing.err().find("absent.net cannot be read: No such file or directory."), std::string::npos)
        << missing.err();

    const auto empty = folder.path() / "empty.net";
    // A readable INI file with CRLF lines but only an unrelated section still ends with
    // ExitProject, with its own message.
    std::ofstream(empty) << "[Other]\r\nkey=1\r\n";
    BrennikProcess noConfiguration({"--collect", empty.string(), "--settings", settings.string()});
    EXPECT_EQ(noConfiguration.wait(), ExitProject);
    EXPECT_NE(noConfiguration.err().find("holds no network configuration"), std::string::npos);
}

// Reuses CollectorTest's simulated ports and project builders; the settings written here turn
// archiving off.
class HeadlessWithoutArchive : public CollectorTest {};

TEST_F(HeadlessWithoutArchive, CollectsForTheGivenSecondsAndPrintsEveryCheckedChannel) {
    auto sim = standardSimulator();
    const std::string project = standardProject(1);
    const std::string settings = writeSettings(false);
    BrennikProcess run({"--collect", project, "--settings", settings, "--seconds", "2"});
    ASSERT_EQ(run.wait(), ExitOk) << run.err();
    const std::string out = run.out();
    // The startup line reports the ports and checked channels found in the project before
    // collecting begins.
    EXPECT_NE(out.find("Collecting from 2 COM ports, 3 checked channels; archiving off."), std::string::npos)
        << out;
    EXPECT_NE(out.find("archiving off\n"), std::string::npos);
    for (const char* name : {"Температура", "Давление", "Уровень"})
        EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
    // The simulator injects device status -1002 on one channel, and the summary must show it with
    // its text.
    EXPECT_NE(out.find("-1002 "), std::string::npos) << "the injected device error shows with its text";
    EXPECT_FALSE(sim->requests("COM3").empty());
    EXPECT_FALSE(sim->requests("COM4").empty());
    // With archiving off, no database is contacted, so no database error text may reach stderr.
    EXPECT_EQ(run.err().find("Ошибка"), std::string::npos) << "no database was asked: " << run.err();
    EXPECT_EQ(run.err().find("cannot be opened"), std::string::npos) << "both ports open: " << run.err();
}

// Each search restarts one byte after the last match, so overlapping matches count too; for
// example, "aa" occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(HeadlessWithoutArchive, ProgressLinesComeEveryIntervalUnlessQuiet) {
    auto sim = standardSimulator();
    const std::string project = standardProject(0);
    const std::string settings = writeSettings(false);
    // Not a terminal: plain lines, one per interval.
    BrennikProcess talking(
        {"--collect", project, "--settings", settings, "--seconds", "3", "--progress", "1"});
    ASSERT_EQ(talking.wait(), ExitOk) << talking.err();
    const std::string out = talking.out();
    // A 1-second interval over 3 seconds must give at least two progress lines, each on its own
    // line.
    EXPECT_GE(occurrences(out, "\nCollecting: "), 2u) << out;
    // stdout is a pipe here, so lines must not be rewritten in place with carriage returns.
    EXPECT_EQ(out.find('\r'), std::string::npos) << "no in-place rewriting outside a terminal";
    // The elapsed time appears in h:mm:ss form, which stays under ten seconds in this run.
    EXPECT_NE(out.find(" failed, 0 rows stored, 0:00:0"), std::string::npos) << out;
    // The last progress line comes before the summary and counts reads.
    const std::size_t last = out.rfind("\nCollecting: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(last, out.find("Stopping..."));
    // "\nCollecting: " takes 13 of the 20 bytes, so a nonzero digit in the remaining 7 means the
    // first count is already above zero.
    EXPECT_NE(out.substr(last, 20).find_first_of("123456789"), std::string::npos) << out.substr(last, 60);

    BrennikProcess quiet(
        {"--collect", project, "--settings", settings, "--seconds", "2", "--progress", "1", "--quiet"});
    ASSERT_EQ(quiet.wait(), ExitOk) << quiet.err();
    EXPECT_EQ(quiet.out().find("\nCollecting: "), std::string::npos) << quiet.out();
}

TEST_F(HeadlessWithoutArchive, StartupNamesPortsThatCannotOpenAndWarnsAboutTheProject) {
    // The simulator serves only COM3 and COM4, so the COM9 port added below cannot be opened.
    auto sim = standardSimulator(); // COM3 and COM4 only
    ConfigNode& com9 = addPort("COM9");
    ConfigNode& device = addDevice(com9, 1, 3, cp("Котёл"));
    ConfigNode& channel = addChannel(device, 0, 1, cp("Температура"));
    // With its only channel unchecked, the project has 1 channel and none checked. The run still
    // exits with ExitOk, but it warns about this.
    channel.chan().Checked = 0; // nothing checked
    const std::string project = writeProjectFile();
    const std::string settings = writeSettings(false);
    BrennikProcess run({"--collect", project, "--settings", settings, "--seconds", "1", "--quiet"});
    ASSERT_EQ(run.wait(), ExitOk) << run.err();
    const std::string err = run.err();
    EXPECT_NE(err.find("Port COM9 ("), std::string::npos) << err;
    EXPECT_NE(err.find(") cannot be opened: "), std::string::npos) << err;
    // The error names the path under the fixture's ports folder that was tried for COM9.
    EXPECT_NE(err.find((ports() / "COM9").string()), std::string::npos) << "the link it looked for: " << err;
    EXPECT_NE(err.find("none of the project's 1 channels is checked"), std::string::npos) << err;

    // The same project written as UTF-8: the warning with the iconv line.
    std::string bytes;
    {
        // Read as binary so the bytes, line endings included, are copied unchanged before
        // conversion.
        std::ifstream in(project, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string utf8Project = (work.path() / "utf8.net").string();
    std::ofstream(utf8Project, std::ios::binary) << common::cp1251ToUtf8(bytes);
    // Zero seconds is enough, because only the startup warning is examined and the exit status is
    // not checked.
    BrennikProcess utf8({"--collect", utf8Project, "--settings", settings, "--seconds", "0", "--quiet"});
    utf8.wait();
    EXPECT_NE(utf8.err().find("looks like UTF-8 text"), std::string::npos) << utf8.err();
    // The warning suggests the exact iconv command, with the quoted path, that converts the file
    // back to CP1251.
    EXPECT_NE(utf8.err().find("iconv -f UTF-8 -t CP1251 '" + utf8Project + "'"), std::string::npos)
        << utf8.err();
}

} // namespace
