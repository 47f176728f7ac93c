// "Korvana.ini": reading, writing, the connection dialog's rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/cp1251.h"
#include "common/ini_file.h"
#include "common/program_home.h"
#include "core/korvana_settings.h"

namespace korvana {
namespace {

// A fixed clock passed to every read, so the dates and times that fall back to "now" are
// 2024-05-17 and 13:45:12.
const CivilSeconds kNow = civilSeconds({2024, 5, 17}, {13, 45, 12});

// Each test gets a fresh temporary folder. path_ is the settings file path viewerSettingsPath
// builds inside it, and TearDown deletes the whole folder.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvana_settings_XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable buffer. On
        // failure ASSERT ends SetUp before path_ is set.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        path_ = viewerSettingsPath(folder_.string() + "/");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void writeFile(const std::string& text) {
        // Binary mode keeps CRLF line ends and CP1251 bytes exactly as given.
        std::ofstream out(path_, std::ios::binary);
        out << text;
    }
    std::string readFile() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    TViewerSettings read() const { return readViewerSettings(path_, kNow); }
    void write(const TViewerSettings& s) {
        std::string error;
        // ASSERT here ends only this helper, not the calling test; the writer's error text is
        // printed with the failure.
        ASSERT_TRUE(writeViewerSettings(path_, s, error)) << error;
    }

    std::filesystem::path folder_;
    std::string path_;
};

// With no file, the window position is 200/100, the port is 0 and the refresh period is 30
// minutes. All three filter dates and times come from kNow.
TEST_F(SettingsFile, NoFileGivesTheDefaults) {
    EXPECT_TRUE(path_.ends_with("/Korvana.ini"));
    const TViewerSettings s = read();
    EXPECT_FALSE(s.Save);
    EXPECT_EQ(s.Left, 200);
    EXPECT_EQ(s.Top, 100);
    EXPECT_FALSE(s.Load);
    EXPECT_EQ(s.IP, "");
    EXPECT_EQ(s.Port, 0);
    EXPECT_EQ(s.FilterData, 0);
    EXPECT_EQ(s.FilterType, 0);
    for (const CalendarDate& d : {s.FilterDate, s.FilterDate1, s.FilterDate2}) {
        EXPECT_EQ(d, (CalendarDate{2024, 5, 17}));
    }
    for (const TimeOfDay& t : {s.FilterTime, s.FilterTime1, s.FilterTime2}) {
        EXPECT_EQ(t, (TimeOfDay{13, 45, 12}));
    }
    EXPECT_EQ(s.FilterValue, 0);
    EXPECT_EQ(s.RarePeriod, 0);
    EXPECT_EQ(s.RefreshPeriod, (TimeOfDay{0, 30, 0}));
}

