// What the four node property panels (computer, COM port, device, channel) decide, without any
// widget: which controls are enabled and shown, which texts they offer, and how the searches'
// findings and the catalogue's channel groups become devices and channels.
//
// Guarantees:
// - The enabling tables are pure functions of the panel's UI state (exchange, collection, access)
//   and, for the progress bars and "Отмена", of whether the panel's own search runs. A control is
//   enabled when every condition of its row holds: no exchange (exchange 0), not collecting
//   (collection 0), full access (access 1). The panels' text boxes (Memo1) are always enabled.
// - Texts handed to the model are code page 1251 ("Канал 3"); texts for widgets are UTF-8.
// - The layouts never fail: findings that are not whole numbers are left out, a group text that is
//   not made of bracketed groups yields what its groups give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logic/window_state.h"

namespace brennik::ui {

// Computer panel: Edit1..Edit3 (name, IP, mask), Button1 "Поиск COM-портов", Gauge1 shown.
struct NetPanelControls {
    bool edits = false;
    bool searchPorts = false;
    bool gauge = false;
    bool operator==(const NetPanelControls&) const = default;
};
// Edits and Button1: no exchange, not collecting, full access. Gauge1: shown while the panel's
// port search runs (the exchange state is 1 then) at full access.
NetPanelControls netPanelControls(const UiState& state, bool searching);

// COM port panel: CB1, CB2 (port, baud rate), Button2 "Поиск приборов", SE1 and SE2 (search range),
// Button1 "Проверка связи", Gauge1 and Button3 "Отмена" shown.
struct ComPanelControls {
    bool portAndBaud = false;
    bool searchDevices = false;
    bool range = false;
    bool check = false;
    bool gauge = false;
    bool cancel = false;
    bool operator==(const ComPanelControls&) const = default;
};
// CB1, CB2, Button2: no exchange, not collecting, full access. SE1, SE2: no exchange, full access.
// Button1: no exchange. Gauge1 and Button3: shown while the panel's device search runs.
ComPanelControls comPanelControls(const UiState& state, bool searching);

// Device panel: Edit1, SE1, SE2 (name, type, address), Button2 "Считать конфиг.", Button1
// "Проверка связи".
struct DevPanelControls {
    bool edits = false;
    bool readConfig = false;
    bool check = false;
    bool operator==(const DevPanelControls&) const = default;
};
// Edits and Button2: no exchange, not collecting, full access. Button1: no exchange.
DevPanelControls devPanelControls(const UiState& state);

// Channel panel: Edit1 and SE1 (name, number), SE2 (period), Button1 "Проверка связи".
struct ChanPanelControls {
    bool nameAndNumber = false;
    bool period = false;
    bool check = false;
    bool operator==(const ChanPanelControls&) const = default;
};
// Edit1, SE1: no exchange, not collecting, full access. SE2: no exchange, full access. Button1: no
// exchange.
ChanPanelControls chanPanelControls(const UiState& state);

// Whether a spin edit's text is a whole decimal number (blanks around it and a sign allowed); an
// empty text is not.
bool isWholeNumber(std::string_view text);

// The entries of the port panel's baud rate list: "300" ... "19200".
const std::vector<std::string>& baudRateEntries();
// The port panel's port list when listing the computer's ports fails: "COM1", "COM2".
const std::vector<std::string>& fallbackPortEntries();

// A device found by the device search.
struct FoundDevice {
    std::uint8_t address = 0;
    std::uint8_t type = 0;
    bool operator==(const FoundDevice&) const = default;
};
// The found devices text "(1,7)(5,9)" as devices in order, split as splitGroups does. Numbers keep
// their low 8 bits; an item whose address or answer is not a whole number is left out.
std::vector<FoundDevice> foundDevicesOf(std::string_view found);

// A channel to add below a device.
struct ChannelLayout {
    std::uint16_t number = 0;
    std::string name; // code page 1251
    bool operator==(const ChannelLayout&) const = default;
};
// "Канал " followed by n, code page 1251.
std::string channelName(int n);
// The channels a device search gives a device whose type has `channelCount` channels: numbers
// 0 .. count-1, named "Канал 1" .. "Канал count".
std::vector<ChannelLayout> searchChannelLayout(int channelCount);
// The channels "Считать конфиг." builds from a catalogue channel group text such as
// "[0,8][1,9][2,10]": the text without its first and last character is split at every "][" and the
// groups are numbered from 1; a group with at least one comma-separated element gives channel
// "Канал n" with the group's first element as its number (low 16 bits). An empty group, or one
// whose first element is not a whole number, gives no channel (its number n is used up all the
// same). An empty text gives none.
std::vector<ChannelLayout> configChannelLayout(std::string_view groups);

} // namespace brennik::ui
