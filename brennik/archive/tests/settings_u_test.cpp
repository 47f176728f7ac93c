/*
 * Checks how the collector settings file is read into a TCollectorSettings record and written
 * back, and the helpers that derive access levels, ports, server lists, password matches and
 * default connection values from it. Each SettingsFileTest case gets a fresh temporary folder and
 * writes raw CRLF INI text straight into the settings file. It then calls readCollectorSettings,
 * often changes the record and calls writeCollectorSettings. The result is inspected through
 * common::IniFile or as raw bytes. Only the file inside the folder is shared within a test, so a
 * case that writes the file twice sees the second write replace the first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/dblib_u.h"
#include "archive/settings_u.h"
#include "common/cp1251.h"
#include "common/ini_file.h"

namespace {

namespace fs = std::filesystem;
using brennik::AccessLevel;
using brennik::kFullAccessMarker;
using brennik::PasswordMatch;
using brennik::readCollectorSettings;
using brennik::TCollectorSettings;
using brennik::writeCollectorSettings;

// A folder of its own for each test's settings file.
class SettingsFileTest : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, so it needs the writable buffer of pattern. ASSERT
    // ends the test before any path is used if no folder could be made. The trailing slash matters
    // because settingsFilePath appends the file name to a directory prefix, as the first test
    // shows with "/opt/brennik/".
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brennik-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        path_ = brennik::settingsFilePath(folder_.string() + "/");
    }
    // remove_all also removes the directory that WriteFailureIsReported creates in place of the
    // file.
    void TearDown() override { fs::remove_all(folder_); }

    // Binary mode keeps the \r\n line ends exactly as the test spells them.
    void writeFile(const std::string& text) {
        std::ofstream out(path_, std::ios::binary);
        out << text;
    }
    // Reads the raw bytes, so tests can check the CRLF line ends and the cp1251 bytes directly
    // rather than through the INI reader.
    std::string fileText() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
    // value. On failure the test is marked failed and an empty IniFile comes back.
    common::IniFile fileIni() const {
        common::IniFile ini;
        EXPECT_TRUE(ini.load(path_));
        return ini;
    }
    // The 0777 mask drops the file-type bits from st_mode, so only the permission bits are
    // compared with 0600.
    unsigned fileMode() const {
        struct stat info {};
        EXPECT_EQ(::stat(path_.c_str(), &info), 0);
        return info.st_mode & 0777;
    }

    fs::path folder_;
    std::string path_;
};

TEST_F(SettingsFileTest, FileNameIsInTheProgramDirectory) {
    EXPECT_EQ(brennik::settingsFilePath("/opt/brennik/"), "/opt/brennik/Brennik.ini");
    EXPECT_EQ(path_, folder_.string() + "/Brennik.ini");
}

// With no file at all, every field takes its default. Access is Full because AccessOn is off. The
// two passwords are the built-in constants.
TEST_F(SettingsFileTest, MissingFileGivesTheDefaults) {
    const TCollectorSettings s = readCollectorSettings(path_);
    EXPECT_FALSE(s.Save);
    EXPECT_EQ(s.Left, 200);
    EXPECT_EQ(s.Top, 100);
    EXPECT_EQ(s.Width, 632);
    EXPECT_EQ(s.Height, 330);
    EXPECT_EQ(s.TreeWidth, 256);
    EXPECT_FALSE(s.Load);
    EXPECT_FALSE(s.AutoRun);
    EXPECT_EQ(s.Project, "");
    EXPECT_FALSE(s.PictShow);
    EXPECT_FALSE(s.AccessOn);
    EXPECT_EQ(s.AccessState, 0);
    EXPECT_EQ(s.Access, AccessLevel::Full);
    EXPECT_EQ(s.IP, "");
    EXPECT_EQ(s.Name, "");
    EXPECT_EQ(s.User, "");
    EXPECT_EQ(s.Password, "");
    EXPECT_EQ(s.Port, 0);
    EXPECT_EQ(s.Default, "");
    EXPECT_FALSE(s.SaveToDB);
    EXPECT_EQ(s.FullPassword, brennik::kBuiltInFullPassword);
    EXPECT_EQ(s.UserPassword, brennik::kBuiltInUserPassword);
    EXPECT_FALSE(fs::exists(path_)); // reading creates nothing
}

// Checks only the shape of the built-in passwords (five and four lower-case Latin letters), never
// their values. The upper-casing in BuiltInPasswordsAreCaseSensitive relies on this.
TEST_F(SettingsFileTest, BuiltInPasswordsHaveTheirForm) {
    const auto lowerLatin = [](std::string_view word) {
        return std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    };
    EXPECT_EQ(brennik::kBuiltInFullPassword.size(), 5u);
    EXPECT_TRUE(lowerLatin(brennik::kBuiltInFullPassword));
    EXPECT_EQ(brennik::kBuiltInUserPassword.size(), 4u);
    EXPECT_TRUE(lowerLatin(brennik::kBuiltInUserPassword));
    EXPECT_GT(kFullAccessMarker, 0);
}

// Three switches gate which keys are read. Save gates the window geometry (Left to TreeWidth),
// Load gates AutoRun and Project, and AccessOn gates AccessState. When a switch is 0, the gated
// keys are ignored even though they are in the file.
TEST_F(SettingsFileTest, KeysAreReadOnlyWhenTheirSwitchIsOn) {
    const std::string keys = "Left=5\r\nTop=6\r\nWidth=700\r\nHeight=500\r\nTreeWidth=99\r\nAutoRun=1\r\n"
                             "Project=/srv/line.net\r\nAccessState=0\r\n";
    writeFile("[Main]\r\nSave=0\r\nLoad=0\r\nAccessOn=0\r\n" + keys);
    TCollectorSettings off = readCollectorSettings(path_);
    EXPECT_EQ(off.Left, 200);
    EXPECT_EQ(off.Width, 632);
    EXPECT_EQ(off.TreeWidth, 256);
    EXPECT_FALSE(off.AutoRun);
    EXPECT_EQ(off.Project, "");
    EXPECT_EQ(off.Access, AccessLevel::Full);

    writeFile("[Main]\r\nSave=1\r\nLoad=7\r\nAccessOn=-1\r\n" + keys); // any integer but 0 is on
    TCollectorSettings on = readCollectorSettings(path_);
    EXPECT_TRUE(on.Save);
    EXPECT_EQ(on.Left, 5);
    EXPECT_EQ(on.Top, 6);
    EXPECT_EQ(on.Width, 700);
    EXPECT_EQ(on.Height, 500);
    EXPECT_EQ(on.TreeWidth, 99);
    EXPECT_TRUE(on.Load);
    EXPECT_TRUE(on.AutoRun);
    EXPECT_EQ(on.Project, "/srv/line.net");
    EXPECT_TRUE(on.AccessOn);
    // On has AccessState=0, which is not the marker, so the level is User.
    EXPECT_EQ(on.Access, AccessLevel::User);
}

// A value that does not parse as an integer reads as 0, so Save=yes switches the geometry off, and
// AutoRun=x and SaveToDB=on read as false. The second [Main] header does not undo Load=1.
TEST_F(SettingsFileTest, UnreadableNumbersGiveTheDefaults) {
    writeFile("[Main]\r\nSave=yes\r\nLoad=1\r\nAutoRun=x\r\n[Main]\r\n[DataBase]\r\nSaveToDB=on\r\n");
    TCollectorSettings s = readCollectorSettings(path_);
    EXPECT_FALSE(s.Save);
    EXPECT_TRUE(s.Load);
    EXPECT_FALSE(s.AutoRun);
    EXPECT_FALSE(s.SaveToDB);

    // Here Save is on, so geometry is read. "abc" and the out-of-range 99999999999 fall back to
    // the defaults 200 and 100. The spaces around 640 are trimmed away.
    writeFile("[Main]\r\nSave=1\r\nLeft=abc\r\nTop=99999999999\r\nWidth= 640 \r\n");
    s = readCollectorSettings(path_);
    EXPECT_EQ(s.Left, 200);
    EXPECT_EQ(s.Top, 100);
    EXPECT_EQ(s.Width, 640);
}

struct AccessCase {
    const char* main; // lines of section Main
    AccessLevel expected;
};

// Access is Full whenever AccessOn is off, whatever AccessState says. With AccessOn on, only
// exactly the marker gives Full. Marker+1, the negated marker, 1, a missing key or text all give
// User.
TEST_F(SettingsFileTest, AccessLevelFollowsAccessOnAndTheMarker) {
    const std::string marker = std::to_string(kFullAccessMarker);
    const std::vector<std::pair<std::string, AccessLevel>> cases = {
        {"", AccessLevel::Full},
        {"AccessOn=0\r\nAccessState=0\r\n", AccessLevel::Full},
        {"AccessOn=0\r\nAccessState=" + marker + "\r\n", AccessLevel::Full},
        {"AccessOn=1\r\n", AccessLevel::User},
        {"AccessOn=1\r\nAccessState=0\r\n", AccessLevel::User},
        {"AccessOn=1\r\nAccessState=" + marker + "\r\n", AccessLevel::Full},
        {"AccessOn=1\r\nAccessState=" + std::to_string(kFullAccessMarker + 1) + "\r\n", AccessLevel::User},
        {"AccessOn=1\r\nAccessState=-" + marker + "\r\n", AccessLevel::User},
        {"AccessOn=1\r\nAccessState=1\r\n", AccessLevel::User},
        {"AccessOn=1\r\nAccessState=full\r\n", AccessLevel::User},
    };
    for (const auto& [main, expected] : cases) {
        SCOPED_TRACE(main);
        writeFile("[Main]\r\n" + main);
        EXPECT_EQ(readCollectorSettings(path_).Access, expected);
    }
    // The marker plus 2^32 gives User. The comparison therefore uses the full 64-bit value rather
    // than its low 32 bits, which equal the marker.
    EXPECT_EQ(brennik::accessLevelFor(false, 0), AccessLevel::Full);
    EXPECT_EQ(brennik::accessLevelFor(true, kFullAccessMarker), AccessLevel::Full);
    EXPECT_EQ(brennik::accessLevelFor(true, static_cast<std::int64_t>(kFullAccessMarker) + (1LL << 32)),
              AccessLevel::User);
}

// The write rebuilds Main from the record in a fixed key order, and unknown Main keys such as
// Color are lost. DataBase keeps its own key order and its unknown Timeout key, with only the
// record's fields updated. The leading comment line and the Access and Print sections stay as they
// were.
TEST_F(SettingsFileTest, WritingRebuildsMainAndKeepsWhatItDoesNotOwn) {
    writeFile(
        "; collector settings\r\n"
        "[Main]\r\nSave=1\r\nLeft=10\r\nTop=20\r\nWidth=800\r\nHeight=600\r\nTreeWidth=300\r\nLoad=1\r\n"
        "AutoRun=1\r\nProject=/srv/line.net\r\nAccessOn=1\r\nAccessState=" +
        std::to_string(kFullAccessMarker) +
        "\r\nPictShow=1\r\nColor=red\r\n"
        "[DataBase]\r\nIP=10.0.0.5\r\nTimeout=30\r\nName=archive\r\nUser=op\r\nPassword=secret\r\n"
        "Port=3306\r\nDefault=|h|d|u|p|1|\r\nSaveToDB=1\r\n"
        "[Access]\r\nFullPassword=abcde\r\n"
        "[Print]\r\nMargins=10\r\n");
    TCollectorSettings s = readCollectorSettings(path_);
    s.IP = "db.local";
    s.Port = 3307;
    s.Default = "|changed|"; // never written
    s.Left = 11;
    s.Project = "/srv/other.net";
    ASSERT_TRUE(writeCollectorSettings(path_, s));

    const common::IniFile ini = fileIni();
    EXPECT_EQ(ini.keys("Main"),
              (std::vector<std::string>{"Save", "Left", "Top", "Width", "Height", "TreeWidth", "Load",
                                        "AutoRun", "Project", "AccessOn", "AccessState", "PictShow"}));
    EXPECT_EQ(ini.readString("Main", "Left", ""), "11");
    EXPECT_EQ(ini.readString("Main", "AutoRun", ""), "1");
    EXPECT_EQ(ini.readString("Main", "Project", ""), "/srv/other.net");
    EXPECT_EQ(ini.readString("Main", "AccessState", ""), std::to_string(kFullAccessMarker));
    // The checks below show that Default keeps its old value although the record changed it.
    EXPECT_FALSE(ini.hasKey("Main", "Color")); // unknown keys of Main are lost

    EXPECT_EQ(ini.keys("DataBase"), (std::vector<std::string>{"IP", "Timeout", "Name", "User", "Password",
                                                              "Port", "Default", "SaveToDB"}));
    EXPECT_EQ(ini.readString("DataBase", "IP", ""), "db.local");
    EXPECT_EQ(ini.readString("DataBase", "Timeout", ""), "30");
    EXPECT_EQ(ini.readString("DataBase", "Port", ""), "3307");
    EXPECT_EQ(ini.readString("DataBase", "Default", ""), "|h|d|u|p|1|");
    EXPECT_EQ(ini.readString("DataBase", "Password", ""), "secret");
    EXPECT_EQ(ini.readString("Access", "FullPassword", ""), "abcde");
    EXPECT_EQ(ini.readString("Print", "Margins", ""), "10");
    EXPECT_NE(fileText().find("; collector settings\r\n"), std::string::npos);
    EXPECT_NE(fileText().find("SaveToDB=1\r\n"), std::string::npos); // CRLF lines
}

// When a switch is off, the keys it gates are not written: Left, Project and AccessState
// disappear. AutoRun is still written, but as 0 because Load is 0, even though the record says
// true.
TEST_F(SettingsFileTest, SwitchedOffOptionsLoseTheirKeys) {
    writeFile("[Main]\r\nSave=0\r\nLeft=10\r\nLoad=0\r\nAutoRun=1\r\nProject=/srv/line.net\r\nAccessOn=0\r\n"
              "AccessState=" +
              std::to_string(kFullAccessMarker) + "\r\nPictShow=0\r\n");
    TCollectorSettings s = readCollectorSettings(path_);
    s.AutoRun = true; // even so: AutoRun is off while Load is off
    ASSERT_TRUE(writeCollectorSettings(path_, s));

    const common::IniFile ini = fileIni();
    EXPECT_EQ(ini.keys("Main"),
              (std::vector<std::string>{"Save", "Load", "AutoRun", "AccessOn", "PictShow"}));
    EXPECT_EQ(ini.readString("Main", "AutoRun", ""), "0");
    EXPECT_EQ(ini.readString("Main", "Save", ""), "0");
    EXPECT_EQ(ini.readString("Main", "AccessOn", ""), "0");
}

struct OptionCase {
    const char* name;
    std::string file;
    bool parallelPorts;
    bool spool;
    std::int32_t spoolLimit;
};

// Without keys, ParallelPorts and Spool are off and SpoolLimit is 64. A SpoolLimit below 1, as in
// SpoolLimit=0, is raised to 1. ParallelPorts lives in Main, while Spool and SpoolLimit live in
// DataBase.
TEST_F(SettingsFileTest, ParallelPortsAndSpoolAreReadAndSurviveWriting) {
    const OptionCase cases[] = {
        {"absent: the program's behaviour without them", "[Main]\r\nSave=0\r\n[DataBase]\r\nSaveToDB=1\r\n",
         false, false, 64},
        {"both on", "[Main]\r\nParallelPorts=1\r\n[DataBase]\r\nSpool=1\r\nSpoolLimit=8\r\n", true, true, 8},
        {"switched off", "[Main]\r\nParallelPorts=0\r\n[DataBase]\r\nSpool=0\r\n", false, false, 64},
        {"a limit below one megabyte counts as one", "[DataBase]\r\nSpool=1\r\nSpoolLimit=0\r\n", false, true,
         1},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.file);
        TCollectorSettings s = readCollectorSettings(path_);
        EXPECT_EQ(s.ParallelPorts, c.parallelPorts);
        EXPECT_EQ(s.Spool, c.spool);
        EXPECT_EQ(s.SpoolLimit, c.spoolLimit);
        ASSERT_TRUE(writeCollectorSettings(path_, s));
        const common::IniFile ini = fileIni();
        // ParallelPorts is written only when on, so a file without it stays without it; Spool and
        // SpoolLimit are never written and stay as they were.
        EXPECT_EQ(ini.hasKey("Main", "ParallelPorts"), c.parallelPorts);
        // Spool survives the write only if the original text had it. In the first case the text
        // has no "Spool=", so the key must stay absent.
        EXPECT_EQ(ini.hasKey("DataBase", "Spool"), c.file.find("Spool=") != std::string::npos);
        const TCollectorSettings back = readCollectorSettings(path_);
        EXPECT_EQ(back.ParallelPorts, c.parallelPorts);
        EXPECT_EQ(back.Spool, c.spool);
        EXPECT_EQ(back.SpoolLimit, c.spoolLimit);
    }
    // The spool path is the settings path with .ini replaced by .spool, both with a folder and for
    // a bare file name.
    EXPECT_EQ(brennik::spoolFilePath("/etc/brennik/Brennik.ini"), "/etc/brennik/Brennik.spool");
    EXPECT_EQ(brennik::spoolFilePath("plant.ini"), "plant.spool");
}

// Servers lists further database addresses after the main IP and Port. The stored string is the
// trimmed raw value, and the parsed list leaves out the main server. The count is therefore 1 + 2
// = 3. Index 0 of archiveMySqlParams is the main host, and index 2 is the second further entry,
// whose IPv6 address loses its brackets.
TEST_F(SettingsFileTest, ServersAreReadIntoTheConnectionAndSurviveWriting) {
    writeFile("[DataBase]\r\nIP=db1\r\nPort=3306\r\nServers= db2:3307 , [::1]:3308 ,\r\nSaveToDB=1\r\n");
    TCollectorSettings s = readCollectorSettings(path_);
    EXPECT_EQ(s.Servers, "db2:3307 , [::1]:3308 ,"); // the INI reader trims the value
    EXPECT_TRUE(brennik::serversProblems(s.Servers).empty());
    const brennik::ArchiveConnectionParams params = brennik::archiveConnectionParams(s);
    EXPECT_EQ(params.host, "db1");
    EXPECT_EQ(params.port, 3306);
    const std::vector<common::ServerAddress> further = {{"db2", 3307}, {"::1", 3308}};
    EXPECT_EQ(params.servers, further);
    EXPECT_EQ(params.serversError, "");
    EXPECT_EQ(brennik::archiveServerCount(params), 3u);
    EXPECT_EQ(brennik::archiveMySqlParams(params, 0).host, "db1");
    EXPECT_EQ(brennik::archiveMySqlParams(params, 2).host, "::1");
    EXPECT_EQ(brennik::archiveMySqlParams(params, 2).port, 3308u);

    // The settings dialog's save rewrites IP and Port; the list stays as the administrator wrote it.
    s.IP = "db9";
    ASSERT_TRUE(writeCollectorSettings(path_, s));
    // Writing changes IP but leaves the raw Servers text unchanged, including its spaces and
    // trailing comma.
    EXPECT_EQ(fileIni().readString("DataBase", "Servers", "?"), "db2:3307 , [::1]:3308 ,");
    EXPECT_EQ(readCollectorSettings(path_).IP, "db9");

    // With no Servers key, there are no further servers.
    writeFile("[DataBase]\r\nIP=db1\r\n");
    EXPECT_TRUE(brennik::archiveConnectionParams(readCollectorSettings(path_)).servers.empty());
}

// serversProblems gives one message per malformed entry, in entry order. Empty entries, as in
// ",,", and an empty string give none. Expected messages are written here in UTF-8 and converted
// to cp1251, because that is the encoding the function returns.
TEST(ArchiveServers, EachMalformedEntryIsNamedWithItsReason) {
    const std::string start = "Ошибка в файле настроек: значение \"";
    const std::string key = "\" ключа Servers раздела DataBase ";
    struct Case {
        const char* servers;
        std::vector<std::string> messages; // UTF-8
    };
    const Case cases[] = {
        {"", {}},
        {"db2:3306,,10.0.0.3:1", {}},
        {"db2", {start + "db2" + key + "не имеет вида адрес:порт (не указан порт)."}},
        {":3306", {start + ":3306" + key + "не имеет вида адрес:порт (не указан адрес)."}},
        {"db2:0", {start + "db2:0" + key + "содержит порт, не являющийся целым числом от 1 до 65535."}},
        {"db2:70000",
         {start + "db2:70000" + key + "содержит порт, не являющийся целым числом от 1 до 65535."}},
        {"::1:3306",
         {start + "::1:3306" + key +
          "содержит недопустимый адрес сервера (адрес IPv6 пишется в квадратных скобках: [::1]:3306)."}},
        {"db 2:3306",
         {start + "db 2:3306" + key +
          "содержит недопустимый адрес сервера (адрес IPv6 пишется в квадратных скобках: [::1]:3306)."}},
        // Every bad entry is named, the good ones between them are not.
        {"db2:x, db3:3306, db4",
         {start + "db2:x" + key + "содержит порт, не являющийся целым числом от 1 до 65535.",
          start + "db4" + key + "не имеет вида адрес:порт (не указан порт)."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.servers);
        std::vector<std::string> expected;
        for (const std::string& m : c.messages)
            expected.push_back(common::utf8ToCp1251(m));
        EXPECT_EQ(brennik::serversProblems(c.servers), expected);
        TCollectorSettings s;
        s.Servers = c.servers;
        std::string joined;
        for (const std::string& m : expected)
            joined += (joined.empty() ? "" : "\r") + m;
        EXPECT_EQ(brennik::archiveConnectionParams(s).serversError, joined);
    }
}

// AccessState is derived from the Access level on write: User writes 0 and Full writes the marker.
// Reading it back with AccessOn set gives the same level.
TEST_F(SettingsFileTest, AccessStateIsWrittenFromTheAccessLevel) {
    TCollectorSettings s;
    s.AccessOn = true;
    s.Access = AccessLevel::User;
    ASSERT_TRUE(writeCollectorSettings(path_, s));
    EXPECT_EQ(fileIni().readString("Main", "AccessState", ""), "0");
    EXPECT_EQ(readCollectorSettings(path_).Access, AccessLevel::User);

    s.Access = AccessLevel::Full;
    ASSERT_TRUE(writeCollectorSettings(path_, s));
    EXPECT_EQ(fileIni().readString("Main", "AccessState", ""), std::to_string(kFullAccessMarker));
    EXPECT_EQ(readCollectorSettings(path_).Access, AccessLevel::Full);
}

// Port keeps only the low 16 bits of the parsed integer. For example, 70000 - 65536 = 4464, 65536
// gives 0 and -1 gives 65535. Text that does not parse, overflowing text or an empty value gives
// 0. The write stores the already reduced number.
TEST_F(SettingsFileTest, PortKeepsTheLow16Bits) {
    const std::vector<std::pair<std::string, std::uint16_t>> cases = {
        {"3306", 3306}, {"70000", 4464}, {"65536", 0},       {"65535", 65535},
        {"-1", 65535},  {"abc", 0},      {"99999999999", 0}, {"", 0},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        writeFile("[DataBase]\r\nPort=" + text + "\r\n");
        const TCollectorSettings s = readCollectorSettings(path_);
        EXPECT_EQ(s.Port, expected);
        ASSERT_TRUE(writeCollectorSettings(path_, s));
        EXPECT_EQ(fileIni().readString("DataBase", "Port", ""), std::to_string(expected));
    }
    EXPECT_EQ(brennik::settingsPort(70000), 4464);
}

// Texts are cut to 255 bytes, both on reading and on writing. The cut counts bytes rather than
// characters: 254 'y' plus two cp1251 bytes keeps only the first of those two bytes.
TEST_F(SettingsFileTest, LongTextsAreCutTo255Characters) {
    const std::string longText(300, 'x');
    const std::string cut(255, 'x');
    writeFile("[DataBase]\r\nIP=" + longText + "\r\nName=" + longText + "\r\nUser=" + longText +
              "\r\nPassword=" + longText + "\r\n[Access]\r\nFullPassword=" + longText + "\r\n");
    TCollectorSettings s = readCollectorSettings(path_);
    EXPECT_EQ(s.IP, cut);
    EXPECT_EQ(s.Name, cut);
    EXPECT_EQ(s.User, cut);
    EXPECT_EQ(s.Password, cut);
    EXPECT_EQ(s.FullPassword, cut);

    // A record filled elsewhere is cut when written.
    s.IP = std::string(254, 'y') + "\xC0\xC1"; // ends in cp1251 "АБ"
    ASSERT_TRUE(writeCollectorSettings(path_, s));
    EXPECT_EQ(fileIni().readString("DataBase", "IP", ""), std::string(254, 'y') + "\xC0");
    EXPECT_EQ(brennik::settingsText(longText), cut);
    EXPECT_EQ(brennik::settingsText("short"), "short");
}

// Single-byte cp1251 texts are written and read back byte for byte, with no conversion of
// encoding.
TEST_F(SettingsFileTest, RussianTextsKeepTheirBytes) {
    TCollectorSettings s;
    s.Name = "\xC0\xF0\xF5\xE8\xE2_\xD6\xE5\xF5 \xB9"
             "1";                                // "Архив_Цех №1"
    s.User = "\xCE\xEF\xE5\xF0\xE0\xF2\xEE\xF0"; // "Оператор"
    s.Password = "\xCF\xE0\xF0\xEE\xEB\xFC";     // "Пароль"
    ASSERT_TRUE(writeCollectorSettings(path_, s));
    EXPECT_NE(fileText().find("Name=\xC0\xF0\xF5\xE8\xE2_\xD6\xE5\xF5 \xB9"
                              "1\r\n"),
              std::string::npos);
    const TCollectorSettings back = readCollectorSettings(path_);
    EXPECT_EQ(back.Name, s.Name);
    EXPECT_EQ(back.User, s.User);
    EXPECT_EQ(back.Password, s.Password);
}

// Every write sets the mode to 0600, including when the existing file was made 0644 beforehand, so
// wider permissions are tightened again.
TEST_F(SettingsFileTest, FileIsReadableByItsOwnerOnly) {
    TCollectorSettings s;
    s.Password = "secret";
    ASSERT_TRUE(writeCollectorSettings(path_, s));
    EXPECT_EQ(fileMode(), 0600u);

    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    ASSERT_TRUE(writeCollectorSettings(path_, s));
    EXPECT_EQ(fileMode(), 0600u);
}

// The overload with an error string returns false and fills the error when the path is a
// directory. It leaves that directory in place.
TEST_F(SettingsFileTest, WriteFailureIsReported) {
    fs::create_directory(path_); // a folder where the file should be
    std::string error;
    EXPECT_FALSE(writeCollectorSettings(path_, TCollectorSettings{}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(path_));
}

// Passwords come from the Access section. An empty UserPassword key reads as empty rather than
// falling back to the built-in one. Matching is case-sensitive. An empty typed text matches
// nothing, even against the empty UserPassword.
TEST_F(SettingsFileTest, AccessPasswordsComeFromTheFileAndSurviveWriting) {
    writeFile("[Access]\r\nFullPassword=Otkryt\r\nUserPassword=\r\n");
    TCollectorSettings s = readCollectorSettings(path_);
    EXPECT_EQ(s.FullPassword, "Otkryt");
    EXPECT_EQ(s.UserPassword, "");
    struct Case {
        const char* typed;
        PasswordMatch expected;
    };
    for (const Case& c : {Case{"Otkryt", PasswordMatch::Full}, Case{"otkryt", PasswordMatch::None},
                          Case{"", PasswordMatch::None}, Case{"pult", PasswordMatch::None},
                          Case{"kvarc", PasswordMatch::None}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(brennik::checkAccessPassword(s, c.typed), c.expected);
    }
    s.FullPassword = "changed in memory"; // the program never writes the passwords
    ASSERT_TRUE(writeCollectorSettings(path_, s));
    const common::IniFile ini = fileIni();
    EXPECT_EQ(ini.readString("Access", "FullPassword", "?"), "Otkryt");
    EXPECT_EQ(ini.readString("Access", "UserPassword", "?"), "");
    EXPECT_EQ(readCollectorSettings(path_).FullPassword, "Otkryt");
}

// A default-constructed record holds the built-in passwords. Only the exact words match: an
// upper-cased first letter, a trailing space or the user word typed twice all give None.
TEST(AccessPassword, BuiltInPasswordsAreCaseSensitive) {
    const TCollectorSettings s;
    struct Case {
        std::string typed;
        PasswordMatch expected;
    };
    const std::string full(brennik::kBuiltInFullPassword);
    const std::string user(brennik::kBuiltInUserPassword);
    std::string upperFull = full;
    // Safe to shift to upper case here because BuiltInPasswordsHaveTheirForm checks that the first
    // character is a lower-case Latin letter.
    upperFull[0] = static_cast<char>(upperFull[0] - 'a' + 'A');
    const std::vector<Case> cases = {
        {full, PasswordMatch::Full},       {user, PasswordMatch::User}, {upperFull, PasswordMatch::None},
        {full + " ", PasswordMatch::None}, {"", PasswordMatch::None},   {user + user, PasswordMatch::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(brennik::checkAccessPassword(s, c.typed), c.expected);
    }
}

// An empty cell or a single dash counts as 0, and surrounding spaces are trimmed. Negative and
// out-of-range numbers such as -5 and 70000 are returned unchanged. Anything that is not a whole
// number gives nullopt.
TEST(PortCell, EmptyAndDashAreZeroOtherTextMustBeAWholeNumber) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"", 0},
        {"-", 0},
        {"3306", 3306},
        {" 42 ", 42},
        {"-5", -5},
        {"70000", 70000},
        {"abc", std::nullopt},
        {"12.5", std::nullopt},
        {"--", std::nullopt},
        {"3306a", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(brennik::parsePortCell(text), expected);
    }
}

TEST(DefaultConnection, ValuesFollowTheFirstBar) {
    using Values = std::array<std::string, 5>;
    const std::vector<std::pair<std::string, Values>> cases = {
        {"|10.0.0.5|archive|op|secret|3306|", {"10.0.0.5", "archive", "op", "secret", "3306"}},
        {"|10.0.0.5|archive|", {"10.0.0.5", "archive", "", "", ""}},
        {"|10.0.0.5|archive", {"10.0.0.5", "", "", "", ""}},
        {"ignored|host|", {"host", "", "", "", ""}},
        {"", {"", "", "", "", ""}},
        {"no bars at all", {"", "", "", "", ""}},
        {"||||||", {"", "", "", "", ""}},
        {"|a|b|c|d|e|f|", {"a", "b", "c", "d", "e"}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(brennik::defaultConnectionValues(text), expected);
    }
}

} // namespace
