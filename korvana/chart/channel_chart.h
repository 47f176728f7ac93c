// ChannelChart: the chart of a channel window, a QCustomPlot with one red line of the channel's
// values over time.
//
// Look: no title, no legend, no point markers; X at the bottom is date and time (the archive's
// wall-clock seconds from 1970, shown without a zone), Y on the left the value. The background and
// the back wall are the system's info-background colour (light yellow); in 3D the back wall stands
// behind the plot at a depth, the left and bottom walls are white, and the line is a ribbon that
// runs from the front to the back wall.
//
// Axes: the chart owns a ChartView (modes, ranges, 3D flag) and draws what it says; automatic axes
// are fitted to the points whenever the chart is drawn (the value axis with a small margin above
// and below, valueAxisFit). The toolbar's commands and toggles go
// through command() and toggle(). The mouse: dragging a rectangle with the left button towards the
// lower right zooms into it, towards the upper left undoes the zoom (both axes automatic); dragging
// with the right button pans in both directions; the wheel zooms about the pointer. A zoom or pan
// by the mouse makes the axes it changes manual and emits viewChangedByMouse().
//
// Points: setPoints() takes a shared container (sorted by time) without copying it; the line is
// drawn with adaptive sampling, so 10^6 points stay fluent. A point whose value is NaN is a gap:
// the line breaks there, and the value axis is fitted to the other points only. A degenerate range
// (minimum equal to maximum, e.g. a manual axis at 0..0) is shown as a range of two units around
// its value.
#pragma once

#include <QSharedPointer>
#include <optional>
#include <qcustomplot.h>

#include "chart/chart_axes.h"

class QRubberBand;

namespace korvana::chart {

class ChartSeries;
class ChartWalls;

class ChannelChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit ChannelChart(QWidget* parent = nullptr);
    ~ChannelChart() override;

    // A new window's chart: the axes' modes and the 3D view as the toolbar's toggles show them.
    void setToggles(const ChartToggles& toggles);
    const ChartView& view() const { return view_; }

    // Reload: the chart's points, sorted by time (null: none). Automatic axes are fitted.
    void setPoints(QSharedPointer<QCPGraphDataContainer> points);
    // Reload from the points it holds (automatic axes are fitted again).
    void reload();
    int pointCount() const;
    // L: the earliest time among the points, 0 when there are none; with a time extent, its start.
    double earliestTime() const;
    // The times the whole channel spans, when the points are only a reduced curve of the visible
    // range (null: the points are every row): an automatic time axis is fitted to it, and scrolling
    // left stops at its start.
    void setTimeExtent(std::optional<AxisRange> extent);
    const std::optional<AxisRange>& timeExtent() const { return timeExtent_; }
    // The visible time range and the plot's width in pixels, as drawn last.
    AxisRange visibleTimes() const { return view_.x.range(); }
    int plotWidth() const;

    // A zoom or scroll button; returns the step it used.
    double command(ChartCommand command);
    // A toggle button.
    void toggle(ChartToggle which);
    // The mouse's "undo zoom": both axes automatic again.
    void undoZoom();
    // A zoom or pan chosen by the user: the given axes become manual with these ranges.
    void setManualRanges(std::optional<AxisRange> x, std::optional<AxisRange> y);

    ChartSeries* series() const { return series_; }
    // How far the back wall lies behind the plot, in pixels (0 in 2D).
    int depth() const { return depth_; }
    QColor wallColour() const;

    // Draws the chart onto `painter` as if it were `size` pixels large (printing, pictures): the
    // layout is made for that size and put back for the screen afterwards. Texts are drawn in the
    // pixel sizes they have on the screen, whatever the resolution of the painter's device, so a
    // caller that scales the painter from `size` to its device scales the texts with the chart.
    void renderTo(QCPPainter& painter, const QSize& size);

    // Redraws now (benchmarks; the chart itself replots through the event queue).
    void redrawNow();

signals:
    void viewChangedByMouse();
    // The visible time range or the plot's width changed (toolbar, mouse, toggles, a new extent,
    // a resize).
    void visibleRangeChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Fits automatic axes, shows the view's ranges on the axes and the depth, and replots.
    void redraw();
    void applyRanges();
    void applyDepth(const QSize& size);
    void fitAutomaticAxes();

    ChartView view_;
    ChartSeries* series_ = nullptr;
    ChartWalls* walls_ = nullptr;
    int depth_ = 0;
    std::optional<AxisRange> pointKeys_;
    std::optional<AxisRange> timeExtent_;
    AxisRange shownTimes_;
    int shownWidth_ = -1;
    void noteVisibleRange();
    std::optional<AxisRange> pointValues_;

    // Mouse gestures.
    enum class Gesture { None, Zoom, Pan };
    Gesture gesture_ = Gesture::None;
    QPoint pressAt_;
    QCPRange panStartX_, panStartY_;
    QRubberBand* band_ = nullptr;
};

// The points' range of keys (first and last time) and of values (gaps left out); nothing without
// points (values: without a point that is not a gap).
std::optional<AxisRange> keyRangeOf(const QCPGraphDataContainer& points);
std::optional<AxisRange> valueRangeOf(const QCPGraphDataContainer& points);

} // namespace korvana::chart
