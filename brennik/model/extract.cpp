/*
 * Splits search results into string lists, appending parts without clearing the targets.
 */
#include "model/extract.h"

namespace brennik {

void splitAtSemicolons(std::string_view text, std::vector<std::string>& items) {
    std::size_t pos = 0;
    // Stops once pos passes the last ';', so "a;b;" gives a and b, while "a;;b" gives a, an empty
    // item and b.
    while (pos < text.size()) {
        const std::size_t end = text.find(';', pos);
        if (end == std::string_view::npos) {
            items.emplace_back(text.substr(pos));
            return;
        }
        items.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
}

void splitGroups(std::string_view text, std::vector<std::string>& first, std::vector<std::string>& second) {
    std::size_t pos = text.find('(');
    while (pos != std::string_view::npos) {
        const std::size_t start = pos + 1;
        const std::size_t close = text.find(')', start);
        const std::string_view group =
            close == std::string_view::npos ? text.substr(start) : text.substr(start, close - start);
        const std::size_t comma = group.find(',');
        if (comma == std::string_view::npos) {
            first.emplace_back(group);
            second.emplace_back();
        } else {
            first.emplace_back(group.substr(0, comma));
            second.emplace_back(group.substr(comma + 1));
        }
        if (close == std::string_view::npos)
            return;
        // Searching resumes after the ')', so "(1,7)(5" gives first 1 and 5, second 7 and empty.
        pos = text.find('(', close + 1);
    }
}

} // namespace brennik
