// startApplication: the first steps of both desktop programs with their QApplication.
//
// - Qt's own texts speak Russian like the programs: file dialogs and their overwrite question,
//   standard buttons, the editors' context menus, font and colour dialogs. The translation
//   "qtbase_ru" is loaded from Qt's translation folder (package qt6-translations-l10n) and
//   installed; the application keeps it.
// - The application's name, version, window icon and desktop file name are set.
// - No application display name is set: the window system would append it to every window's title
//   ("О Программе... — Korvana v1.31"), so each title is exactly the caption the program gives.
// Calendars take their month and day names from the locale, not from the translation: date
// editors use russianLocale() for their calendars.
#pragma once

#include <QLocale>
#include <QString>

class QApplication;
class QTranslator;

namespace common::qt {

struct ApplicationInfo {
    QString name;        // "Brennik", "Korvana"
    QString version;     // "1.32", "1.31"
    QString icon;        // resource path of the window icon
    QString desktopFile; // "brennik", "korvana"
};

// Returns the installed translator of Qt's texts (owned by `app`), or nullptr when the translation
// was not found (Qt's texts then stay English).
QTranslator* startApplication(QApplication& app, const ApplicationInfo& info);

// The locale of the programs' calendars and Russian texts (numbers keep the C locale's ".").
inline QLocale russianLocale() {
    return QLocale(QLocale::Russian, QLocale::Russia);
}

} // namespace common::qt
