// Shared pieces of the fuzz targets.
#pragma once

#include "ascii_u.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zfuzz {

// Stops the run when a guarantee of the library does not hold.
inline void require(bool condition) {
    if (!condition)
        __builtin_trap();
}

// The input with its checksum repaired: everything up to the last ';' after the start character
// keeps its bytes, then the correct decimal checksum and CR follow. Lets the fuzzer get past the
// checksum into the address, data and judging steps.
inline std::string with_good_checksum(std::string_view bytes) {
    std::string text(bytes);
    const std::size_t cr = text.find('\r');
    if (cr != std::string::npos)
        text.erase(cr);
    std::size_t start = text.find(':');
    if (start == std::string::npos)
        start = text.find('!');
    if (start == std::string::npos) {
        text.insert(0, "!");
        start = 0;
    }
    const std::size_t last = text.rfind(';');
    if (last == std::string::npos || last < start)
        text += ';';
    else
        text.erase(last + 1);
    const uint16_t crc = zavrel::crc16_modbus(std::string_view(text).substr(start + 1));
    return text + std::to_string(crc) + "\r";
}

} // namespace zfuzz
