// The chart's axes: automatic and manual modes, the toolbar's steps and limits, the toggles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chart/chart_axes.h"

namespace korvana::chart {
namespace {

// Both axes start manual with exactly these ranges, so apply steps from them and not from a fit.
ChartView manualView(AxisRange x, AxisRange y) {
    ChartView view;
    view.x.setManual(x);
    view.y.setManual(y);
    return view;
}

// One row of the step table: the command, the starting ranges, the earliest point passed to apply,
// the ranges expected afterwards and the step apply should return.
struct StepCase {
    std::string name;
    ChartCommand command;
    AxisRange x, y;
    // Only the ScrollLeft rows vary this value; every other row passes 50.
    double earliest;
    AxisRange wantX, wantY;
    // The step is a thirtieth of the acted-on axis's width before the change: 300 / 30 = 10 for X,
    // 90 / 30 = 3 for Y, and 0 for a zero-width range.
    double wantStep;
};

class StepRules : public ::testing::TestWithParam<StepCase> {};

// The rows expect zooms on X to move only the maximum, and zooms on Y to move both ends.
// ScrollDown adds the step to both Y ends and ScrollUp subtracts it. For ScrollLeft the new
// minimum is the larger of minimum − step and the earliest point, with the width kept. From
// 100..400 this gives 90 for earliest points 50 and 90, 95 for 95, and 150 for 150, which moves
// the range right. From 3..303 with earliest 0 it gives 0..300.
TEST_P(StepRules, ChangeTheirAxisByOneThirtiethOfItsWidthTakenBeforeTheChange) {
    const StepCase& c = GetParam();
    ChartView view = manualView(c.x, c.y);
    // apply returns the step it used, and the row checks it alongside all four axis ends.
    const double step = view.apply(c.command, c.earliest);
    EXPECT_DOUBLE_EQ(step, c.wantStep);
    EXPECT_DOUBLE_EQ(view.x.range().minimum, c.wantX.minimum);
    EXPECT_DOUBLE_EQ(view.x.range().maximum, c.wantX.maximum);
    EXPECT_DOUBLE_EQ(view.y.range().minimum, c.wantY.minimum);
    EXPECT_DOUBLE_EQ(view.y.range().maximum, c.wantY.maximum);
    // No command in the table turns either axis automatic again.
    EXPECT_FALSE(view.x.automatic());
    EXPECT_FALSE(view.y.automatic());
}

// X 100..400 (step 10), Y -30..60 (step 3); the earliest point at 50 unless the case says otherwise.
INSTANTIATE_TEST_SUITE_P(
    Table, StepRules,
    ::testing::Values(
        StepCase{"ZoomOutXMovesOnlyTheMaximum",
                 ChartCommand::ZoomOutX,
                 {100, 400},
                 {-30, 60},
                 50,
                 {100, 410},
                 {-30, 60},
                 10},
        StepCase{"ZoomInXMovesOnlyTheMaximum",
                 ChartCommand::ZoomInX,
                 {100, 400},
                 {-30, 60},
                 50,
                 {100, 390},
                 {-30, 60},
                 10},
        StepCase{"ZoomOutYWidensBothEnds",
                 ChartCommand::ZoomOutY,
                 {100, 400},
                 {-30, 60},
                 50,
                 {100, 400},
                 {-33, 63},
                 3},
        StepCase{"ZoomInYNarrowsBothEnds",
                 ChartCommand::ZoomInY,
                 {100, 400},
                 {-30, 60},
                 50,
                 {100, 400},
                 {-27, 57},
                 3},
        StepCase{"ScrollRightMovesBothEnds",
                 ChartCommand::ScrollRight,
                 {100, 400},
                 {-30, 60},
                 50,
                 {110, 410},
                 {-30, 60},
                 10},
        StepCase{"ScrollDownRaisesTheValues",
                 ChartCommand::ScrollDown,
                 {100, 400},
                 {-30, 60},
                 50,
                 {100, 400},
                 {-27, 63},
                 3},
        StepCase{"ScrollUpLowersTheValues",
                 ChartCommand::ScrollUp,
                 {100, 400},
                 {-30, 60},
                 50,
                 {100, 400},
                 {-33, 57},
                 3},
        StepCase{"ScrollLeftAFullStepAboveTheEarliestPoint",
                 ChartCommand::ScrollLeft,
                 {100, 400},
                 {-30, 60},
                 50,
                 {90, 390},
                 {-30, 60},
                 10},
        StepCase{"ScrollLeftLandingExactlyOnTheEarliestPoint",
                 ChartCommand::ScrollLeft,
                 {100, 400},
                 {-30, 60},
                 90,
                 {90, 390},
                 {-30, 60},
                 10},
        StepCase{"ScrollLeftHalfAStepAfterTheEarliestPointStartsAtIt",
                 ChartCommand::ScrollLeft,
                 {100, 400},
                 {-30, 60},
                 95,
                 {95, 395},
                 {-30, 60},
                 10},
        StepCase{"ScrollLeftFromBeforeTheEarliestPointMovesToIt",
                 ChartCommand::ScrollLeft,
                 {100, 400},
                 {-30, 60},
                 150,
                 {150, 450},
                 {-30, 60},
                 10},
        StepCase{"ScrollLeftWithoutPointsStopsAtZero",
                 ChartCommand::ScrollLeft,
                 {3, 303},
                 {-30, 60},
                 0,
                 {0, 300},
                 {-30, 60},
                 10},
        StepCase{
            "ZoomOfAZeroRangeChangesNothing", ChartCommand::ZoomOutX, {0, 0}, {0, 0}, 50, {0, 0}, {0, 0}, 0},
        StepCase{
            "ZoomOfAZeroYRangeChangesNothing", ChartCommand::ZoomInY, {0, 0}, {0, 0}, 50, {0, 0}, {0, 0}, 0},
        StepCase{"ScrollOfAZeroRangeChangesNothing",
                 ChartCommand::ScrollUp,
                 {0, 0},
                 {0, 0},
                 50,
                 {0, 0},
                 {0, 0},
                 0},
        StepCase{"ScrollLeftOfAZeroRangeMovesItToTheEarliestPoint",
                 ChartCommand::ScrollLeft,
                 {0, 0},
                 {0, 0},
                 45352.5,
                 {45352.5, 45352.5},
                 {0, 0},
                 0}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

// Each zoom-in takes a thirtieth of the current width, not of the starting one, so the steps
// shrink. The first step is 10 and leaves 290, and the second is 290 / 30 ≈ 9.67.
TEST(ChartAxes, ThirtyZoomInsOfXShrinkWhatIsLeftAndNeverTurnTheAxisInsideOut) {
    ChartView view = manualView({0, 300}, {0, 1});
    // expected tracks the width the view should have, and each pass subtracts the step apply must
    // report.
    double expected = 300;
    for (int i = 0; i < 30; ++i) {
        const double step = view.apply(ChartCommand::ZoomInX, 0);
        EXPECT_DOUBLE_EQ(step, expected / 30);
        expected -= expected / 30;
        EXPECT_NEAR(view.x.range().width(), expected, 1e-9);
        EXPECT_EQ(view.x.range().minimum, 0);
    }
    // After 30 steps the maximum is 300·(29/30)^30, about 108.5, still above the minimum of 0.
    EXPECT_NEAR(view.x.range().maximum, 300 * std::pow(29.0 / 30.0, 30), 1e-9);
    EXPECT_GT(view.x.range().maximum, view.x.range().minimum);
}

// With every toggle off, both axes are manual from the start and, never having been fitted, show
// 0..0.
TEST(ChartAxes, AnAxisNeverDrawnAsAutomaticIsZeroToZero) {
    const ChartView view = ChartView::fromToggles({false, false, false});
    EXPECT_EQ(view.x.range(), (AxisRange{0, 0}));
    EXPECT_EQ(view.y.range(), (AxisRange{0, 0}));
    EXPECT_FALSE(view.x.automatic());
    EXPECT_FALSE(view.y.automatic());
}

// fromToggles copies autoX, autoY and view3D into the view, and toggles() gives the same three
// back for each of the four combinations.
TEST(ChartAxes, ANewChartTakesEachModeFromItsToggle) {
    for (const ChartToggles t : {ChartToggles{false, false, false}, ChartToggles{true, false, false},
                                 ChartToggles{false, true, true}, ChartToggles{true, true, true}}) {
        const ChartView view = ChartView::fromToggles(t);
        EXPECT_EQ(view.x.automatic(), t.autoX);
        EXPECT_EQ(view.y.automatic(), t.autoY);
        EXPECT_EQ(view.view3D, t.view3D);
        EXPECT_EQ(view.toggles(), t);
    }
}

TEST(ChartAxes, AnAutomaticAxisFollowsThePointsAndKeepsItsLastRangeWhenReleased) {
    ChartView view = ChartView::fromToggles({true, true, false});
    view.x.fit(AxisRange{1000, 4000});
    view.y.fit(AxisRange{-3, 9});
    EXPECT_EQ(view.x.range(), (AxisRange{1000, 4000}));
    view.x.fit(AxisRange{1000, 7000}); // new points: fitted again
    EXPECT_EQ(view.x.range(), (AxisRange{1000, 7000}));
    view.x.fit(std::nullopt); // no points: the last range stays
    EXPECT_EQ(view.x.range(), (AxisRange{1000, 7000}));

    view.toggle(ChartToggle::AutoX); // up: manual, from what it showed
    EXPECT_FALSE(view.x.automatic());
    view.x.fit(AxisRange{0, 1});
    // A manual axis ignores fit, so 1000..7000 stays even though 0..1 is offered.
    EXPECT_EQ(view.x.range(), (AxisRange{1000, 7000}));
    view.toggle(ChartToggle::AutoX); // down again: fitted at the next drawing
    view.x.fit(AxisRange{0, 1});
    // Once automatic again, the next fit replaces the range outright.
    EXPECT_EQ(view.x.range(), (AxisRange{0, 1}));
}

// valueAxisFit widens each end by kAutoMargin times the width. For 10..22 the width is 12, so each
// end moves by 12·kAutoMargin, and a zero-width range gets no margin at all.
TEST(ChartAxes, TheValueAxisIsFittedWithAMarginAboveAndBelowTheValues) {
    const struct {
        AxisRange values;
        AxisRange fitted;
    } cases[] = {
        {{10, 22}, {10 - 12 * kAutoMargin, 22 + 12 * kAutoMargin}},
        {{-5, 5}, {-5 - 10 * kAutoMargin, 5 + 10 * kAutoMargin}},
        {{0, 0}, {0, 0}}, // one value (or a flat line): no width, shown around it
        {{7.5, 7.5}, {7.5, 7.5}},
    };
    for (const auto& c : cases) {
        const AxisRange fitted = valueAxisFit(c.values);
        EXPECT_DOUBLE_EQ(fitted.minimum, c.fitted.minimum) << c.values.minimum;
        EXPECT_DOUBLE_EQ(fitted.maximum, c.fitted.maximum) << c.values.maximum;
    }
    // Only bounds on kAutoMargin are checked, so the cases above must hold for any margin in (0,
    // 0.1].
    EXPECT_GT(kAutoMargin, 0.0);
    EXPECT_LE(kAutoMargin, 0.1); // a small margin
}

// The zoom starts from the fitted 10..40: its width is 30, so the step is 1 and the result is
// 11..39.
TEST(ChartAxes, AZoomOnAnAutomaticAxisReleasesItAndStartsFromTheLastAutomaticRange) {
    ChartView view = ChartView::fromToggles({true, true, false});
    view.x.fit(AxisRange{0, 300});
    view.y.fit(AxisRange{10, 40});
    EXPECT_EQ(view.apply(ChartCommand::ZoomInY, 0), 1.0);
    EXPECT_FALSE(view.y.automatic());
    EXPECT_TRUE(view.x.automatic()); // only the button's own axis is released
    EXPECT_EQ(view.y.range(), (AxisRange{11, 39}));
    // Releasing Y shows in toggles() as autoY turning off, with autoX still on.
    EXPECT_EQ(view.toggles(), (ChartToggles{true, false, false}));
    // A drawing no longer moves the released axis.
    view.y.fit(AxisRange{10, 40});
    EXPECT_EQ(view.y.range(), (AxisRange{11, 39}));

    // ScrollRight then releases X as well, starting from its fitted 0..300: the step of 10 gives
    // 10..310, and with both axes released every toggle reads false.
    EXPECT_EQ(view.apply(ChartCommand::ScrollRight, 0), 10.0);
    EXPECT_EQ(view.toggles(), (ChartToggles{false, false, false}));
    EXPECT_EQ(view.x.range(), (AxisRange{10, 310}));
}

// A default view has every toggle off, and each toggle call flips one flag without touching the
// others.
TEST(ChartAxes, ToggleButtonsFlipTheirStateOnEachPress) {
    ChartView view;
    view.toggle(ChartToggle::View3D);
    EXPECT_TRUE(view.view3D);
    view.toggle(ChartToggle::View3D);
    EXPECT_FALSE(view.view3D);
    view.toggle(ChartToggle::AutoY);
    EXPECT_EQ(view.toggles(), (ChartToggles{false, true, false}));
    view.toggle(ChartToggle::AutoX);
    view.toggle(ChartToggle::AutoY);
    EXPECT_EQ(view.toggles(), (ChartToggles{true, false, false}));
}

// setManual on an automatic axis turns off only that axis's toggle; autoY and view3D stay on.
TEST(ChartAxes, AMouseRangeMakesTheAxisManual) {
    ChartView view = ChartView::fromToggles({true, true, true});
    view.x.setManual({5, 6});
    EXPECT_EQ(view.toggles(), (ChartToggles{false, true, true}));
    EXPECT_EQ(view.x.range(), (AxisRange{5, 6}));
}

// For every command, axisOf names the axis it acts on. Applying the command from a fitted start
// releases that axis and leaves the other one automatic at its fitted range.
TEST(ChartAxes, EachCommandActsOnItsOwnAxis) {
    const std::vector<std::pair<ChartCommand, AxisId>> table = {
        {ChartCommand::ZoomOutX, AxisId::X},   {ChartCommand::ZoomOutY, AxisId::Y},
        {ChartCommand::ZoomInY, AxisId::Y},    {ChartCommand::ZoomInX, AxisId::X},
        {ChartCommand::ScrollLeft, AxisId::X}, {ChartCommand::ScrollDown, AxisId::Y},
        {ChartCommand::ScrollUp, AxisId::Y},   {ChartCommand::ScrollRight, AxisId::X}};
    for (const auto& [command, axis] : table) {
        EXPECT_EQ(axisOf(command), axis);
        ChartView view = ChartView::fromToggles({true, true, false});
        view.x.fit(AxisRange{0, 30});
        view.y.fit(AxisRange{0, 60});
        view.apply(command, 0);
        EXPECT_EQ(view.axis(axis).automatic(), false);
        const AxisId other = axis == AxisId::X ? AxisId::Y : AxisId::X;
        EXPECT_TRUE(view.axis(other).automatic());
        // The other axis is compared with what it was fitted to: 0..30 for X, 0..60 for Y.
        EXPECT_EQ(view.axis(other).range(), other == AxisId::X ? (AxisRange{0, 30}) : (AxisRange{0, 60}));
    }
}

} // namespace
} // namespace korvana::chart
