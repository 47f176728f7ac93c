#include "panels/property_panel.h"

namespace brennik::ui {

PropertyPanel::PropertyPanel(CollectorContext& context, int level, QWidget* parent)
    : QWidget(parent), context_(context), level_(level) {
    subscription_ = context_.bus.subscribe([this](common::Notification kind, int first, int second) {
        // The panel follows exchange, collection and access; the selection and project state are the
        // tree window's.
        if (kind == common::Notification::NetConfigSingleExState ||
            kind == common::Notification::NetConfigCycleExState ||
            kind == common::Notification::NetConfigAccessState) {
            applyNotification(state_, kind, first, second);
            applyEnabling();
        }
        notified(kind, first, second);
    });
}

PropertyPanel::~PropertyPanel() {
    context_.bus.unsubscribe(subscription_);
}

} // namespace brennik::ui
