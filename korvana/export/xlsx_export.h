// xlsx_export: a table written as an Excel workbook in the .xlsx format (Office Open XML), by
// libxlsxwriter in its constant-memory mode: each row goes to the library's temporary file as it
// is written, so memory does not grow with the table.
//
// - The workbook is always new: an existing file is replaced (there is no appending to an .xlsx).
// - Each sheet begins with a header row of the column titles (bold, kept in view when scrolling),
//   then the data rows from column A. A sheet holds at most 1,048,576 rows, the header row
//   included, so 1,048,575 data rows; a longer table continues on further sheets, each with its
//   own header row. Sheets are named as the .xls export names them: "Лист1", "Лист2", ... for a
//   table without a name, "<name>", "<name> (2)", ... for a named one.
// - Cells as in the .xls export: numbers are number cells, date-times number cells with the format
//   "dd.mm.yyyy hh:mm:ss", texts are text cells (never formulas, whatever they begin with), empty
//   cells are left out. Columns get a width that shows their dates and numbers.
// - The file is written to a temporary file in the target's folder that replaces the target only
//   when complete (file_replace.h); the library's own temporary files go to the same folder (a
//   /tmp held in memory would otherwise take the memory this mode saves).
//
// Errors: ExportError with the Russian message naming the file (WriteFailed; InvalidTable for a
// table the format cannot hold: more than 16,384 columns, a text over 32,767 characters).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "export/export_error.h"
#include "export/titled_table.h"

namespace korvana::xls {

inline constexpr std::size_t kXlsxSheetRows = 1048576;

// Returns the names of the sheets written. `sheetRows` is the rows a sheet may hold, the header row
// included (at least 2 with titles, 1 without; std::invalid_argument otherwise); anything but the
// format's limit is for tests of the continuation.
std::vector<std::string> writeXlsxWorkbook(const std::filesystem::path& path, const TitledTable& table,
                                           std::size_t sheetRows = kXlsxSheetRows);

} // namespace korvana::xls
