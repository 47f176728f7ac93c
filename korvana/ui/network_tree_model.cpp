/*
 * Exposes an ArchiveTree to Qt views as a one-column tree in which every model index carries its
 * node's absolute index as its internal id, so index(), parent(), data() and setData() look nodes
 * up directly in the tree. setTree() rebuilds rowInParent_, each node's row among its siblings,
 * which indexOf() and parent() need in order to make an index from an absolute index; it also
 * clears every tick. Ticks live in ticked_, one entry per node, though only channel nodes use
 * theirs. setData() changes a tick and emits channelTickChanged, while setTicked() changes it with
 * only a repaint.
 */
#include "ui/network_tree_model.h"

#include <QString>

#include "common/qt/qt_text.h"
#include "ui/resources.h"

namespace korvana::ui {

NetworkTreeModel::NetworkTreeModel(QObject* parent) : QAbstractItemModel(parent) {
    // The resources are registered first so the ":/korvana" paths below resolve; data() indexes
    // this array by the node's level as an int, so the order here must follow NodeLevel's values.
    registerResources();
    icons_[0] = QIcon(QStringLiteral(":/korvana/node_computer.svg"));
    icons_[1] = QIcon(QStringLiteral(":/korvana/node_port.svg"));
    icons_[2] = QIcon(QStringLiteral(":/korvana/node_device.svg"));
    icons_[3] = QIcon(QStringLiteral(":/korvana/node_channel.svg"));
}

void NetworkTreeModel::setTree(ArchiveTree tree) {
    beginResetModel();
    tree_ = std::move(tree);
    // A root's row is its position in roots(), any other node's row its position in its parent's
    // children; e.g. a node listed third under its device gets row 2.
    rowInParent_.assign(tree_.size(), 0);
    for (std::size_t r = 0; r < tree_.roots().size(); ++r)
        rowInParent_[tree_.roots()[r]] = static_cast<int>(r);
    for (const TreeNode& node : tree_.nodes())
        for (std::size_t r = 0; r < node.children.size(); ++r)
            rowInParent_[node.children[r]] = static_cast<int>(r);
    ticked_.assign(tree_.size(), false);
    endResetModel();
}

std::optional<std::size_t> NetworkTreeModel::absoluteIndex(const QModelIndex& index) const {
    // An index from another model, whose internal id means nothing here, gives nullopt.
    if (!index.isValid() || index.model() != this)
        return std::nullopt;
    return static_cast<std::size_t>(index.internalId());
}

QModelIndex NetworkTreeModel::indexOf(std::size_t absoluteIndex) const {
    if (absoluteIndex >= tree_.size())
        return {};
    return createIndex(rowInParent_[absoluteIndex], 0, static_cast<quintptr>(absoluteIndex));
}

bool NetworkTreeModel::isTicked(std::size_t absoluteIndex) const {
    return absoluteIndex < ticked_.size() && ticked_[absoluteIndex];
}

void NetworkTreeModel::setTicked(std::size_t absoluteIndex, bool ticked) {
    // Out-of-range indexes and non-channel nodes are ignored, and an unchanged tick emits nothing.
    if (absoluteIndex >= tree_.size() || tree_.node(absoluteIndex).level != NodeLevel::Channel)
        return;
    if (ticked_[absoluteIndex] == ticked)
        return;
    ticked_[absoluteIndex] = ticked;
    const QModelIndex i = indexOf(absoluteIndex);
    // The view repaints the check box, but no channelTickChanged is emitted.
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

QModelIndex NetworkTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0)
        return {};
    // An invalid parent means the top level; otherwise the parent's internal id names the node
    // whose children the row counts through.
    const std::vector<std::size_t>* list = &tree_.roots();
    if (parent.isValid())
        list = &tree_.node(static_cast<std::size_t>(parent.internalId())).children;
    if (static_cast<std::size_t>(row) >= list->size())
        return {};
    return createIndex(row, 0, static_cast<quintptr>((*list)[static_cast<std::size_t>(row)]));
}

QModelIndex NetworkTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    const TreeNode& node = tree_.node(static_cast<std::size_t>(child.internalId()));
    // Top-level nodes have no parent and get the invalid index.
    if (!node.parent)
        return {};
    return indexOf(*node.parent);
}

int NetworkTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(tree_.roots().size());
    // Only column-0 indexes have children.
    if (parent.column() != 0)
        return 0;
    return static_cast<int>(tree_.node(static_cast<std::size_t>(parent.internalId())).children.size());
}

int NetworkTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant NetworkTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const std::size_t abs = static_cast<std::size_t>(index.internalId());
    const TreeNode& node = tree_.node(abs);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return common::qt::fromCp(node.caption);
    case Qt::DecorationRole:
        return icons_[static_cast<int>(node.level)];
    case Qt::CheckStateRole:
        if (node.level == NodeLevel::Channel)
            return ticked_[abs] ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ToolTipRole:
        if (node.level == NodeLevel::Channel)
            return QString::fromUtf8("Канал %1 прибора с адресом %2")
                .arg(node.channelNumber)
                .arg(node.deviceAddress);
        return {};
    default:
        return {};
    }
}

bool NetworkTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid())
        return false;
    const std::size_t abs = static_cast<std::size_t>(index.internalId());
    if (tree_.node(abs).level != NodeLevel::Channel)
        return false;
    // Any state other than Qt::Checked, including partially checked, counts as unticked.
    const bool ticked = value.toInt() == Qt::Checked;
    // An unchanged state still reports success but emits nothing, so the listener sees each real
    // change once.
    if (ticked_[abs] == ticked)
        return true;
    ticked_[abs] = ticked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // The absolute index is narrowed to int for the signal.
    emit channelTickChanged(static_cast<int>(abs), ticked);
    return true;
}

Qt::ItemFlags NetworkTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only channel nodes are user-checkable, so views offer check boxes on that level alone.
    if (tree_.node(static_cast<std::size_t>(index.internalId())).level == NodeLevel::Channel)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant NetworkTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QString::fromUtf8("Дерево сети");
    return {};
}

} // namespace korvana::ui
