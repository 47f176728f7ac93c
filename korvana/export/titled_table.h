// titled_table: a table with the titles of its columns and the name its sheet should get, as the
// .xlsx and .csv writers take it.
//
// The titles make the header row (title i above column i; a table wider than its titles gets empty
// titles); no titles, no header row. Cells come from the TableSource as the writer asks for them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "export/table.h"

namespace korvana::xls {

struct TitledTable {
    std::string name; // the first sheet's name (empty: "Лист1"); unused by .csv
    std::vector<std::string> titles;
    const TableSource& table;
};

// The number of columns written: the table's or its titles', whichever is more.
inline std::size_t writtenColumns(const TitledTable& t) {
    return std::max(t.table.columnCount(), t.titles.size());
}

} // namespace korvana::xls
