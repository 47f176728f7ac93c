// The tree operations: adds, deletes, fields, cascades and the notifications they raise.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "model/net_u.h"
#include "model_fixture.h"

namespace {

using namespace brennik;
using model_test::kChannel;
using model_test::kDevice;
using model_test::ModelTest;

class TreeOperationsTest : public ModelTest {};

TEST_F(TreeOperationsTest, NewTreeFreesEveryObjectAndLeavesOneComputerOfTheLocalHost) {
    build(0, 0, 0);
    ConfigNode& computer = *tree.root(0);
    ConfigNode* p1 = ops.addPort(&computer);
    ConfigNode* p2 = ops.addPort(&computer);
    ConfigNode* d1 = ops.addDevice(p1);
    ConfigNode* d2 = ops.addDevice(p1);
    ConfigNode* d3 = ops.addDevice(p2);
    for (ConfigNode* d : {d1, d1, d2, d3, d3})
        ops.addChannel(d);
    // One computer plus two ports, three devices and five channels: 1 + 2 + 3 + 5 = 11 nodes.
    ASSERT_EQ(tree.nodeCount(), 11u);
    // The port delete test shows that each port accounts for two live lock names, so removing two
    // ports drops the count by 4.
    const std::size_t locksBefore = NamedLock::liveNames();

    ops.newTree();

    EXPECT_EQ(NamedLock::liveNames(), locksBefore - 4); // both ports' locks are gone
    ASSERT_EQ(tree.rootCount(), 1u);
    EXPECT_EQ(tree.nodeCount(), 1u);
    const ConfigNode& fresh = *tree.root(0);
    EXPECT_EQ(fresh.text(), "STATION1");
    EXPECT_EQ(fresh.net().Name, "STATION1");
    EXPECT_EQ(fresh.net().IP, "192.0.2.7");
    EXPECT_EQ(fresh.childCount(), 0u);
    EXPECT_EQ(fresh.picture(), 0);
    EXPECT_EQ(fresh.checkKind(), CheckKind::ThreeState);
    EXPECT_EQ(fresh.checkState(), CheckState::Unchecked);
}

TEST_F(TreeOperationsTest, NewTreeTakesTheRealLocalHost) {
    // Unlike ops, this TreeOperations takes its host from readLocalHost; the name is compared only
    // when the host reports one.
    TreeOperations real(tree, bus, operatorPrompt);
    real.newTree();
    const LocalHost host = readLocalHost();
    ASSERT_EQ(tree.rootCount(), 1u);
    EXPECT_EQ(tree.root(0)->net().IP, host.address);
    if (!host.name.empty()) {
        EXPECT_EQ(tree.root(0)->text(), host.name);
    }
}

TEST_F(TreeOperationsTest, AddPortBelowAComputerOrNextToAPort) {
    ConfigNode& computer = build(0, 0, 0);
    treeChanges = 0;
    tree.select(&computer);
    // With a computer selected, the command appends a port below it.
    ops.addPortToSelection();
    ops.addPortToSelection();
    ASSERT_EQ(computer.childCount(), 2u);
    for (const auto& port : computer.children()) {
        EXPECT_EQ(port->text(), "COM1/9600");
        EXPECT_EQ(port->picture(), 2);
        EXPECT_EQ(port->checkKind(), CheckKind::ThreeState);
    }
    EXPECT_EQ(treeChanges, 4); // the single add and the command each raise

    ConfigNode* first = computer.child(0);
    ConfigNode* device = ops.addDevice(first);
    tree.select(first);
    // With a port selected, the new port is appended after the existing ports rather than next to
    // the selection: the first port stays at index 0 and the new one lands at index 2.
    ops.addPortToSelection();
    ASSERT_EQ(computer.childCount(), 3u);
    EXPECT_EQ(computer.child(0), first);
    EXPECT_EQ(computer.child(2)->indexInParent(), 2u);
    // A device or null is no place for a port, so addPort returns null.
    EXPECT_EQ(ops.addPort(device), nullptr);
    EXPECT_EQ(ops.addPort(nullptr), nullptr);
}

TEST_F(TreeOperationsTest, AddsWithUnsuitableNodesAddNothing) {
    ConfigNode& computer = build(1, 1, 1);
    ConfigNode* port = computer.child(0);
    ConfigNode* device = port->child(0);
    ConfigNode* channel = device->child(0);
    const std::size_t nodes = tree.nodeCount();
    treeChanges = 0;

    // raises is the number of tree-change notifications a refused add still sends: none for
    // computer and port adds, one for device and channel adds even when they add nothing.
    struct Case {
        const char* what;
        ConfigNode* (TreeOperations::*add)(ConfigNode*);
        ConfigNode* node;
        int raises;
    };
    const Case cases[] = {
        {"computer with a port", &TreeOperations::addComputer, port, 0},
        {"port with a device", &TreeOperations::addPort, device, 0},
        {"port with a channel", &TreeOperations::addPort, channel, 0},
        {"device with a computer", &TreeOperations::addDevice, &computer, 1},
        {"device with a channel", &TreeOperations::addDevice, channel, 1},
        {"channel with a port", &TreeOperations::addChannel, port, 1},
        {"channel with none", &TreeOperations::addChannel, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = treeChanges;
        EXPECT_EQ((ops.*c.add)(c.node), nullptr);
        EXPECT_EQ(treeChanges - before, c.raises);
    }
    EXPECT_EQ(tree.nodeCount(), nodes);

    // The device command with a channel selected adds nothing but marks the project modified.
    tree.select(channel);
    treeChanges = 0;
    ops.addDeviceToSelection();
    EXPECT_EQ(tree.nodeCount(), nodes);
    // Two notifications: one from the device add that refuses the channel, and one from the
    // command itself.
    EXPECT_EQ(treeChanges, 2);
    // With nothing selected the commands add nothing and still raise.
    tree.select(nullptr);
    treeChanges = 0;
    ops.addChannelToSelection();
    EXPECT_EQ(tree.nodeCount(), nodes);
    // Only one notification here, against two above with a channel selected.
    EXPECT_EQ(treeChanges, 1);
}

TEST_F(TreeOperationsTest, NewDevicesAndChannelsCopyTheirParentsAndShareThePortLocks) {
    ConfigNode& computer = build(1, 0, 0);
    ConfigNode* port = computer.child(0);
    tree.select(port);
    // The port gets non-default values first, so the copies in the new device and channel can be
    // told apart from defaults.
    ops.setField(LevelPort, 0, "COM7");
    ops.setField(LevelPort, 1, "19200");
    ConfigNode* device = ops.addDevice(port);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->text(), kDevice);
    EXPECT_EQ(device->picture(), 4);
    EXPECT_EQ(device->dev().PortName, "COM7");
    EXPECT_EQ(device->dev().BaudRate, 19200);
    EXPECT_EQ(device->dev().ComHandle, port->com().ComHandle);
    // Address is changed after the device exists, which shows the new channel copies the device's
    // current value.
    device->dev().Address = 9;
    ConfigNode* channel = ops.addChannel(device);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->text(), kChannel);
    EXPECT_EQ(channel->picture(), 6);
    EXPECT_EQ(channel->checkKind(), CheckKind::TwoState);
    const TChan& chan = channel->chan();
    EXPECT_EQ(chan.PortName, "COM7");
    EXPECT_EQ(chan.BaudRate, 19200);
    EXPECT_EQ(chan.DeviceName, kDevice);
    EXPECT_EQ(chan.DeviceType, 3);
    EXPECT_EQ(chan.DeviceAddress, 9);
    // The channel records the port's two lock names, so the worker and the tree operations lock
    // the same names for it.
    EXPECT_EQ(chan.PortLockName, port->com().PortLockName);
    EXPECT_EQ(chan.ScanLockName, port->com().ScanLockName);

