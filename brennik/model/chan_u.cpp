/*
 * Builds, fills and reschedules one measuring channel. The constructor sets defaults and opens the
 * channel's own handles to the port and scan locks under the names it is given, and the destructor
 * closes them in reverse order. copyFrom takes over the device's connection fields, setValue
 * schedules the next poll one period after the read, and setPeriod shifts that schedule by the
 * change in period.
 */
#include "model/chan_u.h"

#include <chrono>

#include "model/dev_u.h"

namespace brennik {

// The initialisers rely on declaration order: ValueTime before NextPoll, and each lock name before
// its lock, so NextPoll and the opened locks see values already set.
TChan::TChan(std::string_view portLockName, std::string_view scanLockName)
    : Name("\xCA\xE0\xED\xE0\xEB" /* Канал */), ValueTime(common::Clock::now()), NextPoll(ValueTime),
      PortName("COM1"), DeviceName("\xCF\xF0\xE8\xE1\xEE\xF0" /* Прибор */), PortLockName(portLockName),
      PortLock(NamedLock::open(PortLockName.view(), common::LockRank::Port)), ScanLockName(scanLockName),
      ScanLock(NamedLock::open(ScanLockName.view(), common::LockRank::Scan)) {}

TChan::~TChan() {
    ScanLock.close();
    PortLock.close();
}

bool TChan::copyFrom(const TDev* device) {
    if (!device)
        return false;
    ComHandle = device->ComHandle;
    PortName = device->PortName.view();
    BaudRate = device->BaudRate;
    DeviceName = device->Name.view();
    DeviceType = device->DeviceType;
    DeviceAddress = device->Address;
    return true;
}

void TChan::setValue(double value, common::TimePoint now) {
    Value = value;
    ValueTime = now;
    // For example, a read at 06:30:00 with Period 120 makes the channel due at 06:32:00.
    NextPoll = ValueTime + std::chrono::seconds(Period);
}

void TChan::setPeriod(std::int32_t seconds) {
    // Widened to 64 bits so the difference cannot overflow int32. Going from 120 to 60 moves
    // NextPoll back 60 s, for example from 06:32:00 to 06:31:00.
    NextPoll += std::chrono::seconds(static_cast<std::int64_t>(seconds) - Period);
    Period = seconds;
}

} // namespace brennik
