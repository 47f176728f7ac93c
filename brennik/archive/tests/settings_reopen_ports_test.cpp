// [Main] ReopenPorts: read from the settings file (on by default) and kept through a write of the
// record, which rewrites section "Main".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/settings_u.h"
#include "common/ini_file.h"

namespace {

namespace fs = std::filesystem;

class ReopenPortsSetting : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brennik-reopen-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        path_ = brennik::settingsFilePath(folder_.string() + "/");
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    std::string path_;
};

TEST_F(ReopenPortsSetting, IsOnUnlessZeroAndSurvivesWriting) {
    struct Case {
        const char* name;
        const char* file; // nullptr: no settings file at all
        bool reopen;
    };
    const Case cases[] = {
        {"no file", nullptr, true},
        {"absent", "[Main]\r\nSave=0\r\n", true},
        {"switched off", "[Main]\r\nReopenPorts=0\r\n", false},
        {"on", "[Main]\r\nReopenPorts=1\r\n", true},
        {"any other number", "[Main]\r\nReopenPorts=7\r\n", true},
        {"not a number", "[Main]\r\nReopenPorts=no\r\n", true},
        {"in another section", "[DataBase]\r\nReopenPorts=0\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path_);
        if (c.file)
            std::ofstream(path_, std::ios::binary) << c.file;
        const brennik::TCollectorSettings s = brennik::readCollectorSettings(path_);
        EXPECT_EQ(s.ReopenPorts, c.reopen);

        // The desktop program writes its record back: an operator's ReopenPorts=0 must stay, and a
        // file without the key gets none.
        ASSERT_TRUE(brennik::writeCollectorSettings(path_, s));
        common::IniFile ini;
        ASSERT_TRUE(ini.load(path_));
        EXPECT_EQ(ini.hasKey("Main", "ReopenPorts"), !c.reopen);
        EXPECT_EQ(brennik::readCollectorSettings(path_).ReopenPorts, c.reopen);
    }
}

} // namespace
