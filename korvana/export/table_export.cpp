/*
 * Sends a titled table to the writer of the chosen format.
 */
#include "export/table_export.h"

#include "export/csv_export.h"
#include "export/xls_export.h"
#include "export/xlsx_export.h"

namespace korvana::xls {

std::vector<std::string> exportTableAs(TableFileFormat format, const std::filesystem::path& path,
                                       const TitledTable& table) {
    switch (format) {
    case TableFileFormat::Xlsx:
        return writeXlsxWorkbook(path, table);
    case TableFileFormat::CsvSemicolon:
        writeCsvFile(path, table, CsvDialect::Semicolon);
        return {};
    case TableFileFormat::CsvComma:
        writeCsvFile(path, table, CsvDialect::Comma);
        return {};
    case TableFileFormat::Xls:
        break;
    }
    // Xls leaves the switch and reaches here: only the name and the table go on, so the titles are
    // dropped, and the written sheet names are returned.
    return exportTable(path, {table.name, table.table});
}

} // namespace korvana::xls
