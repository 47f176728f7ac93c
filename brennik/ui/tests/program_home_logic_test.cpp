// Where the collector keeps its settings, and which command lines open its window.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/program_home.h"
#include "logic/desktop_command_line.h"
#include "logic/prjfunc_u.h"
#include "testsupport/simulator_process.h"

namespace brennik::ui {
namespace {

// programHomeDirectory(name, program folder, XDG folder, home) returns a writable program folder
// unchanged, including its trailing slash. Otherwise it uses name under the XDG folder, then under
// home's .config, creating it. It throws when both of those are empty.
TEST(ProgramHome, WritableProgramFolderIsTheHomeElseTheUsersConfigFolder) {
    testsupport::TempFolder folder("brennik_home");
    const std::string exeDir = folder.path().string() + "/bin/";
    std::filesystem::create_directories(exeDir);
    EXPECT_EQ(common::programHomeDirectory("Brennik", exeDir, "", "/nonexistent-home"), exeDir);

    // A program folder that cannot be written (here: one that does not exist).
    const std::string readOnly = folder.path().string() + "/gone/";
    const std::string xdg = folder.path().string() + "/xdg";
    // With a non-empty XDG folder given, the home folder is not used.
    EXPECT_EQ(common::programHomeDirectory("Brennik", readOnly, xdg, "/nonexistent-home"), xdg + "/Brennik/");
    EXPECT_TRUE(std::filesystem::is_directory(xdg + "/Brennik"));
    const std::string home = folder.path().string() + "/home";
    EXPECT_EQ(common::programHomeDirectory("Brennik", readOnly, "", home), home + "/.config/Brennik/");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.config/Brennik"));
    // No writable program folder, no XDG folder and no home leave nowhere to go, so it throws.
    EXPECT_THROW(common::programHomeDirectory("Brennik", readOnly, "", ""), std::runtime_error);
}

// A settings path comes back only for an empty command line (an empty path) or exactly
// "--settings" with a non-empty path. Everything else, including "--settings" combined with other
// options, is nullopt.
TEST(DesktopCommandLine, OnlyNoArgumentsOrASettingsFileOpenTheWindow) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> settings; // nullopt: the headless program's command line
    };
    const Case cases[] = {
        {{}, std::string()},
        {{"--settings", "/etc/brennik.ini"}, std::string("/etc/brennik.ini")},
        {{"--settings"}, std::nullopt},
        {{"--settings", ""}, std::nullopt},
        {{"--collect", "a.net"}, std::nullopt},
        {{"--help"}, std::nullopt},
        {{"--create-database"}, std::nullopt},
        {{"--settings", "x.ini", "--collect", "a.net"}, std::nullopt},
        {{"--bogus"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parseDesktopCommandLine(c.args);
        // ASSERT stops the case before *c.settings is read when the expectation is nullopt.
        ASSERT_EQ(parsed.has_value(), c.settings.has_value()) << ::testing::PrintToString(c.args);
        if (parsed) {
            EXPECT_EQ(parsed->settingsPath, *c.settings);
        }
    }
}

// fileNameOf drops the directories. samePathIgnoringCase folds case in Cyrillic names as well as
// Latin ones.
TEST(ProjectPaths, FileNamesAndCaseInsensitiveComparison) {
    EXPECT_EQ(fileNameOf("/opt/brennik/plant.net"), "plant.net");
    EXPECT_EQ(fileNameOf("plant.net"), "plant.net");
    EXPECT_TRUE(samePathIgnoringCase("/opt/Brennik/NONAME.PRJ", "/opt/brennik/noname.prj"));
    EXPECT_TRUE(samePathIgnoringCase("/opt/Котельная/noname.prj", "/opt/КОТЕЛЬНАЯ/NoName.prj"));
    EXPECT_FALSE(samePathIgnoringCase("/opt/a/noname.prj", "/opt/b/noname.prj"));
}

} // namespace
} // namespace brennik::ui
