// SearchProgress: the receiver of a search's progress messages ("SX_SearchAvailableCOMPorts",
// "SX_SearchAvailableDevices") for a panel.
//
// Guarantees:
// - window() is the value the library's searches take as their window handle: the address of a
//   ZvReceiver owned by this object. It stays valid while the object lives.
// - The receiver's post() runs on the searching thread and never blocks: for the one message this
//   object was made for it queues a call of the handler with both parameters on the UI thread
//   (UiDispatcher::post) and returns; other messages are ignored.
// - The queued call runs only while `guard` still exists, so a message that arrives after the
//   panel has gone is dropped.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

#include "common/ui_dispatcher.h"
#include "zavrel.h"

namespace brennik::ui {

class SearchProgress {
public:
    using Handler = std::function<void(std::uint32_t first, std::uint32_t second)>;

    // `messageName`: ZV_MSG_SEARCH_PORTS or ZV_MSG_SEARCH_DEVICES.
    SearchProgress(common::UiDispatcher& ui, QObject* guard, const char* messageName, Handler handler);
    SearchProgress(const SearchProgress&) = delete;
    SearchProgress& operator=(const SearchProgress&) = delete;

    std::uintptr_t window() const { return reinterpret_cast<std::uintptr_t>(&receiver_); }
    std::uint32_t message() const { return message_; }

private:
    static void post(void* context, std::uint32_t message, std::uint32_t first, std::uint32_t second);

    common::UiDispatcher& ui_;
    QPointer<QObject> guard_;
    std::uint32_t message_;
    Handler handler_;
    ZvReceiver receiver_;
};

} // namespace brennik::ui
