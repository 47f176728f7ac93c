// TDev: a device (an instrument on a port's line), level 2 of the configuration tree.
//
// Guarantees:
// - A device is created with its port's lock names (port lock first, scan lock second) and opens
//   its own handles to those two locks; it closes them when destroyed.
// - ComHandle, PortName and BaudRate are copies of its port's (copyFrom); the device never owns or
//   frees the port object. The tree operations keep the copies equal to the port's.
// - Texts are code page 1251; Name is cut to 255 bytes, PortName to 6.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/fixed_text.h"
#include "model/named_lock.h"
#include "model/node_object.h"
#include "zavrel.h"

namespace brennik {

class TCOM;

class TDev : public TNodeObject {
public:
    TDev(std::string_view portLockName, std::string_view scanLockName);
    ~TDev() override;

    // Copy from port: ComHandle, PortName and BaudRate; false (nothing copied) when no port is given.
    bool copyFrom(const TCOM* port);

    std::int32_t LastResult = 0;  // code of the last step of the device's connection check
    ZvHandle ComHandle = nullptr; // the port's, not owned
    PortNameText PortName;        // "COM1"
    std::uint16_t BaudRate = 9600;
    Text255 Name;                 // "Прибор"
    std::uint8_t DeviceType = 3;  // type code of the instrument catalogue
    std::uint8_t Address = 1;     // network address on the line
    bool DetectSetpoints = false; // kept in the project file only
    LockNameText PortLockName;
    NamedLock PortLock; // own handle to the port lock
    LockNameText ScanLockName;
    NamedLock ScanLock;        // own handle to the scan lock
    std::uint8_t Checked = 0;  // check box: 0 off, 1 on, 2 grayed
    std::int32_t DeviceID = 0; // archive key, set by registration
};

} // namespace brennik
