// The print settings in "Korvana.ini": every key written with its value and in its fixed order,
// read back; the range rules when reading; the title lines; the rest of the file kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/cp1251.h"
#include "common/ini_file.h"
#include "print/print_settings.h"
#include "print/printer_choice.h"

namespace korvana {
namespace {

namespace fs = std::filesystem;

// Converts UTF-8 literals to the CP1251 bytes that the settings record holds and the INI file
// stores.
std::string cp(std::string_view utf8) {
    return common::utf8ToCp1251(utf8);
}

// Gives each test its own folder with a Korvana.ini path in it. Helpers write the file's raw bytes
// and read one section back as ordered key and value pairs.
class PrintSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test's name, so concurrent runs and
        // different tests do not share a folder.
        dir_ = fs::temp_directory_path() / ("korvana_print_settings_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything left from an earlier run under the same name is removed before the folder is
        // made again.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "Korvana.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void writeFile(const std::string& text) const {
        // Binary mode keeps the CRLF line ends exactly as the test writes them, with no
        // translation.
        std::ofstream out(path_, std::ios::binary);
        out << text;
    }
    std::string readFile() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The "key=value" lines of a section, read from the file's text line by line.
    std::vector<std::pair<std::string, std::string>> sectionLines(const std::string& section) const {
        std::vector<std::pair<std::string, std::string>> lines;
        std::istringstream in(readFile());
        std::string line;
        bool inside = false;
        while (std::getline(in, line)) {
            // Every line the save writes must end in CRLF. A line without it is reported but still
            // parsed.
            EXPECT_TRUE(!line.empty() && line.back() == '\r') << "CRLF expected: " << line;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && line.front() == '[') {
                // A section header turns collecting on only for the exact section name and off for
                // any other section.
                inside = line == "[" + section + "]";
                continue;
            }
            // The split is at the first equals sign, so a value may itself contain one. Lines
            // without an equals sign are ignored.
            const auto eq = line.find('=');
            if (inside && eq != std::string::npos)
                lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        return lines;
    }

