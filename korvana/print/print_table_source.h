// PrintTableSource: what the table printer reads of a table, so that it depends on no widget:
// rows x columns of display texts, one header text per column and each column's alignment.
// ModelTableSource serves it from chosen columns of a Qt item model (the channel window's
// measurement model: time, value, error code; its indicator column is left out).
#pragma once

#include <QString>
#include <Qt>
#include <vector>

class QAbstractItemModel;

namespace korvana::print {

class PrintTableSource {
public:
    virtual ~PrintTableSource() = default;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual QString headerText(int column) const = 0;
    virtual QString cellText(int row, int column) const = 0;
    virtual Qt::Alignment alignment(int column) const = 0;
};

// The display texts (Qt::DisplayRole) of `columns` of `model`, in that order, every row; the
// headers are the model's horizontal header texts, the alignment that of the column's first cell
// (left when the model gives none). The model must outlive the source.
class ModelTableSource final : public PrintTableSource {
public:
    ModelTableSource(const QAbstractItemModel& model, std::vector<int> columns);
    int rowCount() const override;
    int columnCount() const override;
    QString headerText(int column) const override;
    QString cellText(int row, int column) const override;
    Qt::Alignment alignment(int column) const override;

private:
    const QAbstractItemModel& model_;
    std::vector<int> columns_;
};

} // namespace korvana::print
