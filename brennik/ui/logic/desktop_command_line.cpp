/*
 * Accepts an empty command line, or exactly "--settings" followed by a non-empty path; anything
 * else gives nullopt.
 */
#include "logic/desktop_command_line.h"

namespace brennik::ui {

std::optional<DesktopCommandLine> parseDesktopCommandLine(const std::vector<std::string>& args) {
    if (args.empty())
        return DesktopCommandLine{};
    if (args.size() == 2 && args[0] == "--settings" && !args[1].empty())
        return DesktopCommandLine{args[1]};
    return std::nullopt;
}

} // namespace brennik::ui
