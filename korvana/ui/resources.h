// The viewer's compiled-in pictures (icons). They live in the static library korvana_ui, so they
// are registered explicitly before the first window is made; calling it again does nothing.
#pragma once

namespace korvana::ui {

void registerResources();

} // namespace korvana::ui
