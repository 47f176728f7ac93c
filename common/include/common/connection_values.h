// The connection values both programs keep in their settings files and edit in their connection
// grids: the rules for texts, the port and the Default preset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// The longest text a connection setting keeps.
inline constexpr std::size_t kConnectionTextLimit = 255;

// A text as a connection setting keeps it: its first 255 characters (bytes of code page 1251).
std::string connectionText(std::string_view text);
// A port number as a setting keeps it: the low 16 bits.
std::uint16_t connectionPort(std::int64_t value);

// The port cell of a connection grid: "" and "-" count as 0, any other text must be a whole
// decimal number (blanks around it and a sign allowed); nullopt otherwise.
std::optional<std::int64_t> parsePortCell(std::string_view text);

// The five connection values (host, database, user, password, port) that a Default text presets:
// what follows the first "|" is split at each further "|"; a value without a closing "|" and the
// values after it are empty. A text without "|" gives five empty values.
std::array<std::string, 5> defaultConnectionValues(std::string_view defaultText);

} // namespace common
