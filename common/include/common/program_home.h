// Where a desktop program keeps its settings file (and, for the collector, names a new project).
//
// The program directory is the executable's folder when this user may write there (a portable
// install, the build tree); otherwise the user's configuration folder for the program:
// $XDG_CONFIG_HOME/<program>/, or ~/.config/<program>/ when XDG_CONFIG_HOME is unset or empty. The
// configuration folder is created when missing. The result ends with '/'.
#pragma once

#include <string>
#include <string_view>

namespace common {

// `programName` names the configuration folder ("Brennik", "Korvana"); `executableDir` ends with
// '/'; `xdgConfigHome` and `home` are the environment's values (may be empty). Throws
// std::runtime_error when neither place is usable.
std::string programHomeDirectory(std::string_view programName, const std::string& executableDir,
                                 const std::string& xdgConfigHome, const std::string& home);
// The same from the running process's environment.
std::string programHomeDirectory(std::string_view programName, const std::string& executableDir);

// The folder of the running executable (/proc/self/exe) with a trailing '/'; "./" when it cannot be
// read.
std::string executableDirectory();

} // namespace common
