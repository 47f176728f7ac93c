// TCOM: a COM port, level 1 of the configuration tree.
//
// Guarantees:
// - A new object holds the defaults below, a port object of its own made by EX_CreateCOM (the one
//   port object through which every device and channel below this port is read) and two locks
//   drawn for it: it draws a lock number n (a signed 32-bit random number, written in decimal with
//   its sign) and opens the port lock "COM"+n and the scan lock "Tree"+n (NamedLock).
// - Every device and channel below the port opens its own handles under the same two names, so
//   all objects of one port share exactly two locks. Two ports that drew the same number share
//   their locks, which only serialises them.
//     port lock: guards the port object; held by the polling worker for each cycle step and by
//                every connection check, device search and configuration read of this port;
//     scan lock: guards the port's part of the tree (its devices and channels, and the fields the
//                worker reads) while the worker chooses and reads a channel, and while the tree
//                operations add, remove or change devices and channels below the port.
//   Lock order: tree lock (ConfigTree::lock), port lock, poll lock, scan lock; a thread that holds
//   a later one never waits for an earlier one.
// - The destructor closes the scan lock handle, then the port lock handle, then releases the port
//   object (EX_FreeCOM). The serial port is closed by its users before that.
// - Worker, Node and CurrentChannel are plain references, set by the start of collection; the
//   port never owns or frees them.
#pragma once

#include <cstdint>
#include <string>

#include "model/fixed_text.h"
#include "model/named_lock.h"
#include "model/node_object.h"
#include "zavrel.h"

namespace brennik {

class TNet;
class TThreadCycle; // the port's polling worker
class ConfigNode;

class TCOM : public TNodeObject {
public:
    TCOM();
    ~TCOM() override;

    // Copy from computer: copies nothing, reports whether a computer was given. Called where the
    // devices' and channels' copies are, so that a change at any level runs the same cascade.
    bool copyFrom(const TNet* computer);

    std::int32_t LastResult = 0;          // code of the last step of the port's connection check
    ZvHandle ComHandle = nullptr;         // owned
    PortNameText PortName;                // "COM1"
    std::uint16_t BaudRate = 9600;        // bits per second
    std::uint8_t SearchFirst = 0;         // device search range, first address
    std::uint8_t SearchLast = 255;        // device search range, last address
    std::uint8_t Checked = 0;             // check box: 0 off, 1 on, 2 grayed
    LockNameText PortLockName;            // "COM" + lock number
    NamedLock PortLock;                   // the port lock
    LockNameText ScanLockName;            // "Tree" + lock number
    NamedLock ScanLock;                   // the scan lock
    TThreadCycle* Worker = nullptr;       // polling worker while collection runs
    ConfigNode* Node = nullptr;           // the port's own node, set when collection starts
    ConfigNode* CurrentChannel = nullptr; // the channel node chosen by the worker's last step
    std::int32_t PortID = 0;              // archive keys, set by registration
    std::int32_t ComID = 0;
};

// Draws the lock number of a new port: uniformly distributed over the signed 32-bit range, from the
// system's random source.
std::int32_t drawLockNumber();

} // namespace brennik
