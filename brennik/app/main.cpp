// Brennik, the collector. Without arguments (or with only --settings FILE) it opens its window;
// --collect, --create-database and --help run without a display (app/headless_u.h).
#include <string>
#include <vector>

#include "app/headless_u.h"
#ifndef BRENNIK_NO_DESKTOP
#include "windows/desktop_app.h"
#endif

int main(int argc, char** argv) {
#ifndef BRENNIK_NO_DESKTOP
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto desktop = brennik::ui::parseDesktopCommandLine(args))
        return brennik::ui::runDesktop(argc, argv, *desktop);
#endif
    // A build without windows (BUILD_DESKTOP=OFF) has only the headless modes.
    return brennik::app::runHeadless(argc, argv);
}