    // Next to a device / next to a channel: appended to the same parent.
    EXPECT_EQ(ops.addDevice(device)->parent(), port);
    EXPECT_EQ(ops.addChannel(channel)->parent(), device);
    EXPECT_EQ(device->childCount(), 2u);
}

// Counts a node and everything below it, which is how many nodes deleting that branch removes.
std::size_t subtreeSize(const ConfigNode& node) {
    std::size_t size = 1;
    for (const auto& child : node.children())
        size += subtreeSize(*child);
    return size;
}

// Deleting asks first; only Yes deletes.
struct DeleteCase {
    const char* what;
    int level;
    // The delete command for the case's level, called through a pointer to member; it acts on the
    // current selection.
    bool (TreeOperations::*remove)();
    const char* question;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const DeleteCase& c, std::ostream* out) {
    *out << c.what;
}

class DeleteTest : public ModelTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTest, NoLeavesEverythingAndRaisesNothingYesDeletesTheBranch) {
    const DeleteCase& c = GetParam();
    ConfigNode& computer = build(2, 2, 2);
    ConfigNode* node = &computer;
    // Walks down through the second child at each level: build(2, 2, 2) gives every node two
    // children, so child(1) always exists.
    while (node->level() < c.level)
        node = node->child(1);
    tree.select(node);
    const std::size_t nodes = tree.nodeCount();
    // A device with two channels gives 3; a port with two such devices gives 1 + 2 × 3 = 7.
    const std::size_t below = subtreeSize(*node);
    const std::size_t locks = NamedLock::liveNames();

