// Which command lines open the collector's window: none at all, or only "--settings FILE" (a
// settings file other than the program directory's "Brennik.ini"). Every other command line is the
// headless program's (--collect, --create-database, --help, or a usage error there).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brennik::ui {

struct DesktopCommandLine {
    std::string settingsPath; // empty: the program directory's settings file
};

// `args` without the program name.
std::optional<DesktopCommandLine> parseDesktopCommandLine(const std::vector<std::string>& args);

} // namespace brennik::ui
