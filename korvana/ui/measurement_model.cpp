/*
 * Serves a channel window's measurement rows to Qt views in two modes: a plain vector set by
 * setRows(), or a paged view whose held run covers only part of the channel. In paged mode the
 * table shows a window of channel rows starting at offset_, capped by maxRows_ and windowRows_.
 * rowAt() maps a table row into the held run; when it misses, data() asks for the row through
 * want(), which folds the requests of one event-loop turn into a single queued rowWanted.
 * setPagedView() grows or shrinks the table at its end and then re-clamps the offset. setOffset()
 * shifts persistent indexes and the current row by the same delta.
 */
#include "ui/measurement_model.h"

#include <QColor>
#include <algorithm>

#include "common/qt/qt_text.h"

namespace korvana::ui {

MeasurementModel::MeasurementModel(QObject* parent) : QAbstractTableModel(parent) {}

void MeasurementModel::setRows(MeasurementRows rows) {
    beginResetModel();
    rows_ = std::move(rows);
    view_.reset();
    offset_ = 0;
    currentRow_ = -1;
    endResetModel();
}

int MeasurementModel::pagedRowCount(const ChannelRowsView& view) const {
    // The view's total is clamped to zero and to the smaller of the two caps; e.g. a total of
    // 3,000,000 with maxRows 2,000,000,000 and windowRows 1,000,000 gives 1,000,000 table rows.
    return static_cast<int>(std::clamp<std::int64_t>(view.total, 0, std::min(maxRows_, windowRows_)));
}

std::int64_t MeasurementModel::channelRows() const {
    return view_ ? view_->total : static_cast<std::int64_t>(size());
}

bool MeasurementModel::windowed() const {
    // True only when the channel has more rows than the table can show, so the table is a moving
    // window over it.
    return view_ && view_->total > rowCount();
}

void MeasurementModel::setOffset(std::int64_t offset) {
    if (!view_)
        return;
    // The offset is clamped so the last window still fills the table: with a total of 3,000,000
    // and 1,000,000 table rows, any offset ends up in 0..2,000,000.
    offset = std::clamp<std::int64_t>(offset, 0, std::max<std::int64_t>(0, view_->total - rowCount()));
    if (offset == offset_)
        return;
    // Moving the window forward by delta moves each shown channel row delta rows up the table;
    // e.g. offset 0 to 500 turns table row 700 into row 200, while row 300 would become -200 and
    // its persistent index is made invalid.
    const std::int64_t delta = offset - offset_;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) {
        const std::int64_t row = i.row() - delta;
        after << (row >= 0 && row < rowCount() ? index(static_cast<int>(row), i.column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    // The indicator follows its channel row the same way and is cleared to -1 when that row leaves
    // the window.
    if (currentRow_ >= 0) {
        const std::int64_t row = currentRow_ - delta;
        currentRow_ = row >= 0 && row < rowCount() ? static_cast<int>(row) : -1;
    }
    offset_ = offset;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int MeasurementModel::tableRowOfChannelRow(std::int64_t row) const {
    const std::int64_t t = row - offset_;
    return t >= 0 && t < rowCount() ? static_cast<int>(t) : -1;
}

void MeasurementModel::setPagedView(std::shared_ptr<const ChannelRowsView> view, bool reset) {
    if (!view)
        return;
    // A new source, or the first view, resets the whole table to the channel's top with no current
    // row.
    if (reset || !view_) {
        beginResetModel();
        offset_ = 0;
        view_ = std::move(view);
        rows_ = view_->rows;
        currentRow_ = -1;
        endResetModel();
        return;
    }
    // Only the count at the end changes here, so rows are inserted or removed past the last one
    // and the scroll position is kept.
    const int before = rowCount();
    const int after = pagedRowCount(*view);
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        view_ = view;
        rows_ = view_->rows;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        view_ = view;
        rows_ = view_->rows;
        endRemoveRows();
    } else {
        view_ = view;
        rows_ = view_->rows;
    }
    // The held rows may differ anywhere after the swap, so every table row is repainted across all
    // four columns.
    if (after > 0)
        emit dataChanged(index(0, 0), index(after - 1, 3), {Qt::DisplayRole});
    setOffset(offset_); // within the channel's rows, should they have become fewer
}

const MeasurementRow* MeasurementModel::rowAt(int row) const {
    if (row < 0 || !rows_)
        return nullptr;
    // Plain mode: the table row is the vector index.
    if (!view_)
        return static_cast<std::size_t>(row) < rows_->size() ? &(*rows_)[static_cast<std::size_t>(row)]
                                                             : nullptr;
    // The channel row is offset_ + row, and the held run starts at channel row view_->first; e.g.
    // offset 1000, row 5 and first 900 give element 105.
    const std::int64_t at = offset_ + row;
    if (!view_->contains(at))
        return nullptr;
    return &(*view_->rows)[static_cast<std::size_t>(at - view_->first)];
}

int MeasurementModel::tableRowOf(std::size_t i) const {
    // The inverse of rowAt(): element i is channel row first + i, shown at that minus offset_; the
    // result is not checked and can fall outside 0..rowCount() - 1.
    return static_cast<int>(static_cast<std::int64_t>(i) + (view_ ? view_->first - offset_ : 0));
}

void MeasurementModel::want(int row) const {
    // While a request is queued, later calls only lower wantRow_, so the one signal names the
    // topmost missing row asked for in this turn.
    if (wantPending_) {
        wantRow_ = std::min(wantRow_, row);
        return;
    }
    wantPending_ = true;
    wantRow_ = row;
    // data() is const; the queued lambda needs a mutable object to clear the flag and emit.
    auto* self = const_cast<MeasurementModel*>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->wantPending_ = false;
            // offset_ is read when the lambda runs, so the channel row reflects any setOffset()
            // made after the request.
            emit self->rowWanted(self->offset_ + self->wantRow_);
        },
        Qt::QueuedConnection);
}

void MeasurementModel::setHeaders(const std::array<QString, 3>& headers) {
    headers_ = headers;
    // Only sections 1 to 3 carry texts; column 0 keeps no header.
    emit headerDataChanged(Qt::Horizontal, 1, 3);
}

void MeasurementModel::setCurrentRow(int row) {
    if (row == currentRow_)
        return;
    const int old = currentRow_;
    currentRow_ = row;
    // Only the indicator cells of the old and new rows are repainted, and only when they lie
    // inside the table.
    if (old >= 0 && old < rowCount())
        emit dataChanged(index(old, 0), index(old, 0), {Qt::DisplayRole});
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row, 0), index(row, 0), {Qt::DisplayRole});
}

int MeasurementModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !rows_)
        return 0;
    if (view_)
        return pagedRowCount(*view_);
    return static_cast<int>(rows_->size());
}

int MeasurementModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant MeasurementModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !rows_ || index.row() >= rowCount())
        return {};
    const int column = index.column();
    const MeasurementRow* held = rowAt(index.row());
    if (!held) {
        // Not read yet: the worker is asked for it; a grey mark until it comes.
        if (role == Qt::DisplayRole) {
            // Only a paint (DisplayRole) asks for the row, so tooltips and alignment queries
            // trigger no requests.
            want(index.row());
            if (column == kIndicatorColumn)
                return index.row() == currentRow_ ? QString::fromUtf8("▶") : QString();
            return column == kTimeColumn ? QString::fromUtf8("…") : QString();
        }
        if (role == Qt::ForegroundRole)
            return QVariant(QColor(160, 160, 160));
        if (role == Qt::TextAlignmentRole)
            return column == kTimeColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                         : QVariant(Qt::AlignCenter);
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        if (column == kIndicatorColumn)
            return index.row() == currentRow_ ? QString::fromUtf8("▶") : QString();
        return common::qt::fromCp(measurementCellText(*held, column));
    case Qt::ForegroundRole:
        // A failed read measured nothing: its stored value is shown greyed, its code in red.
        if (failedRead(index.row()) && (column == kValueColumn || column == kStatusColumn))
            return column == kValueColumn ? QVariant(QColor(128, 128, 128)) : QVariant(QColor(192, 0, 0));
        return {};
    case Qt::ToolTipRole:
        if (failedRead(index.row()) && (column == kValueColumn || column == kStatusColumn))
            return failedReadHint(index.row());
        return {};
    case Qt::TextAlignmentRole:
        if (column == kIndicatorColumn)
            return QVariant(Qt::AlignCenter);
        if (column == kTimeColumn)
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

bool MeasurementModel::failedRead(int row) const {
    const MeasurementRow* r = rowAt(row);
    // A null status, or status 0, counts as a good read.
    return r && !r->statusNull() && r->status != 0;
}

QString MeasurementModel::failedReadHint(int row) const {
    // Called only after failedRead(row) returned true, which means rowAt(row) is not null.
    const MeasurementRow& r = *rowAt(row);
    return QStringLiteral("Чтение не удалось (код ошибки %1): значение не измерено").arg(r.status);
}

QVariant MeasurementModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Sections 1 to 3 map to headers_[0] to headers_[2]; any other horizontal section gets an
    // empty text.
    if (section >= 1 && section <= 3)
        return headers_[static_cast<std::size_t>(section - 1)];
    return QString();
}

} // namespace korvana::ui
