// The state of a channel chart's axes and view, and the chart toolbar's zoom and scroll rules.
// No Qt: the chart widget keeps one ChartView and draws what it says.
//
// Rules:
// - Each axis is automatic (fitted to the points whenever the chart is drawn) or manual (its own
//   minimum and maximum). An automatic axis keeps the range it was last fitted to, so an axis
//   switched to manual starts from the range it last showed; an axis never fitted has 0..0.
// - Fitting an automatic axis without points keeps its last range.
// - The value axis is fitted with a margin of kAutoMargin of the values' extent above and below
//   (valueAxisFit), so the curve's extremes and the 3D ribbon above them stay off the frame. The
//   time axis is fitted to the points exactly: its minimum is the earliest point, where scrolling
//   left stops.
// - The step of an axis is (maximum - minimum) / 30, taken before a zoom or scroll changes it.
// - Every zoom and scroll first releases its axis: it becomes manual with its present range.
// - Zooming X moves only the maximum; zooming Y moves both ends; scrolling moves both ends.
// - Scrolling left stops at the earliest point L: the range keeps its width and starts at L when
//   one more step would take its minimum below L. Nothing else has a limit.
// - The three toolbar toggles (automatic X, automatic Y, 3D) are read when a window's chart is
//   made and show the chart's state when a window becomes the active one.
#pragma once

#include <optional>

namespace korvana::chart {

struct AxisRange {
    double minimum = 0;
    double maximum = 0;

    double width() const { return maximum - minimum; }
    friend bool operator==(const AxisRange&, const AxisRange&) = default;
};

// The divisor of an axis's width that gives its zoom and scroll step.
inline constexpr double kStepDivisor = 30.0;

// The margin an automatic value axis leaves above the highest and below the lowest value, as a
// fraction of their difference.
inline constexpr double kAutoMargin = 0.04;

// The range an automatic value axis is fitted to for values spanning `values`: widened by
// kAutoMargin of its width at both ends (a range of zero width stays as it is).
AxisRange valueAxisFit(const AxisRange& values);

class ChartAxis {
public:
    bool automatic() const { return automatic_; }
    const AxisRange& range() const { return range_; }

    // Switching to manual keeps the present range; switching to automatic fits at the next drawing.
    void setAutomatic(bool on) { automatic_ = on; }
    // Release: manual, with the present range.
    void release() { automatic_ = false; }
    // A range chosen by the user (mouse zoom or pan): the axis becomes manual with it.
    void setManual(const AxisRange& range);
    // A drawing: an automatic axis takes the points' range when there are points.
    void fit(const std::optional<AxisRange>& points);
    // (maximum - minimum) / 30.
    double step() const { return range_.width() / kStepDivisor; }

    // Direct changes of the range used by the toolbar's rules (the axis stays as it is).
    void setRange(const AxisRange& range) { range_ = range; }

private:
    bool automatic_ = false;
    AxisRange range_;
};

enum class AxisId { X, Y };

// The zoom and scroll buttons, in the toolbar's order.
enum class ChartCommand {
    ZoomOutX, // "Сжать график по оси X"
    ZoomOutY, // "Сжать график по оси Y"
    ZoomInY,  // "Растянуть график по оси Y"
    ZoomInX,  // "Растянуть график по оси X"
    ScrollLeft,
    ScrollDown,
    ScrollUp,
    ScrollRight,
};

AxisId axisOf(ChartCommand command);

// The three toggle buttons of the toolbar.
struct ChartToggles {
    bool autoX = false;
    bool autoY = false;
    bool view3D = false;
    friend bool operator==(const ChartToggles&, const ChartToggles&) = default;
};

enum class ChartToggle { AutoX, AutoY, View3D };

struct ChartView {
    ChartAxis x;
    ChartAxis y;
    bool view3D = false;

    ChartAxis& axis(AxisId id) { return id == AxisId::X ? x : y; }
    const ChartAxis& axis(AxisId id) const { return id == AxisId::X ? x : y; }

    // A new window's chart: the axes' modes and the 3D view from the toolbar, ranges 0..0.
    static ChartView fromToggles(const ChartToggles& toggles);
    // What the toolbar's toggles show for this chart.
    ChartToggles toggles() const;
    // A press of a toggle button: its state flips.
    void toggle(ChartToggle which);
    // A zoom or scroll button: releases its axis and changes its range; `earliest` is L, the
    // earliest time among the points (0 without points). Returns the step used.
    double apply(ChartCommand command, double earliest);
};

} // namespace korvana::chart
