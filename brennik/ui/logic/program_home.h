// Where the collector keeps its settings file and names a new project.
//
// The program directory is the executable's folder when this user may write there (a portable
// install, the build tree); otherwise the user's configuration folder for the program:
// $XDG_CONFIG_HOME/Brennik/, or ~/.config/Brennik/ when XDG_CONFIG_HOME is unset or empty. The
// configuration folder is created when missing. The result ends with '/'.
#pragma once

#include <string>

namespace brennik::ui {

// `executableDir` ends with '/'; `xdgConfigHome` and `home` are the environment's values (may be
// empty). Throws std::runtime_error when neither place is usable.
std::string collectorHomeDirectory(const std::string& executableDir, const std::string& xdgConfigHome,
                                   const std::string& home);
// The same from the running process's environment.
std::string collectorHomeDirectory(const std::string& executableDir);

} // namespace brennik::ui
