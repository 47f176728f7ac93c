// Code page 1251 <-> UTF-8. Texts are cp1251 bytes everywhere inside the programs (library,
// model, files, database); conversion happens only at the boundary to the UI and the terminal.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Every cp1251 byte maps to one Unicode character (the undefined 0x98 maps to U+FFFD).
std::string cp1251ToUtf8(std::string_view cp1251);
// Characters without a cp1251 form become '?'; malformed UTF-8 bytes become '?'.
std::string utf8ToCp1251(std::string_view utf8);

} // namespace common
