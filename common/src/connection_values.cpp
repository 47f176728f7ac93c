/*
 * Normalizes connection settings read as text. It cuts a text to kConnectionTextLimit characters,
 * folds a signed number into a port by keeping its low 16 bits, and parses a port cell where empty
 * or "-" means 0. It also splits a '|'-separated default line into five values.
 */
#include "common/connection_values.h"

#include "common/number_text.h"

namespace common {

std::string connectionText(std::string_view text) {
    return std::string(text.substr(0, kConnectionTextLimit));
}

std::uint16_t connectionPort(std::int64_t value) {
    // Example: -1 becomes 65535, and 70000 becomes 4464.
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(value) & 0xFFFFu);
}

std::optional<std::int64_t> parsePortCell(std::string_view text) {
    if (text.empty() || text == "-") {
        return 0;
    }
    const auto value = parseInteger(text);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

std::array<std::string, 5> defaultConnectionValues(std::string_view defaultText) {
    std::array<std::string, 5> values;
    const std::size_t first = defaultText.find('|');
    if (first == std::string_view::npos) {
        return values;
    }
    // Everything up to the first bar is skipped, and each value needs a closing bar; for "x|a|b"
    // only the first value becomes "a" and the other four stay empty.
    std::string_view rest = defaultText.substr(first + 1);
    for (auto& value : values) {
        const std::size_t bar = rest.find('|');
        if (bar == std::string_view::npos) {
            break;
        }
        value = std::string(rest.substr(0, bar));
        rest.remove_prefix(bar + 1);
    }
    return values;
}

} // namespace common
