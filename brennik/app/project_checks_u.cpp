/*
 * Checks a project file before collecting: whether it can be read (with the system's reason),
 * whether its bytes look like UTF-8 rather than code page 1251, and whether its tree has any
 * checked channel. Each check returns an empty or absent result when there is nothing to report.
 */
#include "app/project_checks_u.h"

#include "model/chan_u.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace brennik::app {

// The reason from stat (for example, a missing path) comes first; the kind of node is checked
// next; read access is checked last. An empty string means the file is readable.
std::string unreadableReason(const std::string& path) {
    struct stat node {};
    if (stat(path.c_str(), &node) != 0)
        return std::strerror(errno);
    if (S_ISDIR(node.st_mode))
        return "it is a folder";
    if (!S_ISREG(node.st_mode))
        return "it is not a regular file";
    if (access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    return {};
}

bool looksLikeUtf8Text(const std::string& bytes) {
    bool nonAscii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        nonAscii = true;
        std::size_t length;
        unsigned min;
        // The 0xC0, 0xC1 and 0xF5–0xFF lead bytes are rejected. A byte from 0x80 to 0xBF is a
        // continuation byte, and one found here, outside a sequence, is rejected too.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            min = 0x10000;
        } else {
            return false;
        }
        if (i + length > bytes.size())
            return false;
        // The mask keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for length 3 and
        // 0x07 for length 4.
        unsigned code = c & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The minimum rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
        // Surrogates and code points beyond U+10FFFF (for example, F4 90 80 80) fail as well.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    // Pure ASCII returns false, because it reads the same in code page 1251 and needs no warning.
    return nonAscii;
}

std::optional<std::string> encodingWarning(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!looksLikeUtf8Text(bytes))
        return std::nullopt;
    return "Warning: project file " + path +
           " looks like UTF-8 text, but project files are read as code page 1251, so its Russian names will "
           "come out garbled. Convert it once: iconv -f UTF-8 -t CP1251 '" +
           path + "' > converted.net";
}

std::vector<std::string> configurationWarnings(const ConfigTree& tree) {
    std::size_t channels = 0, checked = 0;
    tree.forEach([&](const ConfigNode& node) {
        if (node.level() != LevelChannel)
            return;
        ++channels;
        // Only a Checked value of exactly 1 counts as checked.
        checked += node.chan().Checked == 1;
    });
    // At most one warning is returned: "no channels" takes precedence over "none checked".
    if (channels == 0)
        return {"Warning: the project has no channels: nothing will be read."};
    if (checked == 0)
        return {
            "Warning: none of the project's " + std::to_string(channels) +
            " channels is checked: nothing will be read. Check channels in the collector's window (or set "
            "their Checked field to 1 in the project file)."};
    return {};
}

} // namespace brennik::app