    fs::path dir_;
    std::string path_;
};

// A record whose every field differs from its default.
TablePrintSettings everyKeyChanged() {
    TablePrintSettings s;
    s.ColumnSpacing = 35;
    s.RowSpacing = 15;
    s.TitleSpacing = 42;
    s.FixedHeight = 70;
    s.FixedWidth = 250;
    s.Centered = false;
    s.NoAutoSize = true;
    s.UseFixedHeight = true;
    s.UseFixedWidth = true;
    s.RepeatFixedRows = true;
    s.RepeatFixedCols = true;
    s.UseDisplFont = true;
    s.UseDefOrientation = true;
    s.Borders = PrintBorders::pbAroundHorizontal;
    s.BorderStyle = PrintPenStyle::psDashDot;
    s.Date = PrintPosition::ppBottomLeft;
    s.PageNr = PrintPosition::ppBottomCenter;
    s.Title = PrintPosition::ppTopCenter;
    s.Time = PrintPosition::ppTopRight;
    s.DateFormat = "dd/mm/yy";
    s.TitleText = cp("Цех-1|COM1|Термометр|Температура");
    s.FooterSize = 120;
    s.HeaderSize = 150;
    s.LeftSize = 200;
    s.RightSize = 55;
    s.FitToPage = PrintFitToPage::fpShrink;
    // Font colours are written as decimal numbers: 0x0000FF as 255, 0x00FF00 as 65280, 0xFF0000 as
    // 16711680. Style flags are ORed, so bold with italic is written as 3, underline as 4 and
    // strike-out as 8.
    s.Font = {"Courier New", 9, kFontBold | kFontItalic, 0x0000FF};
    s.HeaderFont = {"Times New Roman", 12, kFontUnderline, 0x00FF00};
    s.FooterFont = {cp("Шрифт"), 7, kFontStrikeOut, 0xFF0000};
    s.PageNumSep = cp(" из ");
    s.PageSuffix = " -";
    s.PagePrefix = cp("- Стр. ");
    s.Orientation = PrintOrientation::poLandscape;
    s.TitleLines = {cp("Отчёт"), cp("Температура")};
    return s;
}

TEST_F(PrintSettingsFile, EveryKeyIsWrittenInItsOrderWithItsValueAndReadsBackTheSame) {
    // The section already holds a stale TitleLines and an unknown key, and other sections come
    // before and after it.
    writeFile("[Main]\r\nSave=1\r\n[TablePrintSettings]\r\nTitleLines=old\r\nUnknown=1\r\n[DataWork]\r\n"
              "SearchText=abc\r\n");
    const TablePrintSettings written = everyKeyChanged();
    std::string error;
    ASSERT_TRUE(saveTablePrintSettings(path_, written, error)) << error;

    // The whole section is compared as one ordered list, so it must hold exactly these 43 keys in
    // this order. The stale TitleLines is replaced and the unknown key is gone. Flags are written
    // as Y or N and enums as their numbers.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ColumnSpacing", "35"},
        {"RowSpacing", "15"},
        {"TitleSpacing", "42"},
        {"FixedHeight", "70"},
        {"FixedWidth", "250"},
        {"Centered", "N"},
        {"NoAutoSize", "Y"},
        {"UseFixedHeight", "Y"},
        {"UseFixedWidth", "Y"},
        {"RepeatFixedRows", "Y"},
        {"RepeatFixedCols", "Y"},
        {"UseDisplFont", "Y"},
        {"UseDefOrientation", "Y"},
        {"Borders", "7"},
        {"BorderStyle", "3"},
        {"Date", "4"},
        {"PageNr", "6"},
        {"Title", "3"},
        {"Time", "2"},
        {"DateFormat", "dd/mm/yy"},
        {"TitleText", cp("Цех-1|COM1|Термометр|Температура")},
        {"FooterSize", "120"},
        {"HeaderSize", "150"},
        {"LeftSize", "200"},
        {"RightSize", "55"},
        {"FitToPage", "2"},
        {"FontName", "Courier New"},
        {"FontSize", "9"},
        {"FontStyle", "3"},
        {"FontColor", "255"},
        {"HeaderFontName", "Times New Roman"},
        {"HeaderFontSize", "12"},
        {"HeaderFontStyle", "4"},
        {"HeaderFontColor", "65280"},
        {"FooterFontName", cp("Шрифт")},
        {"FooterFontSize", "7"},
        {"FooterFontStyle", "8"},
        {"FooterFontColor", "16711680"},
        {"PageNumSep", cp("\" из \"")}, // quoted, so that the blanks survive INI readers
        {"PageSuffix", "\" -\""},
        {"PagePrefix", cp("\"- Стр. \"")},
        {"Orientation", "1"},
        {"TitleLines", cp("Отчёт\\nТемпература")},
    };
    EXPECT_EQ(sectionLines("TablePrintSettings"), expected);
    // The rest of the file is kept.
    EXPECT_EQ(sectionLines("Main"), (std::vector<std::pair<std::string, std::string>>{{"Save", "1"}}));
    EXPECT_EQ(sectionLines("DataWork"),
              (std::vector<std::pair<std::string, std::string>>{{"SearchText", "abc"}}));

    TablePrintSettings read;
    ASSERT_TRUE(loadTablePrintSettings(path_, read, error)) << error;
    // Loading the saved file gives back a record equal to the one written.
    EXPECT_EQ(read, written);
}

