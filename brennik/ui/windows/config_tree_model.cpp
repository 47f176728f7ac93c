/*
 * Keeps a UI-thread mirror of the ConfigTree as a two-column Qt item model, with the node text in
 * one column and the measurement in the other. The constructor copies the tree and subscribes
 * under one hold of the tree lock. After that, the observer calls, which may come from any thread
 * with the lock held, turn each event into a Change and queue it. queue applies the change at once
 * on the UI thread; from any other thread it posts a single applyPending, which a weak pointer
 * skips once the model is destroyed. applyPending drains the queue in batches, updating the Items,
 * byId_ and Qt's row and data signals, and check edits go to checkHandler_ instead of the mirror.
 */
#include "windows/config_tree_model.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "qt/qt_text.h"

namespace brennik::ui {
namespace {

// ColumnCount is the bound for every column check, and it is also the starting value of `first` in
// applyUpdate, which makes the column range start out empty.
enum : int { ColumnTree = 0, ColumnMeasurement = 1, ColumnCount = 2 };

// Grayed maps to Qt's partial check. Unchecked leaves the switch and falls to the final return, so
// any value outside the three cases also gives Qt::Unchecked.
Qt::CheckState qtCheckState(CheckState state) {
    switch (state) {
    case CheckState::Checked:
        return Qt::Checked;
    case CheckState::Grayed:
        return Qt::PartiallyChecked;
    case CheckState::Unchecked:
        break;
    }
    return Qt::Unchecked;
}

} // namespace

// One node of the mirror (UI thread only).
struct ConfigTreeModel::Item {
    // Id 0 never names a node: root_ keeps it, Select uses 0 for no selection, and applyAdd
    // refuses it.
    std::uint64_t id = 0;
    int level = -1;
    QString text;
    QString measurement;
    CheckState checkState = CheckState::Unchecked;
    CheckKind checkKind = CheckKind::ThreeState;
    int picture = -1;
    bool expanded = false;
    // This is null only for root_. `row` must equal the item's position in `parent->children`, and
    // applyAdd and applyRemove renumber the siblings to keep it that way.
    Item* parent = nullptr;
    int row = 0; // among the parent's children
    // The children own their items and byId_ holds plain pointers into them, so a subtree's ids
    // have to leave byId_ before the subtree is destroyed.
    std::vector<std::unique_ptr<Item>> children;
};

// One observer call, with copies of what the mirror needs (texts stay cp1251 until applied).
struct ConfigTreeModel::Change {
    enum class Kind { Add, Remove, Update, Clear, Select, SelectedRemoved, UpdateEnded };
    Kind kind = Kind::Update;
    std::uint64_t id = 0;       // the node (Add, Remove, Update), the selected node or 0 (Select)
    std::uint64_t parentId = 0; // Add: the parent, 0 for a root
    std::size_t row = 0;        // Add: the row under the parent
    unsigned changes = 0;       // Update: NodeChange bits
    int level = 0;
    std::string text;
    std::string measurement;
    CheckState checkState = CheckState::Unchecked;
    CheckKind checkKind = CheckKind::ThreeState;
    int picture = -1;
    bool expanded = false;

