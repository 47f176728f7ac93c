/*
 * Runs the three connection checks against the device link library, storing each step's code in
 * the object and stopping at the first failing step. Each check holds its port lock for the whole
 * run, the port check the tree lock before it, and ends by closing the port unless the open
 * reported it already open. On success the text is built from fixed prefixes and, for a device or
 * channel, cut to the library text size minus one. On failure the library's extended error text is
 * returned with the failing code.
 */
#include "model/connection_checks.h"

#include <cstring>
#include <mutex>

#include "common/number_text.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/dev_u.h"
#include "zavrel.h"

namespace brennik {
namespace {

// "Ok! COM-порт доступен для обмена с приборами."
constexpr const char* portOk = "Ok! COM-\xEF\xEE\xF0\xF2 \xE4\xEE\xF1\xF2\xF3\xEF\xE5\xED \xE4\xEB\xFF "
                               "\xEE\xE1\xEC\xE5\xED\xE0 \xF1 \xEF\xF0\xE8\xE1\xEE\xF0\xE0\xEC\xE8.";
// "Ok! На связи ", ".  Каналов ", ".  Уставок "
constexpr const char* deviceOk = "Ok! \xCD\xE0 \xF1\xE2\xFF\xE7\xE8 ";
constexpr const char* channelsPart = ".  \xCA\xE0\xED\xE0\xEB\xEE\xE2 ";
constexpr const char* setpointsPart = ".  \xD3\xF1\xF2\xE0\xE2\xEE\xEA ";
// "Ok! Измеренное значение "
constexpr const char* channelOk = "Ok! \xC8\xE7\xEC\xE5\xF0\xE5\xED\xED\xEE\xE5 "
                                  "\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5 ";

constexpr std::uint32_t deviceTimeout = 1200;
constexpr std::uint32_t channelTimeout = 500;
// Leaves room for the terminating zero within the library buffer size.
constexpr std::size_t textLimit = ZV_TEXT_BUFFER - 1;

// A text buffer of the size the library expects, and its address in the form it takes.
template <std::size_t N> struct LibraryText {
    char bytes[N] = {};
    char* pointer = bytes;
    // Resets pointer to the buffer on every call, so each library call gets the buffer's own
    // address.
    char** out() {
        pointer = bytes;
        return &pointer;
    }
    // Reads up to the first zero byte, or all N bytes when there is none.
    std::string str() const { return std::string(bytes, strnlen(bytes, N)); }
};

std::string errorText(std::uint32_t type, std::int32_t code) {
    LibraryText<ZV_TEXT_BUFFER> text;
    EX_GetExtendedErrorInfo(type, code, text.out());
    return text.str();
}

std::string cut(std::string text) {
    if (text.size() > textLimit)
        text.resize(textLimit);
    return text;
}

// Closes the port at the end of a check unless it was open before.
void closeUnlessOpenBefore(ZvHandle handle, std::int32_t openResult) {
    // Since open starts as ZV_ERROR, the close also runs when the open step was skipped or failed.
    if (openResult != ZV_E_ALREADY_OPEN)
        EX_CloseCOM(handle);
}

bool opened(std::int32_t openResult) {
    // Treats an already open port as opened, so the later steps still run.
    return openResult == ZV_OK || openResult == ZV_E_ALREADY_OPEN;
}

} // namespace

CheckResult checkPort(TCOM& port, ConfigTree::Lock& treeLock) {
    // Takes the tree lock before the port lock; both are released at return on every path.
    std::lock_guard<ConfigTree::Lock> tree(treeLock);
    std::lock_guard<NamedLock> portLock(port.PortLock);
    std::int32_t open = ZV_ERROR; // stays so when the open step is not reached
    port.LastResult = EX_SetBaudRate(port.ComHandle, port.BaudRate);
    if (port.LastResult == ZV_OK)
        open = port.LastResult = EX_OpenCOM(port.ComHandle, port.PortName.c_str());
    CheckResult result;
    if (opened(open)) {
        result = {ZV_OK, portOk};
    } else {
        result = {port.LastResult, errorText(0, port.LastResult)};
    }
    closeUnlessOpenBefore(port.ComHandle, open);
    return result;
}

CheckResult checkDevice(TDev& device) {
    std::lock_guard<NamedLock> portLock(device.PortLock);
    std::int32_t open = ZV_ERROR;
    // code aliases LastResult, so every step's code lands in the device as it is assigned.
    std::int32_t& code = device.LastResult;
    code = EX_SetBaudRate(device.ComHandle, device.BaudRate);
    if (code == ZV_OK)
        code = EX_SetTimeout(device.ComHandle, deviceTimeout);
    if (code == ZV_OK)
        open = code = EX_OpenCOM(device.ComHandle, device.PortName.c_str());

    LibraryText<ZV_TEXT_BUFFER> typeName;
    std::uint16_t channels = 0;
    std::uint16_t setpoints = 0;
    if (opened(open)) {
        LibraryText<ZV_TEXT_BUFFER> answer; // empty request: the identification
        code = EX_Exchange(device.ComHandle, device.DeviceType, device.Address, 0, answer.out());
        if (code == ZV_OK) {
            const auto reported = common::parseInteger(answer.str());
            // A missing or non-integer answer, or one outside the int32 to uint32 span, becomes
            // ZV_E_DATA and skips the type lookup.
            if (!reported || *reported < INT32_MIN || *reported > UINT32_MAX) {
                code = ZV_E_DATA;
            } else {
                LibraryText<ZV_LIST_BUFFER> groups;
                // channels and setpoints stay 0 unless this lookup fills them.
                code = EX_GetDeviceInfoByType(static_cast<std::uint32_t>(*reported), typeName.out(),
                                              &channels, &setpoints, groups.out());
            }
        }
    }
    CheckResult result;
    if (opened(open) && code == ZV_OK) {
        result = {ZV_OK, cut(deviceOk + typeName.str() + channelsPart + std::to_string(channels) +
                             setpointsPart + std::to_string(setpoints) + ".")};
    } else {
        result = {code, errorText(device.DeviceType, code)};
    }
    closeUnlessOpenBefore(device.ComHandle, open);
    return result;
}

CheckResult checkChannel(TChan& channel) {
    std::lock_guard<NamedLock> portLock(channel.PortLock);
    std::int32_t open = ZV_ERROR;
    // setStatus records each code, and the following tests read it back from LastResult.
    channel.setStatus(EX_SetBaudRate(channel.ComHandle, channel.BaudRate));
    if (channel.LastResult == ZV_OK)
        channel.setStatus(EX_SetTimeout(channel.ComHandle, channelTimeout));
    if (channel.LastResult == ZV_OK) {
        open = EX_OpenCOM(channel.ComHandle, channel.PortName.c_str());
        channel.setStatus(open);
    }
    double value = 0;
    // value is used only in the success text; on failure it is ignored.
    if (opened(open))
        channel.setStatus(EX_GetDeviceData(channel.ComHandle, channel.DeviceType, channel.DeviceAddress,
                                           channel.Number, &value));
    CheckResult result;
    if (opened(open) && channel.LastResult == ZV_OK) {
        result = {ZV_OK, cut(channelOk + common::generalNumberText(value))};
    } else {
        result = {channel.LastResult, errorText(channel.DeviceType, channel.LastResult)};
    }
    closeUnlessOpenBefore(channel.ComHandle, open);
    return result;
}

} // namespace brennik
