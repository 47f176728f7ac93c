/*
 * Converts time points into date-time cells and serves in-memory rows, padding short rows with
 * empty cells.
 */
#include "export/table.h"

#include <algorithm>

#include "export/excel_date.h"

namespace korvana::xls {

Cell Cell::ofDateTime(std::chrono::system_clock::time_point point) {
    return ofDateTime(serialDayFromLocalTime(point));
}

RowsTable::RowsTable(const std::vector<std::vector<Cell>>& rows) : rows_(rows) {
    for (const auto& row : rows_)
        columns_ = std::max(columns_, row.size());
}

Cell RowsTable::cell(std::size_t row, std::size_t column) const {
    const auto& cells = rows_[row];
    // Rows {{a},{b,c}} make the table 2 wide, so cell(0,1) is empty; row itself is not checked.
    return column < cells.size() ? cells[column] : Cell{};
}

} // namespace korvana::xls
