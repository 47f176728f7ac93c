// table: what the spreadsheet export writes: rows of cells, read from the caller on demand.
//
// A cell is empty, a number, a date-time (an Excel serial day, see excel_date.h) or a text in
// UTF-8. A TableSource hands out its cells one by one, so a table of millions of rows is written
// without a copy of it in cells; RowsTable is the plain in-memory table.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvana::xls {

struct Cell {
    enum class Kind : std::uint8_t { Empty, Number, DateTime, Text };

    Kind kind = Kind::Empty;
    double number = 0; // Number: the value; DateTime: the serial day
    std::string text;  // Text: UTF-8

    static Cell empty() { return Cell{}; }
    static Cell ofNumber(double value) { return Cell{Kind::Number, value, {}}; }
    static Cell ofDateTime(double serialDay) { return Cell{Kind::DateTime, serialDay, {}}; }
    // The moment as the machine's local time zone shows it.
    static Cell ofDateTime(std::chrono::system_clock::time_point point);
    static Cell ofText(std::string utf8) { return Cell{Kind::Text, 0, std::move(utf8)}; }

    friend bool operator==(const Cell&, const Cell&) = default;
};

class TableSource {
public:
    virtual ~TableSource() = default;
    virtual std::size_t rowCount() const = 0;
    virtual std::size_t columnCount() const = 0;
    // Called with row < rowCount() and column < columnCount(), each cell once per sheet written.
    virtual Cell cell(std::size_t row, std::size_t column) const = 0;
};

// A view of rows held by the caller (who keeps them alive while it is used). Rows may differ in
// length: the table is as wide as its longest row, missing cells are empty.
class RowsTable final : public TableSource {
public:
    explicit RowsTable(const std::vector<std::vector<Cell>>& rows);
    std::size_t rowCount() const override { return rows_.size(); }
    std::size_t columnCount() const override { return columns_; }
    Cell cell(std::size_t row, std::size_t column) const override;

private:
    const std::vector<std::vector<Cell>>& rows_;
    std::size_t columns_ = 0;
};

} // namespace korvana::xls