TEST_F(PrintSettingsFile, AMissingFileOrSectionGivesTheDefaultsAndANewFileIsPrivate) {
    // The record starts with every field changed, so loading must set each field, not merely leave
    // it as it was.
    TablePrintSettings s = everyKeyChanged();
    std::string error;
    ASSERT_TRUE(loadTablePrintSettings(path_, s, error)) << error;
    // A path with no file loads successfully and gives the default record.
    EXPECT_EQ(s, TablePrintSettings{});
    EXPECT_EQ(s.HeaderSize, 100);
    EXPECT_EQ(s.ColumnSpacing, 20);
    EXPECT_TRUE(s.Centered);
    EXPECT_EQ(s.Font, (PrintFont{"Arial", 10, 0, 0}));

    // Saving creates the new file with mode 0600, read and write for its owner only. It writes all
    // 43 keys even though each holds its default.
    ASSERT_TRUE(saveTablePrintSettings(path_, s, error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(sectionLines("TablePrintSettings").front(),
              (std::pair<std::string, std::string>{"ColumnSpacing", "20"}));
    EXPECT_EQ(sectionLines("TablePrintSettings").size(), 43u);
}

TEST_F(PrintSettingsFile, AnUnreadableFileIsReportedAndLeftAlone) {
    // A folder at the file's path can be neither read nor written as a file.
    fs::create_directories(path_); // a folder where the file should be
    TablePrintSettings s;
    std::string error;
    EXPECT_FALSE(loadTablePrintSettings(path_, s, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(saveTablePrintSettings(path_, s, error));
    EXPECT_FALSE(error.empty());
    // The failed save leaves the folder where it was.
    EXPECT_TRUE(fs::is_directory(path_));
}

// One key of the section with the value found in the file, and what the record holds afterwards.
struct ReadCase {
    const char* key;
    const char* value;
    // Reads one field of the record as a 32-bit integer, so enums, flags and integers can share
    // one table of cases.
    std::function<std::int32_t(const TablePrintSettings&)> field;
    std::int32_t expected;
};

TEST_F(PrintSettingsFile, ValuesOutOfRangeFollowTheReadingRules) {
    // The extractors cast each enum to its number and each flag to 0 or 1.
    const auto date = [](const TablePrintSettings& s) { return static_cast<std::int32_t>(s.Date); };
    const auto pageNr = [](const TablePrintSettings& s) { return static_cast<std::int32_t>(s.PageNr); };
    const auto title = [](const TablePrintSettings& s) { return static_cast<std::int32_t>(s.Title); };
    const auto time = [](const TablePrintSettings& s) { return static_cast<std::int32_t>(s.Time); };
    const auto borders = [](const TablePrintSettings& s) { return static_cast<std::int32_t>(s.Borders); };
    const auto style = [](const TablePrintSettings& s) { return static_cast<std::int32_t>(s.BorderStyle); };
    const auto fit = [](const TablePrintSettings& s) { return static_cast<std::int32_t>(s.FitToPage); };
    const auto orientation = [](const TablePrintSettings& s) {
        return static_cast<std::int32_t>(s.Orientation);
    };
    const auto centered = [](const TablePrintSettings& s) { return s.Centered ? 1 : 0; };
    const auto noAutoSize = [](const TablePrintSettings& s) { return s.NoAutoSize ? 1 : 0; };
    const auto spacing = [](const TablePrintSettings& s) { return s.ColumnSpacing; };

    // The record before reading holds other values than the defaults, so that "left as it was"
    // and "the default" can be told apart: Borders 2, BorderStyle 4, FitToPage 3, Orientation 1,
    // the positions 5.
    const std::vector<ReadCase> cases = {
        // Positions: 1..6 taken, anything else 0.
        {"Date", "6", date, 6},
        {"Date", "7", date, 0},
        {"PageNr", "-1", pageNr, 0},
        {"PageNr", "1", pageNr, 1},
        {"Title", "0", title, 0},
        {"Title", "abc", title, 0},
        {"Time", "100", time, 0},
        {"Time", "3", time, 3},
        // Ranged values: out of range keeps the field.
        {"Borders", "9", borders, 2},
        {"Borders", "-1", borders, 2},
        {"Borders", "8", borders, 8},
        {"Borders", "0", borders, 0},
        {"BorderStyle", "7", style, 4},
        {"BorderStyle", "6", style, 6},
        {"FitToPage", "5", fit, 3},
        {"FitToPage", "4", fit, 4},
        {"Orientation", "2", orientation, 1},
        {"Orientation", "0", orientation, 0},
        // Flags: true only for "Y".
        {"Centered", "Y", centered, 1},
        {"Centered", "y", centered, 0},
        {"Centered", "1", centered, 0},
        {"NoAutoSize", "Y", noAutoSize, 1},
        {"NoAutoSize", "Yes", noAutoSize, 0},
        // Integers: a value that is no number gives the default.
        {"ColumnSpacing", "12", spacing, 12},
        {"ColumnSpacing", "1.5", spacing, 20},
    };
    // Each case parses a section with only its one key into a fresh IniFile. For example,
    // Borders=9 lies outside 0 to 8 and leaves the 2 it had, and BorderStyle accepts 6 but keeps
    // its 4 for 7.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        common::IniFile ini;
        ini.parse("[TablePrintSettings]\r\n" + std::string(c.key) + "=" + c.value + "\r\n");
        TablePrintSettings s;
        s.Borders = PrintBorders::pbDouble;
        s.BorderStyle = PrintPenStyle::psDashDotDot;
        s.FitToPage = PrintFitToPage::fpAlways;
        s.Orientation = PrintOrientation::poLandscape;
        // All four positions start as ppBottomRight, number 5, so a result of 0 shows that the
        // position was reset rather than kept.
        s.Date = s.PageNr = s.Title = s.Time = PrintPosition::ppBottomRight;
        // ColumnSpacing starts at 77, so "1.5" giving 20 shows that the default is taken rather
        // than the old value.
        s.ColumnSpacing = 77;
        // Centered starts false, so "Y" must turn it on, while "y" and "1" leave it off.
        s.Centered = false;
        readTablePrintSettings(ini, s);
        EXPECT_EQ(c.field(s), c.expected);
    }
}

TEST_F(PrintSettingsFile, ATwoLineTitleIsOneValueWithBackslashNAndReadsBackAsTwoLines) {
    TablePrintSettings s;
    // setPrintTitle splits at CRLF as well as at LF. The lines go to TitleLines, and TitleText
    // gets them joined by one space.
    setPrintTitle(s, cp("Цех-1|COM1\r\nТермометр|Температура"));
    EXPECT_EQ(s.TitleLines, (std::vector<std::string>{cp("Цех-1|COM1"), cp("Термометр|Температура")}));
    EXPECT_EQ(s.TitleText, cp("Цех-1|COM1 Термометр|Температура"));
    std::string error;
    // When saved, the two lines become one TitleLines value with a literal backslash and n between
    // them.
    ASSERT_TRUE(saveTablePrintSettings(path_, s, error)) << error;
    EXPECT_NE(readFile().find(cp("\r\nTitleLines=Цех-1|COM1\\nТермометр|Температура\r\n")),
              std::string::npos);

    TablePrintSettings read;
    ASSERT_TRUE(loadTablePrintSettings(path_, read, error)) << error;
    EXPECT_EQ(read.TitleLines, s.TitleLines);
    // printedTitle returns the title lines when there are any.
    EXPECT_EQ(printedTitle(read), s.TitleLines);
}

TEST(PrintSettings, TitleLinesAndUnits) {
    // An empty value gives no lines at all, not one empty line. Empty lines between others are
    // kept, and joining gives back the same text.
    EXPECT_EQ(splitTitleLines(""), std::vector<std::string>{});
    EXPECT_EQ(splitTitleLines("a"), std::vector<std::string>{"a"});
    EXPECT_EQ(splitTitleLines("a\\n\\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(joinTitleLines({"a", "", "b"}), "a\\n\\nb");

    TablePrintSettings s;
    // With neither lines nor text there is nothing to print. With only TitleText, that text
    // becomes the single line.
    EXPECT_TRUE(printedTitle(s).empty());
    s.TitleText = "caption";
    EXPECT_EQ(printedTitle(s), std::vector<std::string>{"caption"});
    // A trailing newline adds no empty last line.
    setPrintTitle(s, "one\n");
    EXPECT_EQ(s.TitleLines, std::vector<std::string>{"one"});

    // mmFromUnits divides by 10, so 100 tenths are 10 mm and 25 are 2.5 mm.
    EXPECT_DOUBLE_EQ(mmFromUnits(100), 10.0);
    EXPECT_DOUBLE_EQ(mmFromUnits(25), 2.5);
    // unitsFromMm multiplies by 10 and rounds. 12.34 mm is 123.4 and gives 123, 0.05 mm is 0.5 and
    // gives 1, and 1e12 mm is clamped to the largest int32.
    EXPECT_EQ(unitsFromMm(12.34), 123);
    EXPECT_EQ(unitsFromMm(0.05), 1);
    EXPECT_EQ(unitsFromMm(1e12), std::numeric_limits<std::int32_t>::max());
}

} // namespace
} // namespace korvana

// The printer choice in [Printer], beside [TablePrintSettings].
namespace korvana {
namespace {

// Reuses the per-test folder and file helpers for the [Printer] section.
class PrinterChoiceFile : public PrintSettingsFile {};

TEST_F(PrinterChoiceFile, TheChoiceIsReadWithItsDefaultsAndWrittenWithThePrintSettingsInOneGo) {
    struct Case {
        const char* name;
        std::string section;
        PrinterChoice expected;
    };
    // A file without [Printer] gives the default choice. The last case shows that section and key
    // names match in any letter case and that ToFile is true only for Y. The second case shows
    // that File is read even when ToFile is N.
    const Case cases[] = {
        {"no section: the default printer", "", {}},
        {"a printer",
         "[Printer]\r\nToFile=N\r\nName=HP LaserJet\r\nFile=/tmp/a.pdf\r\n",
         {false, "HP LaserJet", "/tmp/a.pdf"}},
        {"a PDF file",
         "[Printer]\r\nToFile=Y\r\nFile=" + cp("/home/оператор/Отчёт.pdf") + "\r\n",
         {true, "", cp("/home/оператор/Отчёт.pdf")}},
        {"a flag other than Y", "[printer]\r\ntofile=1\r\nname=X\r\n", {false, "X", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("[DataBase]\r\nIP=h\r\n" + c.section);
        // The choice starts with other values in all three fields, so each case shows every field
        // being set.
        PrinterChoice read{true, "old", "old"};
        std::string error;
        ASSERT_TRUE(loadPrinterChoice(path_, read, error)) << error;
        EXPECT_EQ(read, c.expected);
    }

    // Confirming the dialog writes both sections; the other sections stay.
    writeFile("[DataBase]\r\nIP=h\r\n[Printer]\r\nToFile=N\r\nName=Old\r\nExtra=1\r\n");
    TablePrintSettings settings;
    settings.LeftSize = 150;
    const PrinterChoice choice{true, "", cp("/tmp/Печать.pdf")};
    std::string error;
    ASSERT_TRUE(savePrintSettingsAndPrinter(path_, settings, choice, error)) << error;
    const std::string text = readFile();
    // After the save, the file starts with [DataBase] followed directly by [TablePrintSettings].
    // It ends with the rewritten [Printer] section, where Extra is gone and Name is written empty
    // for a PDF choice.
    EXPECT_EQ(text.rfind("[DataBase]\r\nIP=h\r\n[TablePrintSettings]\r\n", 0), 0u) << text;
    const std::string printer = "[Printer]\r\nToFile=Y\r\nName=\r\nFile=" + cp("/tmp/Печать.pdf") + "\r\n";
    ASSERT_GE(text.size(), printer.size());
    EXPECT_EQ(text.substr(text.size() - printer.size()), printer) << text; // the section written anew
    EXPECT_NE(text.find("\r\nLeftSize=150\r\n"), std::string::npos);
    PrinterChoice back;
    ASSERT_TRUE(loadPrinterChoice(path_, back, error));
    // Loading the file again gives the same choice.
    EXPECT_EQ(back, choice);

    // A file that cannot be written is reported and the choice is not half written.
    error.clear();
    // The folder "no" does not exist, so the save fails and the error carries the system's reason
    // in Russian.
    EXPECT_FALSE(
        savePrintSettingsAndPrinter((dir_ / "no" / "Korvana.ini").string(), settings, choice, error));
    EXPECT_NE(error.find("нет такого файла или папки"), std::string::npos) << error;
}

} // namespace
} // namespace korvana
