// data_search: the search page of the data-processing panel over a channel window's rows.
//
// A search looks, from a start row downwards, in one column of the measurement table for the first
// cell whose displayed text (measurementCellText) contains the search text:
// - operator "=" (index 0) compares with case distinction, "in" (index 1) without (both texts
//   upper-cased first, Latin and Cyrillic letters of code page 1251);
// - a search text made of exactly two double-quote characters ("\"\"") matches an empty cell (a
//   NULL field) instead;
// - an empty search text is contained in every cell, so it finds the start row.
// Texts are cp1251. Search starts at the first row; search next continues below the last found row
// with the same text, column and operator.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/measurement.h"

namespace korvana {

enum class SearchOperator : int { Equal = 0, In = 1 };

// The operator list's entries: "=", "in"; the field list's: "время", "значение", "код ошибки"
// (cp1251).
const std::vector<std::string>& searchOperatorNames();
const std::vector<std::string>& searchFieldNames();

struct SearchRequest {
    int fieldIndex = 0; // cbSearch02: 0 time, 1 value, 2 error code; the table column is 1 + index
    SearchOperator op = SearchOperator::Equal;
    std::string text; // cp1251
    friend bool operator==(const SearchRequest&, const SearchRequest&) = default;
};

// Whether one cell text matches the request's text under its operator and the empty-cell rule.
bool searchCellMatches(const std::string& cellText, const std::string& searchText, SearchOperator op);

// The first row from `startRow` on whose cell in the request's column matches; nullopt when none
// does (or `startRow` is past the end). Throws std::out_of_range for a field index outside 0..2.
std::optional<std::size_t> findRow(const std::vector<MeasurementRow>& rows, const SearchRequest& request,
                                   std::size_t startRow = 0);

// The search position of one channel window: btnSearch starts it, btnSearchNext continues it. The
// panel remembers the request of its last btnSearch; each window keeps its own last found row, so
// that search next never continues in one window from a row found in another.
class SearchState {
public:
    // btnSearch: searches from the first row; remembers the request and the found row.
    std::optional<std::size_t> search(const std::vector<MeasurementRow>& rows, const SearchRequest& request);
    // btnSearchNext: searches below the last found row with the remembered request; nullopt when no
    // search has been made or nothing further matches (the last found row is then kept).
    std::optional<std::size_t> searchNext(const std::vector<MeasurementRow>& rows);
    // btnSearchNext with the panel's remembered `request`: below this window's last found row when
    // its last search was `request`; otherwise (this window never searched, or for another request)
    // from the first row, as search() with `request`.
    std::optional<std::size_t> continueSearch(const std::vector<MeasurementRow>& rows,
                                              const SearchRequest& request);
    // Whether "Поиск следующего" has something to continue (a search was made).
    bool canSearchNext() const { return request_.has_value(); }
    void reset();

private:
    std::optional<SearchRequest> request_;
    std::optional<std::size_t> lastFound_;
};

} // namespace korvana
