/*
 * Draws a channel's line with QCustomPlot, using view_ (a ChartView) and the cached ranges of the
 * points as the state it draws. setPoints, setToggles, setTimeExtent, command, toggle, undoZoom
 * and setManualRanges each change that state and call redraw. redraw fits the automatic axes,
 * copies the view's ranges onto the QCustomPlot axes through displayRange, sets the 3D depth on
 * the series and walls, and queues a replot. The mouse handlers run a small gesture state: press
 * chooses zoom or pan, move updates the band or the ranges, and release applies a zoom. renderTo
 * draws once at another size and then restores the screen layout.
 */
#include "chart/channel_chart.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "chart/chart_series.h"
#include "chart/chart_walls.h"

namespace korvana::chart {

namespace {

// A rectangle smaller than this (in both directions) is a click, not a zoom.
constexpr int kMinimumZoomPixels = 16;
// Each wheel notch zooms by this factor.
constexpr double kWheelFactor = 0.85;

// Orders the ends and widens any range narrower than 1e-9 of max(1, |centre|) to centre ± 1.
// Examples: 10..2 gives 2..10, a manual 0..0 gives -1..1, and 5..5 gives 4..6.
QCPRange displayRange(const AxisRange& r) {
    double lo = std::min(r.minimum, r.maximum);
    double hi = std::max(r.minimum, r.maximum);
    const double centre = (lo + hi) / 2;
    if (!(hi - lo > 1e-9 * std::max(1.0, std::abs(centre)))) {
        lo = centre - 1;
        hi = centre + 1;
    }
    return QCPRange(lo, hi);
}

// Depth of the 3D view: a fraction of the chart's smaller side, within limits.
int depthFor(const QSize& size) {
    // 6 % of the smaller side, clamped to 6..36 pixels. The benchmark's 1200 × 700 gives 42,
    // clamped to 36; a side of 300 gives 18; a side of 50 gives 3, raised to 6.
    const int side = std::min(size.width(), size.height());
    return std::clamp(static_cast<int>(std::lround(side * 0.06)), 6, 36);
}

} // namespace

std::optional<AxisRange> keyRangeOf(const QCPGraphDataContainer& points) {
    if (points.isEmpty())
        return std::nullopt;
    // This relies on the container being sorted by key, so the first and last elements hold the
    // extreme times.
    return AxisRange{points.constBegin()->key, (points.constEnd() - 1)->key};
}

std::optional<AxisRange> valueRangeOf(const QCPGraphDataContainer& points) {
    if (points.isEmpty())
        return std::nullopt;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (auto it = points.constBegin(); it != points.constEnd(); ++it) {
        if (std::isnan(it->value))
            continue; // a gap in the line
        lo = std::min(lo, it->value);
        hi = std::max(hi, it->value);
    }
    // If every value is NaN, lo stays +inf and hi stays -inf, so this test catches it.
    if (lo > hi)
        return std::nullopt; // gaps only
    return AxisRange{lo, hi};
}

ChannelChart::ChannelChart(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("DBChart"));
    const QColor info = wallColour();
    setBackground(info);
    axisRect()->setBackground(Qt::NoBrush);
    // QCustomPlot's own drag and wheel interactions are switched off, so the overridden mouse
    // handlers below are the only ones that move the ranges.
    setInteractions(QCP::Interactions());
    setPlottingHints(QCP::phFastPolylines | QCP::phCacheLabels);
    setNoAntialiasingOnDrag(true);

    // The walls layer sits just above "background", so ChartWalls is painted beneath the grid and
    // the line.
    addLayer(QStringLiteral("walls"), layer(QStringLiteral("background")), QCustomPlot::limAbove);
    walls_ = new ChartWalls(this, QStringLiteral("walls"));
    walls_->setBackColour(info);

    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->grid()->setPen(QPen(ChartWalls::gridColour(), 1, Qt::DotLine));
        axis->grid()->setZeroLinePen(Qt::NoPen);
        axis->grid()->setSubGridVisible(false);
        axis->setBasePen(QPen(Qt::black, 1));
        axis->setTickPen(QPen(Qt::black, 1));
        axis->setSubTickPen(QPen(Qt::black, 1));
    }
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    // The archive's times are wall-clock times without a zone, counted in seconds from 1970:
    // shown as they are, with no zone applied.
    ticker->setDateTimeSpec(Qt::UTC);
    ticker->setDateTimeFormat(QStringLiteral("dd.MM.yy\nHH:mm:ss"));
    xAxis->setTicker(ticker);

    series_ = new ChartSeries(xAxis, yAxis);
    band_ = new QRubberBand(QRubberBand::Rectangle, this);
    // The first draw shows view_'s initial 0..0 ranges, which displayRange turns into -1..1.
    redraw();
}

