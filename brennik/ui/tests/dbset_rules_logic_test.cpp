// The settings dialog's decisions: the enabling rule, "Изменить" and OK.
#include <gtest/gtest.h>

#include "logic/dbset_rules.h"

namespace brennik::ui {
namespace {

// Short aliases keep each row of the case tables below on one line.
constexpr auto User = AccessLevel::User;
constexpr auto Full = AccessLevel::Full;

// Judging by the case names, each DbSetState row gives access control, level, auto-load and a
// running job, in that order. Access control off empties the level text and counts as full. User
// level with access control on disables the connection, access control and create. Auto-load off
// disables auto-run and marks it off. A running job disables create and check at either level.
TEST(DbSetRules, EnablingFollowsAccessControlLevelAutoLoadAndJob) {
    struct Case {
        const char* name;
        DbSetState state;
        DbSetEnabling expected;
    };
    // Fields of DbSetEnabling: accessText, accessFields, accessOn, autoRun, autoRunOff, connection,
    // create, check.
    const Case cases[] = {
        {"access control off counts as full whatever the level",
         {false, User, true, false},
         {"", false, true, true, false, true, true, true}},
        {"access control off at full level",
         {false, Full, true, false},
         {"", false, true, true, false, true, true, true}},
        {"user level locks the connection and access control",
         {true, User, true, false},
         {"Пользователь", true, false, true, false, false, false, true}},
        {"full level with access control",
         {true, Full, true, false},
         {"Полный", true, true, true, false, true, true, true}},
        {"without auto-load auto-run is off and disabled",
         {true, Full, false, false},
         {"Полный", true, true, false, true, true, true, true}},
        {"a job disables check and create at full level",
         {true, Full, true, true},
         {"Полный", true, true, true, false, true, false, false}},
        {"a job at user level",
         {true, User, false, true},
         {"Пользователь", true, false, false, true, false, false, false}},
        {"a job without access control",
         {false, User, true, true},
         {"", false, true, true, false, true, false, false}},
    };
    // The case name goes into the failure message, so a failing row is identified while the loop
    // goes on through the rest.
    for (const Case& c : cases) {
        EXPECT_EQ(dbSetEnabling(c.state), c.expected) << c.name;
    }
}

// Checking access control raises either level to Full, and unchecking leaves the stored level
// alone. effectiveDbSetLevel reports Full whenever access control is off, so a stored User level
// only counts while it is on.
TEST(DbSetRules, CheckingAccessControlGivesFullLevelUncheckingKeepsTheLevel) {
    EXPECT_EQ(levelAfterAccessOnClick(true, User), Full);
    EXPECT_EQ(levelAfterAccessOnClick(true, Full), Full);
    EXPECT_EQ(levelAfterAccessOnClick(false, User), User);
    EXPECT_EQ(effectiveDbSetLevel({false, User, false, false}), Full);
    EXPECT_EQ(effectiveDbSetLevel({true, User, false, false}), User);
}

TEST(DbSetRules, PasswordChangesTheLevelOnlyWhenItIsExactlyOneOfThePasswords) {
    // builtIn keeps the default passwords. fromFile replaces the full one and switches the user
    // one off, so the rows show which pair levelAfterPasswordEnter consults.
    TCollectorSettings builtIn;
    TCollectorSettings fromFile;
    fromFile.FullPassword = "zebra";
    fromFile.UserPassword = ""; // switched off in the file
    struct Case {
        const char* name;
        const TCollectorSettings* settings;
        std::string typed;
        AccessLevel before, after;
    };
    // The rows show the comparison is exact, with no trimming and no case folding. An empty text
    // never matches, not even a switched-off password. A text matching neither password leaves the
    // level as it was.
    const Case cases[] = {
        {"full password from user level", &builtIn, std::string(kBuiltInFullPassword), User, Full},
        {"user password from full level", &builtIn, std::string(kBuiltInUserPassword), Full, User},
        {"case matters", &builtIn, "KVARC", User, User},
        {"trailing blank", &builtIn, std::string(kBuiltInFullPassword) + " ", User, User},
        {"empty text changes nothing", &builtIn, "", Full, Full},
        {"other text at full level", &builtIn, "secret", Full, Full},
        {"password of the settings file", &fromFile, "zebra", User, Full},
        {"built-in password no longer counts", &fromFile, std::string(kBuiltInFullPassword), User, User},
        {"a switched-off password is never matched by an empty text", &fromFile, "", Full, Full},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(levelAfterPasswordEnter(*c.settings, c.typed, c.before), c.after) << c.name;
    }
}

// Builds a form with every flag on, the level at User and the port cell as given, so each port
// test varies only that cell. The grid order is host, database, user, password, port, the order in
// which transferDbSetForm fills IP, Name, User, Password and Port.
DbSetForm sampleForm(std::string port) {
    DbSetForm form;
    form.grid = {"db.example", "archive", "collector", "p\xE0ss", std::move(port)}; // "pаss" in cp1251
    form.autoLoad = true;
    form.autoRun = true;
    form.saveOnExit = true;
    form.pictShow = true;
    form.accessOn = true;
    form.saveToDB = true;
    form.level = User;
    return form;
}

// The cell is read as an integer and only its low 16 bits are kept: 70000 - 65536 = 4464, 65536
// becomes 0 and -1 wraps to 65535. Surrounding blanks and a leading plus are accepted. An empty
// cell or a lone minus gives 0 rather than an error.
TEST(DbSetRules, OkTakesThePortCellAsALow16BitNumber) {
    struct Case {
        std::string cell;
        std::uint16_t port;
    };
    const Case cases[] = {{"", 0},      {"-", 0},         {"3306", 3306}, {"70000", 4464},
                          {"65536", 0}, {" 3307 ", 3307}, {"-1", 65535},  {"+3308", 3308}};
    for (const Case& c : cases) {
        TCollectorSettings settings;
        // A non-zero start value shows that a result of 0 was really written.
        settings.Port = 1234;
        EXPECT_EQ(transferDbSetForm(sampleForm(c.cell), settings), std::nullopt) << "'" << c.cell << "'";
        EXPECT_EQ(settings.Port, c.port) << "'" << c.cell << "'";
    }
}

TEST(DbSetRules, OkTakesEverythingOver) {
    TCollectorSettings settings;
    ASSERT_EQ(transferDbSetForm(sampleForm("3306"), settings), std::nullopt);
    EXPECT_EQ(settings.IP, "db.example");
    EXPECT_EQ(settings.Name, "archive");
    EXPECT_EQ(settings.User, "collector");
    EXPECT_EQ(settings.Password, "p\xE0ss");
    EXPECT_EQ(settings.Port, 3306);
    EXPECT_TRUE(settings.Load);
    EXPECT_TRUE(settings.AutoRun);
    EXPECT_TRUE(settings.Save);
    EXPECT_TRUE(settings.PictShow);
    EXPECT_TRUE(settings.AccessOn);
    EXPECT_TRUE(settings.SaveToDB);
    EXPECT_EQ(settings.Access, User);
}

// With access control off the saved level is Full, although the form says User. Auto-run is saved
// off, although the form still has it checked, because auto-load is off.
TEST(DbSetRules, OkGivesFullLevelWithoutAccessControlAndNoAutoRunWithoutAutoLoad) {
    TCollectorSettings settings;
    settings.Access = User;
    DbSetForm form = sampleForm("");
    form.accessOn = false;
    form.autoLoad = false;
    ASSERT_EQ(transferDbSetForm(form, settings), std::nullopt);
    EXPECT_FALSE(settings.AccessOn);
    EXPECT_EQ(settings.Access, Full);
    EXPECT_FALSE(settings.Load);
    EXPECT_FALSE(settings.AutoRun);
}

// On a bad cell the error text is returned and only the four text rows reach the record. The port,
// every flag and the level keep their earlier values. A single blank is an error here, while an
// empty cell gives 0.
TEST(DbSetRules, OkWithABadPortCellTakesOnlyTheFourTextsOver) {
    for (const std::string cell : {"abc", "33o6", "1.5", "--", " "}) {
        TCollectorSettings settings;
        settings.Port = 1234;
        settings.Access = Full;
        // The copy taken before the call is what every untouched field is compared with.
        const TCollectorSettings before = settings;
        EXPECT_EQ(transferDbSetForm(sampleForm(cell), settings), std::string(kPortCellError))
            << "'" << cell << "'";
        EXPECT_EQ(settings.IP, "db.example");
        EXPECT_EQ(settings.Name, "archive");
        EXPECT_EQ(settings.User, "collector");
        EXPECT_EQ(settings.Password, "p\xE0ss");
        EXPECT_EQ(settings.Port, before.Port);
        EXPECT_EQ(settings.Load, before.Load);
        EXPECT_EQ(settings.AutoRun, before.AutoRun);
        EXPECT_EQ(settings.Save, before.Save);
        EXPECT_EQ(settings.PictShow, before.PictShow);
        EXPECT_EQ(settings.AccessOn, before.AccessOn);
        EXPECT_EQ(settings.SaveToDB, before.SaveToDB);
        EXPECT_EQ(settings.Access, before.Access);
    }
}

// Both overlong texts come out at exactly 255 characters, whether they were 45 characters over or
// one.
TEST(DbSetRules, OkCutsTextsTo255Characters) {
    TCollectorSettings settings;
    DbSetForm form = sampleForm("0");
    form.grid[0] = std::string(300, 'h');
    form.grid[3] = std::string(256, 'p');
    ASSERT_EQ(transferDbSetForm(form, settings), std::nullopt);
    EXPECT_EQ(settings.IP, std::string(255, 'h'));
    EXPECT_EQ(settings.Password, std::string(255, 'p'));
}

} // namespace
} // namespace brennik::ui
