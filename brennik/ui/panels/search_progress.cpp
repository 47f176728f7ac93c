/*
 * Turns a search's progress callbacks into handler calls on the UI thread. The constructor
 * registers the message name and points receiver_ at post, with this object as its context. post
 * drops every other message id and queues the handler for its own.
 */
#include "panels/search_progress.h"

namespace brennik::ui {

SearchProgress::SearchProgress(common::UiDispatcher& ui, QObject* guard, const char* messageName,
                               Handler handler)
    : ui_(ui), guard_(guard), message_(zv_register_message(messageName)),
      handler_(std::move(handler)), receiver_{this, &SearchProgress::post} {}

void SearchProgress::post(void* context, std::uint32_t message, std::uint32_t first, std::uint32_t second) {
    auto* self = static_cast<SearchProgress*>(context);
    if (message != self->message_)
        return;
    // The closure copies guard_ and handler_ instead of capturing self, so the queued call never
    // touches this object, which may be gone by then.
    self->ui_.post([guard = self->guard_, handler = self->handler_, first, second] {
        if (guard)
            handler(first, second);
    });
}

} // namespace brennik::ui
