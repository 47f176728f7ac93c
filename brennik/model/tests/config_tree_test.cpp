// The headless configuration tree: identity, order, selection, observers, update brackets.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "model/port_scan.h"
#include "model_fixture.h"

namespace {

using namespace brennik;
using model_test::ModelTest;

// Records what the observer hooks hear, one line per call.
class Recorder : public TreeObserver {
public:
    // Logs the parent's text and the row where the node will go; a root's parent prints as "-".
    void nodeAboutToBeAdded(ConfigNode* parent, std::size_t row) override {
        log.push_back("adding " + name(parent) + " " + std::to_string(row));
    }
    void nodeAdded(ConfigNode& node) override { log.push_back("added " + name(&node)); }
    void nodeAboutToBeRemoved(ConfigNode& node) override { log.push_back("removing " + name(&node)); }
    void nodeRemoved(ConfigNode* parent, std::size_t row) override {
        log.push_back("removed " + name(parent) + " " + std::to_string(row));
    }
    // changes is logged as a number, one of the Change* values or their sum.
    void nodeChanged(ConfigNode& node, unsigned changes) override {
        log.push_back("changed " + name(&node) + " " + std::to_string(changes));
    }
    void treeAboutToBeCleared() override { log.push_back("clearing"); }
    void treeCleared() override { log.push_back("cleared"); }
    void selectionChanged(ConfigNode* selected) override { log.push_back("selected " + name(selected)); }
    void updateBegun() override { log.push_back("begin"); }
    void updateEnded() override { log.push_back("end"); }

    // A null node prints as "-". So "selected -" means the selection was cleared, and "adding - 0"
    // means a new root at row 0.
    static std::string name(const ConfigNode* node) { return node ? node->text() : "-"; }
    std::vector<std::string> log;
};

class ConfigTreeTest : public ModelTest {};

TEST_F(ConfigTreeTest, NodesKeepTheirIdentityOrderAndRows) {
    ConfigNode& computer = build(3, 0, 0);
    ConfigNode* a = computer.child(0);
    ConfigNode* b = computer.child(1);
    ConfigNode* c = computer.child(2);
    EXPECT_EQ(b->indexInParent(), 1u);
    EXPECT_EQ(b->parent(), &computer);
    EXPECT_EQ(computer.parent(), nullptr);
    // The id finds the node until it is removed. After the removal, c moves up from row 2 to row
    // 1.
    EXPECT_EQ(tree.findById(b->id()), b);
    const auto removedId = b->id();
    tree.remove(*b);
    EXPECT_EQ(tree.findById(removedId), nullptr);
    EXPECT_EQ(computer.child(0), a);
    EXPECT_EQ(computer.child(1), c);
    EXPECT_EQ(c->indexInParent(), 1u);
    ConfigNode* d = ops.addPort(&computer);
    EXPECT_GT(d->id(), c->id()); // ids are never given again
    EXPECT_EQ(d->indexInParent(), 2u);
    // A row past the end gives nullptr rather than throwing.
    EXPECT_EQ(computer.child(7), nullptr);
}

TEST_F(ConfigTreeTest, ObjectsAreReachedByLevelOnly) {
    ConfigNode& computer = build(1, 1, 1);
    ConfigNode* port = computer.child(0);
    // Each object accessor throws std::logic_error unless the node's level matches it.
    EXPECT_NO_THROW(port->com());
    EXPECT_THROW(port->net(), std::logic_error);
    EXPECT_THROW(port->dev(), std::logic_error);
    EXPECT_THROW(computer.chan(), std::logic_error);
    // A node object must fit its level, and nothing goes below a channel.
    ConfigNode* channel = port->child(0)->child(0);
    EXPECT_THROW(tree.append(&computer, std::make_unique<TNet>(), {}), std::logic_error);
    EXPECT_THROW(tree.append(channel, std::make_unique<TNet>(), {}), std::logic_error);
    EXPECT_THROW(tree.append(nullptr, nullptr, {}), std::logic_error);
    // The three refused appends added nothing: build(1, 1, 1) made four nodes, and there are still
    // four.
    EXPECT_EQ(tree.nodeCount(), 4u);
}

TEST_F(ConfigTreeTest, RemovingTheSelectedNodeOrItsAncestorClearsTheSelection) {
    ConfigNode& computer = build(2, 1, 1);
    tree.select(computer.child(0)->child(0)->child(0));
    // Removing a port that does not hold the selected channel leaves the selection alone. Removing
    // its own port clears it.
    tree.remove(*computer.child(1));
    EXPECT_NE(tree.selected(), nullptr);
    tree.remove(*computer.child(0));
    EXPECT_EQ(tree.selected(), nullptr);
    tree.select(&computer);
    tree.clear();
    EXPECT_EQ(tree.selected(), nullptr);
    EXPECT_EQ(tree.rootCount(), 0u);
    EXPECT_EQ(tree.nodeCount(), 0u);
}

TEST_F(ConfigTreeTest, ObserversHearEveryChangeInOrder) {
    ConfigNode& computer = build(1, 0, 0);
    tree.setText(computer, "PC");
    ConfigNode* port = computer.child(0);
    Recorder recorder;
    tree.addObserver(&recorder);

    // The selection change is reported before any update bracket. addDeviceToSelection wraps its
    // add in begin/end.
    tree.select(port);
    ops.addDeviceToSelection();
    ConfigNode* device = port->child(0);
    tree.setExpanded(*device, true);
    tree.setExpanded(*device, true); // no change, no call
    tree.setMeasurement(*device, "1.5");
    tree.setCheckState(*device, CheckState::Grayed);
    // The port's new baud rate changes its text. Later log lines name it "COM1/4800".
    ops.setField(LevelPort, 1, "4800");
    // Yes is scripted for the operator prompt, and the deletion goes ahead. The selection is
    // cleared inside the bracket, before the removal is announced.
    operatorPrompt.script({common::Answer::Yes});
    ops.deleteSelectedPort();
    const std::string expanded = std::to_string(ChangeExpanded);
    const std::vector<std::string> expected = {
        "selected COM1/9600",
        "begin",
        "adding COM1/9600 0",
        "added " + model_test::kDevice,
        "end",
        "changed " + model_test::kDevice + " " + std::to_string(ChangeExpanded),
        "changed " + model_test::kDevice + " " + std::to_string(ChangeMeasurement),
        "changed " + model_test::kDevice + " " + std::to_string(ChangeCheck),
        "changed COM1/4800 " + std::to_string(ChangeText),
        "begin",
        "selected -",
        "removing COM1/4800",
        "removed PC 0",
        "end",
    };
    EXPECT_EQ(recorder.log, expected);

    recorder.log.clear();
    ops.newTree();
    // newTree clears the tree and adds one fresh root, all inside one bracket.
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin", "clearing", "cleared", "adding - 0",
                                                      "added STATION1", "end"}));
    tree.removeObserver(&recorder);
    ops.addPort(tree.root(0));
    // After removeObserver the log keeps its six entries, though a port was added.
    EXPECT_EQ(recorder.log.size(), 6u);
}

