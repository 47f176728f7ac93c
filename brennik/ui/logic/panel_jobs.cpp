/*
 * Runs the property panels' library exchanges against the configuration tree: listing and
 * searching COM ports, searching a port for devices, and rebuilding a device's channels from the
 * catalogue. Each tree job takes the tree lock and checks the selected node's level. It then calls
 * the library with zero-filled output buffers, turns the returned text into names or devices
 * through the panel rules, and replaces the node's children inside one TreeUpdate. runExchange
 * brackets a job with exchange-state notifications, and DeviceSearchStop shares the port handle
 * being searched with a cancelling thread under its own mutex.
 */
#include "logic/panel_jobs.h"

#include <cstring>
#include <exception>

#include "logic/panel_rules.h"
#include "logic/window_state.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/dev_u.h"
#include "model/extract.h"
#include "model/net_u.h"

namespace brennik::ui {

namespace {

using Guard = std::lock_guard<ConfigTree::Lock>;

// A string list for the library's Extract functions.
class StringList {
public:
    // list_ stores this object as its context beside three static callbacks, so the library fills
    // items_ through clear, setText and append; because the pointer is this, a copy of a
    // StringList would still fill the original's items_.
    StringList() : list_{this, &StringList::clear, &StringList::setText, &StringList::append} {}
    const ZvStringList* get() const { return &list_; }
    const std::vector<std::string>& items() const { return items_; }

private:
    static void clear(void* self) { static_cast<StringList*>(self)->items_.clear(); }
    static void append(void* self, const char* line) {
        static_cast<StringList*>(self)->items_.emplace_back(line ? line : "");
    }
    // A line ends at CR, LF or CR LF; a line end at the very end adds no empty line.
    static void setText(void* self, const char* text) {
        auto& items = static_cast<StringList*>(self)->items_;
        items.clear();
        const std::string_view all = text ? text : "";
        std::size_t start = 0;
        while (start < all.size()) {
            const std::size_t end = all.find_first_of("\r\n", start);
            if (end == std::string_view::npos) {
                items.emplace_back(all.substr(start));
                break;
            }
            items.emplace_back(all.substr(start, end - start));
            start = end + 1;
            // A CR directly followed by LF counts as one line end. For "a\r\nb\n", "a" is taken,
            // start skips past both characters, "b" is taken, and start then equals the size, so
            // no empty last line is added.
            if (all[end] == '\r' && start < all.size() && all[start] == '\n')
                ++start;
        }
    }

