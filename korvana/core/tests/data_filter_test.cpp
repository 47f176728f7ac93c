// The filter page without widgets: condition texts, the layout rule, the record re-check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/cp1251.h"
#include "core/data_filter.h"

namespace korvana {
namespace {

// Every editor holds a fixed value, so a case changes only the field and operator: date and time
// feed the single comparisons, date1/time1 and date2/time2 the range, and value the number.
FilterSettings panel(int field, int op) {
    FilterSettings s;
    s.fieldIndex = field;
    s.operatorIndex = op;
    s.date = {2008, 3, 14};
    s.time = {9, 5, 7};
    s.date1 = {2008, 3, 1};
    s.time1 = {0, 0, 0};
    s.date2 = {2008, 3, 31};
    s.time2 = {23, 59, 59};
    s.value = 12.5;
    return s;
}

// Field 0 is the time, 1 the value, 2 the status; operators 0..5 are >, >=, =, <, <=, and the
// range. Times are written in double quotes, numbers in parentheses; 1e-7 becomes 1E-7, a large
// number keeps 15 significant digits with an E exponent, and a status of 2.5 is not rounded.
TEST(FilterCondition, EveryFieldAndOperatorGivesItsText) {
    struct Case {
        int field;
        int op;
        double value;
        const char* condition;
    };
    const Case cases[] = {
        {0, 0, 0, "DateTime > \"2008-03-14 09:05:07\""},
        {0, 1, 0, "DateTime >= \"2008-03-14 09:05:07\""},
        {0, 2, 0, "DateTime = \"2008-03-14 09:05:07\""},
        {0, 3, 0, "DateTime < \"2008-03-14 09:05:07\""},
        {0, 4, 0, "DateTime <= \"2008-03-14 09:05:07\""},
        {0, 5, 0, "DateTime >= \"2008-03-01 00:00:00\" AND DateTime <= \"2008-03-31 23:59:59\""},
        {1, 0, 12.5, "Value > (12.5)"},
        {1, 1, -0.001, "Value >= (-0.001)"},
        {1, 2, 0, "Value = (0)"},
        {1, 3, 1e-7, "Value < (1E-7)"},
        {1, 4, 123456789012345678.0, "Value <= (1.23456789012346E17)"},
        {2, 0, -14, "Status > (-14)"},
        {2, 1, 0, "Status >= (0)"},
        {2, 2, 3, "Status = (3)"},
        {2, 3, -1000, "Status < (-1000)"},
        {2, 4, 2.5, "Status <= (2.5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        FilterSettings s = panel(c.field, c.op);
        s.value = c.value;
        // The settings must be valid before their text is asked for, since invalid ones make
        // conditionText throw.
        ASSERT_TRUE(isValidFilter(s));
        EXPECT_EQ(conditionText(s), c.condition);
    }
}

TEST(FilterCondition, SettingsThatNameNoConditionAreRefused) {
    struct Case {
        const char* name;
        FilterSettings settings;
    };
    // NaN and infinity have no number text, 29 February 2023 does not exist, and 24:00:00 is no
    // time of day.
    FilterSettings nan = panel(1, 0);
    nan.value = std::numeric_limits<double>::quiet_NaN();
    FilterSettings inf = panel(2, 0);
    inf.value = std::numeric_limits<double>::infinity();
    FilterSettings badDate = panel(0, 0);
    badDate.date = {2023, 2, 29};
    FilterSettings badRange = panel(0, 5);
    badRange.time2 = {24, 0, 0};
    // The range exists only for the time; operators 6 and -1 and fields 3 and -1 lie outside their
    // lists.
    const Case cases[] = {
        {"range on value", panel(1, 5)},
        {"range on error code", panel(2, 5)},
        {"operator 6", panel(0, 6)},
        {"operator -1", panel(0, -1)},
        {"field 3", panel(3, 0)},
        {"field -1", panel(-1, 0)},
        {"value NaN", nan},
        {"value infinite", inf},
        {"date that does not exist", badDate},
        {"range end 24:00:00", badRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(isValidFilter(c.settings));
        EXPECT_THROW(conditionText(c.settings), std::invalid_argument);
        // Settings that name no condition let every row through the re-check.
        MeasurementRow row;
        // A row with a NULL time and a NULL value still passes, so settings that name no condition
        // filter out no row at all.
        row.nulls = MeasurementRow::kTimeNull | MeasurementRow::kValueNull;
        EXPECT_TRUE(passesRecheck(c.settings, row));
    }
}

TEST(FilterLists, EntriesAndColumns) {
    // The field names, converted from UTF-8 to cp1251, in the order of their field indexes.
    EXPECT_EQ(filterFieldNames(),
              (std::vector<std::string>{common::utf8ToCp1251("время"), common::utf8ToCp1251("значение"),
                                        common::utf8ToCp1251("код ошибки")}));
    EXPECT_EQ(filterOperatorNames(), (std::vector<std::string>{">", ">=", "=", "<", "<=", "[ ]"}));
    EXPECT_EQ(filterColumnName(FilterField::Time), "DateTime");
    EXPECT_EQ(filterColumnName(FilterField::Value), "Value");
    EXPECT_EQ(filterColumnName(FilterField::Status), "Status");
}

// applyFilterLayout takes the field, the current length of the operator list and the selected
// operator. The time gets six operators including the range; any other field, also one outside the
// list, gets five. A selection of the range, none (-1) or one past the list falls back to 0.
// Example: field 1 with six entries and the range selected gives five entries, index 0 and the
// value editor.
TEST(FilterLayoutRule, OperatorListAndEditorsFollowFieldAndOperator) {
    struct Case {
        const char* name;
        int field, count, op;
        FilterLayout expected; // count, index, single date/time, value, range
    };
    const Case cases[] = {
        {"start-up: время, >", 0, 6, 0, {6, 0, true, false, false}},
        {"время with a range", 0, 6, 5, {6, 5, false, false, true}},
        {"значение while [ ] is selected: [ ] removed, > selected", 1, 6, 5, {5, 0, false, true, false}},
        {"код ошибки while [ ] is selected", 2, 6, 5, {5, 0, false, true, false}},
        {"значение keeps its operator", 1, 6, 3, {5, 3, false, true, false}},
        {"время again: [ ] appended, not selected", 0, 5, 2, {6, 2, true, false, false}},
        {"no selection selects >", 1, 5, -1, {5, 0, false, true, false}},
        {"no selection on время", 0, 6, -1, {6, 0, true, false, false}},
        {"selection past the list", 2, 5, 7, {5, 0, false, true, false}},
        {"field outside the list counts as not время", 5, 6, 5, {5, 0, false, true, false}},
        {"время keeps <=", 0, 6, 4, {6, 4, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applyFilterLayout(c.field, c.count, c.op), c.expected);
    }
}

TEST(RecordRecheck, RowsAgainstThePanelSettings) {
    const CivilSeconds t = civilSeconds({2008, 3, 14}, {9, 5, 7});
    // The status is -14 in every row, and nulls marks which fields count as NULL.
    auto at = [](CivilSeconds time, double value, std::uint8_t nulls = 0) {
        MeasurementRow row;
        row.time = time;
        row.value = value;
        row.status = -14;
        row.nulls = nulls;
        return row;
    };
    struct Case {
        int field, op;
        MeasurementRow row;
        bool passes;
    };
    const CivilSeconds t1 = civilSeconds({2008, 3, 1}, {0, 0, 0});
    const CivilSeconds t2 = civilSeconds({2008, 3, 31}, {23, 59, 59});
    // The time operators are checked on both sides of the panel moment, and the range includes
    // both its ends. A NULL time or value fails. Differences of 1e-7 and 1e-8 around 12.5 decide
    // each value case, so no tolerance is applied. The status field tests nothing, even with a
    // NULL status.
    const Case cases[] = {
        {0, 0, at(t + 1, 0), true},
        {0, 0, at(t, 0), false},
        {0, 1, at(t, 0), true},
        {0, 1, at(t - 1, 0), false},
        {0, 2, at(t, 0), true},
        {0, 2, at(t + 1, 0), false},
        {0, 2, at(t - 1, 0), false},
        {0, 3, at(t - 1, 0), true},
        {0, 3, at(t, 0), false},
        {0, 4, at(t, 0), true},
        {0, 4, at(t + 1, 0), false},
        {0, 5, at(t1, 0), true},
        {0, 5, at(t2, 0), true},
        {0, 5, at(t1 - 1, 0), false},
        {0, 5, at(t2 + 1, 0), false},
        {0, 0, at(t + 1, 0, MeasurementRow::kTimeNull), false},
        {1, 0, at(0, 12.5000001), true},
        {1, 0, at(0, 12.5), false},
        {1, 1, at(0, 12.5), true},
        {1, 2, at(0, 12.5), true},
        {1, 2, at(0, 12.49999999), false},
        {1, 3, at(0, 12.49999999), true},
        {1, 4, at(0, 12.5), true},
        {1, 4, at(0, 12.50000001), false},
        {1, 4, at(0, 0, MeasurementRow::kValueNull), false},
        {2, 2, at(0, 0), true}, // error code: no test, every row passes
        {2, 0, at(0, 0, MeasurementRow::kStatusNull | MeasurementRow::kValueNull), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "field " << c.field << " op " << c.op << " time " << c.row.time
                                          << " value " << c.row.value);
        const FilterSettings s = panel(c.field, c.op);
        EXPECT_EQ(passesRecheck(s, c.row), c.passes);
        // The RowRecheck object built from the settings must decide each row as the free function
        // does.
        EXPECT_EQ(RowRecheck(s).passes(c.row), c.passes);
    }
}

TEST(RecordRecheck, ValueIsComparedAsTheConditionWritesIt) {
    // 0.1 + 0.2 is 0.30000000000000004; the condition says (0.3) and the server keeps 0.30000000.
    FilterSettings s = panel(1, 2);
    s.value = 0.1 + 0.2;
    // The condition text rounds the sum to 0.3.
    EXPECT_EQ(conditionText(s), "Value = (0.3)");
    MeasurementRow row;
    row.value = 0.3; // as read back from DECIMAL "0.30000000"
    // The re-check compares with the value as the condition writes it, so the row read as 0.3
    // matches, though 0.1 + 0.2 differs from 0.3 as a double.
    EXPECT_TRUE(passesRecheck(s, row));
}

} // namespace
} // namespace korvana
