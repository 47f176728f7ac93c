#include "windows/desktop_app.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "archive/settings_u.h"
#include "logic/program_home.h"
#include "qt/qt_file_chooser.h"
#include "qt/qt_operator_prompt.h"
#include "qt/qt_ui_dispatcher.h"
#include "qt/ui_resources.h"
#include "windows/main_u.h"

namespace brennik::ui {

namespace {

std::string executableDirectory() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    std::string dir = exe.parent_path().string();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

int runDesktop(int argc, char** argv, const DesktopCommandLine& commandLine) {
    QApplication app(argc, argv);
    registerResources();
    QApplication::setApplicationName(QStringLiteral("Brennik"));
    QApplication::setApplicationVersion(QStringLiteral("1.32"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/brennik.svg")));
    QApplication::setDesktopFileName(QStringLiteral("brennik"));

    std::string programDir;
    try {
        programDir = collectorHomeDirectory(executableDirectory());
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Brennik v1.32"), QString::fromUtf8(e.what()));
        return 1;
    }

    QtUiDispatcher ui;
    QtOperatorPrompt prompt(ui);
    QtFileChooser files(programDir);

    TfrmMain::Options options;
    options.programDir = programDir;
    options.settingsPath =
        commandLine.settingsPath.empty() ? settingsFilePath(programDir) : commandLine.settingsPath;
    options.executableDir = executableDirectory();
    options.ui = &ui;
    options.prompt = &prompt;
    options.files = &files;

    TfrmMain window(options);
    prompt.setMainWindow(&window);
    files.setParent(&window);
    window.startUp();
    window.show();
    return QApplication::exec();
}

} // namespace brennik::ui
