/*
 * Picks the folder for the program's settings. It uses the executable's folder when the process
 * may write there. Otherwise it uses programName under XDG_CONFIG_HOME, or under HOME/.config when
 * that variable is empty, and creates that folder on demand. The two-argument form fills both
 * variables from the environment, and executableDirectory supplies the running binary's folder.
 */
#include "common/program_home.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace common {

std::string programHomeDirectory(std::string_view programName, const std::string& executableDir,
                                 const std::string& xdgConfigHome, const std::string& home) {
    if (!executableDir.empty() && ::access(executableDir.c_str(), W_OK) == 0) {
        return executableDir;
    }
    std::string base = xdgConfigHome;
    if (base.empty()) {
        if (home.empty()) {
            throw std::runtime_error("neither the program's folder is writable nor a home folder is known");
        }
        base = home + "/.config";
    }
    // With xdgConfigHome empty, home "/h" and programName "p" this is "/h/.config/p/", ending in a
    // slash like executableDirectory's result.
    std::string dir = base + "/" + std::string(programName) + "/";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        throw std::runtime_error("cannot create the settings folder " + dir + ": " + ec.message());
    }
    return dir;
}

std::string programHomeDirectory(std::string_view programName, const std::string& executableDir) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An unset variable becomes an empty string, which the four-argument form treats as absent.
    return programHomeDirectory(programName, executableDir, xdg ? xdg : "", home ? home : "");
}

std::string executableDirectory() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return "./";
    }
    std::string dir = exe.parent_path().string();
    if (dir.empty() || dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

} // namespace common
