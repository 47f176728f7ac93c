// measurement: one row of a channel window's query (DateTime, Value, Status) in a compact form,
// and the texts its cells show.
//
// A channel can hold millions of rows; a row is 24 bytes (no texts, no per-row allocation).
#pragma once

#include <cstdint>
#include <string>

#include "core/civil_time.h"

namespace korvana {

struct MeasurementRow {
    // Which fields were NULL (or, for the time, a zero date the server keeps for invalid input).
    enum : std::uint8_t { kTimeNull = 1, kValueNull = 2, kStatusNull = 4 };

    CivilSeconds time = 0;
    double value = 0;
    std::int32_t status = 0;
    std::uint8_t nulls = 0;

    bool timeNull() const { return (nulls & kTimeNull) != 0; }
    bool valueNull() const { return (nulls & kValueNull) != 0; }
    bool statusNull() const { return (nulls & kStatusNull) != 0; }
};

// Columns of the measurement table: 0 the narrow indicator column, then time, value, error code.
enum MeasurementColumn : int { kIndicatorColumn = 0, kTimeColumn = 1, kValueColumn = 2, kStatusColumn = 3 };

// The shortest text in plain decimal notation (no exponent) with "." that reads back as the same
// double: 12.5 -> "12.5", -3 -> "-3", 1e-8 -> "0.00000001". NaN and infinities give "NAN", "INF",
// "-INF".
std::string shortestNumberText(double value);

// The text a cell shows: time "dd.MM.yyyy hh:mm:ss", value shortestNumberText, error code in
// decimal; "" for a NULL field and for the indicator column. The table and the search use the same
// texts. Throws std::out_of_range for a column outside 0..3.
std::string measurementCellText(const MeasurementRow& row, int column);

} // namespace korvana
