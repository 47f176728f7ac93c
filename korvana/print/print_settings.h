// print_settings: the measurement table's print settings (TablePrintSettings) and their section
// [TablePrintSettings] of the viewer's settings file "Korvana.ini". No Qt here.
//
// Units: every size and spacing (ColumnSpacing, RowSpacing, TitleSpacing, FixedHeight, FixedWidth,
// FooterSize, HeaderSize, LeftSize, RightSize) is stored in tenths of a millimetre, so the default
// margins of 100 are 10 mm and the default spacings of 20 are 2 mm. The print dialog shows them in
// millimetres with one decimal (mmFromUnits / unitsFromMm). Font sizes are points; font colours
// are Windows colour values 0x00BBGGRR (a negative value, a Windows system colour, prints black).
//
// Texts (DateFormat, TitleText, PageNumSep, PageSuffix, PagePrefix, font names, TitleLines) are code
// page 1251 bytes, as everywhere in the viewer's model.
//
// File format: flags "Y" / "N", read as true only for "Y"; integers decimal; texts as they are,
// except that a text with a blank at either end (or itself in double quotes) is written in double
// quotes, which INI readers drop, so that "Стр. " keeps its blank; a value in double quotes reads
// without them.
// TitleLines is one value: the lines joined by the two characters backslash and n (a line that
// itself holds backslash-n therefore reads back as two lines).
//
// Reading (readTablePrintSettings) updates a record in place, key by key:
// - a missing key, or an integer key whose value is not a whole number, gives the key's default;
// - Date, PageNr, Title and Time outside 1..6 count as 0 (no position);
// - Borders (0..8), BorderStyle (0..6), FitToPage (0..4) and Orientation (0..1) outside their
//   range leave the field as it was.
// Writing (writeTablePrintSettings) replaces the section with every key in this order:
// ColumnSpacing, RowSpacing, TitleSpacing, FixedHeight, FixedWidth, Centered, NoAutoSize,
// UseFixedHeight, UseFixedWidth, RepeatFixedRows, RepeatFixedCols, UseDisplFont, UseDefOrientation,
// Borders, BorderStyle, Date, PageNr, Title, Time, DateFormat, TitleText, FooterSize, HeaderSize,
// LeftSize, RightSize, FitToPage, FontName, FontSize, FontStyle, FontColor, HeaderFontName,
// HeaderFontSize, HeaderFontStyle, HeaderFontColor, FooterFontName, FooterFontSize, FooterFontStyle,
// FooterFontColor, PageNumSep, PageSuffix, PagePrefix, Orientation, TitleLines.
// Every other section of the file stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {
class IniFile;
}

namespace korvana {

// Cell borders.
enum class PrintBorders : std::int32_t {
    pbNoborder = 0,
    pbSingle,
    pbDouble,
    pbVertical,
    pbHorizontal,
    pbAround,
    pbAroundVertical,
    pbAroundHorizontal,
    pbCustom
};
// Line style of the borders.
enum class PrintPenStyle : std::int32_t {
    psSolid = 0,
    psDash,
    psDot,
    psDashDot,
    psDashDotDot,
    psClear,
    psInsideFrame
};
// Where the date, the time, the page number or the title is printed.
enum class PrintPosition : std::int32_t {
    ppNone = 0,
    ppTopLeft,
    ppTopRight,
    ppTopCenter,
    ppBottomLeft,
    ppBottomRight,
    ppBottomCenter
};
// Scaling of the table to the page width.
enum class PrintFitToPage : std::int32_t { fpNever = 0, fpGrow, fpShrink, fpAlways, fpCustom };
enum class PrintOrientation : std::int32_t { poPortrait = 0, poLandscape };

// Font style bits.
enum PrintFontStyle : std::int32_t { kFontBold = 1, kFontItalic = 2, kFontUnderline = 4, kFontStrikeOut = 8 };

struct PrintFont {
    std::string name = "Arial";
    std::int32_t size = 10; // points
    std::int32_t style = 0; // PrintFontStyle bits
    std::int32_t color = 0; // 0x00BBGGRR
    bool operator==(const PrintFont&) const = default;
};

struct TablePrintSettings {
    std::int32_t ColumnSpacing = 20;
    std::int32_t RowSpacing = 20;
    std::int32_t TitleSpacing = 20;
    std::int32_t FixedHeight = 0;
    std::int32_t FixedWidth = 0;
    bool Centered = true;
    bool NoAutoSize = false;
    bool UseFixedHeight = false;
    bool UseFixedWidth = false;
    bool RepeatFixedRows = false;
    bool RepeatFixedCols = false;
    bool UseDisplFont = false;
    bool UseDefOrientation = false;
    PrintBorders Borders = PrintBorders::pbNoborder;
    PrintPenStyle BorderStyle = PrintPenStyle::psSolid;
    PrintPosition Date = PrintPosition::ppNone;
    PrintPosition PageNr = PrintPosition::ppNone;
    PrintPosition Title = PrintPosition::ppNone;
    PrintPosition Time = PrintPosition::ppNone;
    std::string DateFormat;
    std::string TitleText;
    std::int32_t FooterSize = 100;
    std::int32_t HeaderSize = 100;
    std::int32_t LeftSize = 100;
    std::int32_t RightSize = 100;
    PrintFitToPage FitToPage = PrintFitToPage::fpNever;
    PrintFont Font;       // cells
    PrintFont HeaderFont; // header row and title
    PrintFont FooterFont; // date, time and page number
    std::string PageNumSep;
    std::string PageSuffix;
    std::string PagePrefix;
    PrintOrientation Orientation = PrintOrientation::poPortrait;
    std::vector<std::string> TitleLines;

    bool operator==(const TablePrintSettings&) const = default;
};

inline constexpr std::string_view kTablePrintSection = "TablePrintSettings";

// The title that is printed: TitleLines, or TitleText as one line when TitleLines is empty.
std::vector<std::string> printedTitle(const TablePrintSettings& settings);
// Sets the title: TitleLines becomes the lines of `text` (split at "\r\n", "\n" or "\r"), TitleText
// the same lines joined by blanks (one line).
void setPrintTitle(TablePrintSettings& settings, std::string_view text);

// TitleLines as stored in the file and back.
std::string joinTitleLines(const std::vector<std::string>& lines);
std::vector<std::string> splitTitleLines(std::string_view value);

// Millimetres of a stored size and the stored size of millimetres (rounded to a tenth).
double mmFromUnits(std::int32_t units);
std::int32_t unitsFromMm(double mm);

// The section [TablePrintSettings] of `ini` into `settings` (rules above).
void readTablePrintSettings(const common::IniFile& ini, TablePrintSettings& settings);
// `settings` into the section [TablePrintSettings] of `ini`, the section written anew.
void writeTablePrintSettings(common::IniFile& ini, const TablePrintSettings& settings);

// The same on the settings file at `path`. Loading a missing file leaves every key at its
// default and succeeds. False, with the reason in `error`, when the file exists but cannot be read
// or (saving) cannot be written; the file is then left untouched. A new file is made readable by
// its owner only (it also holds the connection password); an existing one keeps its permissions.
bool loadTablePrintSettings(const std::string& path, TablePrintSettings& settings, std::string& error);
bool saveTablePrintSettings(const std::string& path, const TablePrintSettings& settings, std::string& error);

} // namespace korvana