// The written layout has three sections, Main, DataBase and DataWork, in a fixed key order with
// CRLF line ends. Dates are written yyyy-mm-dd, times hh:mm:ss and flags 0/1. The password is
// written raw even with '=', ';' and a space, and still reads back intact.
TEST_F(SettingsFile, ANewFileHoldsTheKeysInOrderAndReadsBackTheSame) {
    TViewerSettings s = defaultViewerSettings(kNow);
    s.Save = true;
    s.Left = -20;
    s.Top = 7;
    s.IP = "db.example";
    s.Name = "archive";
    s.User = "viewer";
    s.Password = "p=a;s s";
    s.Port = 3307;
    s.FilterData = 1;
    s.FilterType = 4;
    s.FilterDate = {2008, 3, 14};
    s.FilterTime = {9, 5, 7};
    s.FilterDate1 = {2008, 3, 1};
    s.FilterTime1 = {0, 0, 0};
    s.FilterDate2 = {2008, 3, 31};
    s.FilterTime2 = {23, 59, 59};
    s.FilterValue = 0.1;
    s.SearchText = "\xEA\xE0\xED\xE0\xEB"; // "канал"
    s.RarePeriod = 14;
    // A zero refresh period is written and read back as zero, not replaced by the 30-minute
    // default.
    s.RefreshPeriod = {0, 0, 0};
    write(s);
    EXPECT_EQ(readFile(), "[Main]\r\nSave=1\r\nLeft=-20\r\nTop=7\r\nLoad=0\r\n"
                          "[DataBase]\r\nType=0\r\nFile=\r\nIP=db.example\r\nName=archive\r\nUser=viewer\r\n"
                          "Password=p=a;s s\r\nPort=3307\r\n"
                          "[DataWork]\r\nFilterData=1\r\nFilterType=4\r\nFilterDate=2008-03-14\r\n"
                          "FilterTime=09:05:07\r\nFilterDate1=2008-03-01\r\nFilterTime1=00:00:00\r\n"
                          "FilterDate2=2008-03-31\r\nFilterTime2=23:59:59\r\nFilterValue=0.1\r\n"
                          "SearchText=\xEA\xE0\xED\xE0\xEB\r\nRarePeriod=14\r\nRefreshPeriod=00:00:00\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    // Permission bits 0600 leave read and write to the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds the password";

    const TViewerSettings back = read();
    EXPECT_TRUE(back.Save);
    EXPECT_EQ(back.Left, -20);
    EXPECT_EQ(back.Top, 7);
    EXPECT_EQ(back.Password, s.Password);
    EXPECT_EQ(back.Port, 3307);
    EXPECT_EQ(back.FilterType, 4);
    EXPECT_EQ(back.FilterDate, s.FilterDate);
    EXPECT_EQ(back.FilterTime2, s.FilterTime2);
    EXPECT_EQ(back.FilterValue, 0.1);
    EXPECT_EQ(back.SearchText, s.SearchText);
    EXPECT_EQ(back.RarePeriod, 14);
    EXPECT_EQ(back.RefreshPeriod, (TimeOfDay{0, 0, 0}));
}

// Save gates Left and Top in both directions. With Save=0, the file's position is ignored and not
// written back. Any non-zero integer counts as set and is rewritten as 1, and a missing Top takes
// the default 100 and gets written. Load=1 writes Project empty, dropping the old name. A
// non-numeric Save reads as false.
TEST_F(SettingsFile, PositionOnlyWithSaveAndProjectOnlyWithLoad) {
    struct Case {
        const char* name;
        const char* main; // the [Main] section as the user left it
        bool save, load;
        std::int32_t left, top;
        const char* written; // [Main] as the program writes it back
    };
    const Case cases[] = {
        {"Save 0: position neither read nor written", "Save=0\r\nLeft=5\r\nTop=6\r\n", false, false, 200, 100,
         "[Main]\r\nSave=0\r\nLoad=0\r\n"},
        {"Save 1: position read and written", "Save=1\r\nLeft=5\r\nTop=6\r\n", true, false, 5, 6,
         "[Main]\r\nSave=1\r\nLeft=5\r\nTop=6\r\nLoad=0\r\n"},
        {"Save any non-zero number", "Save=7\r\nLeft=5\r\n", true, false, 5, 100,
         "[Main]\r\nSave=1\r\nLeft=5\r\nTop=100\r\nLoad=0\r\n"},
        {"Load 1: empty Project written", "Load=1\r\nProject=old.prj\r\n", false, true, 200, 100,
         "[Main]\r\nSave=0\r\nLoad=1\r\nProject=\r\n"},
        {"unknown keys of Main are lost", "Save=x\r\nWidth=400\r\nOther=1\r\n", false, false, 200, 100,
         "[Main]\r\nSave=0\r\nLoad=0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(std::string("[Main]\r\n") + c.main);
        const TViewerSettings s = read();
        EXPECT_EQ(s.Save, c.save);
        EXPECT_EQ(s.Load, c.load);
        EXPECT_EQ(s.Left, c.left);
        EXPECT_EQ(s.Top, c.top);
        write(s);
        const std::string text = readFile();
        // Only the text before [DataBase], the rewritten Main section, is compared; unknown keys
        // of Main are not carried over.
        EXPECT_EQ(text.substr(0, text.find("[DataBase]")), c.written);
    }
}

// Unlike Main, the other sections keep keys the program does not write, and a leading comment line
// stays. Default is read but written back as the file had it, not from memory. Existing keys keep
// their place, IP updated in place, and keys the program adds are appended after them.
TEST_F(SettingsFile, KeysAndSectionsTheProgramDoesNotWriteSurvive) {
    writeFile(
        "; the viewer's settings\r\n"
        "[DataBase]\r\nDefault=Server|10.0.0.5|archive|viewer|secret|3306|\r\nIP=old\r\nExtra=keep me\r\n"
        "[TablePrintSettings]\r\nOrientation=1\r\nTitle=\xCE\xF2\xF7\xE5\xF2\r\n"
        "[DataWork]\r\nFilterValue=2.5\r\nFuture=42\r\n"
        "[Elsewhere]\r\nA=B\r\n");
    TViewerSettings s = read();
    EXPECT_EQ(s.Default, "Server|10.0.0.5|archive|viewer|secret|3306|");
    EXPECT_EQ(s.FilterValue, 2.5);
    s.IP = "new";
    s.Default = "changed in memory, never written";
    write(s);

    common::IniFile ini;
    ASSERT_TRUE(ini.load(path_));
    EXPECT_EQ(ini.value("DataBase", "Default"), "Server|10.0.0.5|archive|viewer|secret|3306|");
    EXPECT_EQ(ini.value("DataBase", "IP"), "new");
    EXPECT_EQ(ini.value("DataBase", "Extra"), "keep me");
    EXPECT_EQ(ini.keys("DataBase"), (std::vector<std::string>{"Default", "IP", "Extra", "Type", "File",
                                                              "Name", "User", "Password", "Port"}));
    EXPECT_EQ(ini.value("TablePrintSettings", "Orientation"), "1");
    EXPECT_EQ(ini.value("TablePrintSettings", "Title"), "\xCE\xF2\xF7\xE5\xF2");
    EXPECT_EQ(ini.value("DataWork", "Future"), "42");
    EXPECT_EQ(ini.value("Elsewhere", "A"), "B");
    // rfind with position 0 checks that the file still starts with the comment line.
    EXPECT_EQ(readFile().rfind("; the viewer's settings\r\n", 0), 0u);
}

// IP, Name, User and Password are cut to 255 characters. The port keeps its low 16 bits: 70000 &
// 0xFFFF = 4464. A non-integer FilterData and an out-of-range FilterType fall back to 0. Dates not
// in yyyy-mm-dd form or impossible (2008-02-30), and times with hour 25 or empty, take kNow. A
// comma decimal gives FilterValue 0, and "0:30", lacking seconds, reverts to 30 minutes.
TEST_F(SettingsFile, ValuesOutOfShapeAreCutOrFallBackToTheirDefaults) {
    const std::string longText(300, 'x');
    writeFile("[DataBase]\r\nIP=" + longText + "\r\nName=" + longText + "\r\nUser=" + longText +
              "\r\nPassword=" + longText + "\r\nFile=" + longText +
              "\r\nPort=70000\r\n"
              "[DataWork]\r\nFilterData=x\r\nFilterType=99999999999\r\nFilterDate=14.03.2008\r\n"
              "FilterTime=25:00:00\r\nFilterDate1=2008-02-30\r\nFilterTime1=\r\nFilterDate2=2008-03-14\r\n"
              "FilterTime2=09:05:07\r\nFilterValue=1,5\r\nRarePeriod=3\r\nRefreshPeriod=0:30\r\n");
    const TViewerSettings s = read();
    EXPECT_EQ(s.IP, std::string(255, 'x'));
    EXPECT_EQ(s.Name.size(), 255u);
    EXPECT_EQ(s.User.size(), 255u);
    EXPECT_EQ(s.Password.size(), 255u);
    EXPECT_EQ(s.File.size(), 300u) << "only the connection texts are cut";
    EXPECT_EQ(s.Port, 70000 & 0xFFFF);
    EXPECT_EQ(s.FilterData, 0);
    EXPECT_EQ(s.FilterType, 0);
    EXPECT_EQ(s.FilterDate, (CalendarDate{2024, 5, 17}));
    EXPECT_EQ(s.FilterTime, (TimeOfDay{13, 45, 12}));
    EXPECT_EQ(s.FilterDate1, (CalendarDate{2024, 5, 17}));
    EXPECT_EQ(s.FilterTime1, (TimeOfDay{13, 45, 12}));
    EXPECT_EQ(s.FilterDate2, (CalendarDate{2008, 3, 14}));
    EXPECT_EQ(s.FilterTime2, (TimeOfDay{9, 5, 7}));
    EXPECT_EQ(s.FilterValue, 0);
    EXPECT_EQ(s.RarePeriod, 3);
    EXPECT_EQ(s.RefreshPeriod, (TimeOfDay{0, 30, 0}));

    // The port text keeps its low 16 bits: -1 becomes 65535, 65536 becomes 0, and non-digits give
    // 0.
    for (const auto& [text, port] :
         std::vector<std::pair<std::string, std::uint16_t>>{{"-1", 65535},
                                                            {"65536", 0},
                                                            {"3306", 3306},
                                                            {"abc", 0},
                                                            {"99999999999", 99999999999 & 0xFFFF}}) {
        writeFile("[DataBase]\r\nPort=" + text + "\r\n");
        EXPECT_EQ(read().Port, port) << text;
    }
}

// StatementTimeout defaults to 30 and ChangeTimeout to 600. A value is accepted only as a whole
// number from 1 to 86400. Zero, negative, 86401, a fraction or an empty text takes the default.
// StatementTimeout feeds the client's read and write timeouts and the query limit; ChangeTimeout
// feeds the change limit.
TEST_F(SettingsFile, TimeLimitsOfTheConnectionAreReadButNeverWritten) {
    const TViewerSettings defaults = read(); // no file
    EXPECT_EQ(defaults.StatementTimeout, 30u);
    EXPECT_EQ(defaults.ChangeTimeout, 600u);
    struct Case {
        const char* text;
        std::uint32_t seconds; // read as
    };
    const Case cases[] = {{"1", 1},   {"45", 45},    {"86400", 86400}, {"0", 30},
                          {"-5", 30}, {"86401", 30}, {"1.5", 30},      {"", 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(std::string("[DataBase]\r\nStatementTimeout=") + c.text + "\r\nChangeTimeout=" + c.text +
                  "\r\n");
        const TViewerSettings s = read();
        EXPECT_EQ(s.StatementTimeout, c.seconds);
        // Both keys get the same text, so a rejected text reads as 30 for one and 600 for the
        // other; no accepted case here equals 30.
        EXPECT_EQ(s.ChangeTimeout, c.seconds == 30 ? 600u : c.seconds);
        const common::MySqlParams params = connectionParams(s);
        EXPECT_EQ(params.readTimeoutSeconds, s.StatementTimeout);
        EXPECT_EQ(params.writeTimeoutSeconds, s.StatementTimeout);
        const StatementTimeouts limits = statementTimeouts(s);
        EXPECT_EQ(limits.querySeconds, s.StatementTimeout);
        EXPECT_EQ(limits.changeSeconds, s.ChangeTimeout);
    }
    // The program keeps what the file says and adds nothing.
    writeFile("[DataBase]\r\nStatementTimeout=12\r\n");
    // Changing StatementTimeout in memory does not reach the file: the file's 12 stays, and the
    // absent ChangeTimeout is not added.
    TViewerSettings s = read();
    s.StatementTimeout = 99;
    write(s);
    common::IniFile ini;
    ASSERT_TRUE(ini.load(path_));
    EXPECT_EQ(ini.value("DataBase", "StatementTimeout"), "12");
    EXPECT_FALSE(ini.value("DataBase", "ChangeTimeout").has_value());
}

// Servers is a comma list of host:port, with a space after a comma allowed, holding only the
// servers after IP/Port. Each bad entry is skipped with its own message from settingsProblems, in
// file order, while good entries are kept. The port must be 1 to 65535, and a host with a space is
// refused.
TEST_F(SettingsFile, FurtherServersAreReadKeptOnWritingAndTheirBadEntriesNamed) {
    const TViewerSettings none = read(); // no file: the first server only, nothing to report
    EXPECT_TRUE(none.Servers.empty());
    EXPECT_TRUE(settingsProblems(none).empty());

    struct Case {
        const char* text;
        std::vector<common::ServerAddress> servers;
        std::vector<const char*> messages; // UTF-8
    };
    const Case cases[] = {
        {"", {}, {}},
        {"db2:3306, 10.0.0.3:3307", {{"db2", 3306}, {"10.0.0.3", 3307}}, {}},
        {"db2",
         {},
         {"Ошибка в файле настроек: значение \"db2\" ключа Servers раздела DataBase не имеет вида адрес:порт "
          "(не указан порт). Сервер пропущен."}},
        {":3306,db3:3306",
         {{"db3", 3306}},
         {"Ошибка в файле настроек: значение \":3306\" ключа Servers раздела DataBase не имеет вида "
          "адрес:порт (не указан адрес). Сервер пропущен."}},
        {"db2:3306,db 3:1,db4:70000",
         {{"db2", 3306}},
         {"Ошибка в файле настроек: значение \"db 3:1\" ключа Servers раздела DataBase содержит "
          "недопустимый адрес сервера. Сервер пропущен.",
          "Ошибка в файле настроек: значение \"db4:70000\" ключа Servers раздела DataBase содержит порт, "
          "не являющийся целым числом от 1 до 65535. Сервер пропущен."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(std::string("[DataBase]\r\nIP=db1\r\nPort=3305\r\nServers=") + c.text + "\r\n");
        const TViewerSettings s = read();
        EXPECT_EQ(s.IP, "db1");
        EXPECT_EQ(s.Port, 3305);
        EXPECT_EQ(s.Servers, c.servers);
        std::vector<std::string> expected;
        for (const char* message : c.messages)
            expected.push_back(common::utf8ToCp1251(message));
        EXPECT_EQ(settingsProblems(s), expected);
    }

    // The program writes [DataBase] and keeps the key as the file has it, bad entries included.
    writeFile("[DataBase]\r\nIP=db1\r\nServers=db2:3306,db3\r\n");
    TViewerSettings s = read();
    s.IP = "db9";
    s.Servers.clear();
    write(s);
    common::IniFile ini;
    ASSERT_TRUE(ini.load(path_));
    EXPECT_EQ(ini.value("DataBase", "IP"), "db9");
    EXPECT_EQ(ini.value("DataBase", "Servers"), "db2:3306,db3");
}

// Default is split on '|'. The first field is skipped, and each following field counts only when a
// bar closes it, filling host, database, user, password and port in turn. So "…|3306" without a
// closing bar leaves the port empty, text with no bar gives five empty cells, and fields past the
// fifth are ignored.
TEST(ConnectionDialog, DefaultPresetsTheFiveCells) {
    struct Case {
        const char* defaultText;
        ConnectionCells cells;
    };
    const Case cases[] = {
        {"Server|10.0.0.5|archive|viewer|secret|3306|", {"10.0.0.5", "archive", "viewer", "secret", "3306"}},
        {"|10.0.0.5|archive|viewer|secret|3306", {"10.0.0.5", "archive", "viewer", "secret", ""}},
        {"", {"", "", "", "", ""}},
        {"no bars at all", {"", "", "", "", ""}},
        {"x|h|d|", {"h", "d", "", "", ""}},
        {"x||||||", {"", "", "", "", ""}},
        {"a|b|c|d|e|f|g|h|", {"b", "c", "d", "e", "f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultText);
        TViewerSettings s;
        s.Default = c.defaultText;
        EXPECT_EQ(defaultConnectionCells(s), c.cells);
    }
}

// The port cell is trimmed. Empty or a lone "-" stores 0, and numbers keep their low 16 bits
// (70000 → 4464, -1 → 65535). Letters or a decimal point refuse with the message and leave the
// previous 1234. The cells before the port, the host cut to 255, Type and File are stored even
// when the port is refused.
TEST(ConnectionDialog, OkStoresTheCellsAndRefusesAPortThatIsNoNumber) {
    struct Case {
        const char* port;
        bool accepted;
        std::uint16_t stored;
    };
    const Case cases[] = {
        {"3306", true, 3306},  {"", true, 0},       {"-", true, 0},        {" 42 ", true, 42},
        {"70000", true, 4464}, {"-1", true, 65535}, {"33o6", false, 1234}, {"3306.0", false, 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        TViewerSettings s;
        s.Port = 1234;
        const ConnectionCells cells = {std::string(256, 'h'), "db", "user", "pass", c.port};
        const auto error = applyConnectionCells(s, cells, true, "local.bd");
        EXPECT_EQ(error.has_value(), !c.accepted);
        if (error) {
            EXPECT_EQ(*error, "Cell does not contain integer value");
        }
        EXPECT_EQ(s.Port, c.stored);
        // The values before the port are stored either way.
        EXPECT_EQ(s.IP, std::string(255, 'h'));
        EXPECT_EQ(s.Name, "db");
        EXPECT_EQ(s.Password, "pass");
        EXPECT_TRUE(s.Type);
        EXPECT_EQ(s.File, "local.bd");
    }
    TViewerSettings s;
    s.IP = "h";
    s.Port = 3306;
    // connectionCells goes the other way: the port is written as decimal text and unset fields
    // stay empty.
    EXPECT_EQ(connectionCells(s), (ConnectionCells{"h", "", "", "", "3306"}));
    const common::MySqlParams params = connectionParams(s);
    EXPECT_EQ(params.host, "h");
    EXPECT_EQ(params.port, 3306u);
}

// programHomeDirectory returns the program's folder when it exists. Otherwise it uses the XDG
// folder plus the name, and otherwise home/.config plus the name, which is created on disk. With
// none of these it throws runtime_error.
TEST(ProgramHome, KorvanaFallsBackToItsOwnConfigurationFolder) {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvana_home_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string root = pattern;
    const std::string exeDir = root + "/bin/";
    std::filesystem::create_directories(exeDir);
    EXPECT_EQ(common::programHomeDirectory("Korvana", exeDir, "", ""), exeDir);
    const std::string missing = root + "/gone/";
    EXPECT_EQ(common::programHomeDirectory("Korvana", missing, root + "/xdg", ""), root + "/xdg/Korvana/");
    EXPECT_EQ(common::programHomeDirectory("Korvana", missing, "", root + "/home"),
              root + "/home/.config/Korvana/");
    EXPECT_TRUE(std::filesystem::is_directory(root + "/home/.config/Korvana"));
    EXPECT_THROW(common::programHomeDirectory("Korvana", missing, "", ""), std::runtime_error);
    // This test has no fixture, so it deletes its own folder; an ASSERT failure above skips this
    // cleanup.
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace korvana
