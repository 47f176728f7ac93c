// The desktop programs' start-up: Qt's own texts in Russian, names and icon set, and no display
// name that the window system would append to every title.
#include "common/qt/application_start.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTranslator>

namespace common::qt {
namespace {

struct QtText {
    const char* context;
    const char* source;
    const char* russian;
};

// Texts of Qt's own dialogs and menus that the operator meets.
const QtText kTexts[] = {
    {"QPlatformTheme", "Cancel", "Отмена"},
    {"QFileDialog", "Save As", "Сохранить как"},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?", "%1 уже существует.\nЗаменить его?"},
    {"QLineEdit", "&Undo", "&Отменить действие"},
    {"QLineEdit", "&Paste", "В&ставить"},
    {"QColorDialog", "Select Color", "Выбор цвета"},
    {"QFontDialog", "Select Font", "Выбор шрифта"},
};

TEST(ApplicationStart, QtsOwnTextsSpeakRussianAndTheNamesAreSetWithoutADisplayName) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    for (const QtText& t : kTexts) // before: Qt's English
        EXPECT_EQ(QCoreApplication::translate(t.context, t.source), QString::fromUtf8(t.source));

    const QString oldName = QCoreApplication::applicationName();
    QTranslator* texts = startApplication(
        *app, {QStringLiteral("Korvana"), QStringLiteral("1.31"), QString(), QStringLiteral("korvana")});
    ASSERT_NE(texts, nullptr) << "qtbase_ru.qm not found (package qt6-translations-l10n)";
    for (const QtText& t : kTexts)
        EXPECT_EQ(QCoreApplication::translate(t.context, t.source), QString::fromUtf8(t.russian)) << t.source;
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Korvana"));
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.31"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("korvana"));
    // Without a display name of its own Qt reports the application's name, and the window system
    // appends nothing to the windows' titles.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Korvana"));

    // The calendars' names come from the locale the date editors use.
    QCalendarWidget calendar;
    calendar.setLocale(russianLocale());
    EXPECT_EQ(calendar.locale().standaloneMonthName(3), QStringLiteral("март"));

    QCoreApplication::removeTranslator(texts);
    delete texts;
    QCoreApplication::setApplicationName(oldName);
}

} // namespace
} // namespace common::qt
