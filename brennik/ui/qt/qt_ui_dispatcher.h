// The UI dispatcher over the Qt event loop, shared with the viewer (common/qt/qt_ui_dispatcher.h).
#pragma once

#include "common/qt/qt_ui_dispatcher.h"

namespace brennik::ui {

using common::qt::QtUiDispatcher;

} // namespace brennik::ui
