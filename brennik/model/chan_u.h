// TChan: a measuring channel of a device, level 3 of the configuration tree.
//
// Guarantees:
// - A channel is created with its device's lock names (port lock first, scan lock second) and
//   opens its own handles to those two locks; it closes them when destroyed.
// - A new channel is due at once: ValueTime and NextPoll are the moment of its creation.
// - ComHandle, PortName, BaudRate, DeviceName, DeviceType and DeviceAddress are copies of its
//   device's (copyFrom); the tree operations keep them equal to the device's.
// - ValueTime and NextPoll change only through setValue and setPeriod:
//     setValue(v):  Value = v, ValueTime = now, NextPoll = now + Period seconds;
//     setPeriod(p): NextPoll moves by (p - old Period) seconds, then Period = p.
// - While collection runs the port's worker reads these fields and writes LastResult, Value,
//   ValueTime and NextPoll holding the port's scan lock; no field is atomic.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/date_text.h"
#include "model/fixed_text.h"
#include "model/named_lock.h"
#include "model/node_object.h"
#include "zavrel.h"

namespace brennik {

class TDev;

// What the archive and the read observers get of one read: a copy taken under the port's scan lock,
// so that the archive insert runs without it.
struct ChannelReading {
    std::uint64_t NodeId = 0; // the channel's tree node (0 when not read through the tree)
    PortNameText PortName;
    std::uint8_t DeviceType = 0;
    std::uint8_t DeviceAddress = 0;
    std::uint16_t Number = 0;
    std::int32_t ChannelID = 0;
    double Value = 0;
    common::TimePoint ValueTime;
    std::int32_t LastResult = 0;
};

class TChan : public TNodeObject {
public:
    TChan(std::string_view portLockName, std::string_view scanLockName);
    ~TChan() override;

    // Copy from device: ComHandle, PortName, BaudRate, DeviceName (the device's Name), DeviceType,
    // DeviceAddress (the device's Address); false (nothing copied) when no device is given.
    bool copyFrom(const TDev* device);

    void setName(std::string_view name) { Name = name; } // cut to 255 bytes
    void setValue(double value) { setValue(value, common::Clock::now()); }
    void setValue(double value, common::TimePoint now);
    void setPeriod(std::int32_t seconds);
    void setStatus(std::int32_t code) { LastResult = code; }
    // The fields of the latest read (NodeId 0).
    ChannelReading reading() const {
        ChannelReading r;
        r.PortName = PortName.view();
        r.DeviceType = DeviceType;
        r.DeviceAddress = DeviceAddress;
        r.Number = Number;
        r.ChannelID = ChannelID;
        r.Value = Value;
        r.ValueTime = ValueTime;
        r.LastResult = LastResult;
        return r;
    }

    std::int32_t LastResult = 0;  // code of the last read (archived as its status)
    Text255 Name;                 // "Канал"
    double Value = 0;             // last value read; a failed read keeps the previous one
    common::TimePoint ValueTime;  // time of the last read attempt
    common::TimePoint NextPoll;   // when the channel is next due
    ZvHandle ComHandle = nullptr; // the device's copy of the port's, not owned
    PortNameText PortName;        // "COM1"
    std::uint16_t BaudRate = 9600;
    Text255 DeviceName; // "Прибор"
    std::uint8_t DeviceType = 0;
    std::uint8_t DeviceAddress = 1;
    std::uint16_t Number = 0; // channel number within the instrument ("Адрес канала")
    LockNameText PortLockName;
    NamedLock PortLock; // own handle to the port lock
    LockNameText ScanLockName;
    NamedLock ScanLock;         // own handle to the scan lock
    bool SpareFlag = false;     // kept in the project file only
    std::uint8_t Checked = 0;   // check box; only checked channels are polled
    std::int32_t Period = 120;  // polling period in seconds
    bool KeepInArchive = false; // kept in the project file only
    std::int32_t ChannelID = 0; // archive key, set by registration
};

} // namespace brennik
