// project_checks_u: what the headless collector says about a project file before it collects:
// why a file cannot be read (the system's reason), a file that is almost surely not code page
// 1251 (valid UTF-8 with non-ASCII bytes; the fix is an iconv line), and a project that would
// collect nothing (no channels, or none of them checked). All texts are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/config_tree.h"

namespace brennik::app {

// Empty when `path` is a regular file this account can read; else the reason, e.g.
// "No such file or directory" or "it is a folder".
std::string unreadableReason(const std::string& path);

// True when `bytes` hold at least one byte above 0x7F and are valid UTF-8 as a whole.
bool looksLikeUtf8Text(const std::string& bytes);

// The warning for a project file whose bytes look like UTF-8; nothing otherwise (or unreadable).
std::optional<std::string> encodingWarning(const std::string& path);

// Warnings about the configuration: no channels at all, or no channel checked.
std::vector<std::string> configurationWarnings(const ConfigTree& tree);

} // namespace brennik::app
