/*
 * Finds rows of a measurement table by the displayed text of one column. The match is either exact
 * or case-blind, the case-blind form upper-casing both texts byte by byte in code page 1251.
 * findRow scans from a start row. SearchState keeps the last request and the last found row so
 * that search, searchNext and continueSearch can resume below that row. The quote-pair text is
 * tested before the operator, so under either operator it matches only empty cells.
 */
#include "core/data_search.h"

#include <stdexcept>

namespace korvana {

namespace {

// Upper case of a code page 1251 byte: Latin a-z, Cyrillic а-я (0xE0..0xFF) and ё (0xB8), and the
// few other letters with a capital in the code page (ў, ј, љ, њ, ћ, ќ, џ, ѓ, і, ґ, є, ї, ѕ).
unsigned char upperCp1251(unsigned char c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned char>(c - 'a' + 'A');
    }
    if (c >= 0xE0) {
        return static_cast<unsigned char>(c - 0x20);
    }
    switch (c) {
    case 0xB8: // ё
        return 0xA8;
    case 0xA2: // ў
        return 0xA1;
    case 0xBC: // ј
        return 0xA3;
    case 0x9A: // љ
        return 0x8A;
    case 0x9C: // њ
        return 0x8C;
    case 0x9D: // ќ
        return 0x8D;
    case 0x9E: // ћ
        return 0x8E;
    case 0x9F: // џ
        return 0x8F;
    case 0x83: // ѓ
        return 0x81;
    case 0xB3: // і
        return 0xB2;
    case 0xB4: // ґ
        return 0xA5;
    case 0xBA: // є
        return 0xAA;
    case 0xBF: // ї
        return 0xAF;
    case 0xBE: // ѕ
        return 0xBD;
    default:
        return c;
    }
}

std::string upper(const std::string& text) {
    std::string out = text;
    // Works on single bytes, so the result always has the same length as the input.
    for (char& c : out) {
        c = static_cast<char>(upperCp1251(static_cast<unsigned char>(c)));
    }
    return out;
}

int columnOf(int fieldIndex) {
    // Indices 0 to 2 match the three entries of searchFieldNames. Any other index throws instead
    // of reading some other column.
    if (fieldIndex < 0 || fieldIndex > 2) {
        throw std::out_of_range("search field " + std::to_string(fieldIndex));
    }
    return kTimeColumn + fieldIndex;
}

} // namespace

const std::vector<std::string>& searchOperatorNames() {
    static const std::vector<std::string> names = {"=", "in"};
    return names;
}

const std::vector<std::string>& searchFieldNames() {
    static const std::vector<std::string> names = {
        "\xE2\xF0\xE5\xEC\xFF",                  // "время"
        "\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5",      // "значение"
        "\xEA\xEE\xE4 \xEE\xF8\xE8\xE1\xEA\xE8", // "код ошибки"
    };
    return names;
}

bool searchCellMatches(const std::string& cellText, const std::string& searchText, SearchOperator op) {
    if (searchText == "\"\"") {
        return cellText.empty();
    }
    if (op == SearchOperator::In) {
        return upper(cellText).find(upper(searchText)) != std::string::npos;
    }
    return cellText.find(searchText) != std::string::npos;
}

std::optional<std::size_t> findRow(const std::vector<MeasurementRow>& rows, const SearchRequest& request,
                                   std::size_t startRow) {
    const int column = columnOf(request.fieldIndex);
    // The request text is upper-cased once here, while each row's cell is still upper-cased inside
    // the loop.
    const std::string text = request.op == SearchOperator::In ? upper(request.text) : request.text;
    // This is decided on the raw request text. Under either operator the quote pair then finds
    // only an empty cell, such as a NULL value.
    const bool emptyCell = request.text == "\"\"";
    // A startRow at or past rows.size() skips the loop and yields nullopt.
    for (std::size_t r = startRow; r < rows.size(); ++r) {
        const std::string cell = measurementCellText(rows[r], column);
        if (emptyCell) {
            if (cell.empty()) {
                return r;
            }
        } else if (request.op == SearchOperator::In) {
            if (upper(cell).find(text) != std::string::npos) {
                return r;
            }
        } else if (cell.find(text) != std::string::npos) {
            return r;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> SearchState::search(const std::vector<MeasurementRow>& rows,
                                               const SearchRequest& request) {
    request_ = request;
    // A search that finds nothing clears lastFound_, so a following searchNext starts again from
    // row 0.
    lastFound_ = findRow(rows, request, 0);
    return lastFound_;
}

std::optional<std::size_t> SearchState::searchNext(const std::vector<MeasurementRow>& rows) {
    if (!request_) {
        return std::nullopt;
    }
    // With matches in rows 2 and 5, search gives 2. searchNext scans from 3 and gives 5, and the
    // next call scans from 6 and gives nullopt while lastFound_ stays 5.
    const std::size_t start = lastFound_ ? *lastFound_ + 1 : 0;
    const auto found = findRow(rows, *request_, start);
    if (found) {
        lastFound_ = found;
    }
    return found;
}

std::optional<std::size_t> SearchState::continueSearch(const std::vector<MeasurementRow>& rows,
                                                       const SearchRequest& request) {
    // This compares the optional with a request. An empty request_ never equals one, so a window
    // that never searched starts from the first row.
    if (request_ != request) {
        return search(rows, request);
    }
    return searchNext(rows);
}

void SearchState::reset() {
    // Clearing request_ makes canSearchNext false and makes searchNext return nullopt.
    request_.reset();
    lastFound_.reset();
}

} // namespace korvana