TEST_F(ConfigTreeTest, UpdateBracketsNest) {
    build(0, 0, 0);
    Recorder recorder;
    tree.addObserver(&recorder);
    {
        // Only the outermost bracket reaches the observers: one begin and one end for two nested
        // updates.
        TreeUpdate outer(tree);
        {
            TreeUpdate inner(tree);
            EXPECT_TRUE(tree.updating());
        }
        EXPECT_TRUE(tree.updating());
    }
    EXPECT_FALSE(tree.updating());
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin", "end"}));
    // An end without an open update throws.
    EXPECT_THROW(tree.endUpdate(), std::logic_error);
    tree.removeObserver(&recorder);
}

TEST_F(ConfigTreeTest, APortScanWalksDevicesAndChannelsInTreeOrder) {
    ConfigNode& computer = build(2, 2, 2);
    ConfigNode* port = computer.child(1);
    int n = 0;
    for (const auto& device : port->children())
        for (const auto& channel : device->children())
            ops.tree().setText(*channel, "c" + std::to_string(n++));
    std::vector<std::string> seen;
    {
        PortScan scan(*port);
        scan.forEachChannel([&](const ConfigNode& device, const ConfigNode& channel) {
            EXPECT_EQ(channel.parent(), &device);
            EXPECT_EQ(device.parent(), port);
            seen.push_back(channel.text());
        });
        // The scan lock is held for the scan's life.
        bool free = true;
        // The probe runs on another thread because the scan lock is re-entrant. try_lock on the
        // holding thread would succeed.
        std::thread([&] {
            free = port->com().ScanLock.mutex()->try_lock();
            if (free)
                port->com().ScanLock.mutex()->unlock();
        }).join();
        EXPECT_FALSE(free);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"c0", "c1", "c2", "c3"}));
    // A computer is not a port node, so PortScan's constructor throws.
    EXPECT_THROW(PortScan{computer}, std::logic_error);
}

} // namespace
