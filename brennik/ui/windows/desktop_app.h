// The collector with its windows: the Qt application, the platform layer (UI dispatcher, message
// boxes, file dialogs), the main window with its start-up, and the event loop until the main
// window closes.
#pragma once

#include "logic/desktop_command_line.h"

namespace brennik::ui {

// Runs the program's window; returns the exit status.
int runDesktop(int argc, char** argv, const DesktopCommandLine& commandLine);

} // namespace brennik::ui
