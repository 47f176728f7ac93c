/*
 * Pure rules for the settings dialog. The dialog's state is turned into widget enabling, the level
 * changes on a check-box click or a password entry, and on OK the form is taken into
 * TCollectorSettings. Nothing here touches a widget.
 */
#include "logic/dbset_rules.h"

namespace brennik::ui {

// Example: accessOn false with level User gives Full.
AccessLevel effectiveDbSetLevel(const DbSetState& state) {
    return state.accessOn ? state.level : AccessLevel::Full;
}

DbSetEnabling dbSetEnabling(const DbSetState& state) {
    const bool full = effectiveDbSetLevel(state) == AccessLevel::Full;
    DbSetEnabling e;
    if (state.accessOn) {
        // With access control off, accessText stays empty.
        e.accessText = std::string(full ? kFullLevelText : kUserLevelText);
    }
    e.accessOnEnabled = full;
    e.accessFieldsEnabled = state.accessOn;
    e.autoRunEnabled = state.autoLoad;
    e.autoRunForcedOff = !state.autoLoad;
    e.connectionEnabled = full;
    // Example: Full level with a job running gives createEnabled and checkEnabled both false.
    e.createEnabled = full && !state.busy;
    e.checkEnabled = !state.busy;
    return e;
}

AccessLevel levelAfterAccessOnClick(bool nowChecked, AccessLevel level) {
    return nowChecked ? AccessLevel::Full : level;
}

AccessLevel levelAfterPasswordEnter(const TCollectorSettings& settings, std::string_view typed,
                                    AccessLevel level) {
    // A password matching neither level keeps the dialog's current level.
    switch (checkAccessPassword(settings, typed)) {
    case PasswordMatch::Full:
        return AccessLevel::Full;
    case PasswordMatch::User:
        return AccessLevel::User;
    case PasswordMatch::None:
        break;
    }
    return level;
}

std::optional<std::string> transferDbSetForm(const DbSetForm& form, TCollectorSettings& settings) {
    settings.IP = settingsText(form.grid[0]);
    settings.Name = settingsText(form.grid[1]);
    settings.User = settingsText(form.grid[2]);
    settings.Password = settingsText(form.grid[3]);
    // IP, Name, User and Password are already written when a bad port returns the error; the
    // remaining fields are not.
    const auto port = parsePortCell(form.grid[4]);
    if (!port) {
        return std::string(kPortCellError);
    }
    settings.Port = settingsPort(*port);
    settings.Load = form.autoLoad;
    // Example: autoLoad false with autoRun true stores AutoRun false.
    settings.AutoRun = form.autoLoad && form.autoRun;
    settings.Save = form.saveOnExit;
    settings.PictShow = form.pictShow;
    settings.AccessOn = form.accessOn;
    settings.SaveToDB = form.saveToDB;
    settings.Access = form.accessOn ? form.level : AccessLevel::Full;
    return std::nullopt;
}

} // namespace brennik::ui
