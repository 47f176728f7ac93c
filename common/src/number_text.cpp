/*
 * Formats doubles in a general style with at most 15 significant digits, choosing plain or E
 * notation and dropping trailing zeros, and parses strict decimal integers.
 */
#include "common/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace common {

namespace {

constexpr int kSignificantDigits = 15;

std::string repeatZeros(int n) {
    return n > 0 ? std::string(static_cast<std::size_t>(n), '0') : std::string();
}

} // namespace

// Example: 1234.5 becomes "1.23450000000000e+03", giving digits 12345 and exponent 3, so point is
// 4 and the output is "1234.5"; 0.000001 has exponent -6 and becomes "1E-6".
std::string generalNumberText(double value) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // Also catches -0.0, which prints as "0".
    if (value == 0)
        return "0";

    // Round to 15 significant digits first: d.dddddddddddddde[+-]x, independent of the locale.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                   kSignificantDigits - 1);
    if (ec != std::errc())
        return "NAN"; // cannot happen with this buffer size
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));

    const bool negative = text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    // Scientific output always has an exponent, so e is never npos here.
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    // Keeps at least one digit, so 1.0 leaves digits "1".
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int count = static_cast<int>(digits.size());

    std::string out = negative ? "-" : "";
    // The rounded value is d.ddd * 10^exponent: plain form needs exponent + 1 integer digits.
    if (exponent < -5 || exponent + 1 > kSignificantDigits) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'E';
        out += std::to_string(exponent);
        return out;
    }
    const int point = exponent + 1; // digits before the decimal point
    // Example: 0.05 has exponent -2 and point -1, giving "0." then one zero then "5".
    if (point <= 0) {
        out += "0.";
        out += repeatZeros(-point);
        out += digits;
    } else if (point >= count) {
        out += digits;
        out += repeatZeros(point - count);
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

// Accepts a decimal integer with surrounding spaces or tabs and one optional sign; returns nullopt
// for empty text, a sign without digits, "+-5", trailing junk or overflow.
std::optional<long long> parseInteger(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    const std::size_t firstDigit = (!plus && !text.empty() && text.front() == '-') ? 1 : 0;
    // Requires a digit right after the sign; from_chars would take "-" itself, but not a '+',
    // which is why it is removed first.
    if (text.size() <= firstDigit || text[firstDigit] < '0' || text[firstDigit] > '9')
        return std::nullopt;
    long long result = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result, 10);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return result;
}

} // namespace common
