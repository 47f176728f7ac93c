// table_export: the viewer's table export in the file format the operator chose.
//
// - Xls: xls_export.h's exportTable, as it always was: a new workbook, or a sheet appended to an
//   existing one; data rows only (the titles are not written).
// - Xlsx: xlsx_export.h, a new workbook with a header row; an existing file is replaced.
// - CsvSemicolon, CsvComma: csv_export.h's two dialects; an existing file is replaced.
// Returns the names of the sheets written (none for .csv). Errors: ExportError.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "export/titled_table.h"

namespace korvana::xls {

enum class TableFileFormat { Xls, Xlsx, CsvSemicolon, CsvComma };

std::vector<std::string> exportTableAs(TableFileFormat format, const std::filesystem::path& path,
                                       const TitledTable& table);

} // namespace korvana::xls
