// The property panels' common base: the bus subscription and the panel's copy of the UI state.
#include <gtest/gtest.h>

#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "model/itemslib_u.h"
#include "panels/property_panel.h"
#include "qt/qt_ui_dispatcher.h"

namespace brennik::ui {
namespace {

TEST(PropertyPanel, KeepsExchangeCollectionAndAccessFromTheBusUntilDestroyed) {
    QtUiDispatcher ui;
    common::NotificationBus bus(ui);
    common::ScriptedOperator prompt;
    ConfigTree tree;
    TreeOperations ops(tree, bus, prompt, [] { return LocalHost{"PC", "10.0.0.1"}; });
    CollectorContext context{tree, ops, bus, prompt, ui, "/tmp/"};
    {
        EmptyPanel panel(context, LevelDevice);
        bus.raise(common::Notification::NetConfigSingleExState, 0, 1);
        bus.raise(common::Notification::NetConfigCycleExState, 0, 1);
        bus.raise(common::Notification::NetConfigAccessState, 0, 1);
        bus.raise(common::Notification::NetConfigSelect, 2, 1); // not the panel's
        EXPECT_EQ(panel.state(), (UiState{SelNone, 1, 1, ProjectSaved, 1}));
        EXPECT_EQ(panel.level(), LevelDevice);
    }
    // The destroyed panel has left the bus: raising reaches no dangling handler.
    bus.raise(common::Notification::NetConfigAccessState, 0, 0);
}

} // namespace
} // namespace brennik::ui
