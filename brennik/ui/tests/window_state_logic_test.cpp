// The UI state the collector's windows keep from the notification bus, and its status panes.
#include <gtest/gtest.h>

#include "logic/window_state.h"

namespace brennik::ui {
namespace {

using common::Notification;

TEST(UiState, FollowsEachNotificationKind) {
    struct Case {
        Notification kind;
        int first, second;
        UiState expected;
    };
    // Project saved and access 1 are set so that each case's change shows up as a difference from
    // start.
    const UiState start{SelChannel, 0, 0, ProjectSaved, 1};
    // Copies start and applies one edit, so each expected state differs from start in a single
    // field.
    auto with = [&](auto change) {
        UiState s = start;
        change(s);
        return s;
    };
    // A first argument of 2 selects SelDevice, while 9 and −1 both give SelNone. ProjectState with
    // 2 gives ProjectNone. TreeChange marks the project modified whatever its arguments are.
    const Case cases[] = {
        {Notification::NetConfigSelect, 2, 1, with([](UiState& s) { s.selection = SelDevice; })},
        {Notification::NetConfigSelect, 9, 0, with([](UiState& s) { s.selection = SelNone; })},
        {Notification::NetConfigSelect, -1, 0, with([](UiState& s) { s.selection = SelNone; })},
        {Notification::NetConfigSingleExState, 0, 1, with([](UiState& s) { s.exchange = 1; })},
        {Notification::NetConfigCycleExState, 0, 1, with([](UiState& s) { s.collection = 1; })},
        {Notification::NetConfigProjectState, 0, 2, with([](UiState& s) { s.project = ProjectNone; })},
        {Notification::NetConfigTreeChange, 0, 0, with([](UiState& s) { s.project = ProjectModified; })},
        {Notification::NetConfigAccessState, 0, 0, with([](UiState& s) { s.access = 0; })},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of start, so no case sees another's change.
        UiState s = start;
        // applyNotification must report every one of these kinds as handled.
        EXPECT_TRUE(applyNotification(s, c.kind, c.first, c.second)) << common::notificationName(c.kind);
        EXPECT_EQ(s, c.expected) << common::notificationName(c.kind) << " " << c.first << "," << c.second;
    }
}

TEST(UiState, StatusPanesNameProjectAndExchange) {
    UiState s;
    s.project = ProjectModified;
    EXPECT_EQ(projectStatus(s).glyph, GlyphModified);
    EXPECT_EQ(projectStatus(s).text, "Текущий проект изменен");
    s.project = ProjectSaved;
    EXPECT_EQ(projectStatus(s).text, "Текущий проект сохранен");
    s.project = ProjectNone;
    // No open project has no glyph, which is −1.
    EXPECT_EQ(projectStatus(s).glyph, -1);
    EXPECT_EQ(projectStatus(s).text, "Нет открытого проекта");

    // With both exchange and collection at 0, the pane shows the no-exchange text and glyph.
    EXPECT_EQ(exchangeStatus(s).text, "нет обмена");
    EXPECT_EQ(exchangeStatus(s).glyph, GlyphNoExchange);
    // Collection alone is enough to show that exchange is going on.
    s.collection = 1;
    EXPECT_EQ(exchangeStatus(s).text, "есть обмен");
    s.collection = 0;
    // Exchange alone also gives the exchange glyph.
    s.exchange = 1;
    EXPECT_EQ(exchangeStatus(s).glyph, GlyphExchange);
}

} // namespace
} // namespace brennik::ui
