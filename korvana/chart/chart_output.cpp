#include "chart/chart_output.h"

#include <QImage>
#include <QPrinter>
#include <QSaveFile>
#include <cmath>

#include "chart/channel_chart.h"
#include "picture/wmf_device.h"
#include "print/printer_setup.h"

namespace korvana::chart {

namespace {

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// The chart's size on the screen (a chart that was never laid out counts as 1 x 1).
QSize screenSize(const ChannelChart& chart) {
    return chart.size().expandedTo(QSize(1, 1));
}

} // namespace

bool printChart(ChannelChart& chart, QPrinter& printer, QString* error) {
    const QPageLayout::Orientation previous = printer.pageLayout().orientation();
    printer.setPageOrientation(QPageLayout::Landscape);
    bool ok = false;
    {
        QCPPainter painter;
        if (painter.begin(&printer)) {
            // The printable page, in the printer's pixels, with the painter's origin at its corner.
            const QRectF page(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
            const QRectF target(page.width() * kPrintMargin, page.height() * kPrintMargin,
                                page.width() * (1 - 2 * kPrintMargin),
                                page.height() * (1 - 2 * kPrintMargin));
            // Laid out as on the screen, at the chart's size there, then stretched to the target:
            // lines and texts keep their size relative to the chart (renderTo draws the texts in
            // their screen pixel sizes, which this scale takes onto the page).
            const QSize logical = screenSize(chart);
            painter.translate(target.topLeft());
            painter.scale(target.width() / logical.width(), target.height() / logical.height());
            chart.renderTo(painter, logical);
            ok = painter.end();
            if (!ok)
                setError(error, QStringLiteral("Печать не завершена."));
        } else {
            setError(error,
                     QStringLiteral("Не удалось начать печать: ") + print::printerStartProblem(printer));
        }
    }
    printer.setPageOrientation(previous);
    return ok;
}

bool saveChartBitmap(ChannelChart& chart, const QString& path, QString* error) {
    const QSize size = screenSize(chart);
    QImage image(size, QImage::Format_RGB32);
    image.fill(chart.wallColour());
    {
        QCPPainter painter(&image);
        chart.renderTo(painter, size);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }
    if (!image.save(&file, "BMP")) {
        setError(error, QStringLiteral("Не удалось записать рисунок."));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

bool saveChartMetafile(ChannelChart& chart, const QString& path, QString* error) {
    const QSize size = screenSize(chart);
    picture::WmfDevice device(size);
    {
        QCPPainter painter(&device);
        if (!painter.isActive()) {
            setError(error, QStringLiteral("Не удалось начать рисунок."));
            return false;
        }
        chart.renderTo(painter, size);
    }
    return device.save(path, error);
}

} // namespace korvana::chart
