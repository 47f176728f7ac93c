/*
 * Builds the filter page's layout, the server's condition text and a per-row re-check from one
 * FilterSettings, with isValidFilter as the gate for both the condition and the re-check. The
 * condition is put together only from the fixed column and operator lists and from moments and
 * numbers formatted here. RowRecheck turns the settings once into a kind, a bound and an operator,
 * and passes then compares each row's field against that bound, failing a NULL field.
 */
#include "core/data_filter.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/number_text.h"

namespace korvana {

namespace {

bool isTimeField(int fieldIndex) {
    return fieldIndex == static_cast<int>(FilterField::Time);
}

// Range has no single bound and yields false here; RowRecheck sends it to the TimeRange check, and
// isValidFilter keeps it away from the other fields.
template <typename T> bool compare(FilterOperator op, const T& x, const T& bound) {
    switch (op) {
    case FilterOperator::Greater:
        return x > bound;
    case FilterOperator::GreaterEqual:
        return x >= bound;
    case FilterOperator::Equal:
        return x == bound;
    case FilterOperator::Less:
        return x < bound;
    case FilterOperator::LessEqual:
        return x <= bound;
    case FilterOperator::Range:
        break;
    }
    return false;
}

std::string quotedMoment(const CalendarDate& date, const TimeOfDay& time) {
    return "\"" + sqlDateTimeText(civilSeconds(date, time)) + "\"";
}

} // namespace

const std::vector<std::string>& filterFieldNames() {
    // The order follows FilterField, so an entry's index is its fieldIndex.
    static const std::vector<std::string> names = {
        "\xE2\xF0\xE5\xEC\xFF",                  // "время"
        "\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5",      // "значение"
        "\xEA\xEE\xE4 \xEE\xF8\xE8\xE1\xEA\xE8", // "код ошибки"
    };
    return names;
}

const std::vector<std::string>& filterOperatorNames() {
    // The order follows FilterOperator; conditionText picks the text by operatorIndex.
    static const std::vector<std::string> names = {">", ">=", "=", "<", "<=", "[ ]"};
    return names;
}

std::string_view filterColumnName(FilterField field) {
    switch (field) {
    case FilterField::Time:
        return "DateTime";
    case FilterField::Value:
        return "Value";
    case FilterField::Status:
        return "Status";
    }
    // Reached only for a value outside the enum, e.g. an int cast to FilterField.
    throw std::invalid_argument("unknown filter field");
}

FilterLayout applyFilterLayout(int fieldIndex, int operatorCount, int operatorIndex) {
    FilterLayout layout;
    const bool time = isTimeField(fieldIndex);
    // 1. Single date and time for "время", the value editor otherwise.
    layout.singleDateTimeVisible = time;
    layout.valueVisible = !time;
    // 2. "[ ]" belongs to "время" only.
    layout.operatorCount = operatorCount;
    layout.operatorIndex = operatorIndex;
    // Example: field 1 with six entries and "[ ]" selected gives five entries and no selection,
    // which step 3 turns into entry 0.
    if (!time && operatorCount > kFilterOperatorCountPlain) {
        layout.operatorCount = kFilterOperatorCountPlain;
        if (operatorIndex >= kFilterOperatorCountPlain) {
            layout.operatorIndex = -1; // the selected entry went away
        }
    } else if (time && operatorCount == kFilterOperatorCountPlain) {
        layout.operatorCount = kFilterOperatorCountTime;
    }
    // 3. No selection selects ">".
    if (layout.operatorIndex < 0 || layout.operatorIndex >= layout.operatorCount) {
        layout.operatorIndex = 0;
    }
    // 4. The range rows replace the single moment.
    if (layout.operatorIndex == static_cast<int>(FilterOperator::Range)) {
        layout.rangeVisible = true;
        layout.singleDateTimeVisible = false;
    } else {
        layout.rangeVisible = false;
        layout.singleDateTimeVisible = time;
    }
    return layout;
}

bool isValidFilter(const FilterSettings& s) {
    if (s.fieldIndex < 0 || s.fieldIndex >= kFilterFieldCount) {
        return false;
    }
    const int operators = isTimeField(s.fieldIndex) ? kFilterOperatorCountTime : kFilterOperatorCountPlain;
    if (s.operatorIndex < 0 || s.operatorIndex >= operators) {
        return false;
    }
    if (isTimeField(s.fieldIndex)) {
        if (s.operatorIndex == static_cast<int>(FilterOperator::Range)) {
            return isValidDate(s.date1) && isValidTime(s.time1) && isValidDate(s.date2) &&
                   isValidTime(s.time2);
        }
        return isValidDate(s.date) && isValidTime(s.time);
    }
    // Time fields ignore value; only the other fields need it to be finite.
    return std::isfinite(s.value);
}

std::string conditionText(const FilterSettings& s) {
    if (!isValidFilter(s)) {
        throw std::invalid_argument("filter settings name no condition");
    }
    const auto field = static_cast<FilterField>(s.fieldIndex);
    const std::string column(filterColumnName(field));
    const std::string& op = filterOperatorNames()[static_cast<std::size_t>(s.operatorIndex)];
    if (field == FilterField::Time) {
        if (s.operatorIndex == static_cast<int>(FilterOperator::Range)) {
            // The range writes >= and <= itself, so the "[ ]" text never goes into a statement.
            return column + " >= " + quotedMoment(s.date1, s.time1) + " AND " + column +
                   " <= " + quotedMoment(s.date2, s.time2);
        }
        return column + " " + op + " " + quotedMoment(s.date, s.time);
    }
    // The number goes in parentheses, so a negative bound reads e.g. Value < (-5).
    return column + " " + op + " (" + common::generalNumberText(s.value) + ")";
}

RowRecheck::RowRecheck(const FilterSettings& s) {
    if (!isValidFilter(s)) {
        // Invalid settings keep kind_ All, so every row passes.
        return;
    }
    op_ = static_cast<FilterOperator>(s.operatorIndex);
    switch (static_cast<FilterField>(s.fieldIndex)) {
    case FilterField::Time:
        if (op_ == FilterOperator::Range) {
            kind_ = Kind::TimeRange;
            moment_ = civilSeconds(s.date1, s.time1);
            rangeEnd_ = civilSeconds(s.date2, s.time2);
        } else {
            kind_ = Kind::Time;
            moment_ = civilSeconds(s.date, s.time);
        }
        break;
    case FilterField::Value: {
        kind_ = Kind::Value;
        // The bound as the condition text writes it.
        const std::string text = common::generalNumberText(s.value);
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value_);
        if (parsed.ec != std::errc()) {
            value_ = s.value;
        }
        break;
    }
    case FilterField::Status:
        kind_ = Kind::All;
        break;
    }
}

bool RowRecheck::passes(const MeasurementRow& row) const {
    switch (kind_) {
    case Kind::All:
        return true;
    case Kind::Time:
        return !row.timeNull() && compare(op_, row.time, moment_);
    case Kind::TimeRange:
        // Both ends are included, matching the condition's >= and <=.
        return !row.timeNull() && moment_ <= row.time && row.time <= rangeEnd_;
    case Kind::Value:
        return !row.valueNull() && compare(op_, row.value, value_);
    }
    return true;
}

bool passesRecheck(const FilterSettings& s, const MeasurementRow& row) {
    // Builds a RowRecheck on each call and formats the value again each time; a single RowRecheck
    // avoids that when many rows are checked.
    return RowRecheck(s).passes(row);
}

} // namespace korvana