    // Takes every field while the observer still holds the tree lock, so apply never reads the
    // tree. The texts stay raw here, and fromCp converts them later on the UI thread.
    static Change of(Kind kind, const ConfigNode& node) {
        Change c;
        c.kind = kind;
        c.id = node.id();
        // A root node gets parentId 0, and applyAdd hangs such a node on root_.
        c.parentId = node.parent() ? node.parent()->id() : 0;
        c.row = node.indexInParent();
        c.level = node.level();
        c.text = node.text();
        c.measurement = node.measurement();
        c.checkState = node.checkState();
        c.checkKind = node.checkKind();
        c.picture = node.picture();
        c.expanded = node.expanded();
        return c;
    }
};

// alive_ points back at this model, and posted tasks hold only a weak_ptr to it. Resetting it in
// the destructor is what turns any task still waiting into a no-op.
ConfigTreeModel::ConfigTreeModel(ConfigTree& tree, common::UiDispatcher& ui, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree), ui_(ui), root_(std::make_unique<Item>()),
      alive_(std::make_shared<ConfigTreeModel*>(this)) {
    // The copy and the subscription under one hold of the lock: no change falls between them.
    std::lock_guard<ConfigTree::Lock> guard(tree_.lock());
    // The lambda passes itself as `self` so that it can recurse. The walk is depth-first, and each
    // row is taken from the child count before the push, so rows follow the tree's order.
    auto copy = [this](auto& self, const ConfigNode& node, Item& parent) -> void {
        auto item = std::make_unique<Item>();
        item->id = node.id();
        item->level = node.level();
        item->text = fromCp(node.text());
        item->measurement = fromCp(node.measurement());
        item->checkState = node.checkState();
        item->checkKind = node.checkKind();
        item->picture = node.picture();
        item->expanded = node.expanded();
        item->parent = &parent;
        item->row = static_cast<int>(parent.children.size());
        byId_[item->id] = item.get();
        Item& added = *item;
        parent.children.push_back(std::move(item));
        for (const auto& child : node.children())
            self(self, *child, added);
    };
    for (const auto& r : tree_.roots())
        copy(copy, *r, *root_);
    // The model subscribes while the lock is still held, so every change after the copy reaches
    // the mirror as an observer call.
    tree_.addObserver(this);
}

ConfigTreeModel::~ConfigTreeModel() {
    // removeObserver takes the tree lock: once it returns, no observer call of another thread is
    // under way or can start, so nothing posts for this model any more.
    tree_.removeObserver(this);
    // Any applyPending task that is already posted will now fail weak.lock() and will not touch
    // the freed model.
    alive_.reset();
}

// --- Observer side (any thread, tree lock held) ---

void ConfigTreeModel::nodeAdded(ConfigNode& node) {
    queue(Change::of(Change::Kind::Add, node));
}

void ConfigTreeModel::nodeAboutToBeRemoved(ConfigNode& node) {
    Change c;
    c.kind = Change::Kind::Remove;
    c.id = node.id();
    queue(std::move(c));
}

// Update carries a full snapshot, but applyUpdate uses only the fields whose bit is set in
// `changes`.
void ConfigTreeModel::nodeChanged(ConfigNode& node, unsigned changes) {
    Change c = Change::of(Change::Kind::Update, node);
    c.changes = changes;
    queue(std::move(c));
}

void ConfigTreeModel::treeCleared() {
    Change c;
    c.kind = Change::Kind::Clear;
    queue(std::move(c));
}

void ConfigTreeModel::selectionChanged(ConfigNode* selected) {
    Change c;
    c.kind = Change::Kind::Select;
    c.id = selected ? selected->id() : 0;
    queue(std::move(c));
}

void ConfigTreeModel::selectedNodeRemoved(int level) {
    Change c;
    c.kind = Change::Kind::SelectedRemoved;
    c.level = level;
    queue(std::move(c));
}

void ConfigTreeModel::updateEnded() {
    Change c;
    c.kind = Change::Kind::UpdateEnded;
    queue(std::move(c));
}

void ConfigTreeModel::queue(Change change) {
    // This is checked before the mutex is taken. On the UI thread the change is applied at once,
    // after anything already pending, because applyPending drains pending_ whole.
    const bool onUi = ui_.onUiThread();
    bool post = false;
    {
        std::lock_guard lock(queueMutex_);
        pending_.push_back(std::move(change));
        // applyPosted_ keeps at most one posted applyPending outstanding. Further changes from
        // other threads only join pending_, and that one pass takes them.
        if (!onUi && !applyPosted_) {
            applyPosted_ = true;
            post = true;
        }
    }
    if (onUi) {
        applyPending();
    } else if (post) {
        // Never invoke(): this thread holds the tree lock, and the UI thread may be waiting for it.
        ui_.post([weak = std::weak_ptr<ConfigTreeModel*>(alive_)] {
            if (auto model = weak.lock())
                (*model)->applyPending();
        });
    }
}

// --- UI side ---

void ConfigTreeModel::applyPending() {
    // Only the UI thread may apply changes; a call from any other thread throws logic_error.
    if (!ui_.onUiThread())
        throw std::logic_error("ConfigTreeModel: the mirror is applied on the UI thread only");
    if (applying_)
        return; // called from a slot during a pass: the running pass takes what was queued
    applying_ = true;
    // The guard clears applying_ even when apply throws, so later calls are not skipped for good.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{applying_};
    // A slot reached through an emit may change the tree on the UI thread. That queues a new
    // Change, the nested applyPending returns early, and the next round of this loop takes the new
    // Change.
    for (;;) {
        std::vector<Change> batch;
        {
            std::lock_guard lock(queueMutex_);
            batch.swap(pending_);
            // The flag is cleared together with the swap, so a change queued from another thread
            // after this point posts a new call. If that call then finds pending_ empty, it simply
            // breaks.
            applyPosted_ = false;
        }
        if (batch.empty())
            break;
        for (const Change& c : batch)
            apply(c);
    }
}

void ConfigTreeModel::apply(const Change& change) {
    switch (change.kind) {
    case Change::Kind::Add:
        applyAdd(change);
        break;
    case Change::Kind::Remove:
        applyRemove(change);
        break;
    case Change::Kind::Update:
        applyUpdate(change);
        break;
    case Change::Kind::Clear:
        applyClear();
        break;
    case Change::Kind::Select:
        emit treeSelectionChanged(change.id);
        break;
    case Change::Kind::SelectedRemoved:
        emit selectionRemoved(change.level);
        break;
    case Change::Kind::UpdateEnded:
        emit treeUpdateEnded();
        break;
    }
}

void ConfigTreeModel::applyAdd(const Change& change) {
    Item* parent = root_.get();
    if (change.parentId != 0) {
        auto it = byId_.find(change.parentId);
        if (it == byId_.end())
            return; // the parent is not in the mirror: nothing to hang the node on
        parent = it->second;
    }
    // An id of 0 or an id already in byId_ is ignored, which keeps exactly one Item per id.
    if (change.id == 0 || byId_.count(change.id))
        return;
    // The row is clamped to the child count. For example, row 7 under 3 children inserts at 3,
    // which appends.
    const int row = static_cast<int>(std::min(change.row, parent->children.size()));

    auto item = std::make_unique<Item>();
    item->id = change.id;
    item->level = change.level;
    item->text = fromCp(change.text);
    item->measurement = fromCp(change.measurement);
    item->checkState = change.checkState;
    item->checkKind = change.checkKind;
    item->picture = change.picture;
    item->expanded = change.expanded;
    item->parent = parent;
    item->row = row;

    // The index of the parent is invalid for root_, which is how Qt names the top level. The
    // begin/end pair must bracket the structural change.
    beginInsertRows(indexOfItem(parent, 0), row, row);
    byId_[item->id] = item.get();
    parent->children.insert(parent->children.begin() + row, std::move(item));
    // Later siblings shift by one. Inserting at row 1 among 3 children turns the old rows 1 and 2
    // into rows 2 and 3.
    for (std::size_t i = static_cast<std::size_t>(row) + 1; i < parent->children.size(); ++i)
        parent->children[i]->row = static_cast<int>(i);
    endInsertRows();
}

// Removes the ids of the whole subtree from byId_. It must run before the erase, which destroys
// those items.
void ConfigTreeModel::forget(const Item& item) {
    byId_.erase(item.id);
    for (const auto& child : item.children)
        forget(*child);
}

void ConfigTreeModel::applyRemove(const Change& change) {
    auto it = byId_.find(change.id);
    if (it == byId_.end())
        return;
    Item* item = it->second;
    Item* parent = item->parent;
    const int row = item->row;
    // Cuts a row only if the item really sits at its recorded row. Otherwise the mirror is left as
    // it is.
    if (!parent || row < 0 || static_cast<std::size_t>(row) >= parent->children.size() ||
        parent->children[static_cast<std::size_t>(row)].get() != item)
        return; // cannot happen while the mirror is whole; never cut the wrong row

    beginRemoveRows(indexOfItem(parent, 0), row, row);
    forget(*item);
    // The erase frees the item and its subtree. The siblings from `row` onward then move up by
    // one.
    parent->children.erase(parent->children.begin() + row);
    for (std::size_t i = static_cast<std::size_t>(row); i < parent->children.size(); ++i)
        parent->children[i]->row = static_cast<int>(i);
    endRemoveRows();
}

void ConfigTreeModel::applyUpdate(const Change& change) {
    auto it = byId_.find(change.id);
    if (it == byId_.end())
        return;
    Item& item = *it->second;
    QList<int> roles;
    // The range starts out empty, with first 2 and last -1, and touch widens it. Text plus
    // measurement gives columns 0 to 1 with only DisplayRole. Check alone gives column 0 with
    // CheckStateRole.
    int first = ColumnCount;
    int last = -1;
    auto touch = [&](int column, int role) {
        first = std::min(first, column);
        last = std::max(last, column);
        if (!roles.contains(role))
            roles.append(role);
    };
    if (change.changes & ChangeText) {
        item.text = fromCp(change.text);
        touch(ColumnTree, Qt::DisplayRole);
    }
    if (change.changes & ChangeMeasurement) {
        item.measurement = fromCp(change.measurement);
        touch(ColumnMeasurement, Qt::DisplayRole);
    }
    if (change.changes & ChangeCheck) {
        item.checkState = change.checkState;
        touch(ColumnTree, Qt::CheckStateRole);
    }
    if (change.changes & ChangePicture) {
        item.picture = change.picture;
        touch(ColumnTree, Qt::DecorationRole);
    }
    // No dataChanged is emitted when only the expanded bit or no known bit is set.
    if (last >= 0)
        emit dataChanged(indexOfItem(&item, first), indexOfItem(&item, last), roles);
    // Expansion is not a data role. It is reported through expandedChanged, and only when the
    // value actually differs.
    if ((change.changes & ChangeExpanded) && item.expanded != change.expanded) {
        item.expanded = change.expanded;
        emit expandedChanged(item.id, item.expanded);
    }
}

// byId_ is cleared inside the reset together with the items, so no pointer into a freed item
// remains.
void ConfigTreeModel::applyClear() {
    beginResetModel();
    byId_.clear();
    root_->children.clear();
    endResetModel();
}

// A repaint is needed only while pictures are shown, because data returns no decoration otherwise.
void ConfigTreeModel::setPictures(QVector<QIcon> icons) {
    pictures_ = std::move(icons);
    if (picturesShown_)
        decorationChanged(*root_);
}

void ConfigTreeModel::setPicturesShown(bool shown) {
    if (picturesShown_ == shown)
        return;
    picturesShown_ = shown;
    decorationChanged(*root_);
}

// Emits one DecorationRole dataChanged over each parent's whole child range in the tree column,
// then recurses into every child.
void ConfigTreeModel::decorationChanged(const Item& parent) {
    if (parent.children.empty())
        return;
    emit dataChanged(indexOfItem(parent.children.front().get(), ColumnTree),
                     indexOfItem(parent.children.back().get(), ColumnTree), {Qt::DecorationRole});
    for (const auto& child : parent.children)
        decorationChanged(*child);
}

// --- Index mapping ---

ConfigTreeModel::Item* ConfigTreeModel::itemOf(const QModelIndex& index) const {
    // An invalid index, or an index from another model, stands for root_.
    if (!index.isValid() || index.model() != this)
        return root_.get();
    return static_cast<Item*>(index.internalPointer());
}

QModelIndex ConfigTreeModel::indexOfItem(const Item* item, int column) const {
    if (!item || item == root_.get())
        return {};
    // The internal pointer is the Item itself. It stays valid only until that item is removed or
    // cleared.
    return createIndex(item->row, column, const_cast<Item*>(item));
}

std::uint64_t ConfigTreeModel::nodeId(const QModelIndex& index) const {
    // An invalid index or one from another model gives 0, the id of no node.
    return index.isValid() && index.model() == this ? itemOf(index)->id : 0;
}

int ConfigTreeModel::nodeLevel(const QModelIndex& index) const {
    return index.isValid() && index.model() == this ? itemOf(index)->level : -1;
}

bool ConfigTreeModel::nodeExpanded(const QModelIndex& index) const {
    return index.isValid() && index.model() == this && itemOf(index)->expanded;
}

// The result is invalid for a column outside 0 to 1 or for an unknown id.
QModelIndex ConfigTreeModel::indexOf(std::uint64_t nodeId, int column) const {
    if (column < 0 || column >= ColumnCount)
        return {};
    auto it = byId_.find(nodeId);
    return it == byId_.end() ? QModelIndex() : indexOfItem(it->second, column);
}

QModelIndex ConfigTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // hasIndex checks row and column against rowCount and columnCount, so `children[row]` below is
    // in range.
    if (!hasIndex(row, column, parent))
        return {};
    const Item* p = itemOf(parent);
    return indexOfItem(p->children[static_cast<std::size_t>(row)].get(), column);
}

