/*
 * Lays out and paints a table across printed pages. The TablePageLayout constructor does all the
 * measuring once: fonts, margins, title block, column widths, the scale factor, bands of columns
 * that fit the width, and the pages as runs of rows within each band. paintPage then draws one
 * page's margin texts, title and table cells and borders from that stored state. printTable
 * prepares the device, builds the layout and drives a QPainter through every page, turning device
 * failures into texts and cleaning up when the source throws.
 */
#include "print/table_printer.h"

#include <QFile>

#include <QFontMetricsF>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "common/qt/qt_text.h"
#include "print/printer_setup.h"

namespace korvana::print {

namespace {

// Turned into the border pen width, never less than one device pixel.
constexpr double kLineMm = 0.2;    // width of the border lines
// Passed to mm() as tenths of a millimetre, so 5.0 becomes 50 units.
constexpr double kMinRoomMm = 5.0; // the least width and height left for the table

QString fromCp(const std::string& text) {
    return common::qt::fromCp(text);
}

// ppTopCenter, ppBottomCenter and any other value, ppNone included, centre the text.
Qt::Alignment horizontalOf(PrintPosition position) {
    switch (position) {
    case PrintPosition::ppTopLeft:
    case PrintPosition::ppBottomLeft:
        return Qt::AlignLeft;
    case PrintPosition::ppTopRight:
    case PrintPosition::ppBottomRight:
        return Qt::AlignRight;
    default:
        return Qt::AlignHCenter;
    }
}

// Only the three top positions count as top; every other value is treated as bottom.
bool isTop(PrintPosition position) {
    return position == PrintPosition::ppTopLeft || position == PrintPosition::ppTopRight ||
           position == PrintPosition::ppTopCenter;
}

// psSolid, psInsideFrame and any unknown style fall to a solid line.
Qt::PenStyle penStyleOf(PrintPenStyle style) {
    switch (style) {
    case PrintPenStyle::psDash:
        return Qt::DashLine;
    case PrintPenStyle::psDot:
        return Qt::DotLine;
    case PrintPenStyle::psDashDot:
        return Qt::DashDotLine;
    case PrintPenStyle::psDashDotDot:
        return Qt::DashDotDotLine;
    case PrintPenStyle::psClear:
        return Qt::NoPen;
    default:
        return Qt::SolidLine;
    }
}

} // namespace

QFont printFont(const PrintFont& font) {
    QFont f(fromCp(font.name));
    // A zero or negative stored size falls back to 10 points.
    f.setPointSizeF(font.size > 0 ? font.size : 10);
    f.setBold((font.style & kFontBold) != 0);
    f.setItalic((font.style & kFontItalic) != 0);
    f.setUnderline((font.style & kFontUnderline) != 0);
    f.setStrikeOut((font.style & kFontStrikeOut) != 0);
    return f;
}

QColor printColor(std::int32_t color) {
    if (color < 0)
        return Qt::black; // a Windows system colour: text colour
    // The low byte is red: 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

QString qtDateFormat(const QString& format) {
    // A blank or whitespace-only format gives the default.
    if (format.trimmed().isEmpty())
        return QStringLiteral("dd.MM.yyyy");
    QString result = format;
    // Months are "m" in the settings' formats and "M" in Qt's; days and years are spelled alike.
    for (QChar& c : result)
        if (c == QLatin1Char('m'))
            c = QLatin1Char('M');
    return result;
}

TablePageLayout::TablePageLayout(const PrintTableSource& source, const TablePrintSettings& settings,
                                 const QPaintDevice& device, QSizeF paper, const ScreenFonts& screen)
    : source_(source), settings_(settings), paper_(paper), dpiX_(device.logicalDpiX()),
      dpiY_(device.logicalDpiY()) {
    const TablePrintSettings& s = settings_;
    cellFont_ = printFont(s.Font);
    headerFont_ = printFont(s.HeaderFont);
    cellColor_ = printColor(s.Font.color);
    headerColor_ = printColor(s.HeaderFont.color);
    // The title copies the header font and colour before the UseDisplFont swap, so it keeps the
    // settings' header font even when the cells use screen fonts.
    titleFont_ = headerFont_;
    titleColor_ = headerColor_;
    if (s.UseDisplFont) {
        cellFont_ = screen.cell;
        headerFont_ = screen.header;
        // Screen fonts carry no stored colour, so cells and header print black.
        cellColor_ = headerColor_ = Qt::black;
    }
    footerFont_ = printFont(s.FooterFont);
    footerColor_ = printColor(s.FooterFont.color);

    // Negative margins count as 0; horizontal sizes use the X resolution, vertical ones the Y
    // resolution.
    const double left = mm(std::max(0, s.LeftSize), false);
    const double right = mm(std::max(0, s.RightSize), false);
    const double top = mm(std::max(0, s.HeaderSize), true);
    const double bottom = mm(std::max(0, s.FooterSize), true);
    content_ = QRectF(left, top, paper.width() - left - right, paper.height() - top - bottom);
    table_ = content_;

    if (s.Title != PrintPosition::ppNone)
        for (const std::string& line : printedTitle(s))
            title_.push_back(fromCp(line));
    // The title block is lines × line spacing + TitleSpacing, taken off the top or the bottom of
    // the table's room depending on the title's position.
    if (!title_.empty()) {
        titleLine_ = QFontMetricsF(titleFont_, &device).lineSpacing();
        const double block =
            titleLine_ * static_cast<double>(title_.size()) + mm(std::max(0, s.TitleSpacing), true);
        if (isTop(s.Title))
            table_.setTop(table_.top() + block);
        else
            table_.setBottom(table_.bottom() - block);
    }
    // Less than 5 mm of width or height sets the error and returns early. pages_ then stays empty,
    // so pageCount() is 0 and paintPage draws nothing.
    if (table_.width() < mm(static_cast<std::int32_t>(kMinRoomMm * 10), false) ||
        table_.height() < mm(static_cast<std::int32_t>(kMinRoomMm * 10), true)) {
        error_ = QStringLiteral("Поля и заголовок не оставляют на странице места для таблицы");
        return;
    }

    // Row heights and column widths before scaling.
    const QFontMetricsF cellMetrics(cellFont_, &device);
    const QFontMetricsF headerMetrics(headerFont_, &device);
    const double rowSpacing = mm(std::max(0, s.RowSpacing), true);
    const double columnSpacing = mm(std::max(0, s.ColumnSpacing), false);
    rowHeight_ = cellMetrics.lineSpacing() + rowSpacing;
    headerHeight_ = headerMetrics.lineSpacing() + rowSpacing;
    // A positive FixedHeight overrides both the row and the header height; zero or less keeps the
    // font heights.
    if (s.UseFixedHeight && s.FixedHeight > 0)
        rowHeight_ = headerHeight_ = mm(s.FixedHeight, true);

    const int columns = source_.columnCount();
    const int rows = source_.rowCount();
    widths_.assign(static_cast<std::size_t>(columns), 0.0);
    // A positive fixed width wins over NoAutoSize, which wins over sizing to the text.
    if (s.UseFixedWidth && s.FixedWidth > 0) {
        std::fill(widths_.begin(), widths_.end(), mm(s.FixedWidth, false));
    } else if (s.NoAutoSize && columns > 0) {
        // The columns > 0 guard keeps an empty table from dividing by zero.
        std::fill(widths_.begin(), widths_.end(), table_.width() / columns);
    } else {
        // Row after row, so that a source reading its rows in order reads them once.
        std::vector<double> widest(static_cast<std::size_t>(columns), 0.0);
        for (int c = 0; c < columns; ++c)
            widest[static_cast<std::size_t>(c)] = headerMetrics.horizontalAdvance(source_.headerText(c));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                widest[static_cast<std::size_t>(c)] =
                    std::max(widest[static_cast<std::size_t>(c)],
                             cellMetrics.horizontalAdvance(source_.cellText(r, c)));
        // Each width is rounded up, then the spacing is added: widest 37.2 px with 12 px spacing
        // gives 50 px.
        for (int c = 0; c < columns; ++c)
            widths_[static_cast<std::size_t>(c)] =
                std::ceil(widest[static_cast<std::size_t>(c)]) + columnSpacing;
    }

    double natural = 0;
    for (double w : widths_)
        natural += w;
    scale_ = 1;
    // Equal NoAutoSize shares already fill the width, so scaling applies only to text-sized or
    // fixed-width columns. Example: natural 2000 px in 1500 px of room gives fit 0.75, so fpShrink
    // and fpAlways scale to 0.75 and fpGrow stays at 1.
    if (natural > 0 && !(s.NoAutoSize && !(s.UseFixedWidth && s.FixedWidth > 0))) {
        const double fit = table_.width() / natural;
        switch (s.FitToPage) {
        case PrintFitToPage::fpGrow:
            scale_ = std::max(1.0, fit);
            break;
        case PrintFitToPage::fpShrink:
        case PrintFitToPage::fpCustom:
            scale_ = std::min(1.0, fit);
            break;
        case PrintFitToPage::fpAlways:
            scale_ = fit;
            break;
        case PrintFitToPage::fpNever:
            break;
        }
    }

    // Bands of columns that fit the width, at least one column each.
    std::vector<int> band;
    double used = 0;
    // Columns are packed greedily into bands with half a pixel of tolerance. A band's first column
    // always joins it, even when wider than the room. Example: room 1000 with scaled widths 400,
    // 400, 300 gives bands {0,1} and {2}.
    for (int c = 0; c < columns; ++c) {
        const double w = widths_[static_cast<std::size_t>(c)] * scale_;
        if (!band.empty() && used + w > table_.width() + 0.5) {
            bands_.push_back(band);
            band.clear();
            used = 0;
        }
        band.push_back(c);
        used += w;
    }
    // With no columns one empty band is still added, so there is always at least one page.
    if (!band.empty() || bands_.empty())
        bands_.push_back(band);

    // Pages: down the rows of one band, then the next band.
    const double room = table_.height();
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        int row = 0;
        bool first = true;
        // The do-while makes one page even with no rows. Each page takes at least one row.
        // Example: room 1000, header 50, row 45, scale 1 gives floor(950 / 45) = 21 rows on a
        // headed page; the 1e-9 keeps an exact fit from rounding down.
        do {
            PrintedPage page;
            page.firstColumn = bands_[b].empty() ? 0 : bands_[b].front();
            page.columnCount = static_cast<int>(bands_[b].size());
            page.header = first || s.RepeatFixedRows;
            const double left = room - (page.header ? headerHeight_ * scale_ : 0.0);
            const int fit = std::max(1, static_cast<int>(std::floor(left / (rowHeight_ * scale_) + 1e-9)));
            page.firstRow = row;
            page.rowCount = std::min(fit, rows - row);
            row += page.rowCount;
            pages_.push_back(page);
            first = false;
        } while (row < rows);
    }
}

double TablePageLayout::mm(std::int32_t units, bool vertical) const {
    // Example: 100 units is 10 mm, which at 300 dpi gives 10 × 300 / 25.4 ≈ 118 pixels.
    return mmFromUnits(units) * (vertical ? dpiY_ : dpiX_) / 25.4;
}

QString TablePageLayout::pageNumberText(int index) const {
    // Example: prefix "p. ", separator "/" and no suffix give "p. 3/7" for index 2 of 7 pages.
    QString text = fromCp(settings_.PagePrefix) + QString::number(index + 1);
    if (!settings_.PageNumSep.empty())
        text += fromCp(settings_.PageNumSep) + QString::number(pageCount());
    return text + fromCp(settings_.PageSuffix);
}

QString TablePageLayout::dateText(const QDateTime& now) const {
    // A Russian locale supplies the month names that "MMM" and "MMMM" produce.
    return QLocale(QLocale::Russian, QLocale::Russia)
        .toString(now.date(), qtDateFormat(fromCp(settings_.DateFormat)));
}

void TablePageLayout::paintPage(QPainter& painter, int index, const QDateTime& now) const {
    // A layout with an error or an index out of range paints nothing. save and restore keep the
    // caller's painter state.
    if (!error_.isEmpty() || index < 0 || index >= pageCount())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintMarginTexts(painter, index, now);
    if (!title_.empty()) {
        painter.setFont(titleFont_);
        painter.setPen(titleColor_);
        const Qt::Alignment align = horizontalOf(settings_.Title) | Qt::AlignVCenter;
        const double height = titleLine_ * static_cast<double>(title_.size());
        // Lines are stacked down from the top of the space between the margins, or from the
        // block's height above its bottom.
        double y = isTop(settings_.Title) ? content_.top() : content_.bottom() - height;
        for (const QString& line : title_) {
            painter.drawText(QRectF(content_.left(), y, content_.width(), titleLine_), align, line);
            y += titleLine_;
        }
    }
    paintTable(painter, page(index));
    painter.restore();
}

void TablePageLayout::paintMarginTexts(QPainter& painter, int index, const QDateTime& now) const {
    const QFontMetricsF metrics(footerFont_, painter.device());
    painter.setFont(footerFont_);
    painter.setPen(footerColor_);
    const PrintPosition positions[] = {PrintPosition::ppTopLeft,     PrintPosition::ppTopRight,
                                       PrintPosition::ppTopCenter,   PrintPosition::ppBottomLeft,
                                       PrintPosition::ppBottomRight, PrintPosition::ppBottomCenter};
    // Each position gathers its items in the order date, time, page number, joined by two spaces,
    // and positions with no items are skipped.
    for (PrintPosition position : positions) {
        QStringList parts;
        if (settings_.Date == position)
            parts << dateText(now);
        if (settings_.Time == position)
            parts << now.time().toString(QStringLiteral("hh:mm:ss"));
        if (settings_.PageNr == position)
            parts << pageNumberText(index);
        if (parts.isEmpty())
            continue;
        // The band is the top or bottom margin. The text box is at least one line high and centred
        // on the band, so a margin thinner than a line lets the text spill over its edges without
        // clipping.
        const double band = isTop(position) ? content_.top() : paper_.height() - content_.bottom();
        const double height = std::max(band, metrics.lineSpacing());
        const double y = isTop(position) ? (band - height) / 2 : content_.bottom() + (band - height) / 2;
        painter.drawText(QRectF(content_.left(), y, content_.width(), height),
                         horizontalOf(position) | Qt::AlignVCenter | Qt::TextDontClip,
                         parts.join(QStringLiteral("  ")));
    }
}

void TablePageLayout::paintTable(QPainter& painter, const PrintedPage& page) const {
    std::vector<double> widths;
    double width = 0;
    // The band's widths are copied unscaled, because the table is painted under painter.scale.
    for (int c = page.firstColumn; c < page.firstColumn + page.columnCount; ++c) {
        widths.push_back(widths_[static_cast<std::size_t>(c)]);
        width += widths.back();
    }
    const double height = (page.header ? headerHeight_ : 0.0) + rowHeight_ * page.rowCount;
    double x0 = table_.left();
    // Centring uses the scaled width and never shifts the table left of the room.
    if (settings_.Centered)
        x0 += std::max(0.0, (table_.width() - width * scale_) / 2);

    painter.save();
    // The clip is widened by 1 mm on each side so that border lines and the double frame at the
    // table's edges stay visible.
    painter.setClipRect(table_.adjusted(-mm(10, false), -mm(10, true), mm(10, false), mm(10, true)));
    painter.translate(x0, table_.top());
    painter.scale(scale_, scale_);
    // Half the column spacing pads each side of a cell, in unscaled coordinates.
    const double padX = mm(std::max(0, settings_.ColumnSpacing), false) / 2;

    double y = 0;
    // Each call paints one row across the band and moves the shared y down by that row's height.
    auto paintRow = [&](const QFont& font, const QColor& color, double rowHeight, auto textOf, auto alignOf) {
        painter.setFont(font);
        painter.setPen(color);
        double x = 0;
        for (int i = 0; i < page.columnCount; ++i) {
            const double w = widths[static_cast<std::size_t>(i)];
            const int column = page.firstColumn + i;
            painter.drawText(QRectF(x + padX, y, std::max(0.0, w - 2 * padX), rowHeight),
                             alignOf(column) | Qt::AlignVCenter, textOf(column));
            x += w;
        }
        y += rowHeight;
    };
    if (page.header)
        paintRow(
            headerFont_, headerColor_, headerHeight_, [&](int c) { return source_.headerText(c); },
            [](int) { return Qt::Alignment(Qt::AlignHCenter); });
    for (int r = page.firstRow; r < page.firstRow + page.rowCount; ++r)
        paintRow(
            cellFont_, cellColor_, rowHeight_, [&](int c) { return source_.cellText(r, c); },
            [&](int c) { return source_.alignment(c); });

    // Borders.
    const Qt::PenStyle style = penStyleOf(settings_.BorderStyle);
    const PrintBorders borders = settings_.Borders;
    if (style != Qt::NoPen && borders != PrintBorders::pbNoborder) {
        QPen pen(Qt::black);
        pen.setStyle(style);
        // The width is 0.2 mm at the X resolution, at least one pixel, divided by the scale so it
        // stays that wide on paper: at 300 dpi about 2.36 px.
        pen.setWidthF(std::max(1.0, kLineMm * dpiX_ / 25.4) / scale_);
        painter.setPen(pen);
        // pbSingle, pbDouble and pbCustom draw every line; the other values pick inner vertical
        // lines, inner horizontal lines, the frame, or some mix of these.
        const bool all = borders == PrintBorders::pbSingle || borders == PrintBorders::pbDouble ||
                         borders == PrintBorders::pbCustom;
        const bool vertical =
            all || borders == PrintBorders::pbVertical || borders == PrintBorders::pbAroundVertical;
        const bool horizontal =
            all || borders == PrintBorders::pbHorizontal || borders == PrintBorders::pbAroundHorizontal;
        const bool around = all || borders == PrintBorders::pbAround ||
                            borders == PrintBorders::pbAroundVertical ||
                            borders == PrintBorders::pbAroundHorizontal;
        if (vertical) {
            double x = 0;
            for (std::size_t i = 0; i <= widths.size(); ++i) {
                const bool outer = i == 0 || i == widths.size();
                // Inner lines always draw here. Outer lines draw here only for pbVertical, which
                // has no frame; in the other styles the frame covers them.
                if (!outer || borders == PrintBorders::pbVertical)
                    painter.drawLine(QLineF(x, 0, x, height));
                if (i < widths.size())
                    x += widths[i];
            }
        }
        if (horizontal) {
            double yy = 0;
            // The line count includes the header row, whose height separates the first two lines.
            const int lines = page.rowCount + (page.header ? 1 : 0);
            for (int i = 0; i <= lines; ++i) {
                const bool outer = i == 0 || i == lines;
                if (!outer || borders == PrintBorders::pbHorizontal)
                    painter.drawLine(QLineF(0, yy, width, yy));
                if (i < lines)
                    yy += (page.header && i == 0) ? headerHeight_ : rowHeight_;
            }
        }
        if (around)
            painter.drawRect(QRectF(0, 0, width, height));
        if (borders == PrintBorders::pbDouble) {
            // pbDouble adds a second frame three pen widths outside the first.
            const double gap = 3 * pen.widthF();
            painter.drawRect(QRectF(-gap, -gap, width + 2 * gap, height + 2 * gap));
        }
    }
    painter.restore();
}

std::optional<QString> printTable(QPagedPaintDevice& device, const PrintTableSource& source,
                                  const TablePrintSettings& settings, const QDateTime& now,
                                  const ScreenFonts& screen, const std::function<void(int, int)>& progress) {
    // A QPrinter is switched to full-page coordinates so its origin is the paper's corner; other
    // devices get zero margins for the same effect.
    auto* printer = dynamic_cast<QPrinter*>(&device);
    if (printer) {
        if (!printer->isValid())
            return QStringLiteral("Принтер недоступен: ") + printer->printerName();
        printer->setFullPage(true);
    } else {
        device.setPageMargins(QMarginsF(0, 0, 0, 0));
    }
    // The orientation is set before the layout, because device.width() and device.height() depend
    // on it.
    if (!settings.UseDefOrientation)
        device.setPageOrientation(settings.Orientation == PrintOrientation::poLandscape
                                      ? QPageLayout::Landscape
                                      : QPageLayout::Portrait);
    const TablePageLayout layout(source, settings, device, QSizeF(device.width(), device.height()), screen);
    if (!layout.error().isEmpty())
        return layout.error();

    QPainter painter;
    if (!painter.begin(&device)) {
        QString text = QStringLiteral("Не удалось начать печать");
        // Only a QPrinter can say why begin failed; other devices get the bare text.
        if (printer)
            text += QStringLiteral(": ") + printerStartProblem(*printer);
        return text;
    }
    try {
        for (int i = 0; i < layout.pageCount(); ++i) {
            // Every page after the first needs newPage. If it fails, the painter is ended before
            // the error is returned.
            if (i > 0 && !device.newPage()) {
                painter.end();
                return QStringLiteral("Не удалось начать страницу %1 при печати").arg(i + 1);
            }
            layout.paintPage(painter, i, now);
            if (progress)
                progress(i + 1, layout.pageCount());
        }
    } catch (...) {
        // The source failed or was stopped: the job is abandoned, a PDF file begun is removed.
        if (printer)
            printer->abort();
        // The painter is ended before the file is removed so the file is no longer being written.
        painter.end();
        if (printer && printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
            QFile::remove(printer->outputFileName());
        throw;
    }
    // A painter that ends cleanly can still leave the printer in its error state, so both are
    // checked.
    if (!painter.end() || (printer && printer->printerState() == QPrinter::Error))
        return QStringLiteral("Не удалось завершить печать");
    return std::nullopt;
}

} // namespace korvana::print
