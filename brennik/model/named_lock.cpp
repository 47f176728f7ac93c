#include "model/named_lock.h"

#include <stdexcept>
#include <unordered_map>

namespace brennik {
namespace {

// The process's name space of locks: name -> the live mutex of that name. An entry is erased by
// the deleter of its mutex, so the table holds only names that have handles.
struct LockTable {
    std::mutex guard;
    std::unordered_map<std::string, std::weak_ptr<NamedLock::Mutex>> locks;
};

LockTable& lockTable() {
    // Never destroyed: handles held by static objects may close after the end of main().
    static LockTable* table = new LockTable;
    return *table;
}

} // namespace

NamedLock NamedLock::open(std::string_view name, common::LockRank rank) {
    LockTable& table = lockTable();
    std::lock_guard<std::mutex> guard(table.guard);
    NamedLock handle;
    handle.name_ = std::string(name);
    auto& slot = table.locks[handle.name_];
    handle.mutex_ = slot.lock();
    if (!handle.mutex_) {
        handle.mutex_ =
            std::shared_ptr<Mutex>(new Mutex(handle.name_, rank), [key = handle.name_](Mutex* mutex) {
                delete mutex;
                LockTable& t = lockTable();
                std::lock_guard<std::mutex> g(t.guard);
                auto it = t.locks.find(key);
                // A new mutex of the same name may have been created since this one's last handle
                // went; that entry stays.
                if (it != t.locks.end() && it->second.expired())
                    t.locks.erase(it);
            });
        slot = handle.mutex_;
    }
    return handle;
}

void NamedLock::lock() {
    if (!mutex_)
        throw std::logic_error("NamedLock: lock on an empty handle");
    mutex_->lock();
}

bool NamedLock::try_lock() {
    if (!mutex_)
        throw std::logic_error("NamedLock: try_lock on an empty handle");
    return mutex_->try_lock();
}

void NamedLock::unlock() {
    if (!mutex_)
        throw std::logic_error("NamedLock: unlock on an empty handle");
    mutex_->unlock();
}

std::size_t NamedLock::liveNames() {
    LockTable& table = lockTable();
    std::lock_guard<std::mutex> guard(table.guard);
    return table.locks.size();
}

} // namespace brennik