    ZvStringList list_;
    std::vector<std::string> items_;
};

// The text of a library output buffer.
std::string textOf(const std::vector<char>& buffer) {
    // strnlen stops at the first NUL or at the buffer's end, so a text that fills the whole buffer
    // without a terminator is cut at the buffer size.
    return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
}

// Closes a port object at the end of a scope when `close` is set (the job opened it).
class PortCloser {
public:
    PortCloser(ZvHandle handle, bool close) : handle_(handle), close_(close) {}
    ~PortCloser() {
        if (close_)
            EX_CloseCOM(handle_); // what closing answers changes nothing for the job
    }
    PortCloser(const PortCloser&) = delete;
    PortCloser& operator=(const PortCloser&) = delete;

private:
    ZvHandle handle_;
    bool close_;
};

// Removes every child of `node` (with everything below it).
void removeChildren(ConfigTree& tree, ConfigNode& node) {
    // Removing the last child each time leaves the indices of the remaining children unchanged;
    // the loop ends only when the node has no children left.
    while (node.childCount() > 0)
        tree.remove(*node.child(node.childCount() - 1));
}

// Adds the channels of `layout` below `device`: each copied from its device, numbered and named.
void addChannels(TreeOperations& ops, ConfigNode& device, const std::vector<ChannelLayout>& layout) {
    ConfigTree& tree = ops.tree();
    for (const ChannelLayout& c : layout) {
        ConfigNode* channel = ops.addChannel(&device);
        // A failed add skips that layout entry, so a device can end up with fewer channels than
        // the layout lists.
        if (!channel)
            continue;
        TChan& chan = channel->chan();
        {
            std::lock_guard scan(chan.ScanLock);
            chan.copyFrom(&device.dev());
            // Number and name are set after copyFrom, so they always hold the layout's values
            // whatever the copy brought.
            chan.Number = c.number;
            chan.setName(c.name);
        }
        // The node text is refreshed after the scan lock is released; the tree lock is still held
        // by the caller.
        refreshNodeText(tree, *channel);
    }
}

} // namespace

void runExchange(common::NotificationBus& bus, const std::function<void()>& body) {
    bus.raise(common::Notification::NetConfigSingleExState, 0, 1);
    try {
        body();
    } catch (...) {
        // The exception is captured first so the state 0 can be raised and then the same exception
        // object rethrown to the caller.
        const std::exception_ptr failure = std::current_exception();
        bus.raise(common::Notification::NetConfigSingleExState, 0, 0);
        std::rethrow_exception(failure);
    }
    bus.raise(common::Notification::NetConfigSingleExState, 0, 0);
}

std::string libraryErrorText(std::uint32_t type, std::int32_t code) {
    // The buffer is zero-filled, so textOf finds an empty text even when the library writes
    // nothing through out.
    std::vector<char> buffer(ZV_TEXT_BUFFER, '\0');
    char* out = buffer.data();
    EX_GetExtendedErrorInfo(type, code, &out);
    return textOf(buffer);
}

CatalogueEntry catalogueEntry(std::uint32_t type) {
    std::vector<char> name(ZV_LIST_BUFFER, '\0');
    std::vector<char> groups(ZV_LIST_BUFFER, '\0');
    char* nameOut = name.data();
    char* groupsOut = groups.data();
    CatalogueEntry entry;
    if (EX_GetDeviceInfoByType(type, &nameOut, &entry.channels, &entry.setpoints, &groupsOut) != ZV_OK)
        return {};
    entry.known = true;
    entry.name = textOf(name);
    entry.groups = textOf(groups);
    return entry;
}

std::vector<std::string> listComputerPorts(ZvHandle own) {
    std::vector<char> list(ZV_LIST_BUFFER, '\0');
    char* out = list.data();
    // The 0, 0 arguments ask for no progress window; a failure at either the search or the
    // extraction gives the fallback list.
    if (EX_SearchAvailableCOMPorts(own, 0, 0, &out) != ZV_OK)
        return fallbackPortEntries();
    StringList names;
    const std::string text = textOf(list);
    if (EX_ExtractAvailableCOMPorts(text.c_str(), names.get()) != ZV_OK)
        return fallbackPortEntries();
    return names.items();
}

bool searchComPorts(TreeOperations& ops, std::uintptr_t window) {
    ConfigTree& tree = ops.tree();
    // The tree lock is held across the library search as well, so the tree cannot change between
    // the level check and rebuilding the ports.
    Guard treeLock(tree.lock());
    ConfigNode* computer = tree.selected();
    if (!computer || computer->level() != LevelComputer)
        return false;
    std::vector<char> list(ZV_LIST_BUFFER, '\0');
    char* out = list.data();
    if (EX_SearchAvailableCOMPorts(computer->net().ComHandle, 1, window, &out) != ZV_OK)
        return false;
    std::vector<std::string> names;
    splitAtSemicolons(textOf(list), names);

    // Declared before the removal, so the removal and every add fall inside one update, which ends
    // when update leaves scope.
    TreeUpdate update(tree);
    removeChildren(tree, *computer);
    for (const std::string& name : names) {
        ConfigNode* port = ops.addPort(computer);
        if (!port)
            continue;
        TCOM& com = port->com();
        {
            // PortName is written under the port's scan lock.
            std::lock_guard scan(com.ScanLock);
            com.PortName = name;
        }
        refreshNodeText(tree, *port);
    }
    return true;
}

void DeviceSearchStop::begin(ZvHandle handle) {
    std::lock_guard lock(mutex_);
    handle_ = handle;
}

void DeviceSearchStop::end() {
    std::lock_guard lock(mutex_);
    handle_ = nullptr;
}

bool DeviceSearchStop::stop() {
    // The same mutex guards begin, end and stop, so stop sees either the live handle or null.
    // Because stop holds the mutex during EX_StopSearchAvailableDevices, end waits until that call
    // has returned.
    std::lock_guard lock(mutex_);
    if (!handle_)
        return false;
    EX_StopSearchAvailableDevices(handle_);
    return true;
}

DeviceSearchOutcome searchDevices(TreeOperations& ops, int first, int last, std::uintptr_t window,
                                  DeviceSearchStop& stop) {
    ConfigTree& tree = ops.tree();
    DeviceSearchOutcome outcome;
    {
        Guard treeLock(tree.lock());
        ConfigNode* port = tree.selected();
        if (!port || port->level() != LevelPort)
            return outcome;
        TCOM& com = port->com();
        std::lock_guard portLock(com.PortLock);

        // The baud rate is set before opening; when setting it fails, the open is skipped and that
        // failure code is reported.
        std::int32_t opened = EX_SetBaudRate(com.ComHandle, com.BaudRate);
        if (opened == ZV_OK)
            opened = EX_OpenCOM(com.ComHandle, com.PortName.c_str());
        if (opened != ZV_OK && opened != ZV_E_ALREADY_OPEN) {
            // The port cannot be used: the devices the operator configured stay.
            outcome.code = opened;
            outcome.errorText = libraryErrorText(0, opened);
            return outcome;
        }
        // Declared after the failure check, so a port that was already open, or that failed to
        // open, is never closed here; the closer runs at the end of the inner block, before the
        // notification below.
        const PortCloser closer(com.ComHandle, opened == ZV_OK);

        std::vector<char> found(ZV_LIST_BUFFER, '\0');
        char* out = found.data();
        // stop has a handle only while EX_SearchAvailableDevices runs; before begin and after end,
        // stop() returns false.
        stop.begin(com.ComHandle);
        const std::int32_t searched =
            EX_SearchAvailableDevices(com.ComHandle, 1, window, 0, static_cast<std::uint32_t>(first),
                                      static_cast<std::uint32_t>(last), &out);
        stop.end();
        // searched is true even when the search answers with an error; it records that the call
        // ran.
        outcome.searched = true;
        if (searched != ZV_OK) {
            outcome.code = searched;
            outcome.errorText = libraryErrorText(0, searched);
            return outcome;
        }

        // Computed before the removal and setChecked below, which would clear all three
        // conditions. A port with no devices, Checked 0 and an unchecked box gives false, and no
        // notification is raised.
        outcome.projectModified =
            port->childCount() > 0 || com.Checked != 0 || port->checkState() != CheckState::Unchecked;
        TreeUpdate update(tree);
        removeChildren(tree, *port);
        ops.setChecked(*port, CheckState::Unchecked);
        for (const FoundDevice& f : foundDevicesOf(textOf(found))) {
            ConfigNode* device = ops.addDevice(port);
            if (!device)
                continue;
            const CatalogueEntry entry = catalogueEntry(f.type);
            TDev& dev = device->dev();
            {
                std::lock_guard scan(dev.ScanLock);
                dev.DeviceType = f.type;
                dev.Address = f.address;
                dev.Name = entry.name;
            }
            refreshNodeText(tree, *device);
            // A type the catalogue does not know gets no channels.
            addChannels(ops, *device, searchChannelLayout(entry.known ? entry.channels : 0));
            ++outcome.found;
        }
    }
    // Raised outside the block, after the port is closed and the locks are released.
    if (outcome.projectModified)
        ops.bus().raise(common::Notification::NetConfigProjectState, 0, ProjectModified);
    return outcome;
}

bool readDeviceConfig(TreeOperations& ops) {
    ConfigTree& tree = ops.tree();
    Guard treeLock(tree.lock());
    // The update is opened before the selection check, so a call with no device selected still
    // opens and ends an update.
    TreeUpdate update(tree);
    ConfigNode* device = tree.selected();
    if (!device || device->level() != LevelDevice)
        return false;
    TDev& dev = device->dev();
    std::lock_guard portLock(dev.PortLock);
    // The device's port lock is taken under the tree lock and before the scan lock, matching the
    // order the header sets.
    const CatalogueEntry entry = catalogueEntry(dev.DeviceType);
    {
        std::lock_guard scan(dev.ScanLock);
        dev.Name = entry.name;
    }
    refreshNodeText(tree, *device);
    removeChildren(tree, *device);
    addChannels(ops, *device, configChannelLayout(entry.groups));
    return true;
}

} // namespace brennik::ui
