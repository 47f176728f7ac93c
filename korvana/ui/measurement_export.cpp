#include "ui/measurement_export.h"

#include <cmath>

#include "export/excel_date.h"

namespace korvana::ui {

MeasurementExportTable::MeasurementExportTable(std::shared_ptr<const std::vector<MeasurementRow>> rows)
    : rows_(std::move(rows)) {}

xls::Cell MeasurementExportTable::cell(std::size_t row, std::size_t column) const {
    const MeasurementRow& r = (*rows_)[row];
    switch (column) {
    case 0:
        return r.timeNull() ? xls::Cell::empty()
                            : xls::Cell::ofDateTime(xls::serialDayFromCivilSeconds(r.time));
    case 1:
        if (r.valueNull())
            return xls::Cell::empty();
        // A spreadsheet number cannot be NaN or infinite: such a value goes out as the table shows it.
        return std::isfinite(r.value) ? xls::Cell::ofNumber(r.value)
                                      : xls::Cell::ofText(shortestNumberText(r.value));
    default:
        return r.statusNull() ? xls::Cell::empty() : xls::Cell::ofNumber(r.status);
    }
}

} // namespace korvana::ui
