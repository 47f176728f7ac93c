// MeasurementModel: the measurement table of a channel window, a read-only table model over the
// window's rows (korvana::MeasurementRow, 24 bytes each).
//
// Guarantees:
// - Four columns: a narrow indicator column (it marks the current row with "▶"), then "Время",
//   "Значение" and "Код ошибки"; one row per fetched row, in the order the server sent them.
// - Cell texts are made only when a view asks for them (measurementCellText), so a channel of
//   millions of rows costs its vector and nothing per cell.
// - A failed read (a status other than 0) keeps its texts, the stored value beside its error code;
//   the value is drawn grey and the code red, and both cells carry the hint "Чтение не удалось
//   (код ошибки N): значение не измерено".
// - setRows() replaces all rows at once (one reset: the table's updates are suspended meanwhile).
// - The rows are shared read-only (std::shared_ptr<const ...>) with whoever else shows them (the
//   chart, the search), never copied.
//
// Paged channels (setPagedView): a channel too large to hold is shown through views of its row
// source (core/channel_rows.h, moved by the window's worker):
// - The row count is the channel's count as the view knows it (the server's estimate, then the
//   exact count as the worker's background count completes; a refresh adds its rows), capped at
//   setMaxRows() (the view's positions are ints of pixels: rows times the uniform row height must
//   fit). A change of the count inserts or removes rows at the end, so the scroll position stays.
// - Row r of the table is the channel's row r when the view's position is exact; after a jump into
//   a part of the channel not yet counted it is the row the time estimate placed there (the wanted
//   row shows the row at the moment that the estimate gives; consecutive rows stay consecutive).
// - A cell of a row outside the held run shows "…" (grey) in the time column and nothing in the
//   others, and the model asks for its row once per event-loop turn with rowWanted(): the first
//   (topmost) such row asked for by the view since the last request. The window's worker moves the
//   source there and hands a new view over; the view then repaints. The model never reads the
//   database.
// - rows() returns the held run's rows (the chart, the export, the printing and the search act on
//   them); rowAt() maps a table row to a held row.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <memory>
#include <vector>

#include "core/channel_rows.h"
#include "core/measurement.h"

namespace korvana::ui {

using MeasurementRows = std::shared_ptr<const std::vector<MeasurementRow>>;

class MeasurementModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MeasurementModel(QObject* parent = nullptr);

    void setRows(MeasurementRows rows);
    const MeasurementRows& rows() const { return rows_; }
    std::size_t size() const { return rows_ ? rows_->size() : 0; }

    // Paged mode: `reset` starts a new source (a reset of the table); otherwise the view updates the
    // count (rows inserted or removed at the end) and the held rows (repainted).
    void setPagedView(std::shared_ptr<const ChannelRowsView> view, bool reset);
    bool paged() const { return view_ != nullptr; }
    const std::shared_ptr<const ChannelRowsView>& pagedView() const { return view_; }
    // The held row shown at table row `row` (the channel's row offset() + row); null when it is not
    // held.
    const MeasurementRow* rowAt(int row) const;
    // The table row of held row `i` (rows()[i]).
    int tableRowOf(std::size_t i) const;
    void setMaxRows(int rows) { maxRows_ = rows; }
    int maxRows() const { return maxRows_; }

    // The window of a paged channel larger than windowRows(): the table's rows are the channel's
    // rows offset() to offset() + rowCount() - 1 (the table's own positions and its header's memory,
    // about 12 bytes a row, stay bounded); the window (TfrmChild) moves it with setOffset(), which
    // keeps the selection and the current row on their channel rows.
    void setWindowRows(int rows) { windowRows_ = std::max(rows, 1); }
    int windowRows() const { return windowRows_; }
    bool windowed() const;
    std::int64_t offset() const { return offset_; }
    void setOffset(std::int64_t offset);
    std::int64_t channelRows() const; // every row of the channel (paged: the view's count)
    // The table row of a channel row; -1 outside the window.
    int tableRowOfChannelRow(std::int64_t row) const;

    // The header texts of columns 1 to 3 (column 0 has none).
    void setHeaders(const std::array<QString, 3>& headers);
    // The row marked in the indicator column; -1 for none.
    void setCurrentRow(int row);
    int currentRow() const { return currentRow_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A row the view shows is not held (paged mode); `row` is the channel's row.
    void rowWanted(qint64 row);

private:
    int pagedRowCount(const ChannelRowsView& view) const;
    void want(int row) const;
    bool failedRead(int row) const;
    QString failedReadHint(int row) const;

    MeasurementRows rows_;
    std::shared_ptr<const ChannelRowsView> view_;
    std::array<QString, 3> headers_;
    int currentRow_ = -1;
    int maxRows_ = 2000000000;
    int windowRows_ = 1000000;
    std::int64_t offset_ = 0;
    mutable bool wantPending_ = false;
    mutable int wantRow_ = 0;
};

} // namespace korvana::ui
