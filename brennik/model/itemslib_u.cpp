/*
 * Builds, edits, checks and deletes the nodes of the network configuration tree, where each node
 * owns a TNet, TCOM, TDev or TChan object according to its level. The public operations take the
 * tree lock and wrap structural changes in a TreeUpdate scope. They raise the tree-change
 * notification only after that scope has closed. Field edits and check changes go through setField
 * and setChecked, which also hold the port's scan lock, and setField then calls bringInStep so the
 * copied fields below the edited node match it. The anonymous helpers map a level to its object's
 * Checked field and node text, and parse decimal field texts.
 */
#include "model/itemslib_u.h"

#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "common/number_text.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/dev_u.h"
#include "model/net_u.h"
#include "model/port_scan.h"

namespace brennik {
namespace {

using Guard = std::lock_guard<ConfigTree::Lock>;

// "Удалить COM-порт?", "Удалить прибор?", "Удалить канал?"
constexpr const char* askDeletePort = "\xD3\xE4\xE0\xEB\xE8\xF2\xFC COM-\xEF\xEE\xF0\xF2?";
constexpr const char* askDeleteDevice = "\xD3\xE4\xE0\xEB\xE8\xF2\xFC \xEF\xF0\xE8\xE1\xEE\xF0?";
constexpr const char* askDeleteChannel = "\xD3\xE4\xE0\xEB\xE8\xF2\xFC \xEA\xE0\xED\xE0\xEB?";
// "Подтверждение"
constexpr const char* confirmCaption = "\xCF\xEE\xE4\xF2\xE2\xE5\xF0\xE6\xE4\xE5\xED\xE8\xE5";

// appendNode indexes this table directly by level, so a node's level must fall within its four
// entries.
constexpr int pictureOf[] = {0, 2, 4, 6};

// A decimal integer stored in T's width by keeping its low bits.
template <class T> T lowBits(long long value) {
    using U = std::make_unsigned_t<T>;
    // Goes through the unsigned type of T's width, keeping only the low bits. For a 16-bit signed
    // T, 40000 keeps the bits 0x9C40 and comes back as -25536.
    return static_cast<T>(static_cast<U>(static_cast<unsigned long long>(value)));
}

// Sets `field` from `text`: an empty text changes nothing (unless `emptyIsError`); anything else
// must be a decimal integer. Returns whether the field changed its text form.
template <class T> bool setNumber(T& field, std::string_view text, bool emptyIsError = false) {
    // With emptyIsError set, an empty text goes on to parsing like any other text.
    if (text.empty() && !emptyIsError)
        return false;
    const auto value = common::parseInteger(text);
    // The field is assigned only after parsing succeeds, so a FieldError leaves it as it was.
    if (!value)
        throw FieldError(std::string(text));
    // Reports true even when the new value equals the old one. Callers use the result only to
    // decide whether to refresh the node text or call setPeriod.
    field = lowBits<T>(*value);
    return true;
}

// The object's Checked field, by level.
std::uint8_t& checkedOf(int level, TNodeObject& object) {
    // Any level other than computer, port or device is treated as a channel. The returned
    // reference lets setChecked write the field in place.
    switch (level) {
    case LevelComputer:
        return static_cast<TNet&>(object).Checked;
    case LevelPort:
        return static_cast<TCOM&>(object).Checked;
    case LevelDevice:
        return static_cast<TDev&>(object).Checked;
    default:
        return static_cast<TChan&>(object).Checked;
    }
}

// The node text of an object, by level.
std::string textOf(int level, const TNodeObject& object) {
    switch (level) {
    case LevelComputer:
        return static_cast<const TNet&>(object).Name.str();
    case LevelPort: {
        const auto& com = static_cast<const TCOM&>(object);
        // For PortName "COM1" and BaudRate 9600 this yields "COM1/9600".
        return com.PortName.str() + "/" + std::to_string(com.BaudRate);
    }
    case LevelDevice:
        return static_cast<const TDev&>(object).Name.str();
    default:
        return static_cast<const TChan&>(object).Name.str();
    }
}

} // namespace

// The offending text is put in quotes and followed by a fixed message, and what() returns the
// whole string.
FieldError::FieldError(const std::string& text)
    : std::runtime_error("'" + text +
                         "' \xED\xE5 \xFF\xE2\xEB\xFF\xE5\xF2\xF1\xFF \xE4\xEE\xEF\xF3\xF1\xF2\xE8\xEC\xFB\xEC "
                         "\xF6\xE5\xEB\xFB\xEC \xE7\xED\xE0\xF7\xE5\xED\xE8\xE5\xEC" /* ' не является
                         допустимым целым значением */) {}

std::string nodeTextOf(const ConfigNode& node) {
    // A node without an object is reported as a logic_error instead of being dereferenced.
    if (!node.object())
        throw std::logic_error("nodeTextOf: a node without its object");
    return textOf(node.level(), *node.object());
}

void refreshNodeText(ConfigTree& tree, ConfigNode& node) {
    tree.setText(node, nodeTextOf(node));
}

CheckState checkStateOf(std::uint8_t checked) {
    switch (checked) {
    case 1:
        return CheckState::Checked;
    case 2:
        return CheckState::Grayed;
    default:
        return CheckState::Unchecked;
    }
}

TreeOperations::TreeOperations(ConfigTree& tree, common::NotificationBus& bus, common::OperatorPrompt& prompt,
                               HostReader hostReader)
    : tree_(tree), bus_(bus), prompt_(prompt), hostReader_(std::move(hostReader)) {}

void TreeOperations::raiseTreeChange() {
    bus_.raise(common::Notification::NetConfigTreeChange, 0, 0);
}

ConfigNode& TreeOperations::appendNode(ConfigNode* parent, std::unique_ptr<TNodeObject> object) {
    // The level follows from the parent: no parent means a new root computer, otherwise the node
    // sits one level below its parent.
    const int level = parent ? parent->level() + 1 : LevelComputer;
    NodeLook look;
    look.text = textOf(level, *object);
    look.picture = pictureOf[level];
    // Only channels are two-state; the upper levels can show Grayed when their children differ.
    look.checkKind = level == LevelChannel ? CheckKind::TwoState : CheckKind::ThreeState;
    // A computer node starts unchecked whatever its object says; the others show their Checked.
    look.checkState =
        level == LevelComputer ? CheckState::Unchecked : checkStateOf(checkedOf(level, *object));
    // The object is moved into the tree, which owns it from here on, and the returned reference is
    // to the new node.
    return tree_.append(parent, std::move(object), std::move(look));
}

void TreeOperations::newTree() {
    Guard lock(tree_.lock());
    {
        TreeUpdate update(tree_);
        tree_.clear();
        // The tree is cleared and refilled inside one update. addComputer raises on its own, so
        // listeners get one notification from inside the update and one after it closes.
        addComputer(nullptr);
    }
    raiseTreeChange();
}

void TreeOperations::freshComputer() {
    Guard lock(tree_.lock());
    {
        TreeUpdate update(tree_);
        addComputer(nullptr);
    }
    raiseTreeChange();
}

ConfigNode* TreeOperations::addComputer(ConfigNode* node) {
    if (node && node->level() != LevelComputer)
        return nullptr;
    // The host is read on each call, so a renamed host shows up in the next computer that is
    // added.
    const LocalHost host = hostReader_();
    auto computer = std::make_unique<TNet>();
    // Without a host name the TNet keeps its default Name; the address is taken whatever it is.
    if (!host.name.empty())
        computer->Name = host.name;
    computer->IP = host.address;
    ConfigNode& added = appendNode(nullptr, std::move(computer));
    raiseTreeChange();
    return &added;
}

ConfigNode* TreeOperations::addPort(ConfigNode* node) {
    ConfigNode* computer = nullptr;
    if (node && node->level() == LevelComputer)
        computer = node;
    else if (node && node->level() == LevelPort)
        computer = node->parent();
    // No computer was given and no port below one was given, so nothing is added and nothing is
    // raised.
    if (!computer)
        return nullptr;
    ConfigNode& added = appendNode(computer, std::make_unique<TCOM>());
    raiseTreeChange();
    return &added;
}

ConfigNode* TreeOperations::addDevice(ConfigNode* node) {
    ConfigNode* port = nullptr;
    if (node && node->level() == LevelPort)
        port = node;
    else if (node && node->level() == LevelDevice)
        port = node->parent();
    ConfigNode* added = nullptr;
    if (port) {
        const TCOM& com = port->com();
        // The device opens its locks under the port's lock names, so it shares the port's mutexes,
        // and then copies the port's fields.
        auto device = std::make_unique<TDev>(com.PortLockName.view(), com.ScanLockName.view());
        device->copyFrom(&com);
        added = &appendNode(port, std::move(device));
    }
    // Unlike addPort, this raises even when no port was found and nothing was added.
    raiseTreeChange();
    return added;
}

ConfigNode* TreeOperations::addChannel(ConfigNode* node) {
    ConfigNode* device = nullptr;
    if (node && node->level() == LevelDevice)
        device = node;
    else if (node && node->level() == LevelChannel)
        device = node->parent();
    ConfigNode* added = nullptr;
    if (device) {
        const TDev& dev = device->dev();
        auto channel = std::make_unique<TChan>(dev.PortLockName.view(), dev.ScanLockName.view());
        channel->copyFrom(&dev);
        added = &appendNode(device, std::move(channel));
    }
    raiseTreeChange();
    return added;
}

void TreeOperations::addPortToSelection() {
    Guard lock(tree_.lock());
    {
        TreeUpdate update(tree_);
        if (ConfigNode* selected = tree_.selected())
            addPort(selected);
    }
    raiseTreeChange();
}

void TreeOperations::addDeviceToSelection() {
    Guard lock(tree_.lock());
    {
        TreeUpdate update(tree_);
        if (ConfigNode* selected = tree_.selected())
            addDevice(selected);
    }
    raiseTreeChange();
}

void TreeOperations::addChannelToSelection() {
    Guard lock(tree_.lock());
    {
        TreeUpdate update(tree_);
        if (ConfigNode* selected = tree_.selected())
            addChannel(selected);
    }
    raiseTreeChange();
}

// Checks the selection under the lock, asks the question without the lock, then checks again under
// the lock before removing. A node is therefore removed only if one of the asked level is still
// selected.
bool TreeOperations::deleteSelected(int level, const char* question) {
    {
        Guard lock(tree_.lock());
        const ConfigNode* selected = tree_.selected();
        if (!selected || selected->level() != level)
            return false;
    }
    // The question is asked without the tree lock: the UI thread may need it meanwhile.
    if (prompt_.ask(confirmCaption, question, common::Buttons::YesNo, common::Answer::No) !=
        common::Answer::Yes)
        return false;
    Guard lock(tree_.lock());
    ConfigNode* selected = tree_.selected();
    if (!selected || selected->level() != level)
        return false; // the selection changed while the operator was asked
    {
        TreeUpdate update(tree_);
        // The removal happens inside a TreeUpdate, and the notification follows only once the
        // update has closed.
        tree_.remove(*selected);
    }
    raiseTreeChange();
    return true;
}

bool TreeOperations::deleteSelectedPort() {
    return deleteSelected(LevelPort, askDeletePort);
}
bool TreeOperations::deleteSelectedDevice() {
    return deleteSelected(LevelDevice, askDeleteDevice);
}
bool TreeOperations::deleteSelectedChannel() {
    return deleteSelected(LevelChannel, askDeleteChannel);
}

FieldText TreeOperations::getField(int level, int index) const {
    Guard lock(tree_.lock());
    const ConfigNode* node = tree_.selected();
    if (!node || node->level() != level)
        return {};
    // Both helpers set ok, so a found field reads back as ok even when its text is empty. An index
    // not listed for the level, such as 2 for a channel, falls through to the final empty result.
    auto text = [](std::string value) { return FieldText{std::move(value), true}; };
    auto number = [](long long value) { return FieldText{std::to_string(value), true}; };
    switch (level) {
    case LevelComputer: {
        const TNet& net = node->net();
        if (index == 0)
            return text(net.Name.str());
        if (index == 1)
            return text(net.IP.str());
        if (index == 2)
            return text(net.Mask.str());
        break;
    }
    case LevelPort: {
        const TCOM& com = node->com();
        if (index == 0)
            return text(com.PortName.str());
        if (index == 1)
            return number(com.BaudRate);
        if (index == 2)
            return number(com.SearchFirst);
        if (index == 3)
            return number(com.SearchLast);
        break;
    }
    case LevelDevice: {
        const TDev& dev = node->dev();
        if (index == 0)
            return text(dev.Name.str());
        if (index == 1)
            return number(dev.DeviceType);
        if (index == 2)
            return number(dev.Address);
        break;
    }
    case LevelChannel: {
        const TChan& chan = node->chan();
        if (index == 0)
            return text(chan.Name.str());
        if (index == 1)
            return number(chan.Number);
        if (index == 3)
            return number(chan.Period);
        break;
    }
    }
    // Reached for an unknown level or index, so ok stays false.
    return {};
}

void TreeOperations::setField(int level, int index, std::string_view text) {
    Guard lock(tree_.lock());
    ConfigNode* node = tree_.selected();
    // The field and the copies below it change together for a worker that scans the port.
    ScanLockGuard scan(node);
    // The scan guard above is built before this check, even with no selection. It lets go on any
    // exit, including a FieldError thrown below.
    if (node && node->level() == level) {
        bool textFollows = false;
        switch (level) {
        case LevelComputer: {
            TNet& net = node->net();
            if (index == 0) {
                net.Name = text;
                textFollows = true;
            } else if (index == 1) {
                net.IP = text;
            } else if (index == 2) {
                net.Mask = text;
            }
            break;
        }
        case LevelPort: {
            TCOM& com = node->com();
            if (index == 0) {
                com.PortName = text;
                textFollows = true;
            } else if (index == 1) {
                // BaudRate is part of the node text, so the text is refreshed only when the rate
                // was actually set. An empty or malformed text throws here.
                textFollows = setNumber(com.BaudRate, text, true);
            } else if (index == 2) {
                setNumber(com.SearchFirst, text);
            } else if (index == 3) {
                setNumber(com.SearchLast, text);
            }
            break;
        }
        case LevelDevice: {
            TDev& dev = node->dev();
            if (index == 0) {
                dev.Name = text;
                textFollows = true;
            } else if (index == 1) {
                setNumber(dev.DeviceType, text);
            } else if (index == 2) {
                setNumber(dev.Address, text);
            }
            break;
        }
        case LevelChannel: {
            TChan& chan = node->chan();
            if (index == 0) {
                chan.setName(text);
                textFollows = true;
            } else if (index == 1) {
                setNumber(chan.Number, text);
            } else if (index == 3) {
                // The text is parsed into a copy so that setPeriod is called only for a valid,
                // non-empty text.
                std::int32_t period = chan.Period;
                if (setNumber(period, text))
                    chan.setPeriod(period);
            }
            break;
        }
        }
        if (textFollows)
            refreshNodeText(tree_, *node);
    }
    // Runs for any selected node, even when its level did not match and no field changed.
    if (node)
        bringInStep(*node);
    // The scan lock is let go before raising, because notifications must be raised with no scan
    // lock held.
    scan.release();
    raiseTreeChange();
}

// Copies go from the top down: ports take the computer's fields before their devices copy from
// them. A change made at the computer therefore reaches every channel in one pass.
void TreeOperations::bringInStep(ConfigNode& node) {
    Guard lock(tree_.lock());
    auto devicesOf = [](ConfigNode& port) {
        TCOM& com = port.com();
        for (const auto& device : port.children()) {
            TDev& dev = device->dev();
            dev.copyFrom(&com);
            for (const auto& channel : device->children())
                channel->chan().copyFrom(&dev);
        }
    };
    switch (node.level()) {
    case LevelComputer:
        for (const auto& port : node.children()) {
            // Each port's scan lock is held only while that port and its subtree are copied, one
            // port at a time.
            ScanLockGuard scan(port.get());
            port->com().copyFrom(&node.net());
            devicesOf(*port);
        }
        break;
    case LevelPort: {
        ScanLockGuard scan(&node);
        devicesOf(node);
        break;
    }
    case LevelDevice: {
        ScanLockGuard scan(&node);
        TDev& dev = node.dev();
        for (const auto& channel : node.children())
            channel->chan().copyFrom(&dev);
        break;
    }
    default:
        // A channel has nothing below it.
        break;
    }
}

void TreeOperations::setChecked(ConfigNode& node, CheckState state) {
    Guard lock(tree_.lock());
    {
        // The scan lock covers only the object's field; the state the tree shows is set after the
        // lock is released.
        ScanLockGuard scan(&node);
        checkedOf(node.level(), *node.object()) = static_cast<std::uint8_t>(state);
    }
    tree_.setCheckState(node, state);
}

void TreeOperations::clickCheckBox(ConfigNode& node) {
    Guard lock(tree_.lock());
    // Grayed and Unchecked both become Checked; only Checked becomes Unchecked.
    const CheckState state =
        node.checkState() == CheckState::Checked ? CheckState::Unchecked : CheckState::Checked;
    setChecked(node, state);
    // Only the clicked channel loses its measurement text; channels changed by the recursion below
    // keep theirs.
    if (node.level() == LevelChannel && state == CheckState::Unchecked)
        tree_.setMeasurement(node, "");
    // The lambda passes itself as self to recurse, so every descendant at any depth takes the
    // clicked state.
    auto below = [&](auto& self, ConfigNode& parent) -> void {
        for (const auto& child : parent.children()) {
            setChecked(*child, state);
            self(self, *child);
        }
    };
    below(below, node);
    // Walks to the root after the descendants are set, so each ancestor is judged against children
    // that are already updated. For example, a device whose two channels end up one checked and
    // one unchecked becomes Grayed, and its port then sees that Grayed child.
    for (ConfigNode* above = node.parent(); above; above = above->parent()) {
        bool allChecked = true;
        bool allUnchecked = true;
        for (const auto& child : above->children()) {
            allChecked = allChecked && child->checkState() == CheckState::Checked;
            allUnchecked = allUnchecked && child->checkState() == CheckState::Unchecked;
        }
        // Each ancestor has at least the child this walk came from, so the two flags are never
        // both true. A single Grayed child clears both flags and gives Grayed.
        setChecked(*above, allChecked     ? CheckState::Checked
                           : allUnchecked ? CheckState::Unchecked
                                          : CheckState::Grayed);
    }
    raiseTreeChange();
}

} // namespace brennik
