// PortScan: a port's part of the tree, walked under the port's scan lock.
//
// The polling worker of a port reads the port's devices and channels without the tree lock; it
// holds the port's scan lock instead (TCOM::ScanLock), which every structural change below the
// port also holds (ConfigTree). A PortScan takes that lock when it is made and releases it when it
// goes, so the walk never meets a device or channel being added or removed.
//
// Guarantees:
// - The scan lock is held for the PortScan's whole life (re-entrant: a thread that already holds
//   it may make a PortScan).
// - forEachChannel() calls fn(deviceNode, channelNode) for each device node below the port, in
//   order, and each channel node below that device, in order.
// - The port node itself must stay: ports are neither added nor removed while collection runs.
#pragma once

#include <mutex>

#include "model/com_u.h"
#include "model/config_tree.h"

namespace brennik {

class PortScan {
public:
    explicit PortScan(const ConfigNode& portNode) : port_(portNode), lock_(portNode.com().ScanLock) {}

    const ConfigNode& port() const { return port_; }

    template <class Fn> void forEachChannel(Fn&& fn) const {
        for (const auto& device : port_.children())
            for (const auto& channel : device->children())
                fn(*device, *channel);
    }

private:
    const ConfigNode& port_;
    std::unique_lock<NamedLock> lock_;
};

} // namespace brennik
