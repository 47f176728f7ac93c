/*
 * Keeps the four-level configuration tree with an id map, and reports each structural, property
 * and selection change to the observers in a before/after order. Every public changing method
 * holds the recursive tree lock for its run, so they can call one another, as remove() and clear()
 * call select(). Objects attach only in append(), after a class check against the level, which
 * lets the accessors use static_cast. Objects are freed children first, and freeObjects() holds
 * each COM port's scan guard while it frees that port's subtree.
 */
#include "model/config_tree.h"

#include <algorithm>
#include <stdexcept>

#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/dev_u.h"
#include "model/net_u.h"
#include "model/port_scan.h"

namespace brennik {
namespace {

// Throws on a level mismatch or a missing object; the static_cast is sound because append()
// checked the object's class for this level.
template <class T> T& objectOf(const ConfigNode& node, int level, const char* what) {
    if (node.level() != level || !node.object())
        throw std::logic_error(std::string("ConfigNode: not a ") + what + " node");
    return static_cast<T&>(*node.object());
}

bool objectFitsLevel(const TNodeObject* object, int level) {
    switch (level) {
    case LevelComputer:
        return dynamic_cast<const TNet*>(object) != nullptr;
    case LevelPort:
        return dynamic_cast<const TCOM*>(object) != nullptr;
    case LevelDevice:
        return dynamic_cast<const TDev*>(object) != nullptr;
    case LevelChannel:
        return dynamic_cast<const TChan*>(object) != nullptr;
    }
    return false;
}

} // namespace

TNet& ConfigNode::net() const {
    return objectOf<TNet>(*this, LevelComputer, "computer");
}
TCOM& ConfigNode::com() const {
    return objectOf<TCOM>(*this, LevelPort, "COM port");
}
TDev& ConfigNode::dev() const {
    return objectOf<TDev>(*this, LevelDevice, "device");
}
TChan& ConfigNode::chan() const {
    return objectOf<TChan>(*this, LevelChannel, "channel");
}

// Walks up from other through the parents; other equal to this counts, and a null other gives
// false.
bool ConfigNode::contains(const ConfigNode* other) const {
    for (; other; other = other->parent_)
        if (other == this)
            return true;
    return false;
}

ConfigTree::~ConfigTree() {
    for (auto& r : roots_)
        freeObjects(*r);
}

ConfigNode* ConfigTree::findById(std::uint64_t id) const {
    std::lock_guard<Lock> guard(lock_);
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

ConfigNode& ConfigTree::append(ConfigNode* parent, std::unique_ptr<TNodeObject> object, NodeLook look) {
    std::lock_guard<Lock> guard(lock_);
    // A null parent makes a computer root; below a channel, or with an object of the wrong class
    // or none, it throws before anything changes.
    const int level = parent ? parent->level_ + 1 : LevelComputer;
    if (level > LevelChannel)
        throw std::logic_error("ConfigTree: no level below a channel");
    if (!objectFitsLevel(object.get(), level))
        throw std::logic_error("ConfigTree: the node object does not fit the node's level");

    std::unique_ptr<ConfigNode> node(new ConfigNode);
    // The first id is 1, and lastId_ is never reset, not even by clear(), so ids are never reused.
    node->id_ = ++lastId_;
    node->level_ = level;
    node->parent_ = parent;
    node->text_ = std::move(look.text);
    node->picture_ = look.picture;
    node->checkKind_ = look.checkKind;
    node->checkState_ = look.checkState;
    node->object_ = std::move(object);

    // The node goes last, so its row is the sibling count, e.g. a third child gets row 2.
    ConfigNode::Children& siblings = parent ? parent->children_ : roots_;
    const std::size_t row = siblings.size();
    node->index_ = row;
    for (auto* o : observers_)
        o->nodeAboutToBeAdded(parent, row);
    ConfigNode& added = *node;
    {
        ScanLockGuard scan(level >= LevelDevice ? parent : nullptr);
        siblings.push_back(std::move(node));
    }
    byId_.emplace(added.id_, &added);
    for (auto* o : observers_)
        o->nodeAdded(added);
    return added;
}

// Children's objects go before the node's own; a COM port child is entered under its scan guard.
void ConfigTree::freeObjects(ConfigNode& node) {
    for (auto& c : node.children_) {
        if (c->level_ == LevelPort) {
            ScanLockGuard scan(c.get());
            freeObjects(*c);
        } else {
            freeObjects(*c);
        }
    }
    node.object_.reset();
}

void ConfigTree::remove(ConfigNode& node) {
    std::lock_guard<Lock> guard(lock_);
    // contains() also matches a selected descendant; the selection is cleared and reported before
    // nodeAboutToBeRemoved.
    if (selected_ && node.contains(selected_)) {
        const int level = selected_->level_;
        select(nullptr);
        for (auto* o : observers_)
            o->selectedNodeRemoved(level);
    }
    for (auto* o : observers_)
        o->nodeAboutToBeRemoved(node);

    ConfigNode* parent = node.parent_;
    const std::size_t row = node.index_;
    ConfigNode::Children& siblings = parent ? parent->children_ : roots_;
    // The subtree's ids are dropped first, so findById() stops finding them before their objects
    // are freed.
    auto forget = [this](ConfigNode& n) { byId_.erase(n.id_); };
    visit(node, forget);
    std::unique_ptr<ConfigNode> gone;
    {
        ScanLockGuard scan(node.level_ >= LevelPort ? &node : nullptr);
        freeObjects(node);
        gone = std::move(siblings[row]);
        siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(row));
        // Later siblings move up, e.g. removing row 1 of four turns rows 2 and 3 into 1 and 2.
        for (std::size_t i = row; i < siblings.size(); ++i)
            siblings[i]->index_ = i;
    }
    // The detached subtree is destroyed outside the scan guard, after its objects were freed and
    // before nodeRemoved.
    gone.reset();
    for (auto* o : observers_)
        o->nodeRemoved(parent, row);
}

void ConfigTree::clear() {
    std::lock_guard<Lock> guard(lock_);
    if (selected_) {
        const int level = selected_->level_;
        select(nullptr);
        for (auto* o : observers_)
            o->selectedNodeRemoved(level);
    }
    for (auto* o : observers_)
        o->treeAboutToBeCleared();
    for (auto& r : roots_)
        freeObjects(*r);
    roots_.clear();
    byId_.clear();
    for (auto* o : observers_)
        o->treeCleared();
}

// Takes no lock itself; every caller already holds the tree lock.
void ConfigTree::changed(ConfigNode& node, unsigned changes) {
    for (auto* o : observers_)
        o->nodeChanged(node, changes);
}

void ConfigTree::setText(ConfigNode& node, std::string_view text) {
    std::lock_guard<Lock> guard(lock_);
    // An equal value returns early, so observers hear only real changes.
    if (node.text_ == text)
        return;
    node.text_ = std::string(text);
    changed(node, ChangeText);
}

void ConfigTree::setMeasurement(ConfigNode& node, std::string_view text) {
    std::lock_guard<Lock> guard(lock_);
    if (node.measurement_ == text)
        return;
    node.measurement_ = std::string(text);
    changed(node, ChangeMeasurement);
}

void ConfigTree::setCheckState(ConfigNode& node, CheckState state) {
    std::lock_guard<Lock> guard(lock_);
    if (node.checkState_ == state)
        return;
    node.checkState_ = state;
    changed(node, ChangeCheck);
}

void ConfigTree::setExpanded(ConfigNode& node, bool expanded) {
    std::lock_guard<Lock> guard(lock_);
    if (node.expanded_ == expanded)
        return;
    node.expanded_ = expanded;
    changed(node, ChangeExpanded);
}

void ConfigTree::select(ConfigNode* node) {
    std::lock_guard<Lock> guard(lock_);
    if (selected_ == node)
        return;
    selected_ = node;
    for (auto* o : observers_)
        o->selectionChanged(node);
}

void ConfigTree::beginUpdate() {
    std::lock_guard<Lock> guard(lock_);
    // Only the step from depth 0 to 1 notifies, so nested brackets give one updateBegun.
    if (updateDepth_++ == 0)
        for (auto* o : observers_)
            o->updateBegun();
}

void ConfigTree::endUpdate() {
    std::lock_guard<Lock> guard(lock_);
    // An unbalanced call throws and leaves the depth at zero.
    if (updateDepth_ == 0)
        throw std::logic_error("ConfigTree: endUpdate without beginUpdate");
    if (--updateDepth_ == 0)
        for (auto* o : observers_)
            o->updateEnded();
}

void ConfigTree::addObserver(TreeObserver* observer) {
    std::lock_guard<Lock> guard(lock_);
    // A null or already registered observer is ignored, so none hears an event twice.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void ConfigTree::removeObserver(TreeObserver* observer) {
    std::lock_guard<Lock> guard(lock_);
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

} // namespace brennik
