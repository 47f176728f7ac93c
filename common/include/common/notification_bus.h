// NotificationBus: the collector's windows keep one shared UI state by broadcasting
// notifications, each a kind and two integer arguments.
//
// Guarantees:
// - Delivery is synchronous, on the UI thread, to every subscriber in subscription order; no
//   subscriber consumes a notification.
// - raise() from the UI thread delivers before it returns; raise() from a worker thread hands the
//   delivery to the UI thread (UiDispatcher::invoke) and waits until it has been delivered.
// - A subscriber added during a delivery gets notifications from the next one on. A subscriber
//   removed on the UI thread is not called again, not even later in a delivery that is under way,
//   so a window may unsubscribe in its destructor. (Removing from another thread is safe, but a
//   delivery running at that moment on the UI thread may still make one last call.)
// - An exception thrown by a handler ends that delivery (later subscribers do not get it) and
//   reaches the caller of raise(), on a worker thread too.
// - Handlers may raise further notifications; they are delivered at once, nested.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "common/ui_dispatcher.h"

namespace common {

enum class Notification {
    NetConfigSingleExState, // SX_NetConfigSingleExState: 0; 1 start, 0 end of a one-off exchange
    NetConfigCycleExState,  // SX_NetConfigCycleExState: 0; 1 collection started, 0 stopped
    NetConfigSelect,        // SX_NetConfigSelect: selection level 0..3 (4 none); 0 or 1 selected
    NetConfigTreeChange,    // SX_NetConfigTreeChange: unused; 0 - the project becomes modified
    NetConfigProjectState,  // SX_NetConfigProjectState: 0; 0 modified, 1 saved, 2 no project
    NetConfigAccessState,   // SX_NetConfigAccessState: 0; 1 full, 0 user
};

// Registered name of a kind ("SX_NetConfigTreeChange", ...).
const char* notificationName(Notification kind);

class NotificationBus {
public:
    using Handler = std::function<void(Notification kind, int first, int second)>;
    using SubscriptionId = int;

    explicit NotificationBus(UiDispatcher& dispatcher) : dispatcher_(dispatcher) {}

    SubscriptionId subscribe(Handler handler);
    void unsubscribe(SubscriptionId id);
    void raise(Notification kind, int first, int second);

    UiDispatcher& dispatcher() { return dispatcher_; }

private:
    void deliver(Notification kind, int first, int second);

    UiDispatcher& dispatcher_;
    std::mutex mutex_;
    struct Subscriber {
        SubscriptionId id;
        Handler handler;
    };
    std::vector<Subscriber> subscribers_;
    SubscriptionId nextId_ = 1;
};

} // namespace common
