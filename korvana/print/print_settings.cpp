/*
 * Reads and writes the [TablePrintSettings] section through common::IniFile, and converts the
 * title and the size units the print dialog shows. Small helpers turn each key into its field
 * type: readFlag, readText, readPosition, readRanged and readFont on the way in; writeFlag,
 * writeText, writeFont and num on the way out. readTablePrintSettings and writeTablePrintSettings
 * walk every field in one fixed order. The load and save wrappers put a file around them. Save
 * first loads the existing file so that its other sections are written back with it.
 */
#include "print/print_settings.h"

#include <cmath>
#include <limits>

#include "common/ini_file.h"

namespace korvana {

namespace {

constexpr std::string_view kS = kTablePrintSection;
constexpr std::string_view kLineBreak = "\\n"; // backslash and n

// Missing keys fall back to a default-constructed record, not to the record being read into, so a
// read resets every field whose key is absent.
const TablePrintSettings kDefaults{};

std::int32_t readInt(const common::IniFile& ini, std::string_view key, std::int32_t def) {
    return ini.readInt32(kS, key, def);
}

// Only the exact value "Y" is true: "y", "yes" or "1" all read as false. The default is used only
// when the key is absent.
bool readFlag(const common::IniFile& ini, std::string_view key, bool def) {
    const auto value = ini.value(kS, key);
    if (!value)
        return def;
    return *value == "Y";
}

// Texts with blanks at either end are written in double quotes, which INI readers drop (so
// "Стр. " keeps its blank); a value in double quotes reads without them.
std::string readText(const common::IniFile& ini, std::string_view key, const std::string& def) {
    const auto value = ini.value(kS, key);
    if (!value)
        return def;
    // A value of exactly two quotes reads as an empty text. A lone quote is shorter than two
    // characters, so it is kept as it is.
    if (value->size() >= 2 && value->front() == '"' && value->back() == '"')
        return value->substr(1, value->size() - 2);
    return *value;
}

void writeText(common::IniFile& ini, std::string_view key, const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // Text that already starts and ends with a quote is quoted again, so the reader removes only
    // the added pair: "a" in quotes is written with two pairs of quotes and reads back with one.
    // Empty text is never quoted.
    const bool quote = !text.empty() && (blank(text.front()) || blank(text.back()) ||
                                         (text.size() >= 2 && text.front() == '"' && text.back() == '"'));
    ini.writeString(kS, key, quote ? '"' + text + '"' : text);
}

// Date, PageNr, Title, Time: anything outside 1..6 is "no position".
PrintPosition readPosition(const common::IniFile& ini, std::string_view key) {
    const std::int32_t v = readInt(ini, key, 0);
    // The value overwrites the field even when it is out of range: 7 or -1 become ppNone.
    return v >= 1 && v <= 6 ? static_cast<PrintPosition>(v) : PrintPosition::ppNone;
}

// Borders, BorderStyle, FitToPage, Orientation: a value outside 0..last keeps the field.
template <class E>
void readRanged(const common::IniFile& ini, std::string_view key, E def, int last, E& field) {
    // Unlike readPosition, an out-of-range value such as Borders 9 leaves the field as it was. A
    // missing key yields `def`, which is in range, so the field is set to it.
    const std::int32_t v = readInt(ini, key, static_cast<std::int32_t>(def));
    if (v >= 0 && v <= last)
        field = static_cast<E>(v);
}

void readFont(const common::IniFile& ini, const std::string& prefix, PrintFont& font) {
    // Defaults come from a fresh PrintFont, not from `font`. An empty prefix gives the plain keys
    // FontName, FontSize and so on.
    const PrintFont def;
    font.name = readText(ini, prefix + "FontName", def.name);
    font.size = readInt(ini, prefix + "FontSize", def.size);
    font.style = readInt(ini, prefix + "FontStyle", def.style);
    font.color = readInt(ini, prefix + "FontColor", def.color);
}

void writeFlag(common::IniFile& ini, std::string_view key, bool value) {
    ini.writeString(kS, key, value ? "Y" : "N");
}

void writeFont(common::IniFile& ini, const std::string& prefix, const PrintFont& font) {
    writeText(ini, prefix + "FontName", font.name);
    ini.writeInt(kS, prefix + "FontSize", font.size);
    ini.writeInt(kS, prefix + "FontStyle", font.style);
    ini.writeInt(kS, prefix + "FontColor", font.color);
}

// Widens an enum to its integer value for IniFile::writeInt.
template <class E> std::int64_t num(E value) {
    return static_cast<std::int64_t>(value);
}

// "\r\n" counts as one break, while "\r\r" counts as two. The last piece is always pushed, so ""
// gives one empty line and "a\n" gives "a" and "".
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    return lines;
}

} // namespace

