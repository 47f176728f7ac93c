// Brennik, the collector. Without arguments (or with only --settings FILE) it opens its window;
// --collect, --create-database and --help run without a display (app/headless_u.h).
#include <string>
#include <vector>

#include "app/headless_u.h"
#include "windows/desktop_app.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto desktop = brennik::ui::parseDesktopCommandLine(args))
        return brennik::ui::runDesktop(argc, argv, *desktop);
    return brennik::app::runHeadless(argc, argv);
}
