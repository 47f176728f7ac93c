// data_filter: the filter page of the data-processing panel without widgets: its settings, the
// layout rule, the condition text the server filters with, and the record re-check.
//
// Fields (cbFilter1): 0 "время" (DateTime), 1 "значение" (Value), 2 "код ошибки" (Status).
// Operators (cbFilter2): 0 ">", 1 ">=", 2 "=", 3 "<", 4 "<=", and 5 "[ ]" (range), which the list
// holds only while the field is "время".
//
// Condition text C (conditionText), with F the field's column, a moment T written
// "yyyy-mm-dd hh:nn:ss" between double quotes and a number V in general number text
// (common::generalNumberText: at most 15 significant digits, "."):
//   время, "[ ]":            DateTime >= "T1" AND DateTime <= "T2"   (range editors)
//   время, other operator:   DateTime <op> "T"                        (single date and time)
//   значение / код ошибки:   Value <op> (V) / Status <op> (V)         (value editor)
// The operator text comes from the fixed list above, never from a control; moments and numbers are
// formatted here, so no text the user typed reaches a statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/civil_time.h"
#include "core/measurement.h"

namespace korvana {

enum class FilterField : int { Time = 0, Value = 1, Status = 2 };
enum class FilterOperator : int {
    Greater = 0,
    GreaterEqual = 1,
    Equal = 2,
    Less = 3,
    LessEqual = 4,
    Range = 5
};

inline constexpr int kFilterFieldCount = 3;
inline constexpr int kFilterOperatorCountPlain = 5; // without "[ ]"
inline constexpr int kFilterOperatorCountTime = 6;  // with "[ ]"

// The field list's entries (cp1251): "время", "значение", "код ошибки".
const std::vector<std::string>& filterFieldNames();
// The operator list's entries: ">", ">=", "=", "<", "<=", "[ ]".
const std::vector<std::string>& filterOperatorNames();
// The query column of a field: "DateTime", "Value", "Status".
std::string_view filterColumnName(FilterField field);

// The nine filter values of the panel (and of each channel window's copy).
struct FilterSettings {
    int fieldIndex = 0;    // FilterData
    int operatorIndex = 0; // FilterType
    CalendarDate date;     // single moment
    TimeOfDay time;
    CalendarDate date1; // range start T1
    TimeOfDay time1;
    CalendarDate date2; // range end T2
    TimeOfDay time2;
    double value = 0;
    friend bool operator==(const FilterSettings&, const FilterSettings&) = default;
};

// The filter page's layout: what the operator list holds and which editors are shown.
struct FilterLayout {
    int operatorCount = kFilterOperatorCountTime; // entries in the operator list (5 or 6)
    int operatorIndex = 0;                        // selected entry
    bool singleDateTimeVisible = true;            // edFilterDate, edFilterTime
    bool valueVisible = false;                    // edFilterValue
    bool rangeVisible = false;                    // T1, T2 and the four range editors (the panel grows)
    friend bool operator==(const FilterLayout&, const FilterLayout&) = default;
};

// The layout rule, applied when the field or the operator changes (and at start-up):
//   1. field "время": single date and time shown, value hidden; otherwise the reverse;
//   2. field other than "время": a list of more than five entries loses "[ ]" (a selected "[ ]" is
//      then no selection); field "время": a list of exactly five gets "[ ]" appended (not selected);
//   3. no selection (operatorIndex outside the list) selects the first entry (">");
//   4. operator "[ ]": range rows shown, single date and time hidden; any other operator: range rows
//      hidden, single date and time shown only for "время".
// `fieldIndex` outside 0..2 counts as a field other than "время".
FilterLayout applyFilterLayout(int fieldIndex, int operatorCount, int operatorIndex);

// Whether the settings name a field and an operator the condition can be built for (field 0..2,
// operator 0..4, or 5 with the field "время") and a finite value.
bool isValidFilter(const FilterSettings& settings);

// The condition text C; throws std::invalid_argument when !isValidFilter(settings).
std::string conditionText(const FilterSettings& settings);

// Record re-check of one row against the panel's settings:
//   время: the row's DateTime x against T ("[ ]": T1 <= x <= T2, both ends included);
//   значение: the row's Value against the value, with the same operators;
//   код ошибки: every row passes.
// A row whose compared field is NULL fails (the server's comparison is not true for NULL either).
// Settings that are not valid let every row pass.
// The value is compared as the condition writes it (general number text, 15 significant digits),
// so the re-check and the server agree.
bool passesRecheck(const FilterSettings& settings, const MeasurementRow& row);

// The same re-check with the moments and the value prepared once, for checking many rows.
class RowRecheck {
public:
    explicit RowRecheck(const FilterSettings& settings);
    bool passes(const MeasurementRow& row) const;

private:
    enum class Kind { All, Time, TimeRange, Value };
    Kind kind_ = Kind::All;
    FilterOperator op_ = FilterOperator::Greater;
    CivilSeconds moment_ = 0;
    CivilSeconds rangeEnd_ = 0;
    double value_ = 0;
};

} // namespace korvana
