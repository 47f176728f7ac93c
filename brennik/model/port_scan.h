// The scan lock of a port seen from the tree: holding it for a scope, and walking the port's part
// of the tree under it.
//
// The polling worker of a port reads the port's devices and channels without the tree lock; it
// holds the port's scan lock instead (TCOM::ScanLock), which every structural change below the
// port (ConfigTree) and every change of the fields the worker reads (TreeOperations) also holds.
//
// Guarantees:
// - ScanLockGuard holds the scan lock of the port at or above a node (the node itself for a port,
//   its port for a device or channel) for its scope; for a computer, or no node, it holds nothing.
//   It keeps the mutex alive, so the port object may be destroyed inside the scope.
// - PortScan holds the port's scan lock for its whole life; forEachChannel() calls
//   fn(deviceNode, channelNode) for each device node below the port in order, and each channel
//   node below that device in order. The port node itself must stay: ports are neither added nor
//   removed while collection runs.
// - Both are re-entrant: a thread that already holds the scan lock may take it again.
#pragma once

#include <memory>

#include "model/com_u.h"
#include "model/config_tree.h"

namespace brennik {

class ScanLockGuard {
public:
    explicit ScanLockGuard(const ConfigNode* node) {
        while (node && node->level() > LevelPort)
            node = node->parent();
        if (node && node->level() == LevelPort && node->object()) {
            mutex_ = node->com().ScanLock.mutex();
            if (mutex_)
                mutex_->lock();
        }
    }
    ~ScanLockGuard() { release(); }
    // Releases the lock before the end of the scope.
    void release() {
        if (mutex_)
            mutex_->unlock();
        mutex_.reset();
    }
    ScanLockGuard(const ScanLockGuard&) = delete;
    ScanLockGuard& operator=(const ScanLockGuard&) = delete;

private:
    std::shared_ptr<NamedLock::Mutex> mutex_;
};

class PortScan {
public:
    // std::logic_error when `portNode` is not a COM port node.
    explicit PortScan(const ConfigNode& portNode) : port_(portNode), lock_(portOnly(portNode)) {}

    const ConfigNode& port() const { return port_; }

    template <class Fn> void forEachChannel(Fn&& fn) const {
        for (const auto& device : port_.children())
            for (const auto& channel : device->children())
                fn(*device, *channel);
    }

private:
    static const ConfigNode* portOnly(const ConfigNode& node) {
        node.com(); // throws for any other level
        return &node;
    }

    const ConfigNode& port_;
    ScanLockGuard lock_;
};

} // namespace brennik
