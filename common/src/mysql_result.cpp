/*
 * Keeps a result's values in one byte string, with one offset, length and null flag per field; row
 * r's references start at r times columnCount. MySqlRowView reads one row through pointers to the
 * names, the bytes and its references without copying. Columns are found by name ignoring case,
 * and the numeric readers accept only well-formed text.
 */
#include "common/mysql_result.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

#include "common/mysql_error.h"

namespace common {

namespace {

// Compares byte by byte through std::tolower, so case is folded per the current C locale.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Trims spaces only; tabs and other blanks stay.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

[[noreturn]] void notANumber(std::string_view text, const char* kind) {
    throw DbError(0, "Field value '" + std::string(text) + "' is not " + kind);
}

} // namespace

// The first matching column wins; throws DbError when none matches.
std::size_t findMySqlColumn(const std::vector<std::string>& columnNames, std::string_view name) {
    for (std::size_t i = 0; i < columnNames.size(); ++i) {
        if (equalsNoCase(columnNames[i], name)) {
            return i;
        }
    }
    throw DbError(0, "Field '" + std::string(name) + "' not found");
}

std::size_t MySqlRowView::columnIndex(std::string_view name) const {
    return findMySqlColumn(*columnNames_, name);
}

// Checks the index against size() before touching the references.
const MySqlFieldRef& MySqlRowView::field(std::size_t column) const {
    if (column >= size()) {
        throw std::out_of_range("column " + std::to_string(column) + " of a row with " +
                                std::to_string(size()) + " columns");
    }
    return fields_[column];
}

bool MySqlRowView::isNull(std::size_t column) const {
    return field(column).null;
}

// NULL gives an empty view, the same as an empty string; isNull tells them apart.
std::string_view MySqlRowView::text(std::size_t column) const {
    const MySqlFieldRef& f = field(column);
    if (f.null) {
        return {};
    }
    return std::string_view(bytes_ + f.offset, f.length);
}

// NULL reads as 0. Outer spaces and one leading plus are allowed: " +42 " gives 42, while "42abc",
// "+-1", "" and values beyond 64 bits throw.
std::int64_t MySqlRowView::integer(std::size_t column) const {
    if (isNull(column)) {
        return 0;
    }
    std::string_view raw = text(column);
    std::string_view t = trimmed(raw);
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) {
        notANumber(raw, "an integer");
    }
    return value;
}

// Same rules as integer: NULL reads as 0 and "+1.5" gives 1.5; the plus must be removed by hand
// because from_chars rejects it.
double MySqlRowView::number(std::size_t column) const {
    if (isNull(column)) {
        return 0.0;
    }
    std::string_view raw = text(column);
    std::string_view t = trimmed(raw);
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
    }
    double value = 0.0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) {
        notANumber(raw, "a number");
    }
    return value;
}

// Rejects a row whose field count differs from the column count; an empty optional stores a NULL.
void MySqlResult::appendRow(const std::vector<std::optional<std::string_view>>& fields) {
    if (fields.size() != columnCount()) {
        throw std::invalid_argument("row with " + std::to_string(fields.size()) + " fields for " +
                                    std::to_string(columnCount()) + " columns");
    }
    for (const auto& f : fields) {
        MySqlFieldRef ref;
        if (f) {
            ref = {bytes_.size(), f->size(), false};
            bytes_.append(*f);
        }
        fields_.push_back(ref);
    }
    ++rowCount_;
}

// Reads exactly columnCount entries from both arrays, so the caller must supply that many.
void MySqlResult::appendRow(const char* const* fields, const unsigned long* lengths) {
    for (std::size_t i = 0; i < columnCount(); ++i) {
        MySqlFieldRef ref;
        if (fields[i] != nullptr) {
            ref = {bytes_.size(), lengths[i], false};
            bytes_.append(fields[i], lengths[i]);
        }
        fields_.push_back(ref);
    }
    ++rowCount_;
}

std::size_t MySqlResult::columnIndex(std::string_view name) const {
    return findMySqlColumn(columnNames_, name);
}

// The view points into bytes_, so it is valid only while the result lives and no row is appended.
MySqlRowView MySqlResult::row(std::size_t r) const {
    if (r >= rowCount_) {
        throw std::out_of_range("row " + std::to_string(r) + " of a result with " +
                                std::to_string(rowCount_) + " rows");
    }
    return MySqlRowView(columnNames_, bytes_.data(), fields_.data() + r * columnCount());
}

} // namespace common
