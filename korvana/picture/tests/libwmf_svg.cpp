/*
 * Runs the metafile through wmf2svg and reads back what it drew. The bytes are written to a
 * temporary directory, converted to SVG by the external program, and the SVG is parsed once, start
 * element by start element. Any failure sets problem and returns early with rendered left false.
 * Only a parse with no XML error sets rendered.
 */
#include "libwmf_svg.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace korvana::picture::testing {

QPointF SvgContent::toPicture(const QPointF& p, double pictureWidth, double pictureHeight) const {
    // Each axis is scaled by the viewBox size when one was read, otherwise by the SVG's own size.
    // For example, a viewBox width of 800 with a picture width of 400 gives sx 0.5, so x 100 maps
    // to 50.
    const double sx = pictureWidth / (viewWidth > 0 ? viewWidth : width);
    const double sy = pictureHeight / (viewHeight > 0 ? viewHeight : height);
    return {p.x() * sx, p.y() * sy};
}

SvgContent renderWithLibwmf(const QByteArray& wmf) {
    SvgContent content;
    QTemporaryDir dir;
    const QString in = dir.filePath("picture.wmf"), out = dir.filePath("picture.svg");
    QFile file(in);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(wmf) != wmf.size()) {
        content.problem = "cannot write the metafile for wmf2svg";
        return content;
    }
    // Closing flushes the bytes before wmf2svg opens the file.
    file.close();
    QProcess process;
    process.start(QStringLiteral(WMF2SVG_PROGRAM), {QStringLiteral("-o"), out, in});
    // The wait is at most 300000 ms. A timeout, a crash or a nonzero exit code all report
    // wmf2svg's standard error.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        content.problem = "wmf2svg failed: " + QString::fromLocal8Bit(process.readAllStandardError());
        return content;
    }
    QFile svgFile(out);
    if (!svgFile.open(QIODevice::ReadOnly)) {
        content.problem = "wmf2svg wrote no SVG";
        return content;
    }
    // wmf2svg copies the text bytes (code page 1251) into its UTF-8 output unchanged: make them '?'
    // so the XML stays readable.
    QByteArray svg = svgFile.readAll();
    for (char& c : svg)
        if (std::uint8_t(c) >= 0x80)
            c = '?';

    QXmlStreamReader xml(svg);
    const QRegularExpression unit("[a-z]+"), space("\\s+"), red("stroke:(red|#ff0000|rgb\\(255,0,0\\))");
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attrs = xml.attributes();
        const QString name = xml.name().toString();
        if (name == u"svg") {
            // Removing lowercase letters strips a unit, so "400px" becomes 400.
            content.width = attrs.value("width").toString().remove(unit).toDouble();
            content.height = attrs.value("height").toString().remove(unit).toDouble();
            const QStringList box = attrs.value("viewBox").toString().split(' ', Qt::SkipEmptyParts);
            // Only a viewBox with exactly four numbers is used. Its third and fourth numbers are
            // the view size.
            if (box.size() == 4) {
                content.viewWidth = box[2].toDouble();
                content.viewHeight = box[3].toDouble();
            }
        } else if (name == u"polyline") {
            if (!attrs.value("style").toString().contains(red))
                continue;
            std::vector<QPointF> points;
            // A point pair without exactly one comma is dropped. A polyline with no usable pairs
            // still adds an empty piece.
            for (const QString& pair : attrs.value("points").toString().split(space, Qt::SkipEmptyParts)) {
                const QStringList xy = pair.split(',');
                if (xy.size() == 2)
                    points.emplace_back(xy[0].toDouble(), xy[1].toDouble());
            }
            content.polylines.push_back(std::move(points));
        } else if (name == u"rect") {
            ++content.rects;
        } else if (name == u"text") {
            content.texts << xml.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    if (xml.hasError()) {
        content.problem = "SVG unreadable: " + xml.errorString();
        return content;
    }
    content.rendered = true;
    return content;
}

} // namespace korvana::picture::testing
