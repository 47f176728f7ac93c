/*
 * Paints the chart's walls on each draw from the axis rect's pixel rectangle. With no depth it
 * draws one framed rectangle in the back colour. With depth it draws the back wall shifted up and
 * right by depth pixels, two white side walls joining it to the front, and dotted grid lines at
 * each axis tick. setDepth and setBackColour only store values, which the next draw reads together
 * with the axes' ticks as they stand then.
 */
#include "chart/chart_walls.h"

namespace korvana::chart {

ChartWalls::ChartWalls(QCustomPlot* plot, const QString& layer) : QCPLayerable(plot, layer) {}

// The walls ignore the plot's antialiasing settings and are always drawn without it, so the
// one-pixel frame and grid lines fall on whole pixels.
void ChartWalls::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    painter->setAntialiasing(false);
}

void ChartWalls::draw(QCPPainter* painter) {
    QCPAxisRect* rect = mParentPlot->axisRect();
    if (!rect)
        return;
    const QRect r = rect->rect();
    // Right and bottom are left + width and top + height, one past the last pixel that
    // QRect::right() and bottom() would return.
    const double left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
    applyDefaultAntialiasingHint(painter);
    const QPen frame(frameColour(), 1);
    if (depth_ <= 0) {
        painter->setPen(frame);
        painter->setBrush(back_);
        painter->drawRect(QRectF(left, top, right - left, bottom - top));
        return;
    }

    const double d = depth_;
    painter->setPen(frame);
    painter->setBrush(back_);
    // The back wall is the plot rectangle moved d right and d up: with d = 10 and a plot from (50,
    // 20) to (450, 320), it spans (60, 10) to (460, 310).
    painter->drawRect(QRectF(left + d, top - d, right - left, bottom - top));
    painter->setBrush(sideColour());
    // The corners run along the front edge and then back along the back wall's edge, so the
    // polygon closes without crossing itself.
    const QPointF leftWall[4] = {{left, top}, {left + d, top - d}, {left + d, bottom - d}, {left, bottom}};
    painter->drawPolygon(leftWall, 4);
    const QPointF bottomWall[4] = {
        {left, bottom}, {left + d, bottom - d}, {right + d, bottom - d}, {right, bottom}};
    painter->drawPolygon(bottomWall, 4);

    // The grid on the back wall and across the side walls, at the axes' ticks.
    painter->setPen(QPen(gridColour(), 1, Qt::DotLine));
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    if (x) {
        for (double tick : x->tickVector()) {
            const double px = x->coordToPixel(tick);
            // A tick on or beyond the plot's left or right edge is skipped, so no grid line is
            // drawn over the walls' edges.
            if (px <= left || px >= right)
                continue;
            painter->drawLine(QLineF(px + d, top - d, px + d, bottom - d));
            // The same tick also crosses the bottom wall, from the front's bottom edge to the back
            // wall's.
            painter->drawLine(QLineF(px, bottom, px + d, bottom - d));
        }
    }
    if (y) {
        for (double tick : y->tickVector()) {
            const double py = y->coordToPixel(tick);
            if (py <= top || py >= bottom)
                continue;
            painter->drawLine(QLineF(left + d, py - d, right + d, py - d));
            // The same tick also crosses the left wall, from the front's left edge to the back
            // wall's.
            painter->drawLine(QLineF(left, py, left + d, py - d));
        }
    }
}

} // namespace korvana::chart