    treeChanges = 0;
    // Both No and Cancel must leave the tree as it was and send no notification.
    for (auto answer : {common::Answer::No, common::Answer::Cancel}) {
        operatorPrompt.script({answer});
        EXPECT_FALSE((ops.*c.remove)());
    }
    EXPECT_EQ(tree.nodeCount(), nodes);
    EXPECT_EQ(treeChanges, 0);
    // Each refusal still asked once, so two prompts are recorded; the first carries this level's
    // question as a yes/no question.
    ASSERT_EQ(operatorPrompt.prompts().size(), 2u);
    EXPECT_EQ(operatorPrompt.prompts()[0].text, c.question);
    EXPECT_EQ(operatorPrompt.prompts()[0].buttons, common::Buttons::YesNo);
    EXPECT_TRUE(operatorPrompt.prompts()[0].isQuestion);

    operatorPrompt.script({common::Answer::Yes});
    EXPECT_TRUE((ops.*c.remove)());
    // Yes removes the whole branch, clears the selection and sends one notification.
    EXPECT_EQ(tree.nodeCount(), nodes - below);
    EXPECT_EQ(treeChanges, 1);
    EXPECT_EQ(tree.selected(), nullptr);
    // Only a port delete frees lock names, two of them; devices and channels have no names of
    // their own.
    EXPECT_EQ(NamedLock::liveNames(), c.level == LevelPort ? locks - 2 : locks);
}

TEST_P(DeleteTest, ASelectionOfAnotherLevelAsksNothing) {
    const DeleteCase& c = GetParam();
    ConfigNode& computer = build(1, 1, 1);
    for (ConfigNode* node : {&computer, computer.child(0), computer.child(0)->child(0),
                             computer.child(0)->child(0)->child(0), static_cast<ConfigNode*>(nullptr)}) {
        // Skips the node at the case's own level: every other level, and no selection, must be
        // refused without a prompt even though Yes is scripted.
        if (node && node->level() == c.level)
            continue;
        tree.select(node);
        operatorPrompt.script({common::Answer::Yes});
        EXPECT_FALSE((ops.*c.remove)());
    }
    EXPECT_TRUE(operatorPrompt.prompts().empty());
    // build(1, 1, 1) has four nodes, and none were removed.
    EXPECT_EQ(tree.nodeCount(), 4u);
}

