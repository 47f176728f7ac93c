// The collector with its windows: the Qt application, the platform layer (UI dispatcher, message
// boxes, file dialogs), the main window with its start-up, and the event loop until the main
// window closes.
#pragma once

#include "logic/desktop_command_line.h"
#include "windows/main_u.h"

namespace brennik::ui {

// The program ends when its main window has closed through the exit rules, and only then: not when
// the last visible window goes (the help window, say, while the main window sits in the tray).
// Sets the application so and gives `options` the hook that ends the event loop.
void endWithTheMainWindow(TfrmMain::Options& options);

// Runs the program's window; returns the exit status.
int runDesktop(int argc, char** argv, const DesktopCommandLine& commandLine);

} // namespace brennik::ui