ChannelChart::~ChannelChart() = default;

QColor ChannelChart::wallColour() const {
    return QApplication::palette().color(QPalette::ToolTipBase);
}

void ChannelChart::setToggles(const ChartToggles& toggles) {
    view_ = ChartView::fromToggles(toggles);
    redraw();
}

void ChannelChart::setPoints(QSharedPointer<QCPGraphDataContainer> points) {
    // A null pointer becomes an empty container, so the series always holds one and both cached
    // ranges become nullopt.
    if (!points)
        points = QSharedPointer<QCPGraphDataContainer>::create();
    pointKeys_ = keyRangeOf(*points);
    pointValues_ = valueRangeOf(*points);
    // The ranges are read before the move, because `points` is null afterwards.
    series_->setData(std::move(points));
    redraw();
}

void ChannelChart::reload() {
    // Passes the series' own container back, which recomputes the cached key and value ranges that
    // automatic axes are fitted to.
    setPoints(series_->data());
}

int ChannelChart::pointCount() const {
    return series_->dataCount();
}

// This is L for ScrollLeft. A time extent's start takes precedence, then the first point's time,
// then 0.
double ChannelChart::earliestTime() const {
    if (timeExtent_)
        return timeExtent_->minimum;
    return pointKeys_ ? pointKeys_->minimum : 0.0;
}

void ChannelChart::setTimeExtent(std::optional<AxisRange> extent) {
    timeExtent_ = extent;
    redraw();
}

int ChannelChart::plotWidth() const {
    // Before its first layout the plot has no width of its own: the widget's stands for it.
    const int plot = axisRect()->width();
    // An axis rect of 10 pixels or less counts as not yet laid out. The result is at least 1,
    // because callers divide by it.
    return std::max(1, plot > 10 ? plot : width());
}

void ChannelChart::noteVisibleRange() {
    const AxisRange shown = view_.x.range();
    const int width = plotWidth();
    // shownWidth_ starts at -1, so the first call always emits. After that, the signal fires only
    // when the range or the width differs from the last one emitted.
    if (shown == shownTimes_ && width == shownWidth_)
        return;
    shownTimes_ = shown;
    shownWidth_ = width;
    emit visibleRangeChanged();
}

double ChannelChart::command(ChartCommand command) {
    // apply releases the axis to manual, so the redraw that follows does not refit it over the
    // commanded range.
    const double step = view_.apply(command, earliestTime());
    redraw();
    return step;
}

void ChannelChart::toggle(ChartToggle which) {
    view_.toggle(which);
    redraw();
}

void ChannelChart::undoZoom() {
    view_.x.setAutomatic(true);
    view_.y.setAutomatic(true);
    // Both axes are refitted to the points, or to the time extent, by the redraw.
    redraw();
}

void ChannelChart::setManualRanges(std::optional<AxisRange> x, std::optional<AxisRange> y) {
    // A nullopt argument leaves that axis's mode and range untouched.
    if (x)
        view_.x.setManual(*x);
    if (y)
        view_.y.setManual(*y);
    redraw();
}

void ChannelChart::fitAutomaticAxes() {
    // When fit is given nullopt (no points and no extent), the axis keeps its last range.
    view_.x.fit(timeExtent_ ? timeExtent_ : pointKeys_);
    // Values 10..20 are fitted as 9.6..20.4; all-NaN points leave Y as it was.
    view_.y.fit(pointValues_ ? std::optional<AxisRange>(valueAxisFit(*pointValues_)) : std::nullopt);
}

