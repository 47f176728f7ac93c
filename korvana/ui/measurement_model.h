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
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <memory>
#include <vector>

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

    // The header texts of columns 1 to 3 (column 0 has none).
    void setHeaders(const std::array<QString, 3>& headers);
    // The row marked in the indicator column; -1 for none.
    void setCurrentRow(int row);
    int currentRow() const { return currentRow_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    bool failedRead(int row) const;
    QString failedReadHint(int row) const;

    MeasurementRows rows_;
    std::array<QString, 3> headers_;
    int currentRow_ = -1;
};

} // namespace korvana::ui
