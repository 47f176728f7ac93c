/*
 * Sets the application's names, version and optional icon and desktop file, then installs Qt's own
 * texts for russianLocale(); returns that translator, or nullptr when none loads.
 */
#include "common/qt/application_start.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

namespace common::qt {

QTranslator* startApplication(QApplication& app, const ApplicationInfo& info) {
    QApplication::setApplicationName(info.name);
    QApplication::setApplicationVersion(info.version);
    if (!info.icon.isEmpty())
        QApplication::setWindowIcon(QIcon(info.icon));
    if (!info.desktopFile.isEmpty())
        QApplication::setDesktopFileName(info.desktopFile);

    // Parented to app, so it lives as long as the application; if loading fails it is deleted here
    // and nothing is installed.
    auto* texts = new QTranslator(&app);
    if (!texts->load(russianLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete texts;
        return nullptr;
    }
    QApplication::installTranslator(texts);
    return texts;
}

} // namespace common::qt
