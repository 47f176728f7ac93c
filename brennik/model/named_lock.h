// NamedLock: a handle to a process-wide lock that is known by its name.
//
// The locks of a COM port (its port lock and its scan lock) are shared by the port and by every
// device and channel below it, each of which opens its own handle under the port's lock names.
//
// Guarantees:
// - All handles opened under one name, anywhere in the process, lock the same mutex.
// - The mutex is created by the first open of its name and disappears with its last handle; the
//   next open of that name then creates a new one. Names are compared byte for byte.
// - The mutex is re-entrant, as the system's named mutexes are: a thread that holds it may take it
//   again and must release it as often as it took it. Other threads wait.
// - A handle is movable, not copyable; an empty handle (default or moved-from) has no mutex, and
//   locking it throws std::logic_error.
// - open() and the handle's destruction are thread-safe; a single handle is used by one thread at
//   a time, like any object of the model.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/lock_check.h"

namespace brennik {

// The re-entrant, ranked mutex behind a name (its name is the lock's name in lock check reports).
class NamedMutex {
public:
    NamedMutex(std::string name, common::LockRank rank)
        : name_(std::move(name)), mutex_(rank, name_.c_str()) {}
    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }
    common::LockRank rank() const { return mutex_.rank(); }

private:
    std::string name_;
    common::RankedRecursiveMutex mutex_;
};

class NamedLock {
public:
    using Mutex = NamedMutex;

    NamedLock() = default;
    // Opens a handle to the lock named `name`, creating the lock with `rank` when no handle to it
    // exists (the rank of an existing lock stays).
    static NamedLock open(std::string_view name, common::LockRank rank = common::LockRank::Unranked);

    NamedLock(NamedLock&&) noexcept = default;
    NamedLock& operator=(NamedLock&&) noexcept = default;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    const std::string& name() const { return name_; }
    explicit operator bool() const { return mutex_ != nullptr; }
    // The shared mutex itself, for code that must keep it alive beyond this handle.
    const std::shared_ptr<Mutex>& mutex() const { return mutex_; }

    // Lockable, so std::lock_guard / std::unique_lock work on a handle.
    void lock();
    bool try_lock();
    void unlock();

    // Closes the handle (the mutex disappears when this was its last handle).
    void close() {
        mutex_.reset();
        name_.clear();
    }

    // Number of names that have a lock at the moment (tests use it to see that locks disappear).
    static std::size_t liveNames();

private:
    std::string name_;
    std::shared_ptr<Mutex> mutex_;
};

} // namespace brennik
