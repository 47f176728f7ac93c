#include "logic/window_memory.h"

#include <algorithm>

#include "common/ini_file.h"

namespace brennik::ui {

namespace {

constexpr std::string_view kWindow = "Window";
constexpr int kMissing = -2147483647 - 1;

// How much of a window must lie on a screen area to be reachable: a good part of its title bar.
constexpr int kReachableWidth = 100;
constexpr int kReachableHeight = 30;

int overlap(int start1, int length1, int start2, int length2) {
    return std::min(start1 + length1, start2 + length2) - std::max(start1, start2);
}

} // namespace

WindowMemory readWindowMemory(const std::string& settingsPath) {
    common::IniFile ini;
    ini.load(settingsPath);
    WindowMemory memory;
    const int left = ini.readInt32(kWindow, "Left", kMissing);
    const int top = ini.readInt32(kWindow, "Top", kMissing);
    const int width = ini.readInt32(kWindow, "Width", kMissing);
    const int height = ini.readInt32(kWindow, "Height", kMissing);
    if (left != kMissing && top != kMissing && width > 0 && height > 0)
        memory.geometry = WindowRect{left, top, width, height};
    memory.maximized = ini.readBool(kWindow, "Maximized", false);
    if (const int tree = ini.readInt32(kWindow, "TreeWidth", 0); tree > 0)
        memory.treeWidth = tree;
    memory.projectFolder = ini.readString(kWindow, "ProjectFolder", "");
    return memory;
}

bool writeWindowMemory(const std::string& settingsPath, const WindowMemory& memory, std::string& error) {
    common::IniFile ini;
    if (!ini.load(settingsPath, error) && !error.empty())
        return false;
    // Erased and written anew, so that the section follows "Main", which the settings record has
    // just written anew at the end of the file.
    ini.eraseSection(kWindow);
    if (memory.geometry) {
        ini.writeInt(kWindow, "Left", memory.geometry->left);
        ini.writeInt(kWindow, "Top", memory.geometry->top);
        ini.writeInt(kWindow, "Width", memory.geometry->width);
        ini.writeInt(kWindow, "Height", memory.geometry->height);
    }
    ini.writeBool(kWindow, "Maximized", memory.maximized);
    if (memory.treeWidth)
        ini.writeInt(kWindow, "TreeWidth", *memory.treeWidth);
    if (!memory.projectFolder.empty())
        ini.writeString(kWindow, "ProjectFolder", memory.projectFolder);
    return ini.save(settingsPath, 0600, error);
}

WindowRect placeWindow(const WindowRect& wanted, const std::vector<WindowRect>& areas) {
    if (areas.empty())
        return wanted;
    for (const WindowRect& area : areas) {
        // The top strip of the window (where its title bar is) must be reachable on this area.
        const int across = overlap(wanted.left, wanted.width, area.left, area.width);
        const int down =
            overlap(wanted.top, std::min(wanted.height, kReachableHeight), area.top, area.height);
        if (across >= std::min(kReachableWidth, wanted.width) &&
            down >= std::min(kReachableHeight, wanted.height))
            return wanted;
    }
    const WindowRect& area = areas.front();
    WindowRect placed = wanted;
    placed.width = std::min(wanted.width, area.width);
    placed.height = std::min(wanted.height, area.height);
    placed.left = area.left + (area.width - placed.width) / 2;
    placed.top = area.top + (area.height - placed.height) / 2;
    return placed;
}

} // namespace brennik::ui
