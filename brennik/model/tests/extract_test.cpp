// Splitting the searches' findings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/extract.h"

namespace {

using Items = std::vector<std::string>;

// A trailing semicolon closes the last item without adding an empty one; inner empty items stay,
// an empty text gives no items and each lone semicolon gives one empty item.
TEST(SplitAtSemicolons, GivesTheItemsBetweenSemicolons) {
    struct Case {
        std::string text;
        Items items;
    };
    // The last case passes its length, 7, so the embedded NUL stays in the text, and it must come
    // through together with the high bytes.
    const Case cases[] = {
        {"COM1;COM3;", {"COM1", "COM3"}},
        {"COM1;COM3", {"COM1", "COM3"}},
        {"COM1;;COM2;", {"COM1", "", "COM2"}},
        {"COM7", {"COM7"}},
        {"", {}},
        {";", {""}},
        {";;", {"", ""}},
        {std::string("\xCA\xEE\xEC;\0x;", 7), {"\xCA\xEE\xEC", std::string("\0x", 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Items items;
        brennik::splitAtSemicolons(c.text, items);
        EXPECT_EQ(items, c.items);
    }
}

TEST(SplitAtSemicolons, AppendsToWhatTheListHolds) {
    Items items{"old"};
    brennik::splitAtSemicolons("a;b;", items);
    EXPECT_EQ(items, (Items{"old", "a", "b"}));
}

// A group runs from a '(' to the next ')' or the end of the text and splits at its first comma
// only; "((1,2)3,4)" gives "(1" and "2", and the rest, "3,4)", holds no '(' and adds nothing.
TEST(SplitGroups, GivesTheTwoPartsOfEveryGroup) {
    struct Case {
        std::string text;
        Items first;
        Items second;
    };
    const Case cases[] = {
        {"(1,7)(5,9)", {"1", "5"}, {"7", "9"}},
        {"(12,7) (13", {"12", "13"}, {"7", ""}},
        {"(4)", {"4"}, {""}},
        {"(4,1,2)", {"4"}, {"1,2"}},
        {"", {}, {}},
        {"no groups, at all", {}, {}},
        {"()", {""}, {""}},
        {"((1,2)3,4)", {"(1"}, {"2"}},
        {"x(,5)y(6,)z(", {"", "6", ""}, {"5", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both lists start with "kept" so that every case also checks that results are appended.
        Items first{"kept"};
        Items second{"kept"};
        brennik::splitGroups(c.text, first, second);
        Items expectedFirst{"kept"};
        expectedFirst.insert(expectedFirst.end(), c.first.begin(), c.first.end());
        Items expectedSecond{"kept"};
        expectedSecond.insert(expectedSecond.end(), c.second.begin(), c.second.end());
        EXPECT_EQ(first, expectedFirst);
        EXPECT_EQ(second, expectedSecond);
    }
}

} // namespace
