/*
 * Keeps the shared UiState in step with bus notifications and answers, from that state alone,
 * which commands are enabled, which edit items are shown and what the two status panes read.
 * applyNotification is the only writer; every other function reads a const state, so a window
 * calls applyNotification first and then derives everything else from the result.
 */
#include "logic/window_state.h"

namespace brennik::ui {

bool applyNotification(UiState& state, common::Notification kind, int first, int second) {
    using common::Notification;
    switch (kind) {
    case Notification::NetConfigSelect:
        // Any level outside 0..4, negative ones included, is stored as SelNone; for example first
        // = 7 or first = -1 gives 4.
        state.selection = (first < 0 || first > SelNone) ? SelNone : first;
        return true;
    case Notification::NetConfigSingleExState:
        state.exchange = second;
        return true;
    case Notification::NetConfigCycleExState:
        state.collection = second;
        return true;
    case Notification::NetConfigProjectState:
        state.project = second;
        return true;
    case Notification::NetConfigTreeChange:
        // A tree change carries no value: it always makes the project modified, which is what
        // enables Save.
        state.project = ProjectModified;
        return true;
    case Notification::NetConfigAccessState:
        state.access = second;
        return true;
    }
    // Notifications not listed above leave the state unchanged and report false.
    return false;
}

bool commandEnabled(Command command, const UiState& s) {
    const bool noExchange = s.exchange == 0;
    const bool idle = s.collection == 0;
    // ProjectNone, and any other value, counts as no open project.
    const bool open = s.project == ProjectModified || s.project == ProjectSaved;
    const auto at = [&](int a, int b = -1) { return s.selection == a || s.selection == b; };
    switch (command) {
    case Command::Tree:
        return noExchange && open;
    case Command::New:
    case Command::Open:
        return noExchange && idle;
    case Command::Save:
        return noExchange && idle && s.project == ProjectModified;
    case Command::Close:
    case Command::Run:
        return noExchange && idle && open;
    case Command::Stop:
        // Stop alone ignores the exchange state: it needs a running collection (collection == 1)
        // and an open project.
        return s.collection == 1 && open;
    case Command::ComAdd:
        return at(SelComputer, SelPort) && noExchange && idle && open;
    case Command::ComDel:
        return at(SelPort) && noExchange && idle && open;
    // Unlike the port commands, the device and channel commands do not need idle, so they stay
    // enabled while collection runs.
    case Command::DevAdd:
        return at(SelPort, SelDevice) && noExchange && open;
    case Command::DevDel:
        return at(SelDevice) && noExchange && open;
    case Command::ChanAdd:
        return at(SelDevice, SelChannel) && noExchange && open;
    case Command::ChanDel:
        return at(SelChannel) && noExchange && open;
    case Command::Settings:
    case Command::Help:
    case Command::Exit:
        return true;
    }
    return false;
}

bool editCommandsVisible(const UiState& state) {
    return state.access == 1;
}

bool popupItemsVisible(const UiState& state) {
    return state.collection == 0;
}

StatusPane projectStatus(const UiState& state) {
    switch (state.project) {
    case ProjectModified:
        return {GlyphModified, "Текущий проект изменен"};
    case ProjectSaved:
        return {GlyphSaved, "Текущий проект сохранен"};
    default:
        return {-1, "Нет открытого проекта"};
    }
}

StatusPane exchangeStatus(const UiState& state) {
    // Either a one-off job or a running collection shows the exchange glyph.
    if (state.exchange == 1 || state.collection == 1)
        return {GlyphExchange, "есть обмен"};
    return {GlyphNoExchange, "нет обмена"};
}

} // namespace brennik::ui
