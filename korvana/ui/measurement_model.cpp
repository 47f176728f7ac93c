#include "ui/measurement_model.h"

#include <QColor>

#include "common/qt/qt_text.h"

namespace korvana::ui {

MeasurementModel::MeasurementModel(QObject* parent) : QAbstractTableModel(parent) {}

void MeasurementModel::setRows(MeasurementRows rows) {
    beginResetModel();
    rows_ = std::move(rows);
    currentRow_ = -1;
    endResetModel();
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
    return static_cast<int>(rows_->size());
}

int MeasurementModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant MeasurementModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !rows_ || index.row() >= rowCount())
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == kIndicatorColumn)
            return index.row() == currentRow_ ? QString::fromUtf8("▶") : QString();
        return common::qt::fromCp(
            measurementCellText((*rows_)[static_cast<std::size_t>(index.row())], column));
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
    const MeasurementRow& r = (*rows_)[static_cast<std::size_t>(row)];
    return !r.statusNull() && r.status != 0;
}

QString MeasurementModel::failedReadHint(int row) const {
    const MeasurementRow& r = (*rows_)[static_cast<std::size_t>(row)];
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
