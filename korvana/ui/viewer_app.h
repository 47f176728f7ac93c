// The viewer program: its command line, the Qt application, the platform layer (UI dispatcher,
// message boxes) and the main window until it closes.
//
//   Korvana [--settings FILE] [--load-tree]
//
// --settings FILE  the settings file instead of "Korvana.ini" in the program directory (the
//                  executable's folder when writable, else $XDG_CONFIG_HOME/Korvana/ or
//                  ~/.config/Korvana/);
// --load-tree      loads the archived network tree at once, as "Загрузить дерево сети" does
//                  (without it nothing touches the database until the user loads the tree).
#pragma once

#include <optional>
#include <string>
#include <vector>

class QApplication;
class QTranslator;

namespace korvana::ui {

struct ViewerCommandLine {
    std::string settingsPath; // "" for the program directory's "Korvana.ini"
    bool loadTree = false;
    bool help = false;
};

// The options of `args` (without the program name); nullopt with `error` set for an unknown option
// or a missing file name. Qt's own options (-platform NAME, -style NAME, -reverse, ...) are left to
// Qt and skipped here, with their values. Parsed before any window exists, so --help and a wrong
// option need no display.
std::optional<ViewerCommandLine> parseViewerCommandLine(const std::vector<std::string>& args,
                                                        std::string& error);

// The usage text printed for --help and after a wrong option.
std::string viewerUsage();

// The viewer's start-up on `app` (runViewer does it first): its resources, Qt's own dialogs and
// menus in Russian, name, version, icon and desktop file; no display name, so the window system
// appends nothing to the windows' titles. Returns the installed translator of Qt's texts (nullptr
// when the translation is missing).
QTranslator* startViewerApplication(QApplication& app);

// Runs the program; returns the exit status.
int runViewer(int argc, char** argv);

} // namespace korvana::ui
