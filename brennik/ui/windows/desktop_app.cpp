/*
 * Starts the collector's windowed program: it builds the Qt application, finds the program's home
 * directory, makes the platform objects the main window needs, and runs the event loop. runDesktop
 * passes the dispatcher, prompt and file chooser to TfrmMain through its Options, and links the
 * prompt and chooser back to the window once the window exists. endWithTheMainWindow makes the
 * loop end only through the window's closed hook. The window is declared after the objects it
 * points to, so it is destroyed before them.
 */
#include "windows/desktop_app.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "archive/settings_u.h"
#include "common/program_home.h"
#include "common/qt/application_start.h"
#include "qt/qt_file_chooser.h"
#include "qt/qt_operator_prompt.h"
#include "qt/qt_ui_dispatcher.h"
#include "qt/ui_resources.h"
#include "windows/main_u.h"

namespace brennik::ui {

void endWithTheMainWindow(TfrmMain::Options& options) {
    QApplication::setQuitOnLastWindowClosed(false);
    // The quit is queued, not called, so the closed hook returns first and the loop ends on its
    // next turn.
    options.closed = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
}

int runDesktop(int argc, char** argv, const DesktopCommandLine& commandLine) {
    QApplication app(argc, argv);
    registerResources();
    // Qt's own dialogs (file dialogs, standard buttons) speak Russian like the program; the names
    // and the icon; the same start-up as the viewer's.
    common::qt::startApplication(app, {QStringLiteral("Brennik"), QStringLiteral("1.32"),
                                       QStringLiteral(":/icons/brennik.svg"), QStringLiteral("brennik")});

    std::string programDir;
    // If no home directory can be found, the error goes to a box without a parent, since no window
    // exists yet, and the program ends with status 1 before any window is made.
    try {
        programDir = common::programHomeDirectory("Brennik", common::executableDirectory());
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Brennik v1.32"), QString::fromUtf8(e.what()));
        return 1;
    }

    QtUiDispatcher ui;
    QtOperatorPrompt prompt(ui);
    QtFileChooser files(programDir);

    TfrmMain::Options options;
    options.programDir = programDir;
    // An empty path from the command line means the default settings file in the program
    // directory.
    options.settingsPath =
        commandLine.settingsPath.empty() ? settingsFilePath(programDir) : commandLine.settingsPath;
    options.executableDir = common::executableDirectory();
    options.ui = &ui;
    options.prompt = &prompt;
    options.files = &files;
    endWithTheMainWindow(options);

    TfrmMain window(options);
    // The prompt and the file chooser need the window as their parent, so they are linked after it
    // is built and before startUp can use them.
    prompt.setMainWindow(&window);
    files.setParent(&window);
    window.startUp();
    window.show();
    return QApplication::exec();
}

} // namespace brennik::ui
