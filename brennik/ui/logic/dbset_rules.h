// dbset_rules: what the settings dialog (TfrmDBSet) decides, without any widget.
//
// The dialog keeps its own access level while it is open; it reaches the settings record only
// through transferDbSetForm() when the operator presses OK.
//
// Enabling rule (dbSetEnabling), from the dialog's check boxes, its level and whether a database
// job runs:
// - Access control on (chbxAccessOn checked): edAccess shows "Пользователь" or "Полный";
//   chbxAccessOn is enabled only at full level, so a user-level operator cannot switch access
//   control off. Access control off: edAccess is empty, chbxAccessOn is enabled, and the dialog
//   counts as full level.
// - edAccess, edPassword and btnPasEnter are enabled exactly while access control is on.
// - chbxAutoRun is enabled exactly while chbxAutoLoad is checked, and unchecked while it is not.
// - The connection grid, btnDefault, btnClear and chbxSaveToDB are enabled exactly at full level.
// - btnCreate is enabled at full level while no job runs; btnCheck while no job runs. (A job
//   disables both when it starts; re-enabling either before the job has ended would start a
//   second job on the busy worker.)
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "archive/settings_u.h"

namespace brennik::ui {

// What the enabling rule reads.
struct DbSetState {
    bool accessOn = false;                 // chbxAccessOn checked
    AccessLevel level = AccessLevel::Full; // the dialog's own level
    bool autoLoad = false;                 // chbxAutoLoad checked
    bool busy = false;                     // a database job runs
};

// What the enabling rule gives; texts are UTF-8.
struct DbSetEnabling {
    std::string accessText;           // edAccess
    bool accessFieldsEnabled = false; // edAccess, edPassword, btnPasEnter
    bool accessOnEnabled = false;     // chbxAccessOn
    bool autoRunEnabled = false;      // chbxAutoRun
    bool autoRunForcedOff = false;    // chbxAutoRun is to be unchecked
    bool connectionEnabled = false;   // ASG, btnDefault, btnClear, chbxSaveToDB
    bool createEnabled = false;       // btnCreate
    bool checkEnabled = false;        // btnCheck

    bool operator==(const DbSetEnabling&) const = default;
};

// The texts of edAccess.
inline constexpr std::string_view kUserLevelText = "Пользователь";
inline constexpr std::string_view kFullLevelText = "Полный";

// The level the dialog counts as: its own while access control is on, full while it is off.
AccessLevel effectiveDbSetLevel(const DbSetState& state);

DbSetEnabling dbSetEnabling(const DbSetState& state);

// The dialog's level after a click on chbxAccessOn: checking it makes the level full; unchecking
// keeps the level (the dialog counts as full anyway while it is unchecked).
AccessLevel levelAfterAccessOnClick(bool nowChecked, AccessLevel level);

// The dialog's level after "Изменить" with `typed` (code page 1251) in edPassword: the full-access
// password gives full, the user-level password user, any other text keeps `level`.
AccessLevel levelAfterPasswordEnter(const TCollectorSettings& settings, std::string_view typed,
                                    AccessLevel level);

// The dialog's values as OK takes them over. Grid texts are code page 1251.
struct DbSetForm {
    std::array<std::string, 5> grid; // host, database, user, password, port
    bool autoLoad = false;
    bool autoRun = false;
    bool saveOnExit = false;
    bool pictShow = false;
    bool accessOn = false;
    bool saveToDB = false;
    AccessLevel level = AccessLevel::Full;
};

// The error of a port cell that is not a whole number.
inline constexpr std::string_view kPortCellError = "Cell does not contain integer value";

// OK: takes IP, Name, User and Password (each cut to 255 characters) into `settings`; then the
// port: "" and "-" are 0, a whole number keeps its low 16 bits, any other text stops here and
// gives kPortCellError (the four texts are then already taken, nothing else is). Then Load,
// AutoRun (never on without Load), Save, PictShow, AccessOn, SaveToDB and the access level (the
// dialog's while access control is on, else full). nullopt when everything was taken over.
std::optional<std::string> transferDbSetForm(const DbSetForm& form, TCollectorSettings& settings);

} // namespace brennik::ui
