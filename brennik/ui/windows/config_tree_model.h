// ConfigTreeModel: the Qt item model of the tree window, over the headless ConfigTree.
//
// The configuration tree changes on any thread (the UI thread's commands, a property panel's device
// search on its worker); Qt views may read a model on the UI thread only. So the model keeps a
// mirror of the tree (per node: id, level, text, measurement, check state and kind, picture,
// expanded flag, children) and the views read only the mirror.
//
// Guarantees:
// - It is a TreeObserver of the tree from construction to destruction. Every observer call is
//   turned into a change record (with copies of the node's values) and queued; the queue is applied
//   to the mirror on the UI thread only, in the order of the changes, with the proper
//   begin/end calls of QAbstractItemModel. A change made on the UI thread is applied before the
//   observer call returns (after whatever was queued before it); a change made on another thread
//   is applied when the UI thread next runs its event loop (UiDispatcher::post, never waiting).
//   The one exception: a change made on the UI thread by a slot of this model's own signals, while
//   the queue is being applied, is applied by that running pass, after the changes queued before it.
// - A record that does not fit the mirror (a parent or node it does not hold, a node it holds
//   already) is skipped, and a row past the end of the parent's children becomes the last row: a
//   record never breaks the model.
// - Two columns: 0 "Дерево сети" (the node's text, check box, picture), 1 "Измерение" (the
//   measurement text). Texts are shown as QString converted from code page 1251.
// - Check boxes: Qt::CheckStateRole gives Unchecked, Checked or PartiallyChecked from the node's
//   check state; setData(CheckStateRole) does not change the tree itself: it calls the check
//   handler with the node's id, which decides (the tree window's rules) and changes the tree
//   through the tree operations; the model then follows the tree. Without a handler it does
//   nothing and returns false.
// - Pictures: Qt::DecorationRole gives the icon of the node's picture index while pictures are on
//   (setPicturesShown), nothing while they are off or when the index has no icon.
// - nodeId(index) / indexOf(id) map between model indexes and tree node ids; an id the mirror does
//   not hold (yet, or any more) gives an invalid index.
// - selectionChanged of the tree is passed on as the signal treeSelectionChanged(id or 0), and the
//   expanded flag as expandedChanged(id, expanded), both on the UI thread; nodeExpanded(index) gives
//   the mirror's flag (for nodes that were expanded before the model was made).
// - Lifetime: the tree and the dispatcher outlive the model. The destructor leaves the tree's
//   observers (taking the tree lock); functions it had posted and that are still queued then do
//   nothing.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/ui_dispatcher.h"
#include "model/config_tree.h"

namespace brennik::ui {

class ConfigTreeModel : public QAbstractItemModel, private TreeObserver {
    Q_OBJECT
public:
    using CheckHandler = std::function<void(std::uint64_t nodeId)>;

    // Mirrors the tree's current contents at once (call on the UI thread).
    ConfigTreeModel(ConfigTree& tree, common::UiDispatcher& ui, QObject* parent = nullptr);
    ~ConfigTreeModel() override;

    // Called when the operator clicks a node's check box.
    void setCheckHandler(CheckHandler handler) { checkHandler_ = std::move(handler); }
    // Icons by picture index (the node look's picture); shown while pictures are on.
    void setPictures(QVector<QIcon> icons);
    void setPicturesShown(bool shown);
    bool picturesShown() const { return picturesShown_; }

    std::uint64_t nodeId(const QModelIndex& index) const; // 0 for an invalid index
    int nodeLevel(const QModelIndex& index) const;        // -1 for an invalid index
    bool nodeExpanded(const QModelIndex& index) const;    // false for an invalid index
    QModelIndex indexOf(std::uint64_t nodeId, int column = 0) const;

    // Applies every change queued so far (UI thread; std::logic_error on another thread).
    void applyPending();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void treeSelectionChanged(quint64 nodeId);
    // The selected node went with a removal (a delete command, a search, a new or opened project).
    void selectionRemoved(int level);
    void expandedChanged(quint64 nodeId, bool expanded);
    // After the outermost update of the tree has ended.
    void treeUpdateEnded();

private:
    struct Item;
    struct Change;

    // TreeObserver (any thread, tree lock held). The other hooks carry nothing the mirror needs.
    void nodeAdded(ConfigNode& node) override;
    void nodeAboutToBeRemoved(ConfigNode& node) override;
    void nodeChanged(ConfigNode& node, unsigned changes) override;
    void treeCleared() override;
    void selectionChanged(ConfigNode* selected) override;
    void selectedNodeRemoved(int level) override;
    void updateEnded() override;

    void queue(Change change);
    void apply(const Change& change);
    void applyAdd(const Change& change);
    void applyRemove(const Change& change);
    void applyUpdate(const Change& change);
    void applyClear();
    void forget(const Item& item);
    void decorationChanged(const Item& parent);
    Item* itemOf(const QModelIndex& index) const;
    QModelIndex indexOfItem(const Item* item, int column) const;

    ConfigTree& tree_;
    common::UiDispatcher& ui_;
    CheckHandler checkHandler_;
    QVector<QIcon> pictures_;
    bool picturesShown_ = false;

    std::unique_ptr<Item> root_; // invisible root; its children are the tree's roots
    std::unordered_map<std::uint64_t, Item*> byId_;
    bool applying_ = false; // UI thread: a pass of applyPending() is running

    std::mutex queueMutex_;
    std::vector<Change> pending_;
    bool applyPosted_ = false; // a posted applyPending() has not taken the queue yet

    // Posted functions hold a weak copy; the destructor drops this one, so they find it expired.
    std::shared_ptr<ConfigTreeModel*> alive_;
};

} // namespace brennik::ui
