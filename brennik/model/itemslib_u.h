// TreeOperations: every change of the network configuration goes through these operations,
// whichever window asks for it (tree window commands, property panel edits and searches, project
// commands, the project file reader).
//
// The operations create and free the node objects, give nodes their look, keep the copied fields of
// devices and channels equal to their parents', take the tree lock, and announce every change with
// SX_NetConfigTreeChange (first argument 0, second 0) on the notification bus, which marks the
// project modified.
//
// Node look, fixed when a node is made:
//   level 0 computer: text Name,                 picture 0, three-state, unchecked
//   level 1 COM port: text PortName "/" BaudRate, picture 2, three-state, from Checked
//   level 2 device:   text Name,                 picture 4, three-state, from Checked
//   level 3 channel:  text Name,                 picture 6, two-state,   from Checked
// New nodes start from the object defaults: every port COM1/9600, every device "Прибор" (type 3,
// address 1), every channel "Канал" (number 0); nothing is numbered automatically.
//
// Locks. The operations marked [tree lock] take the tree lock for their run. The single adds do
// not take it themselves: they are called by code that holds it (ConfigTree takes it around each
// structural change anyway). Structural changes below a port, and field changes below a port
// (set field, bring in step, check boxes), also hold that port's scan lock, so a polling worker
// never sees a change half done. Order: tree lock, then scan lock. The polling workers take port
// lock, poll lock, scan lock and never the tree lock.
//
// Notifications are raised while the tree lock is held and no scan lock is (a worker thread that
// raises waits until the UI thread has delivered it).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "model/config_tree.h"
#include "model/local_host.h"

namespace brennik {

// A number field set from a text that is not a decimal integer. what() is the operator's text
// (code page 1251): "'<text>' не является допустимым целым значением".
class FieldError : public std::runtime_error {
public:
    explicit FieldError(const std::string& text);
};

// A field as text, and whether there was such a field to read.
struct FieldText {
    std::string text;
    bool ok = false;
};

class TreeOperations {
public:
    using HostReader = std::function<LocalHost()>;

    // `hostReader` gives the local host's name and address to new computer nodes.
    TreeOperations(ConfigTree& tree, common::NotificationBus& bus, common::OperatorPrompt& prompt,
                   HostReader hostReader = readLocalHost);

    ConfigTree& tree() const { return tree_; }
    common::NotificationBus& bus() const { return bus_; }
    common::OperatorPrompt& prompt() const { return prompt_; }

    // [tree lock] Frees every node object, removes every node, adds a computer node named after
    // the local host; raises.
    void newTree();
    // [tree lock] Adds a computer node (as addComputer(nullptr)) inside a tree update; raises.
    void freshComputer();

    // Adds a computer node after the last root when `node` is none or a computer; none for any
    // other level. Its TNet takes the local host's name (kept as "Сеть" when the host reports no
    // name) and address. Raises when a node was added.
    ConfigNode* addComputer(ConfigNode* node);
    // Adds a port node as the last child of a computer node, or of a port node's computer; none for
    // any other level or no node. Raises when a node was added.
    ConfigNode* addPort(ConfigNode* node);
    // Adds a device node (with the port's lock names, copied from the port) as the last child of a
    // port node, or of a device node's port; none for any other level. Raises always.
    ConfigNode* addDevice(ConfigNode* node);
    // Adds a channel node (with the device's lock names, copied from the device) as the last child
    // of a device node, or of a channel node's device; none for any other level. Raises always.
    ConfigNode* addChannel(ConfigNode* node);

    // [tree lock] The single add with the selected node, if any, inside a tree update; raises.
    void addPortToSelection();
    void addDeviceToSelection();
    void addChannelToSelection();

    // When the selected node is a port (device, channel), asks "Удалить COM-порт?" ("Удалить
    // прибор?", "Удалить канал?") with Yes and No; on Yes, [tree lock] removes the node with
    // everything below it, freeing their objects (a port releases its port object and its locks),
    // and raises. Any other answer, no selection or a selection of another level changes nothing
    // and raises nothing. Returns whether a node was removed.
    bool deleteSelectedPort();
    bool deleteSelectedDevice();
    bool deleteSelectedChannel();

    // [tree lock] The field `index` of the selected node's object, when the selected node is of
    // `level` and the index names a field:
    //   computer 0 Name, 1 IP, 2 Mask                        (as stored)
    //   port     0 PortName (as stored), 1 BaudRate, 2 SearchFirst, 3 SearchLast (decimal)
    //   device   0 Name (as stored), 1 DeviceType, 2 Address  (decimal)
    //   channel  0 Name (as stored), 1 Number, 3 Period      (decimal)
    // Otherwise ok is false and the text empty.
    FieldText getField(int level, int index) const;

    // [tree lock] Sets the field `index` (as in getField) of the selected node from `text`, when the
    // selected node is of `level`; then brings the levels below the selected node in step and
    // raises. Texts are stored as given (cut to their capacity: 255, a port name 6); the node text
    // follows Name and PortName/BaudRate. Numbers are decimal integers stored in the field's width
    // by keeping their low bits (300 as an address is 44); an empty text changes nothing, except
    // for BaudRate, where it is an error like any text that is not an integer: FieldError, thrown
    // with nothing changed and nothing raised. A channel's Period is set through setPeriod, which
    // moves its next due time.
    void setField(int level, int index, std::string_view text);

    // Copies the parents' fields into everything below `node`: a computer's ports (copy from
    // computer), their devices (copy from port) and channels (copy from device); a port's devices
    // and their channels; a device's channels; nothing for a channel. Holds each port's scan lock
    // while its part changes. Raises nothing.
    void bringInStep(ConfigNode& node);

    // [tree lock] The operator clicked the check box of `node` (full access): the node becomes
    // checked when it was unchecked or grayed, unchecked when it was checked; every node below takes
    // the same state; every node above becomes checked when all its children are, unchecked when all
    // are unchecked, grayed otherwise. Each node's object keeps the state in Checked (2 grayed). A
    // channel unchecked by the click itself loses its measurement text. Raises.
    void clickCheckBox(ConfigNode& node);

    // Sets a node's check state and its object's Checked field together (under the port's scan
    // lock); raises nothing.
    void setChecked(ConfigNode& node, CheckState state);

private:
    void raiseTreeChange();
    bool deleteSelected(int level, const char* question);
    ConfigNode& appendNode(ConfigNode* parent, std::unique_ptr<TNodeObject> object);

    ConfigTree& tree_;
    common::NotificationBus& bus_;
    common::OperatorPrompt& prompt_;
    HostReader hostReader_;
};

// The text a node shows for its object: Name, or PortName "/" BaudRate for a port.
std::string nodeTextOf(const ConfigNode& node);
// Sets the node's text from its object.
void refreshNodeText(ConfigTree& tree, ConfigNode& node);
// The check state shown for a Checked field: 1 checked, 2 grayed, anything else unchecked.
CheckState checkStateOf(std::uint8_t checked);

} // namespace brennik
