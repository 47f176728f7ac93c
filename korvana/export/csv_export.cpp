/*
 * Turns a titled table into CSV text and hands it, line by line, to the sink that replaceFile
 * provides. Each cell is rendered by its kind: numbers as shortest fixed decimals, date-times from
 * their serial day through a days-to-calendar conversion, and texts neutralised and quoted. The
 * dialect decides the separator, the decimal mark and the date order throughout.
 */
#include "export/csv_export.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "export/file_replace.h"

namespace korvana::xls {

namespace fs = std::filesystem;

namespace {

char separatorOf(CsvDialect dialect) {
    return dialect == CsvDialect::Semicolon ? ';' : ',';
}

// The calendar date of a day counted from 1970-01-01 (proleptic Gregorian).
void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
    // The shift makes years start on 1 March, so a leap day falls at the end of a year. era is a
    // 400-year block of 146097 days, floored for negative counts. Example: days 0 gives era 4,
    // dayOfEra 135080, yearOfEra 369, dayOfYear 306 and mp 10, hence 1970-01-01.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so mp 10 and 11 are January and February of the following year,
    // hence the +1 to year.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

std::string dateTimeText(double serial, CsvDialect dialect) {
    constexpr std::int64_t kSerialOf1970 = 25569; // 1970-01-01 as an Excel serial day
    // Rounds to a whole second before splitting into days, so a time just short of midnight
    // becomes 00:00:00 of the next day. Serial 25569.5 gives 43200 s, which is 12:00:00.
    const auto seconds = static_cast<std::int64_t>(std::llround(serial * 86400.0)) - kSerialOf1970 * 86400;
    std::int64_t days = seconds / 86400;
    std::int64_t ofDay = seconds % 86400;
    // Moves times before 1970 down one day so that ofDay stays within 0 to 86399.
    if (ofDay < 0) {
        ofDay += 86400;
        --days;
    }
    int year = 0, month = 0, day = 0;
    civilFromDays(days, year, month, day);
    const int hour = static_cast<int>(ofDay / 3600), minute = static_cast<int>(ofDay / 60 % 60),
              second = static_cast<int>(ofDay % 60);
    char text[48];
    if (dialect == CsvDialect::Semicolon)
        std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", day, month, year, hour, minute,
                      second);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                      second);
    return text;
}

std::string numberText(double value, CsvDialect dialect) {
    if (!std::isfinite(value)) // not made by the viewer's tables; written as C would print it
        return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    if (value == 0)
        value = 0; // no "-0"
    // The fixed notation of very large or very small doubles runs past 300 characters.
    char text[400];
    // Without a precision, to_chars gives the shortest fixed text that reads back as the same
    // double, so 0.1 stays "0.1".
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    std::string out(text, result.ptr);
    // For example, 12.5 becomes 12,5.
    if (dialect == CsvDialect::Semicolon)
        for (char& c : out)
            if (c == '.')
                c = ',';
    return out;
}

std::string quotedIfNeeded(std::string field, CsvDialect dialect) {
    const char separator = separatorOf(dialect);
    // Example: a"b becomes "a""b". A field with no separator, quote, CR or LF is returned
    // unchanged.
    if (field.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos)
        return field;
    std::string out;
    out.reserve(field.size() + 2);
    out += '"';
    for (const char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace

std::string csvTextField(std::string_view text, CsvDialect dialect) {
    std::string field;
    // The apostrophe is added before quoting, so in the semicolon dialect -5;x becomes "'-5;x".
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                          text[0] == '\t' || text[0] == '\r'))
        field += '\'';
    field += text;
    return quotedIfNeeded(std::move(field), dialect);
}

std::string csvCellField(const Cell& cell, CsvDialect dialect) {
    switch (cell.kind) {
    case Cell::Kind::Number:
        // Numbers never hold the separator of their own dialect (comma decimals go with ";").
        return numberText(cell.number, dialect);
    case Cell::Kind::DateTime:
        return dateTimeText(cell.number, dialect);
    case Cell::Kind::Text:
        return csvTextField(cell.text, dialect);
    // Empty cells, and any kind not listed here, give an empty field.
    case Cell::Kind::Empty:
        break;
    }
    return {};
}

void writeCsvFile(const fs::path& path, const TitledTable& table, CsvDialect dialect) {
    // columns can exceed both the data columns and the titles. Missing positions still get their
    // separators, so every line has the same number of fields.
    const std::size_t columns = writtenColumns(table);
    const std::size_t dataColumns = table.table.columnCount();
    const std::size_t rows = table.table.rowCount();
    const char separator = separatorOf(dialect);
    replaceFile(path, [&](const ByteSink& sink) {
        std::string line;
        auto put = [&](const std::string& text) {
            sink(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        };
        // The UTF-8 byte order mark comes first, before the title line.
        put("\xEF\xBB\xBF");
        if (!table.titles.empty()) {
            for (std::size_t c = 0; c < columns; ++c) {
                if (c > 0)
                    line += separator;
                if (c < table.titles.size())
                    line += csvTextField(table.titles[c], dialect);
            }
            line += "\r\n";
            put(line);
        }
        for (std::size_t r = 0; r < rows; ++r) {
            line.clear();
            for (std::size_t c = 0; c < columns; ++c) {
                if (c > 0)
                    line += separator;
                if (c < dataColumns)
                    line += csvCellField(table.table.cell(r, c), dialect);
            }
            line += "\r\n";
            put(line);
        }
    });
}

} // namespace korvana::xls
