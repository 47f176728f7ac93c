// text_utf16: the UTF-16 texts of the .xls format (cell texts, sheet names, format codes and the
// compound file's entry names) and the UTF-8 texts of the program.
#pragma once

#include <string>
#include <string_view>

namespace korvana::xls {

// UTF-8 to UTF-16. Each byte sequence that is not valid UTF-8 (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate code point, a value above U+10FFFF) becomes one U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// The capital letter of a Latin (ASCII and Latin-1) or Cyrillic letter; any other unit unchanged.
// Sheet names and compound-file entry names compare with it, as Excel compares them without case.
char16_t upperCase(char16_t unit);
std::u16string upperCase(std::u16string_view text);

} // namespace korvana::xls
