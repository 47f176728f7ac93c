#include "ui/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerIconResources() {
    Q_INIT_RESOURCE(korvana_icons);
}

namespace korvana::ui {

void registerResources() {
    static const bool once = [] {
        registerIconResources();
        return true;
    }();
    (void)once;
}

} // namespace korvana::ui
