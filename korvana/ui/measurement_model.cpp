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
    currentRow_ = -1;
    endResetModel();
}

int MeasurementModel::pagedRowCount(const ChannelRowsView& view) const {
    return static_cast<int>(std::clamp<std::int64_t>(view.total, 0, maxRows_));
}

void MeasurementModel::setPagedView(std::shared_ptr<const ChannelRowsView> view, bool reset) {
    if (!view)
        return;
    if (reset || !view_) {
        beginResetModel();
        view_ = std::move(view);
        rows_ = view_->rows;
        currentRow_ = -1;
        endResetModel();
        return;
    }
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
    if (after > 0)
        emit dataChanged(index(0, 0), index(after - 1, 3), {Qt::DisplayRole});
}

const MeasurementRow* MeasurementModel::rowAt(int row) const {
    if (row < 0 || !rows_)
        return nullptr;
    if (!view_)
        return static_cast<std::size_t>(row) < rows_->size() ? &(*rows_)[static_cast<std::size_t>(row)]
                                                             : nullptr;
    if (!view_->contains(row))
        return nullptr;
    return &(*view_->rows)[static_cast<std::size_t>(row - view_->first)];
}

int MeasurementModel::tableRowOf(std::size_t i) const {
    return static_cast<int>(static_cast<std::int64_t>(i) + (view_ ? view_->first : 0));
}

void MeasurementModel::want(int row) const {
    if (wantPending_) {
        wantRow_ = std::min(wantRow_, row);
        return;
    }
    wantPending_ = true;
    wantRow_ = row;
    auto* self = const_cast<MeasurementModel*>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->wantPending_ = false;
            emit self->rowWanted(self->wantRow_);
        },
        Qt::QueuedConnection);
}

void MeasurementModel::setHeaders(const std::array<QString, 3>& headers) {
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 1, 3);
}

void MeasurementModel::setCurrentRow(int row) {
    if (row == currentRow_)
        return;
    const int old = currentRow_;
    currentRow_ = row;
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
    return r && !r->statusNull() && r->status != 0;
}

QString MeasurementModel::failedReadHint(int row) const {
    const MeasurementRow& r = *rowAt(row);
    return QStringLiteral("Чтение не удалось (код ошибки %1): значение не измерено").arg(r.status);
}

QVariant MeasurementModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section >= 1 && section <= 3)
        return headers_[static_cast<std::size_t>(section - 1)];
    return QString();
}

} // namespace korvana::ui
