// The measurement table of a channel window as a spreadsheet table: its data rows only (no header
// row), its data columns only (time, value, error code; not the indicator column), placed from
// the first cell. Time is a date cell, value and error code are numbers, a NULL field is an empty
// cell. Cells are made when the writer asks for them, so a table of millions of rows is not copied.
//
// MeasurementExportTable serves rows the window holds (a channel shown whole). ChannelExportTable
// serves every row of a channel, or of its filter, from the archive, a page at a time in the
// table's order (DateTime, DATA_ID), for a channel too large to hold: it holds one page, so an
// export of any size takes the same memory. It runs statements on the shared connection: build,
// open and write it on a worker, never on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel_pager.h"
#include "core/data_filter.h"
#include "core/measurement.h"
#include "export/table.h"

namespace korvana {
class SharedConnection;
}

namespace korvana::ui {

// Of `candidates`, the first valid filter whose condition text (trimmed) is `condition`: the
// settings a window's server-side filter was built from. nullopt when none is.
std::optional<FilterSettings> filterWithCondition(const std::string& condition,
                                                  const std::vector<FilterSettings>& candidates);

// Cell `column` (0 time, 1 value, 2 error code) of a row.
xls::Cell measurementCell(const MeasurementRow& row, std::size_t column);

class MeasurementExportTable final : public xls::TableSource {
public:
    explicit MeasurementExportTable(std::shared_ptr<const std::vector<MeasurementRow>> rows);

    std::size_t rowCount() const override { return rows_ ? rows_->size() : 0; }
    std::size_t columnCount() const override { return 3; }
    xls::Cell cell(std::size_t row, std::size_t column) const override;

private:
    std::shared_ptr<const std::vector<MeasurementRow>> rows_;
};

// Rows counted when opened, then read page after page as the writer asks for them (rows in order;
// the rows of the current page in any order; a row already passed starts the reading over from the
// first row, as the table printer's second pass does). The count: the channel's last row (by its key) is
// read first, then the rows up to it are counted (a count over the index range; a value filter
// scans it), so the rows written are the channel's rows up to that row when the export started;
// rows written later lie after it and are left out. A page that ends before the count (rows
// deleted meanwhile) fails the export with the operator's text. Statements stop with the cancel
// flag (StatementCancelled); `progress` is called on the reading thread after each page with the
// rows read so far.
class ChannelExportTable final : public xls::TableSource {
public:
    ChannelExportTable(SharedConnection& connection, std::int32_t channelId,
                       const std::optional<FilterSettings>& filter, const std::atomic<bool>* cancel,
                       std::function<void(std::size_t rows)> progress = {}, std::size_t pageRows = 5000);

    // Counts the rows (see above). Throws StatementCancelled or common::DbError.
    void open();

    std::size_t rowCount() const override { return count_; }
    std::size_t columnCount() const override { return 3; }
    xls::Cell cell(std::size_t row, std::size_t column) const override;
    // Row `index` (< rowCount()), valid until the next call.
    const MeasurementRow& row(std::size_t index) const;

private:
    void readOn(std::size_t row) const;

    ChannelPager pager_;
    const std::atomic<bool>* cancel_;
    std::function<void(std::size_t)> progress_;
    std::size_t pageRows_;
    std::size_t count_ = 0;
    mutable ChannelPage page_;
    mutable std::size_t pageFirst_ = 0; // the row index of page_.rows[0]
    mutable bool started_ = false;
};

} // namespace korvana::ui
