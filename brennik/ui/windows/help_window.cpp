#include "windows/help_window.h"

namespace brennik::ui {

namespace {

common::qt::HelpBook collectorHelp() {
    // The caption carries the program's name and version as the main window shows them.
    return {QString::fromUtf8("Справка - Brennik v1.32"), QStringLiteral("brennik-help.qhc")};
}

} // namespace

QString helpFilePath(const QString& programDir) {
    return common::qt::helpFilePath(programDir, QStringLiteral("Brennik.qch"), QStringLiteral("brennik"));
}

HelpWindow::HelpWindow(QWidget* parent, const QString& collectionDir)
    : common::qt::HelpWindow(collectorHelp(), parent, collectionDir) {}

} // namespace brennik::ui
