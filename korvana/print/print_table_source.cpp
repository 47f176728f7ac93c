/*
 * Adapts a QAbstractItemModel to PrintTableSource: print column i reads model column columns_[i],
 * and rows are the model's top-level rows.
 */
#include "print/print_table_source.h"

#include <QAbstractItemModel>

namespace korvana::print {

ModelTableSource::ModelTableSource(const QAbstractItemModel& model, std::vector<int> columns)
    : model_(model), columns_(std::move(columns)) {}

int ModelTableSource::rowCount() const {
    return model_.rowCount();
}

int ModelTableSource::columnCount() const {
    return static_cast<int>(columns_.size());
}

QString ModelTableSource::headerText(int column) const {
    // columns_.at throws std::out_of_range for a column outside 0..columnCount()-1, here and in
    // the other column methods.
    return model_.headerData(columns_.at(static_cast<std::size_t>(column)), Qt::Horizontal, Qt::DisplayRole)
        .toString();
}

QString ModelTableSource::cellText(int row, int column) const {
    return model_.data(model_.index(row, columns_.at(static_cast<std::size_t>(column))), Qt::DisplayRole)
        .toString();
}

Qt::Alignment ModelTableSource::alignment(int column) const {
    const int source = columns_.at(static_cast<std::size_t>(column));
    if (model_.rowCount() == 0)
        return Qt::AlignLeft;
    // The whole column takes the alignment of row 0 only. The mask drops vertical flags, so
    // AlignRight|AlignVCenter yields AlignRight.
    const QVariant value = model_.data(model_.index(0, source), Qt::TextAlignmentRole);
    if (!value.isValid())
        return Qt::AlignLeft;
    return Qt::Alignment(value.toInt()) & Qt::AlignHorizontal_Mask;
}

} // namespace korvana::print