QModelIndex ConfigTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    return indexOfItem(itemOf(child)->parent, 0);
}

int ConfigTreeModel::rowCount(const QModelIndex& parent) const {
    // Only the tree column has children, so an index in the measurement column reports none.
    if (parent.isValid() && parent.column() != ColumnTree)
        return 0;
    return static_cast<int>(itemOf(parent)->children.size());
}

int ConfigTreeModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

// --- Data ---

QVariant ConfigTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const Item& item = *itemOf(index);
    const bool tree = index.column() == ColumnTree;
    switch (role) {
    case Qt::DisplayRole:
        return tree ? item.text : item.measurement;
    case Qt::CheckStateRole:
        if (tree)
            return static_cast<int>(qtCheckState(item.checkState));
        break;
    case Qt::DecorationRole:
        // A decoration is shown only when pictures are on and the index lies within pictures_. The
        // default picture of -1 shows none.
        if (tree && picturesShown_ && item.picture >= 0 && item.picture < pictures_.size())
            return pictures_[item.picture];
        break;
    default:
        break;
    }
    return {};
}

bool ConfigTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
    // The new value is ignored and only the node id goes to the handler. The method returns true
    // before the mirror has changed at all.
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != ColumnTree || !checkHandler_)
        return false;
    // The handler changes the tree (or not); the mirror follows through the observer calls.
    checkHandler_(itemOf(index)->id);
    return true;
}

Qt::ItemFlags ConfigTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Only the tree column gets a checkbox, and only ThreeState items may cycle through the
    // partial state.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ColumnTree) {
        f |= Qt::ItemIsUserCheckable;
        if (itemOf(index)->checkKind == CheckKind::ThreeState)
            f |= Qt::ItemIsUserTristate;
    }
    return f;
}

QVariant ConfigTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == ColumnTree)
        return QStringLiteral("Дерево сети");
    if (section == ColumnMeasurement)
        return QStringLiteral("Измерение");
    return {};
}

} // namespace brennik::ui
