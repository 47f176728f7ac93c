// The table both export benchmarks write: one read a second from 2024-01-01, values with a
// fraction, an error code now and then.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export/excel_date.h"
#include "export/xls_export.h"

namespace korvana::xls::bench {

class Measurements final : public TableSource {
public:
    explicit Measurements(std::size_t rows) : rows_(rows) {}
    std::size_t rowCount() const override { return rows_; }
    std::size_t columnCount() const override { return 3; }
    Cell cell(std::size_t row, std::size_t column) const override {
        switch (column) {
        case 0:
            return Cell::ofDateTime(serialDayFromCivilSeconds(1704067200 + static_cast<std::int64_t>(row)));
        case 1:
            return Cell::ofNumber(20.0 + static_cast<double>(row % 1000) * 0.137);
        default:
            return Cell::ofNumber(row % 97 == 0 ? 3 : 0);
        }
    }

private:
    std::size_t rows_;
};

} // namespace korvana::xls::bench
