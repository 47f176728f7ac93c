#include "chart/chart_series.h"

#include "chart/polyline_clip.h"

namespace korvana::chart {

ChartSeries::ChartSeries(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {
    setPen(QPen(lineColour(), 1));
    setBrush(Qt::NoBrush);
    setLineStyle(QCPGraph::lsLine);
    setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    setAdaptiveSampling(true);
    setAntialiased(false);
    setSelectable(QCP::stNone);
}

QRect ChartSeries::clipRect() const {
    // The ribbon reaches the back wall, above and to the right of the plot rectangle.
    QRect r = QCPGraph::clipRect();
    return r.adjusted(0, -depth_, depth_, 0);
}

void ChartSeries::draw(QCPPainter* painter) {
    if (!mKeyAxis || !mValueAxis || mDataContainer->isEmpty())
        return;
    QVector<QPointF> lines;
    getLines(&lines, QCPDataRange(0, dataCount()));
    const QRect plot = mKeyAxis->axisRect()->rect();
    const ClipBox box{static_cast<double>(plot.left()), static_cast<double>(plot.top()),
                      static_cast<double>(plot.left() + plot.width()),
                      static_cast<double>(plot.top() + plot.height())};
    const auto runs = clipPolyline(lines, box);
    applyDefaultAntialiasingHint(painter);

    if (depth_ <= 0) {
        painter->setPen(mPen);
        painter->setBrush(Qt::NoBrush);
        for (const auto& run : runs)
            painter->drawPolyline(run.data(), static_cast<int>(run.size()));
        return;
    }

    // The ribbon: one quadrilateral per segment, from the front edge to its copy at the back wall.
    // Which side faces the viewer follows from the segment's direction against the depth's.
    const QPointF back(depth_, -depth_);
    const QColor upper = lineColour();
    const QColor under = undersideColour();
    for (const auto& run : runs) {
        for (std::size_t i = 1; i < run.size(); ++i) {
            const QPointF a = run[i - 1];
            const QPointF b = run[i];
            const QPointF d = b - a;
            const bool upperSide = d.x() + d.y() >= 0;
            const QColor& c = upperSide ? upper : under;
            painter->setPen(QPen(c, 1));
            painter->setBrush(c);
            const QPointF quad[4] = {a, b, b + back, a + back};
            painter->drawPolygon(quad, 4);
        }
    }
    painter->setPen(QPen(edgeColour(), 1));
    painter->setBrush(Qt::NoBrush);
    for (const auto& run : runs)
        painter->drawPolyline(run.data(), static_cast<int>(run.size()));
}

} // namespace korvana::chart
