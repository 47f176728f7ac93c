/*
 * Turns a measurement row into the table's cell texts, one column at a time. Each NULL field gives
 * an empty text, which the search's quote-pair rule matches.
 */
#include "core/measurement.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace korvana {

std::string shortestNumberText(double value) {
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-INF" : "INF";
    }
    if (value == 0) {
        return "0"; // also for -0
    }
    char buffer[400]; // fixed notation of the largest double needs 309 digits
    // Fixed notation without a precision gives the shortest digits that read back as the same
    // value, and never an exponent. For example, 1e20 prints as 100000000000000000000 and 0.5 as
    // 0.5.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) {
        return "NAN";
    }
    return std::string(buffer, end);
}

std::string measurementCellText(const MeasurementRow& row, int column) {
    switch (column) {
    case kIndicatorColumn:
        return {};
    case kTimeColumn:
        return row.timeNull() ? std::string() : displayDateTimeText(row.time);
    case kValueColumn:
        return row.valueNull() ? std::string() : shortestNumberText(row.value);
    case kStatusColumn:
        return row.statusNull() ? std::string() : std::to_string(row.status);
    default:
        throw std::out_of_range("measurement table column " + std::to_string(column));
    }
}

} // namespace korvana
