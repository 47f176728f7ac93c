// The window's memory between runs: its own section after the settings record's, read back as
// written, and where a remembered window goes on the desktop.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "archive/settings_u.h"
#include "common/ini_file.h"
#include "logic/window_memory.h"
#include "testsupport/simulator_process.h"

namespace brennik::ui {
namespace {

// Binary mode keeps the CRLF line endings exactly as they were written.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WindowMemory, WrittenAfterTheSettingsRecordAndReadBack) {
    testsupport::TempFolder folder("brennik_window_memory");
    const std::string path = folder.path().string() + "/Brennik.ini";
    // A path where no file exists yet must read back as a default WindowMemory.
    EXPECT_EQ(readWindowMemory(path), WindowMemory{}) << "no file: nothing remembered";

    WindowMemory memory;
    // A left edge of -5 checks that a negative coordinate survives the round trip.
    memory.geometry = WindowRect{-5, 20, 800, 450};
    memory.maximized = true;
    memory.treeWidth = 312;
    // A folder name with Cyrillic letters and a trailing separator must come back exactly as
    // written.
    memory.projectFolder = "/home/operator/проекты/";
    for (int run = 0; run < 2; ++run) { // the second run finds both sections already there
        SCOPED_TRACE(run);
        TCollectorSettings settings;
        settings.Save = true;
        // The settings are rewritten before the window memory on every run, so each run checks
        // that [Window] still sits after them and reads back whole.
        ASSERT_TRUE(writeCollectorSettings(path, settings));
        std::string error;
        ASSERT_TRUE(writeWindowMemory(path, memory, error)) << error;
        EXPECT_EQ(readWindowMemory(path), memory);
        const std::string text = readFile(path);
        ASSERT_NE(text.find("[Window]"), std::string::npos);
        // [Window] must come after [Main] and after PictShow=, the last key of Main, so the
        // settings record comes first.
        EXPECT_GT(text.find("[Window]"), text.find("[Main]"));
        EXPECT_GT(text.find("[Window]"), text.find("PictShow="));
        common::IniFile ini;
        ASSERT_TRUE(ini.load(path));
        // Main must still begin with Save and end with PictShow, which shows that no window key
        // slipped into that section.
        EXPECT_EQ(ini.keys("Main").front(), "Save");
        EXPECT_EQ(ini.keys("Main").back(), "PictShow");
    }

    // What is missing or not a number is not remembered.
    std::ofstream(path, std::ios::binary) << "[Window]\r\nLeft=10\r\nTop=x\r\nWidth=800\r\nHeight=600\r\n"
                                             "TreeWidth=-3\r\n";
    // Top is "x", so the whole geometry is dropped even though its other three numbers parse. A
    // TreeWidth of -3 is not kept either, and with no folder key the folder stays empty.
    const WindowMemory broken = readWindowMemory(path);
    EXPECT_FALSE(broken.geometry.has_value());
    EXPECT_FALSE(broken.treeWidth.has_value());
    EXPECT_TRUE(broken.projectFolder.empty());
}

TEST(WindowMemory, AWindowStaysWhereItWasWhileItsTitleBarCanBeReached) {
    // The primary screen is 1920×1040 at the origin, and the second screen starts at x = 1920 and
    // ends at 3200.
    const std::vector<WindowRect> screens = {{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
    struct Case {
        const char* what;
        WindowRect wanted;
        WindowRect placed;
    };
    // A window at x = 4000 lies past 3200, so it is centred on the primary screen: (1920−800)/2 =
    // 560 and (1040−600)/2 = 220. At y = −700 its bottom edge is at −100, and it is centred the
    // same way. A window wider than the primary screen takes the primary screen's whole rectangle.
    const Case cases[] = {
        {"on the primary screen", {100, 50, 800, 600}, {100, 50, 800, 600}},
        {"on the second screen", {2000, 100, 800, 600}, {2000, 100, 800, 600}},
        {"partly off the left edge", {-300, 10, 800, 600}, {-300, 10, 800, 600}},
        {"a screen that is gone", {4000, 100, 800, 600}, {560, 220, 800, 600}},
        {"above the desktop", {100, -700, 800, 600}, {560, 220, 800, 600}},
        {"larger than the primary screen, gone", {5000, 0, 2500, 1200}, {0, 0, 1920, 1040}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeWindow(c.wanted, screens), c.placed) << c.what;
    // With no screens in the list, the wanted rectangle comes back unchanged.
    EXPECT_EQ(placeWindow({4000, 100, 800, 600}, {}), (WindowRect{4000, 100, 800, 600}))
        << "no screens known";
}

} // namespace
} // namespace brennik::ui
