// csv_export: a table written as a text file of comma-separated values (RFC 4180) that spreadsheet
// programs open directly.
//
// The file is UTF-8 and begins with the byte order mark EF BB BF: without it Excel reads a .csv
// in the machine's ANSI code page (1251 on a Russian Windows) and garbles every Cyrillic title,
// while with it Excel, LibreOffice and Python's "utf-8-sig" all read the texts as they are. Lines
// end with CR LF. The first line holds the column titles (when the table has any), then one line
// per row.
//
// Two dialects, for the two regional settings a spreadsheet program reads:
// - Semicolon: fields separated by ";", numbers with a decimal comma (12,5), date-times as
//   "dd.mm.yyyy hh:mm:ss" — what Excel and LibreOffice with Russian settings read as numbers and
//   dates when the file is opened;
// - Comma: fields separated by ",", numbers with a decimal point (12.5), date-times as ISO
//   "yyyy-mm-dd hh:mm:ss", which programs read as a date whatever their day/month order.
// Numbers are the shortest plain decimal text that reads back as the same double (no exponent).
// Date-times are rounded to the second. An empty cell is an empty field.
//
// Quoting: a field holding the separator, a double quote, CR or LF is enclosed in double quotes,
// its quotes doubled. Texts (titles and text cells, never numbers or dates) that begin with "=",
// "+", "-", "@", TAB or CR get a leading apostrophe: a spreadsheet opening the file would otherwise
// take them for formulas and run them (formula injection); the apostrophe is the spreadsheets' own
// mark for "this is text" and keeps the rest of the text as it was.
//
// The file is written through a temporary file that replaces the target only when complete
// (file_replace.h); an existing file is replaced. Errors: ExportError with the Russian message
// naming the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "export/export_error.h"
#include "export/titled_table.h"

namespace korvana::xls {

enum class CsvDialect { Semicolon, Comma };

void writeCsvFile(const std::filesystem::path& path, const TitledTable& table, CsvDialect dialect);

// One field as the file holds it: `text` neutralised (when it is a text) and quoted as needed.
std::string csvTextField(std::string_view text, CsvDialect dialect);
// The field of one cell.
std::string csvCellField(const Cell& cell, CsvDialect dialect);

} // namespace korvana::xls
