/*
 * Creates and destroys a COM port node. The constructor takes a port object from EX_CreateCOM,
 * draws a random number and opens the port and scan locks named from it. The destructor closes
 * those locks in reverse and frees the port object.
 */
#include "model/com_u.h"

#include <limits>
#include <random>

namespace brennik {

std::int32_t drawLockNumber() {
    std::random_device source;
    // The range is the whole signed range, so the number, and thus the lock names, may carry a
    // minus sign.
    std::uniform_int_distribution<std::int32_t> number(std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max());
    return number(source);
}

TCOM::TCOM() : ComHandle(EX_CreateCOM()), PortName("COM1") {
    const std::string n = std::to_string(drawLockNumber());
    PortLockName = "COM" + n;
    PortLock = NamedLock::open(PortLockName.view(), common::LockRank::Port);
    ScanLockName = "Tree" + n;
    ScanLock = NamedLock::open(ScanLockName.view(), common::LockRank::Scan);
}

TCOM::~TCOM() {
    ScanLock.close();
    PortLock.close();
    if (ComHandle)
        EX_FreeCOM(&ComHandle);
}

bool TCOM::copyFrom(const TNet* computer) {
    return computer != nullptr;
}

} // namespace brennik