// The lambda names each instance after its case's what field.
INSTANTIATE_TEST_SUITE_P(
    Levels, DeleteTest,
    ::testing::Values(DeleteCase{"port", LevelPort, &TreeOperations::deleteSelectedPort,
                                 "\xD3\xE4\xE0\xEB\xE8\xF2\xFC COM-\xEF\xEE\xF0\xF2?"}, // Удалить COM-порт?
                      DeleteCase{"device", LevelDevice, &TreeOperations::deleteSelectedDevice,
                                 "\xD3\xE4\xE0\xEB\xE8\xF2\xFC \xEF\xF0\xE8\xE1\xEE\xF0?"}, // Удалить прибор?
                      DeleteCase{"channel", LevelChannel, &TreeOperations::deleteSelectedChannel,
                                 "\xD3\xE4\xE0\xEB\xE8\xF2\xFC \xEA\xE0\xED\xE0\xEB?"}), // Удалить канал?
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(TreeOperationsTest, GetFieldGivesTheTextFormsOfTheSelectedLevelOnly) {
    ConfigNode& computer = build(1, 1, 1);
    ConfigNode* port = computer.child(0);
    ConfigNode* device = port->child(0);
    ConfigNode* channel = device->child(0);
    // Non-default numbers show that getField reads them from the node: SearchLast prints as 200
    // and a negative Period keeps its sign.
    port->com().SearchLast = 200;
    channel->chan().Period = -5;

    struct Case {
        ConfigNode* selected;
        int level;
        int index;
        bool ok;
        std::string text;
    };
    // A level other than the selection's, an index past the level's fields, channel index 2, or no
    // selection at all each give ok false and an empty text.
    const Case cases[] = {
        {&computer, 0, 0, true, "STATION1"},
        {&computer, 0, 1, true, "192.0.2.7"},
        {&computer, 0, 2, true, "255.255.255.255"},
        {&computer, 0, 3, false, ""},
        {port, 1, 0, true, "COM1"},
        {port, 1, 1, true, "9600"},
        {port, 1, 2, true, "0"},
        {port, 1, 3, true, "200"},
        {port, 1, 4, false, ""},
        {device, 2, 0, true, kDevice},
        {device, 2, 1, true, "3"},
        {device, 2, 2, true, "1"},
        {device, 2, 3, false, ""},
        {channel, 3, 0, true, kChannel},
        {channel, 3, 1, true, "0"},
        {channel, 3, 2, false, ""},
        {channel, 3, 3, true, "-5"},
        {channel, 2, 0, false, ""},
        {nullptr, 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " index " << c.index);
        tree.select(c.selected);
        const FieldText field = ops.getField(c.level, c.index);
        EXPECT_EQ(field.ok, c.ok);
        EXPECT_EQ(field.text, c.text);
    }
}

TEST_F(TreeOperationsTest, SetFieldStoresTextsAndNumbersByTheTable) {
    ConfigNode& computer = build(1, 1, 1);
    ConfigNode* port = computer.child(0);
    ConfigNode* device = port->child(0);
    ConfigNode* channel = device->child(0);

    struct Case {
        ConfigNode* node;
        int index;
        std::string text;
        std::string expected; // getField afterwards
        std::string nodeText; // the node's text afterwards
    };
    // 300 characters, to show that names are cut to 255.
    const std::string name300(300, 'n');
    // Numbers keep only their low bits: 75536 − 65536 = 10000, 300 − 256 = 44, −1 in 8 bits reads
    // back as 255, 65537 − 65536 = 1, and 4294967306 − 4294967296 = 10; an empty number leaves the
    // field as it was, while an empty text is stored.
    const Case cases[] = {
        {&computer, 0, "Host-\xC0", "Host-\xC0", "Host-\xC0"},
        {&computer, 1, "10.0.0.1", "10.0.0.1", "Host-\xC0"},
        {&computer, 2, "", "", "Host-\xC0"}, // an empty text is stored
        {port, 0, "COM12", "COM12", "COM12/9600"},
        {port, 1, "19200", "19200", "COM12/19200"},
        {port, 1, "75536", "10000", "COM12/10000"}, // low 16 bits
        {port, 2, "300", "44", "COM12/10000"},      // low 8 bits
        {port, 2, "", "44", "COM12/10000"},         // empty: unchanged
        {port, 3, "-1", "255", "COM12/10000"},
        {device, 0, "", "", ""}, // empty name and node text
        {device, 0, name300, std::string(255, 'n'), std::string(255, 'n')},
        {device, 1, "13", "13", std::string(255, 'n')},
        {device, 2, "300", "44", std::string(255, 'n')},
        {device, 2, "", "44", std::string(255, 'n')},
        {channel, 0, "T1", "T1", "T1"},
        {channel, 1, "65537", "1", "T1"},
        {channel, 1, "", "1", "T1"},
        {channel, 3, "4294967306", "10", "T1"}, // low 32 bits
        {channel, 3, "", "10", "T1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.node->level() << " index " << c.index << " '"
                                        << c.text.substr(0, 20) << "'");
        tree.select(c.node);
        const int before = treeChanges;
        ops.setField(c.node->level(), c.index, c.text);
        // Every set sends exactly one notification, even one whose empty number changes nothing.
        EXPECT_EQ(treeChanges - before, 1);
        EXPECT_EQ(ops.getField(c.node->level(), c.index).text, c.expected);
        EXPECT_EQ(c.node->text(), c.nodeText);
    }
}

TEST_F(TreeOperationsTest, ANonIntegerNumberIsAnErrorThatChangesNothing) {
    ConfigNode& computer = build(1, 1, 1);
    ConfigNode* port = computer.child(0);
    ConfigNode* device = port->child(0);
    ConfigNode* channel = device->child(0);
    struct Case {
        ConfigNode* node;
        int index;
        std::string text;
    };
    // Texts that are not plain decimal integers: letters, a fraction, hex, an exponent, a blank,
    // and one too large for 64 bits; an empty baud rate is an error here, although an empty number
    // at other fields above left them unchanged.
    const Case cases[] = {
        {port, 1, ""},        {port, 1, "96OO"}, {port, 2, "1.5"},    {port, 3, "0x10"},
        {device, 1, "three"}, {device, 2, " "},  {channel, 1, "1e3"}, {channel, 3, "99999999999999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tree.select(c.node);
        const std::string before = ops.getField(c.node->level(), c.index).text;
        const int changes = treeChanges;
        try {
            ops.setField(c.node->level(), c.index, c.text);
            ADD_FAILURE() << "no error";
        } catch (const FieldError& e) {
            // "'<text>' не является допустимым целым значением"
            EXPECT_EQ(
                std::string(e.what()),
                "'" + c.text +
                    "' \xED\xE5 \xFF\xE2\xEB\xFF\xE5\xF2\xF1\xFF \xE4\xEE\xEF\xF3\xF1\xF2\xE8\xEC\xFB\xEC "
                    "\xF6\xE5\xEB\xFB\xEC \xE7\xED\xE0\xF7\xE5\xED\xE8\xE5\xEC");
        }
        // The failed set must leave the old text in place and send no notification.
        EXPECT_EQ(ops.getField(c.node->level(), c.index).text, before);
        EXPECT_EQ(treeChanges, changes);
        // The tree lock was released: another thread can take it.
        bool free = false;
        // A new thread's try_lock fails if setField still held the tree lock when it threw.
        std::thread([&] {
            free = tree.lock().try_lock();
            if (free)
                tree.lock().unlock();
        }).join();
        EXPECT_TRUE(free);
    }
}

TEST_F(TreeOperationsTest, PortChangesReachEveryDeviceAndChannelBelowIt) {
    ConfigNode& computer = build(2, 2, 2);
    ConfigNode* port = computer.child(0);
    tree.select(port);
    ops.setField(LevelPort, 1, "19200");
    ops.setField(LevelPort, 0, "COM3");
    EXPECT_EQ(port->text(), "COM3/19200");
    int seen = 0;
    for (const auto& device : port->children()) {
        EXPECT_EQ(device->dev().BaudRate, 19200);
        EXPECT_EQ(device->dev().PortName, "COM3");
        for (const auto& channel : device->children()) {
            EXPECT_EQ(channel->chan().BaudRate, 19200);
            EXPECT_EQ(channel->chan().PortName, "COM3");
            ++seen;
        }
    }
    // Two devices with two channels each: four channels checked.
    EXPECT_EQ(seen, 4);
    // The other port keeps its own settings.
    EXPECT_EQ(computer.child(1)->child(0)->child(0)->chan().BaudRate, 9600);

    ConfigNode* device = computer.child(1)->child(1);
    tree.select(device);
    ops.setField(LevelDevice, 0, "Pump");
    ops.setField(LevelDevice, 1, "13");
    ops.setField(LevelDevice, 2, "7");
    for (const auto& channel : device->children()) {
        EXPECT_EQ(channel->chan().DeviceName, "Pump");
        EXPECT_EQ(channel->chan().DeviceType, 13);
        EXPECT_EQ(channel->chan().DeviceAddress, 7);
    }
    // A channel under the other device keeps the device type that build gave it, 3.
    EXPECT_EQ(computer.child(1)->child(0)->child(0)->chan().DeviceType, 3);
}

TEST_F(TreeOperationsTest, BringInStepRepairsCopiesFromAnyLevel) {
    ConfigNode& computer = build(2, 1, 2);
    // The ports are changed directly rather than through setField, so their devices and channels
    // keep the old baud rate until bringInStep copies it down.
    for (ConfigNode* port : {computer.child(0), computer.child(1)})
        port->com().BaudRate = 4800;
    // Started from the computer, the copy reaches the devices and channels of every port.
    ops.bringInStep(computer);
    tree.forEach([](const ConfigNode& node) {
        if (node.level() == LevelDevice) {
            EXPECT_EQ(node.dev().BaudRate, 4800);
        } else if (node.level() == LevelChannel) {
            EXPECT_EQ(node.chan().BaudRate, 4800);
        }
    });
    ConfigNode* device = computer.child(0)->child(0);
    device->dev().Address = 77;
    ops.bringInStep(*device->child(0)); // a channel: nothing
    // Still 1, the address build gave, because a channel has nothing below it to update.
    EXPECT_EQ(device->child(0)->chan().DeviceAddress, 1);
    ops.bringInStep(*device);
    EXPECT_EQ(device->child(0)->chan().DeviceAddress, 77);
    EXPECT_EQ(device->child(1)->chan().DeviceAddress, 77);
}

TEST_F(TreeOperationsTest, PeriodChangeMovesTheNextDueTime) {
    ConfigNode& computer = build(1, 1, 1);
    ConfigNode* channel = computer.child(0)->child(0)->child(0);
    TChan& chan = channel->chan();
    const auto read = common::makeLocalTime(2024, 5, 6, 10, 0, 3);
    chan.setValue(1.0, read); // due at 10:02:03
    tree.select(channel);
    // The next due time becomes the reading time plus the new period: 10:00:03 + 60 s = 10:01:03.
    ops.setField(LevelChannel, 3, "60");
    EXPECT_EQ(chan.Period, 60);
    EXPECT_EQ(chan.NextPoll, common::makeLocalTime(2024, 5, 6, 10, 1, 3));
    // An empty period leaves NextPoll as it was.
    ops.setField(LevelChannel, 3, "");
    EXPECT_EQ(chan.NextPoll, common::makeLocalTime(2024, 5, 6, 10, 1, 3));
    // 10:00:03 + 3600 s = 11:00:03; ValueTime, the reading's own time, does not move.
    ops.setField(LevelChannel, 3, "3600");
    EXPECT_EQ(chan.NextPoll, common::makeLocalTime(2024, 5, 6, 11, 0, 3));
    EXPECT_EQ(chan.ValueTime, read);
}

TEST_F(TreeOperationsTest, SetFieldOfAnotherLevelChangesNoField) {
    ConfigNode& computer = build(1, 1, 0);
    tree.select(computer.child(0));
    treeChanges = 0;
    // The field is asked for at device level while a port is selected, so nothing changes, but one
    // notification is still sent.
    ops.setField(LevelDevice, 0, "x");
    EXPECT_EQ(computer.child(0)->child(0)->dev().Name, kDevice);
    EXPECT_EQ(computer.child(0)->text(), "COM1/9600");
    EXPECT_EQ(treeChanges, 1);
}

TEST_F(TreeOperationsTest, CheckBoxClicksCascadeDownAndUp) {
    ConfigNode& computer = build(2, 2, 2);
    ConfigNode* port = computer.child(0);
    ConfigNode* device = port->child(0);
    ConfigNode* channel = device->child(0);
    // A measurement on the first channel, to track which clicks clear it.
    tree.setMeasurement(*channel, "12.5");
    treeChanges = 0;

    ops.clickCheckBox(*device); // checks the device and its channels
    EXPECT_EQ(device->checkState(), CheckState::Checked);
    EXPECT_EQ(device->dev().Checked, 1);
    EXPECT_EQ(channel->chan().Checked, 1);
    EXPECT_EQ(device->child(1)->checkState(), CheckState::Checked);
    // With one of the two devices checked, the port is grayed and stores Checked as 2, and the
    // same state carries up to the computer; the whole cascade sends one notification.
    EXPECT_EQ(port->checkState(), CheckState::Grayed);
    EXPECT_EQ(port->com().Checked, 2);
    EXPECT_EQ(computer.checkState(), CheckState::Grayed);
    EXPECT_EQ(computer.net().Checked, 2);
    EXPECT_EQ(treeChanges, 1);

    ops.clickCheckBox(*port); // a grayed port becomes checked with everything below it
    for (const auto& d : port->children()) {
        EXPECT_EQ(d->checkState(), CheckState::Checked);
        for (const auto& c : d->children())
            EXPECT_EQ(c->chan().Checked, 1);
    }
    // The computer stays grayed because its second port is still unchecked.
    EXPECT_EQ(computer.checkState(), CheckState::Grayed);

    ops.clickCheckBox(*device); // unchecking a device keeps its channels' measurements
    EXPECT_EQ(channel->checkState(), CheckState::Unchecked);
    EXPECT_EQ(channel->measurement(), "12.5");
    EXPECT_EQ(port->checkState(), CheckState::Grayed);
    // With the second device unchecked too, no device is checked, so the port and the computer
    // both go back to unchecked, stored as 0.
    ops.clickCheckBox(*port->child(1));
    EXPECT_EQ(port->checkState(), CheckState::Unchecked);
    EXPECT_EQ(port->com().Checked, 0);
    EXPECT_EQ(computer.checkState(), CheckState::Unchecked);

    // The first click checks the channel again; only the channel's own uncheck clears its
    // measurement, unlike the uncheck that cascaded from its device.
    ops.clickCheckBox(*channel);
    ops.clickCheckBox(*channel); // unchecked by its own click: the measurement goes
    EXPECT_EQ(channel->measurement(), "");
}

} // namespace
