// The operator's message boxes, shared with the viewer (common/qt/qt_operator_prompt.h).
#pragma once

#include "common/qt/qt_operator_prompt.h"

namespace brennik::ui {

using common::qt::QtOperatorPrompt;

} // namespace brennik::ui
