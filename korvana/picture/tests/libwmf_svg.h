// Renders a metafile with libwmf's wmf2svg (Debian libwmf-bin), a player we did not write, and reads
// back what it drew: the picture's size, the red lines, the rectangles and the texts.
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QStringList>

#include <vector>

namespace korvana::picture::testing {

struct SvgContent {
    bool rendered = false;                       // wmf2svg ran, succeeded and wrote readable XML
    QString problem;                             // why not, with wmf2svg's messages
    double width = 0, height = 0;                // the SVG's own size
    double viewWidth = 0, viewHeight = 0;        // its viewBox, when given
    std::vector<std::vector<QPointF>> polylines; // stroked lines with their stroke colour red
    int rects = 0;
    QStringList texts; // code page 1251 letters come out as '?' (wmf2svg copies the bytes)

    // Scale from SVG units back to picture pixels (wmf2svg fits big pictures into its own size).
    QPointF toPicture(const QPointF& p, double pictureWidth, double pictureHeight) const;
};

SvgContent renderWithLibwmf(const QByteArray& wmf);

} // namespace korvana::picture::testing
