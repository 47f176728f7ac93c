// Rows returned by a query, read by column position or by column name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Where one field's bytes lie in a row buffer; NULL is told apart from an empty text.
struct MySqlFieldRef {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool null = true;
};

// One row: the fields' bytes exactly as the server sent them (cp1251 on a cp1251 connection).
// A view: valid as long as the result (or, for MySqlConnection::queryEach, the callback call)
// that handed it out.
class MySqlRowView {
public:
    MySqlRowView(const std::vector<std::string>& columnNames, const char* bytes, const MySqlFieldRef* fields)
        : columnNames_(&columnNames), bytes_(bytes), fields_(fields) {}

    std::size_t size() const { return columnNames_->size(); }
    // Position of a column by name, matched without regard to ASCII letter case; throws DbError
    // (code 0) when there is no such column.
    std::size_t columnIndex(std::string_view name) const;

    // Positions out of range throw std::out_of_range.
    bool isNull(std::size_t column) const;
    // The field's text; "" for NULL.
    std::string_view text(std::size_t column) const;
    // The field as a whole decimal number; 0 for NULL; throws DbError (code 0) for other text.
    std::int64_t integer(std::size_t column) const;
    // The field as a decimal number ("12.5", "-3E-5"); 0 for NULL; throws DbError (code 0) for
    // other text.
    double number(std::size_t column) const;

    bool isNull(std::string_view column) const { return isNull(columnIndex(column)); }
    std::string_view text(std::string_view column) const { return text(columnIndex(column)); }
    std::int64_t integer(std::string_view column) const { return integer(columnIndex(column)); }
    double number(std::string_view column) const { return number(columnIndex(column)); }

private:
    const MySqlFieldRef& field(std::size_t column) const;

    const std::vector<std::string>* columnNames_;
    const char* bytes_;
    const MySqlFieldRef* fields_;
};

// All rows of a query, held in memory (one byte buffer and one index) after the query has ended.
class MySqlResult {
public:
    MySqlResult() = default;
    explicit MySqlResult(std::vector<std::string> columnNames) : columnNames_(std::move(columnNames)) {}

    // Appends a row; `fields` holds one entry per column, nullopt for NULL.
    void appendRow(const std::vector<std::optional<std::string_view>>& fields);
    // Appends a row given as the client library's field pointers and lengths (null pointer: NULL).
    void appendRow(const char* const* fields, const unsigned long* lengths);

    std::size_t rowCount() const { return rowCount_; }
    std::size_t columnCount() const { return columnNames_.size(); }
    bool empty() const { return rowCount_ == 0; }
    const std::vector<std::string>& columnNames() const { return columnNames_; }
    // Position of a column, matched without regard to ASCII letter case; throws DbError (code 0)
    // when the result has no such column.
    std::size_t columnIndex(std::string_view name) const;

    // Row `r` (0-based); throws std::out_of_range past the last row.
    MySqlRowView row(std::size_t r) const;

    bool isNull(std::size_t r, std::size_t column) const { return row(r).isNull(column); }
    std::string_view text(std::size_t r, std::size_t column) const { return row(r).text(column); }
    std::int64_t integer(std::size_t r, std::size_t column) const { return row(r).integer(column); }
    double number(std::size_t r, std::size_t column) const { return row(r).number(column); }

    bool isNull(std::size_t r, std::string_view column) const { return row(r).isNull(column); }
    std::string_view text(std::size_t r, std::string_view column) const { return row(r).text(column); }
    std::int64_t integer(std::size_t r, std::string_view column) const { return row(r).integer(column); }
    double number(std::size_t r, std::string_view column) const { return row(r).number(column); }

private:
    std::vector<std::string> columnNames_;
    std::string bytes_;
    std::vector<MySqlFieldRef> fields_; // row r: fields_[r * columnCount() .. ]
    std::size_t rowCount_ = 0;
};

// Index of `name` in `columnNames` without regard to ASCII letter case; throws DbError (code 0).
std::size_t findMySqlColumn(const std::vector<std::string>& columnNames, std::string_view name);

} // namespace common
