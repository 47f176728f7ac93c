// The measurement table of a channel window as a spreadsheet table: its data rows only (no header
// row), its data columns only (time, value, error code; not the indicator column), placed from
// the first cell. Time is a date cell, value and error code are numbers, a NULL field is an empty
// cell. Cells are made when the writer asks for them, so a table of millions of rows is not copied.
#pragma once

#include <memory>
#include <vector>

#include "core/measurement.h"
#include "export/table.h"

namespace korvana::ui {

class MeasurementExportTable final : public xls::TableSource {
public:
    explicit MeasurementExportTable(std::shared_ptr<const std::vector<MeasurementRow>> rows);

    std::size_t rowCount() const override { return rows_ ? rows_->size() : 0; }
    std::size_t columnCount() const override { return 3; }
    xls::Cell cell(std::size_t row, std::size_t column) const override;

private:
    std::shared_ptr<const std::vector<MeasurementRow>> rows_;
};

} // namespace korvana::ui
