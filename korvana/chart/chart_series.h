// ChartSeries: the chart's line. In 2D a red polyline; in 3D a ribbon that runs from the line at the
// front of the plot to the back wall, its upper side red and its under side dark red, with the
// front edge drawn darker.
//
// The line is taken through QCPGraph's adaptive sampling (a few points per pixel column however
// many points there are) and cut to the plot rectangle by geometry, so it stays inside the plot on
// every paint device, also on those that keep no clipping (the metafile).
#pragma once

#include <qcustomplot.h>

namespace korvana::chart {

class ChartSeries : public QCPGraph {
public:
    ChartSeries(QCPAxis* keyAxis, QCPAxis* valueAxis);

    // The back wall's offset from the front of the plot, in pixels (0: 2D).
    void setDepth(int depth) { depth_ = depth; }
    int depth() const { return depth_; }

    static QColor lineColour() { return QColor(255, 0, 0); }
    static QColor undersideColour() { return QColor(170, 0, 0); }
    static QColor edgeColour() { return QColor(120, 0, 0); }

protected:
    void draw(QCPPainter* painter) override;
    QRect clipRect() const override;

private:
    int depth_ = 0;
};

} // namespace korvana::chart
