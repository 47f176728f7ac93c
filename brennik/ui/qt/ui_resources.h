// The collector's compiled-in resources (icons). They live in a static library, so the program
// registers them explicitly before the first window is made; calling it again does nothing.
#pragma once

namespace brennik::ui {

void registerResources();

} // namespace brennik::ui
