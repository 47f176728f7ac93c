// ConfigTree: the collector's one network configuration, held as a tree without any display.
//
// Four levels: 0 computer (TNet), 1 COM port (TCOM), 2 device (TDev), 3 channel (TChan). Every node
// owns the node object of its level; code that reaches the object casts by level (net(), com(),
// dev(), chan() check the level and throw std::logic_error on a mismatch).
//
// Guarantees:
// - Node identity is stable: a node lives at one address from append() to its removal, and has an
//   id() that the tree never gives again; findById() finds a node that still exists, so code that
//   hands work to another thread can carry the id instead of a pointer.
// - Children keep their order; indexInParent() is the node's row among its siblings (roots among
//   the roots).
// - Per node: text (column "Дерево сети"), measurement text (column "Измерение"), check state
//   (unchecked, checked, grayed) and check box kind (two- or three-state), picture index, expanded
//   flag. None of them is interpreted here.
// - One selection: one node or none. Removing the selected node, or a node above it, clears the
//   selection first.
// - remove() frees the objects of the node's descendants deepest first and in order (a device's
//   channels, then the device), then the node's own object, then takes the nodes out of the tree.
//   clear() does the same for every root.
// - The tree lock (lock()) is the process-wide, re-entrant lock of the configuration. Every
//   changing call of this class takes it for its run; callers that must see a consistent tree
//   across several calls hold it themselves. The polling workers never take it.
// - Structural changes below a COM port (append or remove of a device or channel, removal of a
//   port) also hold that port's scan lock (TCOM::ScanLock) while the tree changes, so a polling
//   worker that walks the port under its scan lock (PortScan) never sees a change half done.
//   Order: tree lock, then scan lock. Never call a changing method while holding a scan lock only.
// - Observers (TreeObserver) hear of every change, on the thread that makes it, while the tree
//   lock is held and no scan lock is. An observer must not change the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/lock_check.h"
#include "model/node_object.h"

namespace brennik {

class TNet;
class TCOM;
class TDev;
class TChan;

enum class CheckState : std::uint8_t { Unchecked = 0, Checked = 1, Grayed = 2 };
enum class CheckKind : std::uint8_t { TwoState, ThreeState };

// Levels of the configuration tree.
enum : int { LevelComputer = 0, LevelPort = 1, LevelDevice = 2, LevelChannel = 3 };

// What a node looks like when it is added.
struct NodeLook {
    std::string text;
    int picture = -1;
    CheckKind checkKind = CheckKind::ThreeState;
    CheckState checkState = CheckState::Unchecked;
};

class ConfigNode {
public:
    using Children = std::vector<std::unique_ptr<ConfigNode>>;

    std::uint64_t id() const { return id_; }
    int level() const { return level_; }
    ConfigNode* parent() const { return parent_; }
    std::size_t indexInParent() const { return index_; }
    const Children& children() const { return children_; }
    std::size_t childCount() const { return children_.size(); }
    ConfigNode* child(std::size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }

    const std::string& text() const { return text_; }
    const std::string& measurement() const { return measurement_; }
    CheckState checkState() const { return checkState_; }
    CheckKind checkKind() const { return checkKind_; }
    int picture() const { return picture_; }
    bool expanded() const { return expanded_; }

    TNodeObject* object() const { return object_.get(); }
    // The node object cast by level; std::logic_error when the level does not match.
    TNet& net() const;
    TCOM& com() const;
    TDev& dev() const;
    TChan& chan() const;

    // True when `other` is this node or lies below it.
    bool contains(const ConfigNode* other) const;

private:
    friend class ConfigTree;
    ConfigNode() = default;

