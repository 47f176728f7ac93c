/*
 * Holds the axis and view rules of the chart. ChartView::apply finds a command's axis with axisOf,
 * releases it to manual, takes the step from the range before the change, and writes the new range
 * back with setRange. fit changes only automatic axes, and setManual both sets a range and fixes
 * the axis.
 */
#include "chart/chart_axes.h"

namespace korvana::chart {

void ChartAxis::setManual(const AxisRange& range) {
    automatic_ = false;
    range_ = range;
}

void ChartAxis::fit(const std::optional<AxisRange>& points) {
    // A manual axis, or a fit without points, keeps its present range.
    if (automatic_ && points)
        range_ = *points;
}

AxisRange valueAxisFit(const AxisRange& values) {
    // Values 10..20 give a margin of 0.4, so the fit is 9.6..20.4.
    const double margin = values.width() * kAutoMargin;
    return AxisRange{values.minimum - margin, values.maximum + margin};
}

AxisId axisOf(ChartCommand command) {
    switch (command) {
    case ChartCommand::ZoomOutX:
    case ChartCommand::ZoomInX:
    case ChartCommand::ScrollLeft:
    case ChartCommand::ScrollRight:
        return AxisId::X;
    case ChartCommand::ZoomOutY:
    case ChartCommand::ZoomInY:
    case ChartCommand::ScrollDown:
    case ChartCommand::ScrollUp:
        return AxisId::Y;
    }
    // Reached only for a value outside the enumerators.
    return AxisId::X;
}

ChartView ChartView::fromToggles(const ChartToggles& toggles) {
    ChartView view;
    view.x.setAutomatic(toggles.autoX);
    view.y.setAutomatic(toggles.autoY);
    view.view3D = toggles.view3D;
    return view;
}

ChartToggles ChartView::toggles() const {
    return {x.automatic(), y.automatic(), view3D};
}

void ChartView::toggle(ChartToggle which) {
    switch (which) {
    case ChartToggle::AutoX:
        x.setAutomatic(!x.automatic());
        break;
    case ChartToggle::AutoY:
        y.setAutomatic(!y.automatic());
        break;
    case ChartToggle::View3D:
        view3D = !view3D;
        break;
    }
}

double ChartView::apply(ChartCommand command, double earliest) {
    ChartAxis& a = axis(axisOf(command));
    a.release();
    // The step comes from the range before the change. X at 0..3000 gives a step of 100, so
    // ZoomInX makes 0..2900.
    const double s = a.step();
    AxisRange r = a.range();
    switch (command) {
    case ChartCommand::ZoomOutX:
        r.maximum += s;
        break;
    case ChartCommand::ZoomInX:
        r.maximum -= s;
        break;
    case ChartCommand::ZoomOutY:
        r.maximum += s;
        r.minimum -= s;
        break;
    case ChartCommand::ZoomInY:
        r.minimum += s;
        r.maximum -= s;
        break;
    case ChartCommand::ScrollLeft:
        if (r.minimum - s >= earliest) {
            r.minimum -= s;
            r.maximum -= s;
        } else {
            // Clamping keeps the width. From 100..3100 with step 100 and L = 50, one step would
            // reach 0, so the range becomes 50..3050.
            r.maximum -= r.minimum - earliest;
            r.minimum = earliest;
        }
        break;
    case ChartCommand::ScrollRight:
    case ChartCommand::ScrollDown:
        r.minimum += s;
        r.maximum += s;
        break;
    case ChartCommand::ScrollUp:
        r.minimum -= s;
        r.maximum -= s;
        break;
    }
    a.setRange(r);
    return s;
}

} // namespace korvana::chart
