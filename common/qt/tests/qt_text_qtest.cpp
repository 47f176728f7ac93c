// Texts across the UI boundary: code page 1251 bytes of the model and QString of the widgets.
#include <gtest/gtest.h>

#include <string>

#include "common/qt/qt_text.h"

namespace common::qt {
namespace {

TEST(QtText, Cp1251TextsBecomeWidgetTextsAndBack) {
    struct Case {
        std::string cp1251;
        QString shown;
    };
    const Case cases[] = {
        {"", QString()},
        {"Korvana", QStringLiteral("Korvana")},
        {"\xCA\xE0\xED\xE0\xEB", QStringLiteral("Канал")},
        {"a\rb", QStringLiteral("a\nb")},
        {"a\r\nb", QStringLiteral("a\nb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp1251);
        EXPECT_EQ(fromCp(c.cp1251), c.shown);
    }
    EXPECT_EQ(toCp(QStringLiteral("Канал")), "\xCA\xE0\xED\xE0\xEB");
    EXPECT_EQ(cp("Канал"), "\xCA\xE0\xED\xE0\xEB");
    // A character without a cp1251 form.
    EXPECT_EQ(toCp(QStringLiteral("\u4e2d")), "?");
}

} // namespace
} // namespace common::qt
