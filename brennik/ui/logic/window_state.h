// The collector windows' shared UI state and the tables derived from it, without any widget.
//
// Every window keeps a UiState from the notification bus (applyNotification) and derives the enabled
// and visible state of its commands from it through the pure functions below; the windows apply
// the answers to their actions in one place after every notification.
#pragma once

#include <string>

#include "common/notification_bus.h"

namespace brennik::ui {

enum SelectionLevel : int { SelComputer = 0, SelPort = 1, SelDevice = 2, SelChannel = 3, SelNone = 4 };
enum ProjectState : int { ProjectModified = 0, ProjectSaved = 1, ProjectNone = 2 };

struct UiState {
    int selection = SelNone; // 0 computer, 1 port, 2 device, 3 channel, 4 nothing selected
    int exchange = 0;        // 1 while a one-off job of a property panel runs
    int collection = 0;      // 1 while collection runs
    int project = ProjectSaved;
    int access = 0; // 1 full, 0 user

    bool operator==(const UiState&) const = default;
};

// Updates `state` from one notification: Select sets the selection level (above 4 counts as 4),
// SingleExState the exchange, CycleExState the collection, ProjectState the project state,
// TreeChange marks the project modified, AccessState the access level. Returns whether the
// notification is one the state follows.
bool applyNotification(UiState& state, common::Notification kind, int first, int second);

// The commands of the tree window's toolbar, the main menu and the tray menu that follow the state.
enum class Command {
    Tree, // the tree control itself
    New,
    Open,
    Save, // btnSave, miPrjSave, miPrjSaveAs
    Close,
    Run,  // btnRun, miRunStart, miTray02
    Stop, // btnStop, miRunStop, miTray03
    ComAdd,
    ComDel,
    DevAdd,
    DevDel,
    ChanAdd,
    ChanDel,
    Settings, // always enabled
    Help,     // always enabled
    Exit,     // always enabled
};
inline constexpr Command allCommands[] = {
    Command::Tree,    Command::New,      Command::Open,   Command::Save,   Command::Close,  Command::Run,
    Command::Stop,    Command::ComAdd,   Command::ComDel, Command::DevAdd, Command::DevDel, Command::ChanAdd,
    Command::ChanDel, Command::Settings, Command::Help,   Command::Exit};

// The enabling table: whether `command` is enabled in `state`.
bool commandEnabled(Command command, const UiState& state);

// The six add and delete commands and the spacers between their groups are shown, and the tree's
// popup menu is attached, only at full access.
bool editCommandsVisible(const UiState& state);
// The popup menu shows its items only while no collection runs.
bool popupItemsVisible(const UiState& state);

// The main window's project status pane: glyph (-1 none) and text (UTF-8).
struct StatusPane {
    int glyph = -1;
    std::string text;
};
enum StatusGlyph : int { GlyphModified = 0, GlyphSaved = 1, GlyphExchange = 2, GlyphNoExchange = 3 };
StatusPane projectStatus(const UiState& state);
StatusPane exchangeStatus(const UiState& state);

} // namespace brennik::ui
