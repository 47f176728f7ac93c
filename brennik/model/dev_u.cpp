/*
 * Builds a device with default line settings and its own handles to the two named locks, closed
 * scan lock first on destruction; copyFrom takes over the port's handle, name and baud rate.
 */
#include "model/dev_u.h"

#include "model/com_u.h"

namespace brennik {

// Each lock opens from its name member, which is declared before it and so is already initialized.
TDev::TDev(std::string_view portLockName, std::string_view scanLockName)
    : PortName("COM1"), Name("\xCF\xF0\xE8\xE1\xEE\xF0" /* Прибор */), PortLockName(portLockName),
      PortLock(NamedLock::open(PortLockName.view(), common::LockRank::Port)), ScanLockName(scanLockName),
      ScanLock(NamedLock::open(ScanLockName.view(), common::LockRank::Scan)) {}

TDev::~TDev() {
    ScanLock.close();
    PortLock.close();
}

bool TDev::copyFrom(const TCOM* port) {
    if (!port)
        return false;
    ComHandle = port->ComHandle;
    PortName = port->PortName.view();
    BaudRate = port->BaudRate;
    return true;
}

} // namespace brennik
