// Texts across the UI boundary, shared with the viewer (common/qt/qt_text.h), under the names the
// collector's windows use.
#pragma once

#include "common/qt/qt_text.h"

namespace brennik::ui {

using common::qt::cp;
using common::qt::fromCp;
using common::qt::toCp;

} // namespace brennik::ui
