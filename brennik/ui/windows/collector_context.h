// CollectorContext: what every window of the collector works with. The main window owns these
// objects and hands the context to the windows it creates; no window owns any of them.
#pragma once

#include <string>

#include "archive/settings_u.h"
#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "common/ui_dispatcher.h"
#include "model/config_tree.h"
#include "model/itemslib_u.h"

namespace brennik::ui {

struct CollectorContext {
    ConfigTree& tree;
    TreeOperations& ops;
    common::NotificationBus& bus;
    common::OperatorPrompt& prompt;
    common::UiDispatcher& ui;
    std::string programDir; // ends with a path separator
};

} // namespace brennik::ui