    std::uint64_t id_ = 0;
    int level_ = 0;
    ConfigNode* parent_ = nullptr;
    std::size_t index_ = 0;
    Children children_;
    std::string text_;
    std::string measurement_;
    CheckState checkState_ = CheckState::Unchecked;
    CheckKind checkKind_ = CheckKind::ThreeState;
    int picture_ = -1;
    bool expanded_ = false;
    std::unique_ptr<TNodeObject> object_;
};

// What changed in a node (TreeObserver::nodeChanged); values can be or-ed.
enum NodeChange : unsigned {
    ChangeText = 1u << 0,
    ChangeMeasurement = 1u << 1,
    ChangeCheck = 1u << 2,
    ChangeExpanded = 1u << 3,
    ChangePicture = 1u << 4,
};

// Hooks for a view of the tree (the tree window's item model). Every method has an empty default.
class TreeObserver {
public:
    virtual ~TreeObserver() = default;
    // A node is about to become child number `row` of `parent` (a root when parent is null).
    virtual void nodeAboutToBeAdded(ConfigNode* /*parent*/, std::size_t /*row*/) {}
    virtual void nodeAdded(ConfigNode& /*node*/) {}
    // `node` and everything below it are about to go; their objects are still there.
    virtual void nodeAboutToBeRemoved(ConfigNode& /*node*/) {}
    // Child number `row` of `parent` (a root when parent is null) has gone.
    virtual void nodeRemoved(ConfigNode* /*parent*/, std::size_t /*row*/) {}
    virtual void nodeChanged(ConfigNode& /*node*/, unsigned /*changes*/) {}
    // clear(): every node is about to go / has gone (no per-node calls in between).
    virtual void treeAboutToBeCleared() {}
    virtual void treeCleared() {}
    virtual void selectionChanged(ConfigNode* /*selected*/) {}
    // The selected node (of `level`) is going with a removal or clear(): the selection has just
    // been cleared for that reason (after selectionChanged(nullptr)).
    virtual void selectedNodeRemoved(int /*level*/) {}
    // beginUpdate() / endUpdate() of the outermost level.
    virtual void updateBegun() {}
    virtual void updateEnded() {}
};

class ConfigTree {
public:
    using Lock = common::RankedRecursiveMutex;

    ConfigTree() = default;
    ~ConfigTree(); // frees every node object, without telling observers
    ConfigTree(const ConfigTree&) = delete;
    ConfigTree& operator=(const ConfigTree&) = delete;

    // The tree lock.
    Lock& lock() const { return lock_; }

    // Structure.
    const ConfigNode::Children& roots() const { return roots_; }
    std::size_t rootCount() const { return roots_.size(); }
    ConfigNode* root(std::size_t i) const { return i < roots_.size() ? roots_[i].get() : nullptr; }
    std::size_t nodeCount() const { return byId_.size(); }
    ConfigNode* findById(std::uint64_t id) const;

    // Appends a node as the last child of `parent` (null: the last root) owning `object`, whose
    // class must be that of the new node's level. std::logic_error below a channel or with no
    // object.
    ConfigNode& append(ConfigNode* parent, std::unique_ptr<TNodeObject> object, NodeLook look);
    // Removes `node` with everything below it, freeing their objects (see above).
    void remove(ConfigNode& node);
    // Removes every node, freeing their objects.
    void clear();

    // Node properties; each tells the observers when the value changes.
    void setText(ConfigNode& node, std::string_view text);
    void setMeasurement(ConfigNode& node, std::string_view text);
    void setCheckState(ConfigNode& node, CheckState state);
    void setExpanded(ConfigNode& node, bool expanded);

    // Selection.
    ConfigNode* selected() const { return selected_; }
    void select(ConfigNode* node);

    // Update brackets: nestable; observers hear of the outermost begin and end only.
    void beginUpdate();
    void endUpdate();
    bool updating() const { return updateDepth_ > 0; }

    void addObserver(TreeObserver* observer);
    void removeObserver(TreeObserver* observer);

    // Calls fn(node) for every node in tree order: each node before its children, children in
    // their order.
    template <class Fn> void forEach(Fn&& fn) const {
        for (const auto& r : roots_)
            visit(*r, fn);
    }

private:
    template <class Fn> static void visit(ConfigNode& node, Fn& fn) {
        fn(node);
        for (const auto& c : node.children_)
            visit(*c, fn);
    }
    void freeObjects(ConfigNode& node);
    void changed(ConfigNode& node, unsigned changes);

    mutable Lock lock_{common::LockRank::Tree, "tree lock"};
    ConfigNode::Children roots_;
    std::unordered_map<std::uint64_t, ConfigNode*> byId_;
    ConfigNode* selected_ = nullptr;
    int updateDepth_ = 0;
    std::uint64_t lastId_ = 0;
    std::vector<TreeObserver*> observers_;
};

// RAII bracket for beginUpdate() / endUpdate().
class TreeUpdate {
public:
    explicit TreeUpdate(ConfigTree& tree) : tree_(tree) { tree_.beginUpdate(); }
    ~TreeUpdate() { tree_.endUpdate(); }
    TreeUpdate(const TreeUpdate&) = delete;
    TreeUpdate& operator=(const TreeUpdate&) = delete;

private:
    ConfigTree& tree_;
};

} // namespace brennik