std::vector<std::string> printedTitle(const TablePrintSettings& s) {
    // TitleLines wins whenever it has any line. TitleText is only a one-line fallback.
    if (!s.TitleLines.empty())
        return s.TitleLines;
    if (s.TitleText.empty())
        return {};
    return {s.TitleText};
}

void setPrintTitle(TablePrintSettings& s, std::string_view text) {
    s.TitleLines = splitLines(text);
    // Trailing empty lines are dropped, but leading and inner ones stay. For example, "a\nb\n"
    // gives {"a","b"} and "" gives no lines.
    while (!s.TitleLines.empty() && s.TitleLines.back().empty())
        s.TitleLines.pop_back();
    s.TitleText.clear();
    // A blank goes in only once TitleText is non-empty. So {"a","","b"} joins to "a" followed by
    // two blanks and "b", and {"","b"} joins to just "b".
    for (const std::string& line : s.TitleLines) {
        if (!s.TitleText.empty())
            s.TitleText += ' ';
        s.TitleText += line;
    }
}

std::string joinTitleLines(const std::vector<std::string>& lines) {
    std::string value;
    // For example, {"a","b"} becomes a, backslash, n, b. Both {} and {""} become "", which reads
    // back as no lines.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            value += kLineBreak;
        value += lines[i];
    }
    return value;
}

std::vector<std::string> splitTitleLines(std::string_view value) {
    std::vector<std::string> lines;
    // An empty value means no lines, not one empty line. A trailing separator does yield a
    // trailing empty line.
    if (value.empty())
        return lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = value.find(kLineBreak, start);
        if (at == std::string_view::npos) {
            lines.emplace_back(value.substr(start));
            return lines;
        }
        lines.emplace_back(value.substr(start, at - start));
        start = at + kLineBreak.size();
    }
}

double mmFromUnits(std::int32_t units) {
    // Stored tenths to millimetres, for example 125 gives 12.5.
    return units / 10.0;
}

