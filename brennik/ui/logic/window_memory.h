// WindowMemory: what the collector's window remembers from one run to the next besides the settings
// record: its place and size, whether it was maximised, the width of the tree pane and the folder
// where a project was last opened or saved (where the file dialogs start).
//
// Guarantees:
// - It lives in the section "Window" of the settings file. writeWindowMemory() is called at exit
//   after the settings record has been written: it replaces the section and puts it at the end of
//   the file, after "Main" and "DataBase", whose keys and order it never touches. Every other
//   section and key stays as it was; the file keeps owner-only permissions.
// - Reading gives "not remembered" for what is missing or unreadable: the geometry only when Left,
//   Top, Width and Height are all whole numbers and the size is positive, the tree width only when
//   positive, the folder only when not empty.
// - placeWindow() decides where a window goes on the desktop: a remembered rectangle stays where it
//   was when enough of it (its title bar) lies on one of the available screen areas; otherwise the
//   window keeps the size (cut to the area) and is centred on the first area.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brennik::ui {

struct WindowRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowRect&) const = default;
};

struct WindowMemory {
    std::optional<WindowRect> geometry; // the window's normal (not maximised) frame
    bool maximized = false;
    std::optional<int> treeWidth; // the tree pane's width (the splitter)
    std::string projectFolder;    // UTF-8 path; empty when none is remembered

    bool operator==(const WindowMemory&) const = default;
};

WindowMemory readWindowMemory(const std::string& settingsPath);
// False, with the reason in `error` (Russian, UTF-8, naming the file), when the file cannot be read
// or written; an unreadable file is left untouched.
bool writeWindowMemory(const std::string& settingsPath, const WindowMemory& memory, std::string& error);

// Where a window of rectangle `wanted` goes when the desktop's available areas are `areas` (the
// first one the primary screen's); see above. With no areas, `wanted` as it is.
WindowRect placeWindow(const WindowRect& wanted, const std::vector<WindowRect>& areas);

} // namespace brennik::ui
