/*
 * Exercises IniFile end to end. Parsing tests cover trimming, names that match in any letter case
 * yet keep their spelling, and the first occurrence winning for duplicate keys and sections. They
 * also cover stray and comment lines kept verbatim and output written with CRLF. Further tests
 * cover typed reads and writes, erasing and name checks. Real files are saved and loaded in a
 * fresh temporary folder to check permissions, symbolic links, error texts, and an old file left
 * whole when a save fails.
 */
#include "common/ini_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using common::IniFile;

namespace {

// Reads the file as raw bytes so CRLF and cp1251 bytes come back unchanged.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

class TempDir : public testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, so pattern then names the new folder, one per test.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ini_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST(IniParse, ReadsSectionsKeysAndTrimsBlanks) {
    IniFile ini;
    ini.parse("[Main]\r\n  Save = 1 \r\nLeft=200\r\n\r\n[DataBase]\nIP=\t10.0.0.1\t\nName=\n");
    EXPECT_TRUE(ini.hasSection("Main"));
    EXPECT_TRUE(ini.hasSection("DataBase"));
    EXPECT_FALSE(ini.hasSection("Other"));
    EXPECT_EQ(ini.value("Main", "Save"), "1");
    EXPECT_EQ(ini.value("DataBase", "IP"), "10.0.0.1");
    EXPECT_EQ(ini.value("DataBase", "Name"), "");
    EXPECT_TRUE(ini.hasKey("DataBase", "Name"));
    EXPECT_EQ(ini.value("DataBase", "User"), std::nullopt);
    EXPECT_EQ(ini.value("Missing", "Save"), std::nullopt);
}

// Lookups and writes match any letter case, but a write keeps the spelling already in the file and
// changes only the value; "0iTeM0" matches "0Item0", not "0Item0Expanded".
TEST(IniParse, NamesMatchWithoutLetterCaseAndKeepTheirSpelling) {
    IniFile ini;
    ini.parse("[Net Configuration]\r\n0Item0=|A|\r\n0Item0Expanded=1\r\n");
    EXPECT_TRUE(ini.hasSection("NET CONFIGURATION"));
    EXPECT_TRUE(ini.hasKey("net configuration", "0ITEM0EXPANDED"));
    EXPECT_EQ(ini.readString("Net Configuration", "0iTeM0", "x"), "|A|");
    ini.writeString("NET configuration", "0ITEM0", "|B|");
    EXPECT_EQ(ini.text(), "[Net Configuration]\r\n0Item0=|B|\r\n0Item0Expanded=1\r\n");
}

// The comment line is no key, and "B=4" repeats b in another case, so keys lists b, a, c, and b
// reads as 1.
TEST(IniParse, KeysListInFileOrderEachOnce) {
    IniFile ini;
    ini.parse("[S]\nb=1\na=2\n; comment=3\nB=4\nc=5\n[T]\nz=1\n");
    EXPECT_EQ(ini.keys("s"), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(ini.keys("T"), (std::vector<std::string>{"z"}));
    EXPECT_TRUE(ini.keys("none").empty());
    EXPECT_EQ(ini.value("S", "b"), "1"); // the first occurrence counts
}

// The later [s] counts as the same section, yet its a=2 and b=3 are not seen; eraseSection removes
// both appearances and leaves only [X].
TEST(IniParse, DuplicateSectionReadsAsItsFirstAppearance) {
    IniFile ini;
    ini.parse("[S]\na=1\n[X]\nq=0\n[s]\na=2\nb=3\n");
    EXPECT_EQ(ini.value("S", "a"), "1");
    EXPECT_FALSE(ini.hasKey("S", "b"));
    ini.eraseSection("S");
    EXPECT_FALSE(ini.hasSection("S"));
    EXPECT_EQ(ini.text(), "[X]\r\nq=0\r\n");
}

// Comments, a key line before any section, a line with no '=' and one with an empty name all
// survive parse and text() byte for byte, but none of them is a key.
TEST(IniParse, KeepsLinesThatAreNotKeys) {
    const std::string text = "; header comment\r\nstray=before any section\r\n[S]\r\n; note\r\n"
                             "no equals sign here\r\n=empty name\r\nk=v\r\n\r\n[T]\r\nx=1\r\n";
    IniFile ini;
    ini.parse(text);
    EXPECT_EQ(ini.text(), text);
    EXPECT_EQ(ini.keys("S"), std::vector<std::string>{"k"});
    EXPECT_FALSE(ini.hasKey("S", "no equals sign here"));
    // New keys go after the last key line of the section, before its trailing blank line.
    ini.writeString("S", "n", "2");
    EXPECT_EQ(ini.text(), "; header comment\r\nstray=before any section\r\n[S]\r\n; note\r\n"
                          "no equals sign here\r\n=empty name\r\nk=v\r\nn=2\r\n\r\n[T]\r\nx=1\r\n");
}

// Value bytes are kept exactly as read, and a section no caller asks about is written back
// unchanged.
TEST(IniParse, RoundTripsUnknownContentAndCp1251Bytes) {
    // "Прибор" in cp1251 as a value, and a section this program does not know.
    const std::string text = "[Net Configuration]\r\n2Item2=|COM1|9600|\xCF\xF0\xE8\xE1\xEE\xF0|3|1|0|1|\r\n"
                             "[Unknown]\r\nWeird Key=\xFF\xFE\x98 value\r\n";
    IniFile ini;
    ini.parse(text);
    EXPECT_EQ(ini.text(), text);
    EXPECT_EQ(ini.value("Unknown", "weird key"), "\xFF\xFE\x98 value");
    // LF-only input is written back with CRLF.
    IniFile lf;
    lf.parse("[A]\nk=v\n[B]\nm=n");
    EXPECT_EQ(lf.text(), "[A]\r\nk=v\r\n[B]\r\nm=n\r\n");
}

// A 5,000,000-byte value, NUL and 0xFF bytes in a value, long junk lines and a last line without a
// newline must all parse. "[]" opens a section named by the empty string. Parsing the output of
// text() must give the same text again.
TEST(IniParse, HostileInputDoesNotBreakIt) {
    std::string text = "[S]\r\nhuge=" + std::string(5'000'000, 'x') + "\r\n";
    text += std::string("bin=a\0b\x01\xff", 9) + "\r\n";
    text += "[" + std::string(100000, '[') + "\r\n"; // unterminated header
    text += std::string(200000, '\0') + "\n";        // a line of NUL bytes
    text += "\r\r\r\n=\n==\n[]\nk=empty section name\nlast=no newline";
    IniFile ini;
    ini.parse(text);
    EXPECT_EQ(ini.value("S", "huge")->size(), 5'000'000u);
    EXPECT_EQ(ini.value("S", "bin"), std::string("a\0b\x01\xff", 5));
    EXPECT_EQ(ini.value("", "k"), "empty section name");
    EXPECT_EQ(ini.value("", "last"), "no newline");
    IniFile again;
    again.parse(ini.text());
    EXPECT_EQ(again.text(), ini.text());
}

TEST(IniParse, ManyKeysStayFast) {
    // 131072 keys: lookups and writes go through the section index.
    constexpr int count = 131072;
    IniFile ini;
    for (int i = 0; i < count; ++i)
        ini.writeString("Net Configuration", std::to_string(i % 4) + "Item" + std::to_string(i),
                        std::to_string(i));
    IniFile read;
    read.parse(ini.text());
    const std::vector<std::string> keys = read.keys("Net Configuration");
    ASSERT_EQ(keys.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(keys[i], std::to_string(i % 4) + "Item" + std::to_string(i));
        // An upper-case section and a lower-case "item" still find each key, and readInt turns the
        // stored text back into i.
        ASSERT_EQ(read.readInt("NET CONFIGURATION", std::to_string(i % 4) + "item" + std::to_string(i), -1),
                  i);
    }
    read.eraseKey("Net Configuration", "0Item0");
    EXPECT_FALSE(read.hasKey("Net Configuration", "0Item0"));
    // Key i has prefix i % 4, so the last key is "3Item131071", as 131071 % 4 is 3.
    EXPECT_EQ(read.readInt("Net Configuration", "3Item131071", -1), 131071);
}

TEST(IniValues, IntegersAndBooleans) {
    IniFile ini;
    // readInt trims " -7 " and falls back to the default for "1.5", "x" and a 20-digit value
    // beyond 64 bits. readBool is true for any nonzero integer such as 12 or -1, false for 0, and
    // gives the default for "x".
    ini.parse("[M]\na=12\nb= -7 \nc=1.5\nd=x\ne=0\nf=-1\ng=99999999999999999999\nh=\n");
    EXPECT_EQ(ini.readInt("M", "a", 5), 12);
    EXPECT_EQ(ini.readInt("M", "b", 5), -7);
    EXPECT_EQ(ini.readInt("M", "c", 5), 5);
    EXPECT_EQ(ini.readInt("M", "g", 5), 5);
    EXPECT_EQ(ini.readInt("M", "missing", 5), 5);
    EXPECT_TRUE(ini.readBool("M", "a", false));
    EXPECT_TRUE(ini.readBool("M", "f", false));
    EXPECT_FALSE(ini.readBool("M", "e", true));
    EXPECT_TRUE(ini.readBool("M", "d", true));
    EXPECT_FALSE(ini.readBool("M", "d", false));
    EXPECT_FALSE(ini.readBool("M", "h", false));
    EXPECT_TRUE(ini.readBool("M", "missing", true));

    // writeBool stores "1" or "0", writing into a missing section creates it, and the lowest
    // 64-bit value survives writeInt and readInt.
    ini.writeBool("M", "e", true);
    ini.writeBool("New", "Flag", false);
    ini.writeInt("New", "Big", -9223372036854775807LL - 1);
    EXPECT_EQ(ini.value("M", "e"), "1");
    EXPECT_EQ(ini.value("New", "Flag"), "0");
    EXPECT_EQ(ini.readInt("New", "Big", 0), -9223372036854775807LL - 1);
}

// Erasing matches any case; a later write recreates [Main] at the end, erasing absent keys or
// sections changes nothing, and the rewritten IP goes after Default.
TEST(IniChanges, EraseSectionAndKeyThenWriteAgain) {
    IniFile ini;
    ini.parse("[Main]\r\nSave=1\r\nLeft=5\r\n[DataBase]\r\nIP=h\r\nDefault=|a|\r\n");
    ini.eraseSection("main");
    EXPECT_FALSE(ini.hasSection("Main"));
    ini.writeBool("Main", "Save", false);
    ini.eraseKey("DataBase", "ip");
    ini.eraseKey("DataBase", "absent");
    ini.eraseKey("Absent", "IP");
    ini.writeString("DataBase", "IP", "host");
    EXPECT_EQ(ini.text(), "[DataBase]\r\nDefault=|a|\r\nIP=host\r\n[Main]\r\nSave=0\r\n");
}

TEST(IniChanges, RefusesNamesThatBreakTheFile) {
    IniFile ini;
    // Keys with '=', a line break or a leading ';' or '[', an empty key, and sections with ']' or
    // CR are refused, and nothing is added to the text.
    EXPECT_THROW(ini.writeString("S", "a=b", "v"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("S", "a\nb", "v"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("S", "", "v"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("S", ";comment", "v"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("S", "[x", "v"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("S]", "k", "v"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("S\r", "k", "v"), std::invalid_argument);
    EXPECT_EQ(ini.text(), "");
    // Values are not refused: CR and LF each turn into a space, so "line1\r\nline2" is stored with
    // two spaces.
    ini.writeString("S", "k", "line1\r\nline2");
    EXPECT_EQ(ini.text(), "[S]\r\nk=line1  line2\r\n");
}

TEST_F(TempDir, SaveAndLoadRealFile) {
    const fs::path path = dir / "Brennik.ini";
    IniFile missing;
    std::string error = "unchanged";
    // For a missing file load returns false and sets error to an empty string rather than a
    // reason.
    EXPECT_FALSE(missing.load(path.string(), error));
    EXPECT_EQ(error, "");

    IniFile ini;
    ini.writeBool("Main", "Save", true);
    ini.writeString("DataBase", "Name", "\xC0\xF0\xF5\xE8\xE2"); // "Архив"
    ASSERT_TRUE(ini.save(path.string()));
    EXPECT_EQ(readFile(path), "[Main]\r\nSave=1\r\n[DataBase]\r\nName=\xC0\xF0\xF5\xE8\xE2\r\n");
    // Without a mode argument the new file gets 0644: read and write for the owner, read for group
    // and others.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    IniFile read;
    ASSERT_TRUE(read.load(path.string()));
    EXPECT_TRUE(read.readBool("main", "save", false));
    EXPECT_EQ(read.text(), ini.text());
    // Only the file itself is left in the folder: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(TempDir, LoadAcceptsFileWithoutFinalLineEnd) {
    const fs::path path = dir / "p.net";
    writeFile(path, "[Net Configuration]\n0Item0=|PC|");
    IniFile ini;
    ASSERT_TRUE(ini.load(path.string()));
    EXPECT_EQ(ini.value("Net Configuration", "0Item0"), "|PC|");
}

TEST_F(TempDir, SecretFileGetsModeAndKeepsIt) {
    const fs::path path = dir / "secret.ini";
    IniFile ini;
    ini.writeString("DataBase", "Password", "p");
    // A new file takes the requested mode; a second save with 0644, and a save with 0600 over a
    // file of mode 0620, keep the mode already on the file.
    ASSERT_TRUE(ini.save(path.string(), 0600));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Saving again, even with a wider mode, keeps the existing file's permissions.
    ASSERT_TRUE(ini.save(path.string(), 0644));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // An existing file's own permissions are kept.
    const fs::path other = dir / "other.ini";
    writeFile(other, "[A]\r\n");
    fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write,
                    fs::perm_options::replace);
    ASSERT_TRUE(ini.save(other.string(), 0600));
    EXPECT_EQ(fs::status(other).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
}

TEST_F(TempDir, SaveReplacesTheTargetOfASymbolicLink) {
    const fs::path real = dir / "real.ini";
    const fs::path link = dir / "link.ini";
    writeFile(real, "[Old]\r\n");
    fs::create_symlink(real, link);
    IniFile ini;
    ini.writeString("New", "k", "v");
    // Saving through the link writes the target's contents and leaves the link itself in place.
    ASSERT_TRUE(ini.save(link.string()));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), "[New]\r\nk=v\r\n");
}

TEST_F(TempDir, SaveAndLoadFailuresTellWhyInRussian) {
    writeFile(dir / "plain", "x");
    const std::string missing = (dir / "no" / "such" / "dir.ini").string();
    const std::string underFile = (dir / "plain" / "a.ini").string();
    struct Case {
        bool save;
        std::string path;
        std::string error;
    };
    // Each message is the path, a colon and a reason, and the reasons are the table texts for
    // ENOENT, ENOTDIR and EISDIR. A save into a missing or non-folder parent first says that the
    // temporary file could not be created.
    const Case cases[] = {
        {true, missing,
         missing + ": не удалось создать временный файл в его папке: нет такого файла или папки"},
        {true, underFile,
         underFile + ": не удалось создать временный файл в его папке: часть пути не является папкой"},
        {true, dir.string(), dir.string() + ": это папка, а не файл"},
        {false, dir.string(), dir.string() + ": это папка, а не файл"},
        {false, underFile, underFile + ": часть пути не является папкой"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        IniFile ini;
        ini.writeString("Old", "k", "v");
        std::string error;
        EXPECT_FALSE(c.save ? ini.save(c.path, 0644, error) : ini.load(c.path, error));
        EXPECT_EQ(error, c.error);
        if (!c.save) {
            EXPECT_FALSE(ini.hasSection("Old")); // a failed load leaves an empty IniFile
        }
    }
}

TEST_F(TempDir, SaveLeavesTheOldFileWhenTheFolderIsReadOnly) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const fs::path path = dir / "keep.ini";
    writeFile(path, "[Old]\r\nk=1\r\n");
    // With only read and search rights on the folder no temporary file can be made, so the save
    // must fail and keep the old contents.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    IniFile ini;
    ini.writeString("New", "k", "2");
    std::string error;
    EXPECT_FALSE(ini.save(path.string(), 0644, error));
    // Write rights come back before the check so TearDown can remove the folder.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(readFile(path), "[Old]\r\nk=1\r\n");
}

} // namespace
