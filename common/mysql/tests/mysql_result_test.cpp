/*
 * Unit tests of MySqlResult filled by hand, with no server: a result is built from column names,
 * and each appended row holds optional field texts, nullopt standing for NULL. They check integer
 * and number conversion, column lookup by name in any letter case and by position, the bounds
 * checks, and that field bytes survive a move.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/mysql_error.h"
#include "common/mysql_result.h"

namespace {

using common::DbError;
using common::MySqlResult;

// A result with one column "Value" and one row holding `value`; nullopt makes the field NULL.
MySqlResult oneColumn(std::optional<std::string_view> value) {
    MySqlResult result({"Value"});
    result.appendRow({value});
    return result;
}

struct IntegerCase {
    std::optional<std::string> field;
    std::optional<std::int64_t> expected; // nullopt: not an integer
};

// The whole field must be an integer within int64: surrounding spaces and a leading "+" are
// accepted, while a fraction, trailing letters, the empty text and INT64_MAX + 1 are rejected.
// Conversion errors carry code 0, unlike errors reported by the server.
TEST(MySqlResult, IntegerConversion) {
    const std::vector<IntegerCase> cases = {
        {"0", 0},
        {"9600", 9600},
        {"-1014", -1014},
        {"+7", 7},
        {" 12 ", 12},
        {"9223372036854775807", INT64_MAX},
        {std::nullopt, 0}, // NULL reads as 0
        {"9223372036854775808", std::nullopt},
        {"12.5", std::nullopt},
        {"", std::nullopt},
        {"COM", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.value_or("<NULL>"));
        const MySqlResult result = oneColumn(c.field ? std::optional<std::string_view>(*c.field)
                                                     : std::optional<std::string_view>());
        if (c.expected) {
            EXPECT_EQ(result.integer(0, 0), *c.expected);
        } else {
            try {
                (void)result.integer(0, 0);
                FAIL() << "accepted as an integer";
            } catch (const DbError& e) {
                EXPECT_EQ(e.code(), 0u);
                EXPECT_NE(std::string(e.what()).find("is not an integer"), std::string::npos) << e.what();
            }
        }
    }
}

// Decimal and exponent forms parse and NULL gives 0.0, while a decimal comma or the empty text
// throws.
TEST(MySqlResult, NumberConversion) {
    EXPECT_DOUBLE_EQ(oneColumn("12.50000000").number(0, 0), 12.5);
    EXPECT_DOUBLE_EQ(oneColumn("-0.00000100").number(0, 0), -1e-6);
    EXPECT_DOUBLE_EQ(oneColumn("1.5E20").number(0, 0), 1.5e20);
    EXPECT_DOUBLE_EQ(oneColumn(std::nullopt).number(0, 0), 0.0);
    EXPECT_THROW((void)oneColumn("1,5").number(0, 0), DbError);
    EXPECT_THROW((void)oneColumn("").number(0, 0), DbError);
}

TEST(MySqlResult, ColumnsByNameIgnoreLetterCaseAndByPosition) {
    MySqlResult result({"COMPUTER_ID", "IP", "Mask"});
    result.appendRow({"3", "10.0.0.1", std::nullopt});
    result.appendRow({"4", "", "255.255.255.0"});

    EXPECT_EQ(result.rowCount(), 2u);
    EXPECT_EQ(result.columnCount(), 3u);
    EXPECT_EQ(result.columnIndex("computer_id"), 0u);
    EXPECT_EQ(result.integer(0, "Computer_ID"), 3);
    EXPECT_EQ(result.text(0, "ip"), "10.0.0.1");
    EXPECT_EQ(result.text(1, 2), "255.255.255.0");

    // NULL and the empty text are told apart.
    EXPECT_TRUE(result.isNull(0, "MASK"));
    EXPECT_EQ(result.text(0, "MASK"), "");
    EXPECT_FALSE(result.isNull(1, "ip"));
    EXPECT_EQ(result.text(1, "ip"), "");

    try {
        (void)result.text(0, "Name");
        FAIL() << "unknown column accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(std::string(e.what()), "Field 'Name' not found");
    }
    // Reading past the last row or column throws std::out_of_range; a row with the wrong number of
    // fields throws std::invalid_argument.
    EXPECT_THROW((void)result.row(2), std::out_of_range);
    EXPECT_THROW((void)result.text(0, 3), std::out_of_range);
    EXPECT_THROW(result.appendRow({"only one"}), std::invalid_argument);
}

TEST(MySqlResult, FieldBytesAreKeptExactly) {
    // A zero byte, a high byte and CR LF must all come back unchanged after the result is moved.
    const std::string bytes("a\0b\xFF\r\n", 6);
    MySqlResult result({"raw"});
    result.appendRow({bytes});
    MySqlResult moved = std::move(result);
    EXPECT_EQ(moved.text(0, 0), bytes);
}

} // namespace