std::int32_t unitsFromMm(double mm) {
    // Rounding is to the nearest tenth, for example 12.34 mm gives 123. The negated comparisons
    // also catch NaN, which maps to the int32 minimum, and out-of-range values clamp to the int32
    // limits.
    const double units = std::round(mm * 10.0);
    if (!(units > std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (!(units < std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(units);
}

void readTablePrintSettings(const common::IniFile& ini, TablePrintSettings& s) {
    // Integer and text keys read via d; positions always default to ppNone whatever `d` says.
    const TablePrintSettings& d = kDefaults;
    s.ColumnSpacing = readInt(ini, "ColumnSpacing", d.ColumnSpacing);
    s.RowSpacing = readInt(ini, "RowSpacing", d.RowSpacing);
    s.TitleSpacing = readInt(ini, "TitleSpacing", d.TitleSpacing);
    s.FixedHeight = readInt(ini, "FixedHeight", d.FixedHeight);
    s.FixedWidth = readInt(ini, "FixedWidth", d.FixedWidth);
    s.Centered = readFlag(ini, "Centered", d.Centered);
    s.NoAutoSize = readFlag(ini, "NoAutoSize", d.NoAutoSize);
    s.UseFixedHeight = readFlag(ini, "UseFixedHeight", d.UseFixedHeight);
    s.UseFixedWidth = readFlag(ini, "UseFixedWidth", d.UseFixedWidth);
    s.RepeatFixedRows = readFlag(ini, "RepeatFixedRows", d.RepeatFixedRows);
    s.RepeatFixedCols = readFlag(ini, "RepeatFixedCols", d.RepeatFixedCols);
    s.UseDisplFont = readFlag(ini, "UseDisplFont", d.UseDisplFont);
    s.UseDefOrientation = readFlag(ini, "UseDefOrientation", d.UseDefOrientation);
    readRanged(ini, "Borders", d.Borders, 8, s.Borders);
    readRanged(ini, "BorderStyle", d.BorderStyle, 6, s.BorderStyle);
    s.Date = readPosition(ini, "Date");
    s.PageNr = readPosition(ini, "PageNr");
    s.Title = readPosition(ini, "Title");
    s.Time = readPosition(ini, "Time");
    s.DateFormat = readText(ini, "DateFormat", d.DateFormat);
    // TitleText and TitleLines are read separately, and printedTitle prefers TitleLines when both
    // are present.
    s.TitleText = readText(ini, "TitleText", d.TitleText);
    s.FooterSize = readInt(ini, "FooterSize", d.FooterSize);
    s.HeaderSize = readInt(ini, "HeaderSize", d.HeaderSize);
    s.LeftSize = readInt(ini, "LeftSize", d.LeftSize);
    s.RightSize = readInt(ini, "RightSize", d.RightSize);
    readRanged(ini, "FitToPage", d.FitToPage, 4, s.FitToPage);
    readFont(ini, "", s.Font);
    readFont(ini, "Header", s.HeaderFont);
    readFont(ini, "Footer", s.FooterFont);
    s.PageNumSep = readText(ini, "PageNumSep", d.PageNumSep);
    s.PageSuffix = readText(ini, "PageSuffix", d.PageSuffix);
    s.PagePrefix = readText(ini, "PagePrefix", d.PagePrefix);
    readRanged(ini, "Orientation", d.Orientation, 1, s.Orientation);
    // The quote stripping of readText applies before the value is split at backslash-n.
    s.TitleLines = splitTitleLines(readText(ini, "TitleLines", ""));
}

void writeTablePrintSettings(common::IniFile& ini, const TablePrintSettings& s) {
    // Written anew, so the keys always stand in their fixed order.
    ini.eraseSection(kS);
    ini.writeInt(kS, "ColumnSpacing", s.ColumnSpacing);
    ini.writeInt(kS, "RowSpacing", s.RowSpacing);
    ini.writeInt(kS, "TitleSpacing", s.TitleSpacing);
    ini.writeInt(kS, "FixedHeight", s.FixedHeight);
    ini.writeInt(kS, "FixedWidth", s.FixedWidth);
    writeFlag(ini, "Centered", s.Centered);
    writeFlag(ini, "NoAutoSize", s.NoAutoSize);
    writeFlag(ini, "UseFixedHeight", s.UseFixedHeight);
    writeFlag(ini, "UseFixedWidth", s.UseFixedWidth);
    writeFlag(ini, "RepeatFixedRows", s.RepeatFixedRows);
    writeFlag(ini, "RepeatFixedCols", s.RepeatFixedCols);
    writeFlag(ini, "UseDisplFont", s.UseDisplFont);
    writeFlag(ini, "UseDefOrientation", s.UseDefOrientation);
    ini.writeInt(kS, "Borders", num(s.Borders));
    ini.writeInt(kS, "BorderStyle", num(s.BorderStyle));
    ini.writeInt(kS, "Date", num(s.Date));
    ini.writeInt(kS, "PageNr", num(s.PageNr));
    ini.writeInt(kS, "Title", num(s.Title));
    ini.writeInt(kS, "Time", num(s.Time));
    writeText(ini, "DateFormat", s.DateFormat);
    writeText(ini, "TitleText", s.TitleText);
    ini.writeInt(kS, "FooterSize", s.FooterSize);
    ini.writeInt(kS, "HeaderSize", s.HeaderSize);
    ini.writeInt(kS, "LeftSize", s.LeftSize);
    ini.writeInt(kS, "RightSize", s.RightSize);
    ini.writeInt(kS, "FitToPage", num(s.FitToPage));
    writeFont(ini, "", s.Font);
    writeFont(ini, "Header", s.HeaderFont);
    writeFont(ini, "Footer", s.FooterFont);
    writeText(ini, "PageNumSep", s.PageNumSep);
    writeText(ini, "PageSuffix", s.PageSuffix);
    writeText(ini, "PagePrefix", s.PagePrefix);
    ini.writeInt(kS, "Orientation", num(s.Orientation));
    // TitleText is written as well as TitleLines, so the section keeps a one-line form of the
    // title beside the joined lines.
    writeText(ini, "TitleLines", joinTitleLines(s.TitleLines));
}

bool loadTablePrintSettings(const std::string& path, TablePrintSettings& settings, std::string& error) {
    common::IniFile ini;
    error.clear();
    // A failed load that leaves `error` empty is not an error: the empty IniFile then makes every
    // field take its default.
    if (!ini.load(path, error) && !error.empty())
        return false;
    readTablePrintSettings(ini, settings);
    return true;
}

bool saveTablePrintSettings(const std::string& path, const TablePrintSettings& settings, std::string& error) {
    common::IniFile ini;
    error.clear();
    // Loads first so that every other section of the file is written back unchanged. A failure
    // that sets `error` stops before anything is written.
    if (!ini.load(path, error) && !error.empty())
        return false;
    writeTablePrintSettings(ini, settings);
    // 0600 is passed as the mode for the saved file.
    return ini.save(path, 0600, error);
}

} // namespace korvana