void ChannelChart::applyRanges() {
    xAxis->setRange(displayRange(view_.x.range()));
    yAxis->setRange(displayRange(view_.y.range()));
}

void ChannelChart::applyDepth(const QSize& size) {
    depth_ = view_.view3D ? depthFor(size) : 0;
    series_->setDepth(depth_);
    walls_->setDepth(depth_);
    // Room for the back wall above and to the right of the plot; in 3D the grid lies on the walls.
    axisRect()->setMinimumMargins(QMargins(0, depth_ + 8, depth_ + 8, 0));
    xAxis->grid()->setVisible(depth_ == 0);
    yAxis->grid()->setVisible(depth_ == 0);
}

void ChannelChart::redraw() {
    // Fitting must come before applyRanges, or the axes would show the range from before the fit.
    fitAutomaticAxes();
    applyRanges();
    applyDepth(size());
    // A queued replot lets several changes in one event cycle draw only once.
    replot(QCustomPlot::rpQueuedReplot);
    noteVisibleRange();
}

void ChannelChart::redrawNow() {
    fitAutomaticAxes();
    applyRanges();
    applyDepth(size());
    // Unlike redraw, this paints at once and does not emit visibleRangeChanged.
    replot(QCustomPlot::rpImmediateRefresh);
}

void ChannelChart::renderTo(QCPPainter& painter, const QSize& size) {
    // A font sized in points takes the size of the target device's resolution (a printer's 1200
    // dpi), and the caller's scale from the chart's pixels to the device's would then enlarge it a
    // second time. The texts are drawn in the pixel sizes they have on the screen instead, so they
    // keep their size relative to the chart on every device.
    struct AxisFonts {
        QCPAxis* axis;
        QFont tickLabel, label, selectedTickLabel, selectedLabel;
    };
    // A logical DPI of 0 or less falls back to 96. Points become pixels as pt × dpi / 72, so 9 pt
    // at 96 dpi gives 12 px. Fonts already sized in pixels are left alone.
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    const auto inPixels = [dpi](QFont font) {
        if (font.pointSizeF() > 0)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSizeF() * dpi / 72.0))));
        return font;
    };
    std::vector<AxisFonts> saved;
    for (QCPAxis* axis : axisRect()->axes()) {
        saved.push_back({axis, axis->tickLabelFont(), axis->labelFont(), axis->selectedTickLabelFont(),
                         axis->selectedLabelFont()});
        axis->setTickLabelFont(inPixels(axis->tickLabelFont()));
        axis->setLabelFont(inPixels(axis->labelFont()));
        axis->setSelectedTickLabelFont(inPixels(axis->selectedTickLabelFont()));
        axis->setSelectedLabelFont(inPixels(axis->selectedLabelFont()));
    }

    // The layout and depth are made for the target size. After toPainter, the fonts and the depth
    // are put back for the widget's own size, and a queued replot redraws the screen.
    applyDepth(size);
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    toPainter(&painter, size.width(), size.height());

    for (const AxisFonts& f : saved) {
        f.axis->setTickLabelFont(f.tickLabel);
        f.axis->setLabelFont(f.label);
        f.axis->setSelectedTickLabelFont(f.selectedTickLabel);
        f.axis->setSelectedLabelFont(f.selectedLabel);
    }
    applyDepth(this->size());
    replot(QCustomPlot::rpQueuedReplot);
}

void ChannelChart::resizeEvent(QResizeEvent* event) {
    // Depth and margins are set before the base class lays out for the new size. noteVisibleRange
    // runs afterwards, because the plot width may have changed.
    applyDepth(event->size());
    QCustomPlot::resizeEvent(event);
    noteVisibleRange();
}

// --- mouse -------------------------------------------------------------------------------------

void ChannelChart::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // A press during a running gesture, or outside the axis rect, goes to QCustomPlot unchanged.
    if (gesture_ != Gesture::None || !axisRect()->rect().contains(at)) {
        QCustomPlot::mousePressEvent(event);
        return;
    }
    pressAt_ = at;
    if (event->button() == Qt::LeftButton) {
        gesture_ = Gesture::Zoom;
        band_->setGeometry(QRect(at, QSize()));
        band_->show();
    } else if (event->button() == Qt::RightButton) {
        gesture_ = Gesture::Pan;
        panStartX_ = xAxis->range();
        panStartY_ = yAxis->range();
    }
    event->accept();
}

void ChannelChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    switch (gesture_) {
    case Gesture::None:
        QCustomPlot::mouseMoveEvent(event);
        return;
    case Gesture::Zoom:
        band_->setGeometry(QRect(pressAt_, at).normalized());
        break;
    case Gesture::Pan: {
        // The point under the pointer stays under it: the ranges move by the drag's distance.
        const QRect plot = axisRect()->rect();
        // Dragging 100 px left on a 1000 px plot that shows 3600 s gives dx = 360, so the window
        // moves 360 s later. Y is flipped because pixel y grows downward.
        const double dx = (pressAt_.x() - at.x()) * panStartX_.size() / std::max(1, plot.width());
        const double dy = (at.y() - pressAt_.y()) * panStartY_.size() / std::max(1, plot.height());
        // Both axes become manual on every move step, even for a purely horizontal drag.
        setManualRanges(AxisRange{panStartX_.lower + dx, panStartX_.upper + dx},
                        AxisRange{panStartY_.lower + dy, panStartY_.upper + dy});
        emit viewChangedByMouse();
        break;
    }
    }
    event->accept();
}

void ChannelChart::mouseReleaseEvent(QMouseEvent* event) {
    const Gesture gesture = gesture_;
    // The gesture is cleared first, so every exit path leaves the widget ready for the next press.
    gesture_ = Gesture::None;
    if (gesture != Gesture::Zoom) {
        if (gesture == Gesture::None)
            QCustomPlot::mouseReleaseEvent(event);
        event->accept();
        return;
    }
    band_->hide();
    const QPoint at = event->position().toPoint();
    const QPoint delta = at - pressAt_;
    // A drag under 16 px in both directions is a click: the band is hidden and the ranges stay as
    // they are.
    if (std::abs(delta.x()) < kMinimumZoomPixels && std::abs(delta.y()) < kMinimumZoomPixels) {
        event->accept();
        return;
    }
    // Only a drag towards the lower right zooms. Any other large drag, including a purely
    // horizontal or vertical one, undoes the zoom.
    if (delta.x() > 0 && delta.y() > 0) {
        // The rectangle is clipped to the plot. Its bottom pixel gives the lower value, because y
        // pixels grow downward.
        const QRect r = QRect(pressAt_, at).intersected(axisRect()->rect());
        const double x0 = xAxis->pixelToCoord(r.left()), x1 = xAxis->pixelToCoord(r.right());
        const double y0 = yAxis->pixelToCoord(r.bottom()), y1 = yAxis->pixelToCoord(r.top());
        setManualRanges(AxisRange{std::min(x0, x1), std::max(x0, x1)},
                        AxisRange{std::min(y0, y1), std::max(y0, y1)});
    } else {
        undoZoom();
    }
    emit viewChangedByMouse();
    event->accept();
}

void ChannelChart::wheelEvent(QWheelEvent* event) {
    const QPointF at = event->position();
    if (!axisRect()->rect().contains(at.toPoint())) {
        event->ignore();
        return;
    }
    // One notch is 120 units of angleDelta. A positive notch gives a factor of 0.85, which narrows
    // both ranges; a negative one gives 0.85⁻¹ ≈ 1.18, which widens them.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    const double factor = std::pow(kWheelFactor, notches);
    const double cx = xAxis->pixelToCoord(at.x());
    const double cy = yAxis->pixelToCoord(at.y());
    const QCPRange x = xAxis->range();
    const QCPRange y = yAxis->range();
    // The point under the pointer stays fixed. Example: x 0..100 with the pointer at 50 and one
    // notch gives 7.5..92.5.
    setManualRanges(AxisRange{cx + (x.lower - cx) * factor, cx + (x.upper - cx) * factor},
                    AxisRange{cy + (y.lower - cy) * factor, cy + (y.upper - cy) * factor});
    emit viewChangedByMouse();
    event->accept();
}

} // namespace korvana::chart
