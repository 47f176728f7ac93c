// The property panel of each tree level, made by the tree window inside its property pane.
#pragma once

#include <QWidget>

#include "panels/property_panel.h"

namespace brennik::ui {

// 0 computer, 1 COM port, 2 device, 3 channel.
PropertyPanel* createPropertyPanel(CollectorContext& context, int level, QWidget* parent);

} // namespace brennik::ui
