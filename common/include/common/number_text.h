// Number texts shared by both programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

// General number text of a measured value: at most 15 significant digits, no trailing zeros, a
// decimal point only when needed and always '.'; exponent form (mantissa, 'E', exponent with a
// minus sign only when negative: 1E-6, 1.5E20) when |v| < 0.00001 (v != 0) or it would need more
// than 15 integer digits. 0 gives "0". NaN and infinities give "NAN", "INF", "-INF".
std::string generalNumberText(double value);

// Whole decimal integer: leading/trailing blanks allowed, optional sign, digits only.
// nullopt for anything else, including overflow of 64 bits.
std::optional<long long> parseInteger(std::string_view text);

} // namespace common
