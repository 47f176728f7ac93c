/*
 * Turns measurement rows into spreadsheet cells: column 0 is the time, 1 the value, any other the
 * status. MeasurementExportTable serves rows already in memory, while ChannelExportTable reads a
 * channel's rows from the database page by page through its pager. open() must run before reading,
 * since it sets the row count that progress reports are clamped to. filterWithCondition finds,
 * among stored filters, the first valid one whose condition text matches.
 */
#include "ui/measurement_export.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "export/excel_date.h"

namespace korvana::ui {

// Only spaces are trimmed from the candidate's text, not from condition, so "  x > 5 " matches "x
// > 5". Invalid filters are skipped, and the first match wins.
std::optional<FilterSettings> filterWithCondition(const std::string& condition,
                                                  const std::vector<FilterSettings>& candidates) {
    for (const FilterSettings& settings : candidates) {
        if (!isValidFilter(settings))
            continue;
        std::string text = conditionText(settings);
        const auto first = text.find_first_not_of(' ');
        const auto last = text.find_last_not_of(' ');
        // A text of spaces only becomes empty.
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        if (text == condition)
            return settings;
    }
    return std::nullopt;
}

// A null field gives an empty cell in any column; the time goes out as a spreadsheet day serial.
xls::Cell measurementCell(const MeasurementRow& r, std::size_t column) {
    switch (column) {
    case 0:
        return r.timeNull() ? xls::Cell::empty()
                            : xls::Cell::ofDateTime(xls::serialDayFromCivilSeconds(r.time));
    case 1:
        if (r.valueNull())
            return xls::Cell::empty();
        // A spreadsheet number cannot be NaN or infinite: such a value goes out as the table shows it.
        return std::isfinite(r.value) ? xls::Cell::ofNumber(r.value)
                                      : xls::Cell::ofText(shortestNumberText(r.value));
    default:
        return r.statusNull() ? xls::Cell::empty() : xls::Cell::ofNumber(r.status);
    }
}

MeasurementExportTable::MeasurementExportTable(std::shared_ptr<const std::vector<MeasurementRow>> rows)
    : rows_(std::move(rows)) {}

xls::Cell MeasurementExportTable::cell(std::size_t row, std::size_t column) const {
    // No bounds check: row must be below the shared vector's size.
    return measurementCell((*rows_)[row], column);
}

// A page size of 0 is raised to 1, since an empty request would never move readOn forward.
ChannelExportTable::ChannelExportTable(SharedConnection& connection, std::int32_t channelId,
                                       const std::optional<FilterSettings>& filter,
                                       const std::atomic<bool>* cancel,
                                       std::function<void(std::size_t)> progress, std::size_t pageRows)
    : pager_(connection, channelId, filter), cancel_(cancel), progress_(std::move(progress)),
      pageRows_(std::max<std::size_t>(pageRows, 1)) {}

void ChannelExportTable::open() {
    const ChannelPage last = pager_.last(1, cancel_);
    // The count is the last row's position plus one; if countBefore gives 99 for the last key,
    // count_ is 100. An empty channel counts 0.
    count_ = last.empty() ? 0 : static_cast<std::size_t>(pager_.countBefore(last.keys.back(), cancel_)) + 1;
}

void ChannelExportTable::readOn(std::size_t row) const {
    // Rows are read forward only; asking for one before the held page restarts from the first
    // page.
    if (started_ && row < pageFirst_) {
        // A row already passed: read on from the first row again.
        started_ = false;
        pageFirst_ = 0;
        page_ = ChannelPage();
    }
    while (row >= pageFirst_ + page_.size()) {
        // More rows are wanted than the channel now gives, which is reported with how many were
        // read.
        if (started_ && (page_.endReached || page_.empty()))
            throw std::runtime_error("Записи канала изменились во время экспорта: прочитано " +
                                     std::to_string(pageFirst_ + page_.size()) + " записей из " +
                                     std::to_string(count_) + ".");
        // The new page starts right after the held one; the first page starts at row 0.
        const std::size_t next = started_ ? pageFirst_ + page_.size() : 0;
        ChannelPage page =
            started_ ? pager_.after(page_.keys.back(), pageRows_, cancel_) : pager_.first(pageRows_, cancel_);
        started_ = true;
        pageFirst_ = next;
        page_ = std::move(page);
        // Progress never exceeds the count from open(), even if the channel grew.
        if (progress_)
            progress_(std::min(pageFirst_ + page_.size(), count_));
    }
}

const MeasurementRow& ChannelExportTable::row(std::size_t index) const {
    readOn(index);
    // The reference stays valid only until a later call replaces page_.
    return page_.rows[index - pageFirst_];
}

xls::Cell ChannelExportTable::cell(std::size_t row, std::size_t column) const {
    return measurementCell(this->row(row), column);
}

} // namespace korvana::ui
