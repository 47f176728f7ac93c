// xls_export: tables written to Excel workbooks in the .xls format (Excel 97-2003: a BIFF8
// "Workbook" stream inside a compound file), as a new workbook or as sheets appended to one.
//
// - writeNewWorkbook writes a workbook with the given tables as its sheets, replacing the file.
// - appendSheet opens an existing workbook and adds the table as a new sheet after the existing
//   ones; everything else in the file is kept (the other sheets byte for byte, every other stream
//   and storage of the compound file as it was; see biff_workbook.h for the few records that
//   change). A file that is not a workbook this program can extend (not a compound file, no
//   "Workbook" stream, Excel 5.0/95 or older, password-protected, broken structure) is refused
//   with an ExportError and left untouched.
// - exportTable is the viewer's rule: a new workbook when the file does not exist, otherwise an
//   appended sheet.
//
// Every write goes to a temporary file in the target's folder that replaces the target only when
// it is complete (file_replace.h); a failed export leaves the old file as it was.
//
// Memory: each new sheet goes to a nameless scratch file in the target's folder (spill_file.h) as
// soon as it is built, and the workbook stream is written from there into the compound file, so a
// table of any length takes the memory of one sheet (at most 65,536 rows of cells, a few MB) and of
// the shared strings of its texts; the file's bytes are those of the stream assembled in memory. The
// disk holds the scratch file and the new file at once (about twice the workbook). An existing
// workbook that a sheet is appended to is read whole, so it takes its own size in memory.
//
// A sheet holds at most 65,536 rows: a longer table continues on further sheets ("<name> (2)",
// ...), so no row is lost; the functions return the names of the sheets written, in UTF-8. An empty
// table writes a sheet without cells. Sheet names and cell texts are UTF-8 (stored as UTF-16).
//
// Errors: ExportError (export_error.h) with a Russian message for the operator that names the file;
// std::invalid_argument for a call without tables.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "export/export_error.h"
#include "export/table.h"

namespace korvana::xls {

// A table and the name its sheet should get (empty: "ЛистN").
struct NamedTable {
    std::string name;
    const TableSource& table;
};

std::vector<std::string> writeNewWorkbook(const std::filesystem::path& path,
                                          const std::vector<NamedTable>& tables);

std::vector<std::string> appendSheet(const std::filesystem::path& path, const NamedTable& table);

std::vector<std::string> exportTable(const std::filesystem::path& path, const NamedTable& table);

} // namespace korvana::xls
