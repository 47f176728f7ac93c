/*
 * Runs the viewer in a fixed order: it parses the command line with no QApplication yet, handles
 * --help and bad options on the console, and only then starts Qt. Qt's own options are skipped by
 * the parser, but the original argc and argv still go to QApplication, so Qt parses them itself.
 * Once Qt is up, it finds the program directory, builds the UI dispatcher and operator prompt, and
 * fills the main window's options from them. It then shows the window and runs the event loop
 * until exit.
 */
#include "ui/viewer_app.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "common/program_home.h"
#include "common/qt/application_start.h"
#include "common/qt/qt_operator_prompt.h"
#include "common/qt/qt_text.h"
#include "common/qt/qt_ui_dispatcher.h"
#include "core/viewer_texts.h"
#include "ui/MDIMain.h"
#include "ui/resources.h"

namespace korvana::ui {

namespace {

// Qt's own command-line options: those followed by a value, and the flags.
bool isQtOption(const std::string& arg, bool& takesValue) {
    // Each of these names takes the next argument as its value, unless the value is joined with
    // "=".
    static const char* const withValue[] = {"platform",
                                            "platformpluginpath",
                                            "platformtheme",
                                            "plugin",
                                            "style",
                                            "stylesheet",
                                            "session",
                                            "display",
                                            "geometry",
                                            "qwindowgeometry",
                                            "qwindowtitle",
                                            "qwindowicon",
                                            "title",
                                            "name",
                                            "font",
                                            "bg",
                                            "fg",
                                            "btn",
                                            "visual",
                                            "cmap",
                                            "ncols",
                                            "inputstyle",
                                            "im"};
    static const char* const flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
    std::string name = arg;
    // One or two leading dashes are accepted alike; an argument without a dash is never a Qt
    // option.
    if (name.rfind("--", 0) == 0)
        name.erase(0, 2);
    else if (name.rfind("-", 0) == 0)
        name.erase(0, 1);
    else
        return false;
    // Worked case: "--style=fusion" becomes "style=fusion", then "style" with inlineValue true, so
    // takesValue is false and nothing further is skipped.
    const auto eq = name.find('=');
    const bool inlineValue = eq != std::string::npos;
    if (inlineValue)
        name.erase(eq);
    for (const char* option : withValue)
        if (name == option) {
            takesValue = !inlineValue;
            return true;
        }
    for (const char* option : flags)
        if (name == option) {
            takesValue = false;
            return true;
        }
    return false;
}

} // namespace

std::optional<ViewerCommandLine> parseViewerCommandLine(const std::vector<std::string>& args,
                                                        std::string& error) {
    ViewerCommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool takesValue = false;
        // For "-style fusion" both arguments are skipped; a value-taking option as the last
        // argument just ends the loop.
        if (isQtOption(a, takesValue)) {
            if (takesValue)
                ++i;
            continue;
        }
        if (a == "--settings") {
            // A following argument that is empty counts as a missing file name.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = "--settings needs a file name";
                return std::nullopt;
            }
            line.settingsPath = args[++i];
        } else if (a.rfind("--settings=", 0) == 0) {
            // 11 is the length of "--settings=".
            line.settingsPath = a.substr(11);
            if (line.settingsPath.empty()) {
                error = "--settings needs a file name";
                return std::nullopt;
            }
        } else if (a == "--load-tree") {
            line.loadTree = true;
        } else if (a == "--help" || a == "-h") {
            line.help = true;
        } else {
            error = "unknown option " + a;
            return std::nullopt;
        }
    }
    // --help does not stop parsing, so an unknown option after it is still an error; a repeated
    // --settings keeps the last path.
    return line;
}

std::string viewerUsage() {
    return "usage: Korvana [--settings FILE] [--load-tree]\n"
           "  --settings FILE  settings file instead of Korvana.ini in the program directory\n"
           "  --load-tree      load the archived network tree at start\n";
}

QTranslator* startViewerApplication(QApplication& app) {
    registerResources();
    // No display name: it would be appended to every window's title.
    return common::qt::startApplication(app,
                                        {QStringLiteral("Korvana"), QStringLiteral("1.31"),
                                         QStringLiteral(":/korvana/korvana.svg"), QStringLiteral("korvana")});
}

int runViewer(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<ViewerCommandLine> line = parseViewerCommandLine(args, error);
    if (!line) {
        // A command-line error exits with status 2 and the usage on stderr; --help exits 0 with
        // the usage on stdout.
        std::fprintf(stderr, "Korvana: %s\n%s", error.c_str(), viewerUsage().c_str());
        return 2;
    }
    if (line->help) {
        std::printf("%s", viewerUsage().c_str());
        return 0;
    }

    QApplication app(argc, argv);
    // The returned translator is not kept here.
    startViewerApplication(app);

    const std::string executableDir = common::executableDirectory();
    std::string programDir;
    try {
        // A failure to find a program directory becomes a message box and exit status 1; the
        // QApplication already exists, so the box can be shown.
        programDir = common::programHomeDirectory("Korvana", executableDir);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, common::qt::fromCp(programCaption()), QString::fromUtf8(e.what()));
        return 1;
    }

    common::qt::QtUiDispatcher ui;
    common::qt::QtOperatorPrompt prompt(ui);

    TfrmMain::Options options;
    // An explicit --settings path wins; an empty one means the default file under the program
    // directory.
    options.settingsPath = line->settingsPath.empty() ? viewerSettingsPath(programDir) : line->settingsPath;
    options.programDir = programDir;
    options.executableDir = executableDir;
    options.ui = &ui;
    options.prompt = &prompt;

    TfrmMain window(options);
    // The prompt gets the window before startUp, which runs with this prompt in its options.
    prompt.setMainWindow(&window);
    window.startUp();
    window.show();
    if (line->loadTree)
        QTimer::singleShot(0, &window, &TfrmMain::loadTree);
    // ui, prompt and window are locals, so they live until the event loop returns.
    return QApplication::exec();
}

} // namespace korvana::ui
