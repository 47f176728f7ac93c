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

TEST_P(GoodCommandLine, IsUnderstood) {
    const GoodLine& k = GetParam();
    const CommandLine cl = parseCommandLine(k.args, "/opt/brennik/");
    EXPECT_EQ(cl.mode, k.mode);
    EXPECT_EQ(cl.project, k.project);
    EXPECT_EQ(cl.settingsPath, k.settings);
    EXPECT_EQ(cl.seconds, k.seconds);
    EXPECT_EQ(cl.yes, k.yes);
}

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

struct BadLine {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

void PrintTo(const BadLine& c, std::ostream* os) {
    *os << c.name;
}

class BadCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLine, IsAUsageErrorThatSaysWhy) {
    const BadLine& k = GetParam();
    try {
        parseCommandLine(k.args, "/opt/brennik/");
        FAIL() << "accepted";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find(k.says), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadCommandLine,
    ::testing::Values(BadLine{"Nothing", {}, "nothing to do"},
                      BadLine{"ProjectMissing", {"--collect"}, "--collect needs a value"},
                      BadLine{"EmptyProject", {"--collect", ""}, "needs a project"},
                      BadLine{"UnknownOption", {"--collect", "a.net", "--fast"}, "unknown argument '--fast'"},
                      BadLine{"SecondsNotANumber", {"--collect", "a.net", "--seconds", "ten"}, "'ten'"},
                      BadLine{"NegativeSeconds", {"--collect", "a.net", "--seconds", "-1"}, "'-1'"},
                      BadLine{"BothModes", {"--collect", "a.net", "--create-database"}, "cannot be combined"},
                      BadLine{
                          "SecondsWithCreate", {"--create-database", "--seconds", "5"}, "--seconds belongs"},
                      BadLine{"SettingsWithoutFile", {"--create-database", "--settings"}, "needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    ChannelTally failing = good;
    failing.channel = cp("Давление");
    failing.number = 1;
    failing.reads = 4;
    failing.failures = 4;
    failing.stored = 4;
    failing.notStored = 0;
    failing.lastValue = 0;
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

    const std::string text = formatSummary({good, failing, idle, waiting}, true, 12.34);
    EXPECT_NE(text.find("Collection ran 12.3 s: 3 channels, 14 reads, 4 failed, 13 stored, 1 not stored"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Температура"), std::string::npos);
    EXPECT_EQ(text.find("idle"), std::string::npos);
    EXPECT_NE(text.find("waiting"), std::string::npos);
    EXPECT_NE(text.find("20.5"), std::string::npos);
    const std::string deviceError = common::cp1251ToUtf8(statusText(1, -1002));
    ASSERT_FALSE(deviceError.empty());
    EXPECT_NE(text.find("-1002 " + deviceError), std::string::npos) << text;

    // Columns line up by characters, Cyrillic ones included: "Reads" stands at the same place in
    // the header and in the rows.
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    auto charsBefore = [](const std::string& s, std::size_t byte) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < byte; ++i)
            n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
        return n;
    };
    std::getline(lines, line);
    const std::size_t header = charsBefore(line, line.find("Reads"));
    std::getline(lines, line);
    EXPECT_EQ(charsBefore(line, line.find("10")), header) << line;

    const std::string off = formatSummary({good}, false, 1);
    EXPECT_NE(off.find("archiving off"), std::string::npos);
}

TEST(HeadlessProgram, HelpAndUsageErrors) {
    BrennikProcess help({"--help"});
    EXPECT_EQ(help.wait(), ExitOk);
    EXPECT_NE(help.out().find("Brennik --collect PROJECT.net"), std::string::npos);

    BrennikProcess bad({"--collect", "a.net", "--seconds", "soon"});
    EXPECT_EQ(bad.wait(), ExitUsage);
    EXPECT_NE(bad.err().find("'soon'"), std::string::npos);
    EXPECT_NE(bad.err().find("Usage:"), std::string::npos);
}

TEST(HeadlessProgram, AProjectThatCannotBeReadEndsWithItsOwnStatus) {
    TempFolder folder;
    const auto settings = folder.path() / "none.ini"; // missing: defaults, archiving off
    BrennikProcess missing(
        {"--collect", (folder.path() / "absent.net").string(), "--settings", settings.string()});
    EXPECT_EQ(missing.wait(), ExitProject);
    EXPECT_NE(missing.err().find("absent.net cannot be read"), std::string::npos) << missing.err();

    const auto empty = folder.path() / "empty.net";
    std::ofstream(empty) << "[Other]\r\nkey=1\r\n";
    BrennikProcess noConfiguration({"--collect", empty.string(), "--settings", settings.string()});
    EXPECT_EQ(noConfiguration.wait(), ExitProject);
    EXPECT_NE(noConfiguration.err().find("holds no network configuration"), std::string::npos);
}

class HeadlessWithoutArchive : public CollectorTest {};

TEST_F(HeadlessWithoutArchive, CollectsForTheGivenSecondsAndPrintsEveryCheckedChannel) {
    auto sim = standardSimulator();
    const std::string project = standardProject(1);
    const std::string settings = writeSettings(false);
    BrennikProcess run({"--collect", project, "--settings", settings, "--seconds", "2"});
    ASSERT_EQ(run.wait(), ExitOk) << run.err();
    const std::string out = run.out();
    EXPECT_NE(out.find("Collecting from 2 COM ports, 3 checked channels; archiving off."), std::string::npos)
        << out;
    EXPECT_NE(out.find("archiving off\n"), std::string::npos);
    for (const char* name : {"Температура", "Давление", "Уровень"})
        EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
    EXPECT_NE(out.find("-1002 "), std::string::npos) << "the injected device error shows with its text";
    EXPECT_FALSE(sim->requests("COM3").empty());
    EXPECT_FALSE(sim->requests("COM4").empty());
    EXPECT_EQ(run.err().find("Ошибка"), std::string::npos) << "no database was asked: " << run.err();
}

} // namespace
