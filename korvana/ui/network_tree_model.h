// NetworkTreeModel: the archived network (computer -> port -> device -> channel) of the viewer's
// tree control, a Qt item model over korvana::ArchiveTree.
//
// Guarantees:
// - One column headed "Дерево сети"; captions are the nodes' names (cp1251 shown as text); each
//   level has its picture; siblings appear in the tree's order (sorted when it was built).
// - Only channel nodes carry a check box; they start unticked.
// - A tick or untick by the user (setData with Qt::CheckStateRole) emits channelTickChanged; a tick
//   set or cleared by the program with setTicked() emits no such event.
// - setTree() replaces every node (and every tick); nodes never change between two loads.
// - A model index and an absolute index (the node's position in the tree's display order) convert
//   both ways.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/archive_tree.h"

namespace korvana::ui {

class NetworkTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit NetworkTreeModel(QObject* parent = nullptr);

    // Replaces every node by those of `tree` (all unticked).
    void setTree(ArchiveTree tree);
    const ArchiveTree& tree() const { return tree_; }

    // The absolute index of a model index; nullopt for an invalid index.
    std::optional<std::size_t> absoluteIndex(const QModelIndex& index) const;
    // The model index of an absolute index; invalid past the last node.
    QModelIndex indexOf(std::size_t absoluteIndex) const;

    bool isTicked(std::size_t absoluteIndex) const;
    // Sets or clears a channel's tick without raising a tick event (nodes of other levels are
    // ignored).
    void setTicked(std::size_t absoluteIndex, bool ticked);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The user ticked (true) or unticked (false) the channel node `absoluteIndex`.
    void channelTickChanged(int absoluteIndex, bool ticked);

private:
    ArchiveTree tree_;
    std::vector<int> rowInParent_; // per node: its row among its parent's children (or the roots)
    std::vector<bool> ticked_;
    QIcon icons_[4];
};

} // namespace korvana::ui
