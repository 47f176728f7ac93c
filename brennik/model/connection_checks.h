// The connection checks of a port, a device and a channel (the "Проверка связи" buttons).
//
// Each check talks to the hardware through the object's port object, stores the code of every
// library step in the object's LastResult (a channel through setStatus) and returns a result code
// with a text for the operator (code page 1251, at most 255 bytes):
//   port:    EX_SetBaudRate, EX_OpenCOM                       -> "Ok! COM-порт доступен для обмена
//                                                                 с приборами."
//   device:  EX_SetBaudRate, EX_SetTimeout 1200 ms, EX_OpenCOM, identification (EX_Exchange,
//            command 0), EX_GetDeviceInfoByType of the type the instrument reports
//                                                             -> "Ok! На связи <type name>.  Каналов
//                                                                 <n>.  Уставок <m>."
//   channel: EX_SetBaudRate, EX_SetTimeout 500 ms, EX_OpenCOM, EX_GetDeviceData
//                                                             -> "Ok! Измеренное значение <general
//                                                                 number text>" (the channel's
//                                                                 Value and times stay as they were)
// An open that answers -3 (already open, normally because collection runs) counts as success. The
// first failing step ends the check: its code is the result and EX_GetExtendedErrorInfo gives the
// text (for type 0 in the port check, for the object's DeviceType in the others).
//
// The device check compares nothing: any instrument type passes and the text names the type the
// instrument reports. An identification answer that is not a decimal integer (or does not fit 32
// bits) fails the check with -21 (ZV_E_DATA), the library's "answer data not as expected", with
// the library's text for it.
//
// Afterwards the port is closed (EX_CloseCOM, result ignored) unless the open answered -3, in which
// case it stays open. The timeouts set stay in the port object.
//
// Locks: the port check takes the tree lock, then the port lock; the device and channel checks
// take the port lock only. Every lock taken is released on every path; a check never throws for a
// failing library step.
#pragma once

#include <cstdint>
#include <string>

#include "model/config_tree.h"

namespace brennik {

class TCOM;
class TDev;
class TChan;

struct CheckResult {
    std::int32_t code = 0;
    std::string text;
};

CheckResult checkPort(TCOM& port, ConfigTree::Lock& treeLock);
CheckResult checkDevice(TDev& device);
CheckResult checkChannel(TChan& channel);

} // namespace brennik
