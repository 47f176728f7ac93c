// ChartWalls: the walls of the chart, drawn under the grid and the line.
//
// 2D: the back wall is the plot rectangle in the info-background colour with a grey frame.
// 3D: the back wall stands `depth` pixels up and to the right of the plot rectangle (which is the
// chart's front); the left wall and the bottom wall (white) join its edges to the front's; the grid
// lines lie on the back wall and run across the left and bottom walls to the front, where the axes
// with their labels stay.
#pragma once

#include <qcustomplot.h>

namespace korvana::chart {

class ChartWalls : public QCPLayerable {
public:
    ChartWalls(QCustomPlot* plot, const QString& layer);

    void setDepth(int depth) { depth_ = depth; }
    void setBackColour(const QColor& colour) { back_ = colour; }

    static QColor sideColour() { return QColor(255, 255, 255); }
    static QColor frameColour() { return QColor(128, 128, 128); }
    static QColor gridColour() { return QColor(160, 160, 160); }

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    int depth_ = 0;
    QColor back_;
};

} // namespace korvana::chart
