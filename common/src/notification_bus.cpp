#include "common/notification_bus.h"

#include "common/lock_check.h"

#include <algorithm>

namespace common {

const char* notificationName(Notification kind) {
    switch (kind) {
    case Notification::NetConfigSingleExState:
        return "SX_NetConfigSingleExState";
    case Notification::NetConfigCycleExState:
        return "SX_NetConfigCycleExState";
    case Notification::NetConfigSelect:
        return "SX_NetConfigSelect";
    case Notification::NetConfigTreeChange:
        return "SX_NetConfigTreeChange";
    case Notification::NetConfigProjectState:
        return "SX_NetConfigProjectState";
    case Notification::NetConfigAccessState:
        return "SX_NetConfigAccessState";
    }
    return "SX_Unknown";
}

NotificationBus::SubscriptionId NotificationBus::subscribe(Handler handler) {
    std::lock_guard lock(mutex_);
    const SubscriptionId id = nextId_++;
    subscribers_.push_back(Subscriber{id, std::move(handler)});
    return id;
}

void NotificationBus::unsubscribe(SubscriptionId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [id](const Subscriber& s) { return s.id == id; });
}

void NotificationBus::raise(Notification kind, int first, int second) {
    if (dispatcher_.onUiThread()) {
        deliver(kind, first, second);
        return;
    }
    if (lockcheck::heldCount() > 0) {
        // A worker with a lock held never waits for the UI thread: the notification is delivered
        // (and waited for) right after the worker releases its last lock, in the order raised.
        lockcheck::deferUntilUnlocked([this, kind, first, second] { raise(kind, first, second); });
        return;
    }
    dispatcher_.invoke([this, kind, first, second] { deliver(kind, first, second); });
}

void NotificationBus::deliver(Notification kind, int first, int second) {
    // Those subscribed now get the notification; each is looked up again right before its call, so
    // one removed meanwhile is skipped. Handlers run without the lock: they may (un)subscribe and raise.
    std::vector<SubscriptionId> ids;
    {
        std::lock_guard lock(mutex_);
        ids.reserve(subscribers_.size());
        for (const Subscriber& s : subscribers_)
            ids.push_back(s.id);
    }
    for (SubscriptionId id : ids) {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            auto it = std::find_if(subscribers_.begin(), subscribers_.end(),
                                   [id](const Subscriber& s) { return s.id == id; });
            if (it == subscribers_.end())
                continue;
            handler = it->handler;
        }
        handler(kind, first, second);
    }
}

} // namespace common
