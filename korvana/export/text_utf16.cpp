/*
 * Converts between the program's UTF-8 and the UTF-16 of the .xls format one code point at a time,
 * through two helpers that each append one code point. It also upper-cases single UTF-16 units by
 * fixed offsets within Latin and Cyrillic ranges. Invalid input in either direction becomes U+FFFD
 * instead of being refused, so every conversion returns a result.
 */
#include "export/text_utf16.h"

#include <cstdint>

namespace korvana::xls {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // A code point above U+FFFF becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600,
        // whose top ten bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Encodes one code point in one to four bytes by its size, e.g. U+044F gives 0xD1 0x8F.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // One unit per byte is enough, as no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        // Leads 0xC0, 0xC1 and 0xF5 to 0xFF keep length 0 and so are invalid at once; `minimum`
        // rejects overlong forms the lead ranges let through, such as E0 80 80.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
            minimum = 0x10000;
        }
        std::size_t used = 1;
        bool valid = length != 0;
        // A failing byte breaks out before ++used, so it is not consumed and starts the next
        // sequence: E2 followed by 'A' gives U+FFFD, then 'A'.
        for (; valid && used < length; ++used) {
            if (i + used >= text.size()) {
                valid = false;
                break;
            }
            const auto next = static_cast<std::uint8_t>(text[i + used]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        appendUtf16(out, valid ? cp : kReplacement);
        i += used; // an invalid sequence is consumed up to the byte that broke it
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high surrogate followed by a low one joins into one code point, and both units are
        // consumed: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(out,
                       0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

char16_t upperCase(char16_t unit) {
    if (unit >= u'a' && unit <= u'z')
        return static_cast<char16_t>(unit - 0x20);
    if (unit >= 0x00E0 && unit <= 0x00FE && unit != 0x00F7) // à..þ except ÷
        return static_cast<char16_t>(unit - 0x20);
    if (unit >= 0x0430 && unit <= 0x044F) // а..я
        return static_cast<char16_t>(unit - 0x20);
    // This block lies 0x50 above its capitals, so ё 0x0451 becomes Ё 0x0401.
    if (unit >= 0x0450 && unit <= 0x045F) // ѐ..џ, ё among them
        return static_cast<char16_t>(unit - 0x50);
    return unit;
}

std::u16string upperCase(std::u16string_view text) {
    std::u16string out(text);
    for (auto& unit : out)
        unit = upperCase(unit);
    return out;
}

} // namespace korvana::xls
