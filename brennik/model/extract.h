// Text splitting of the two searches' findings (8-bit texts; neither operation can fail and
// neither empties its lists first: the parts are appended).
//
// splitAtSemicolons: the items of "COM1;COM3;" - each item runs up to the next ';' or to the end.
//   A trailing ';' adds no empty item, ";;" adds an empty one, a text without ';' gives one item,
//   an empty text none.
// splitGroups: the groups of "(1,7)(5,9)" - text outside parentheses is skipped; a group runs
//   from '(' to the next ')' or, unclosed, to the end. Each group is split at its first ',': the
//   part before goes to `first`, the part after to `second` (empty when the group has no ','), so
//   entries at the same position belong together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brennik {

void splitAtSemicolons(std::string_view text, std::vector<std::string>& items);
void splitGroups(std::string_view text, std::vector<std::string>& first, std::vector<std::string>& second);

} // namespace brennik
