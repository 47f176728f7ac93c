// The property panels' background jobs without any widget: the exchange bracket, the listing of
// the computer's ports, the COM port search, the device search and reading a device's channel
// layout from the catalogue. The panels run them on their one-shot workers (TThreadSingle) and
// show the outcome; everything here also runs on any other thread.
//
// Guarantees:
// - Tree changes go through TreeOperations and ConfigTree under the tree lock; field changes of
//   node objects below a port hold that port's scan lock (tree lock, port lock, scan lock, in that
//   order). Notifications that these functions raise themselves are raised after the tree lock has
//   been released; only the single adds of TreeOperations raise inside it.
// - Texts are code page 1251. Library failures come back as values (code and the library's text),
//   never as exceptions.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/notification_bus.h"
#include "model/itemslib_u.h"
#include "zavrel.h"

namespace brennik::ui {

// Runs `body` between SX_NetConfigSingleExState 1 and 0 (first argument 0). The 0 is raised on
// every path once the 1 has been raised, also when `body` throws; what `body` throws then reaches
// the caller.
void runExchange(common::NotificationBus& bus, const std::function<void()>& body);

// The library's text for a result code (EX_GetExtendedErrorInfo).
std::string libraryErrorText(std::uint32_t type, std::int32_t code);

// A catalogue entry (EX_GetDeviceInfoByType); a type the catalogue does not know gives known false,
// an empty name, no channels and an empty group text.
struct CatalogueEntry {
    bool known = false;
    std::string name;
    std::uint16_t channels = 0;
    std::uint16_t setpoints = 0;
    std::string groups;
};
CatalogueEntry catalogueEntry(std::uint32_t type);

// The computer's port names as the port panel offers them: EX_SearchAvailableCOMPorts with the
// port object `own` and no progress reports, then EX_ExtractAvailableCOMPorts. When the search
// fails, the fallback list "COM1", "COM2".
std::vector<std::string> listComputerPorts(ZvHandle own);

// COM port search of the selected computer node. Under the tree lock: EX_SearchAvailableCOMPorts
// with the computer's ComHandle, progress reports to `window`; when it answers 0, every port below
// the computer goes (with its devices and channels) and, inside one tree update, one port node per
// name found is added in order, its PortName set to the name and its text to name "/" BaudRate.
// Returns whether the ports were replaced; no computer selected or a failing search changes
// nothing.
bool searchComPorts(TreeOperations& ops, std::uintptr_t window);

// The port object a device search is using, for "Отмена" from another thread.
class DeviceSearchStop {
public:
    // The search on `handle` starts / has ended (the searching thread).
    void begin(ZvHandle handle);
    void end();
    // EX_StopSearchAvailableDevices on the port being searched, if any (any thread): the search
    // ends after the address in progress. Returns whether a search was told to stop.
    bool stop();

private:
    std::mutex mutex_;
    ZvHandle handle_ = nullptr;
};

struct DeviceSearchOutcome {
    bool searched = false;        // the port was open and the search ran
    std::int32_t code = 0;        // the failing step's code (open or search), else 0
    std::string errorText;        // the library's text for `code` (empty on success)
    std::size_t found = 0;        // devices added
    bool projectModified = false; // SX_NetConfigProjectState 0 was raised
};

// Device search on the selected COM port node over the addresses first..last (the caller has
// checked first <= last), progress reports to `window`.
// 1. Tree lock, then the port's port lock. EX_SetBaudRate and EX_OpenCOM with the port's fields;
//    an open that answers 0 (opened now) or -3 (already open) lets the search go on. Any other code
//    ends the job with that code and its text, and the port's devices stay as they were.
// 2. EX_SearchAvailableDevices (type 0), with `stop` naming the port object while it runs.
// 3. When it answers 0 (also after a stop): the port's devices go with their channels, the port's
//    check box and Checked are cleared, and inside one tree update every device found is added in
//    order with its type and address, named after its catalogue type (empty with no channels when
//    the catalogue does not know it), with channels "Канал 1".. numbered 0.. (searchChannelLayout).
//    A failing search leaves the devices as they were.
// 4. The port is closed again only if this job opened it; locks are released.
// 5. When the port had devices or its check box was not unchecked before they went,
//    SX_NetConfigProjectState 0 is raised (after the tree lock is released).
DeviceSearchOutcome searchDevices(TreeOperations& ops, int first, int last, std::uintptr_t window,
                                  DeviceSearchStop& stop);

// "Считать конфиг." for the selected device node: under the tree lock, inside one tree update and
// holding the device's port lock, the device takes its catalogue type's name (node text follows),
// loses its channels and gets the channels of configChannelLayout(groups), each copied from the
// device. Returns whether a device was selected.
bool readDeviceConfig(TreeOperations& ops);

} // namespace brennik::ui
