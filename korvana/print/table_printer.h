// table_printer: the pages of a printed table and their painting, on any paint device (a QPrinter,
// a PDF writer, the preview's image).
//
// Page layout (sizes from TablePrintSettings, tenths of a millimetre, converted with the device's
// resolution):
// - The margins are LeftSize, RightSize, HeaderSize (top) and FooterSize (bottom), measured from
//   the paper's edges. The table and the title lie between them.
// - Date, time and page number print in the footer font inside the top margin (top positions) or
//   the bottom margin (bottom positions), centred in its height, aligned left, right or centred
//   across the width between the left and right margins; items that share a position share one
//   line in the order date, time, page number. The date uses DateFormat (d, dd, m, mm, mmm, mmmm,
//   yy, yyyy as in the settings' date formats; empty: dd.mm.yyyy), the time hh:mm:ss. The page
//   number is PagePrefix + number + (PageNumSep + page count, when PageNumSep is not empty) +
//   PageSuffix.
// - The title (printedTitle, one line per title line, header font) prints on every page at the
//   top or bottom of the space between the margins, aligned as its position, with TitleSpacing
//   between it and the table.
// - Columns: sized to their widest text (header included) plus ColumnSpacing; NoAutoSize gives
//   every column an equal share of the width; UseFixedWidth makes every column FixedWidth wide.
//   Rows: the font's line height plus RowSpacing, or FixedHeight with UseFixedHeight.
// - FitToPage scales the whole table (fonts, widths, heights) to the width between the margins:
//   fpNever not at all, fpGrow only up, fpShrink only down, fpAlways both ways; fpCustom shrinks
//   like fpShrink, so that no column is cut. Columns that still do not fit go to further pages
//   (all rows of the first columns, then of the next ones).
// - The header row heads the first page of every column band and, with RepeatFixedRows, every
//   page. Centered centres the table horizontally. The table has no fixed columns, so
//   RepeatFixedCols changes nothing.
// - Borders and BorderStyle draw the cell lines (pbCustom draws as pbSingle; psClear draws none,
//   psInsideFrame as psSolid); the lines are 0.2 mm wide.
// - Fonts: the settings' cell, header and footer fonts (size in points, style bits, colour
//   0x00BBGGRR); with UseDisplFont the cells and the header row use the screen's fonts instead.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "print/print_settings.h"
#include "print/print_table_source.h"

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

namespace korvana::print {

// The fonts the table shows on screen (used with UseDisplFont).
struct ScreenFonts {
    QFont cell;
    QFont header;
};

// One printed page: a run of rows of one band of columns.
struct PrintedPage {
    int firstRow = 0;
    int rowCount = 0;
    int firstColumn = 0;
    int columnCount = 0;
    bool header = false; // the header row heads the page
};

class TablePageLayout {
public:
    // The layout for a page of `paper` device pixels (origin at the paper's corner) on `device`
    // (its resolution and font metrics). The source must outlive the layout.
    TablePageLayout(const PrintTableSource& source, const TablePrintSettings& settings,
                    const QPaintDevice& device, QSizeF paper, const ScreenFonts& screen = {});

    // Empty when the pages can be printed; else why not (the margins leave no room).
    const QString& error() const { return error_; }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    const PrintedPage& page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
    double scale() const { return scale_; }
    // The column widths before scaling, in device pixels.
    const std::vector<double>& columnWidths() const { return widths_; }

    // Paints page `index` (0-based); `now` gives the printed date and time.
    void paintPage(QPainter& painter, int index, const QDateTime& now) const;

    // The texts of the margins.
    QString pageNumberText(int index) const;
    QString dateText(const QDateTime& now) const;

private:
    double mm(std::int32_t units, bool vertical) const;
    void paintTable(QPainter& painter, const PrintedPage& page) const;
    void paintMarginTexts(QPainter& painter, int index, const QDateTime& now) const;

    const PrintTableSource& source_;
    TablePrintSettings settings_;
    QSizeF paper_;
    double dpiX_ = 0;
    double dpiY_ = 0;
    QFont cellFont_, headerFont_, footerFont_, titleFont_;
    QColor cellColor_, headerColor_, footerColor_, titleColor_;
    QRectF content_; // between the margins
    QRectF table_;   // the table's room (content without the title)
    std::vector<QString> title_;
    double titleLine_ = 0;
    std::vector<double> widths_;
    double rowHeight_ = 0;
    double headerHeight_ = 0;
    double scale_ = 1;
    std::vector<std::vector<int>> bands_; // columns of each band
    std::vector<PrintedPage> pages_;
    QString error_;
};

// Prints the whole table on `device`: the orientation from the settings (unless UseDefOrientation),
// the page layout's margins set to 0 (the settings' margins apply instead), every page. nullopt
// on success, else the text of the step that failed (the printer cannot be used, the print job
// cannot start: "Не удалось начать печать: " and the reason of printerStartProblem, a new page
// cannot be begun, the job cannot be finished). `progress` is told each page printed (its number
// and the page count). Whatever the source throws (a source reading the archive that is stopped)
// abandons the job: the printer's job is aborted, a PDF file begun is removed, and the exception
// passes on. The layout reads the rows in order twice (the widths, then the pages), so a source
// that reads rows in order (a channel's pages from the archive) may print on a worker's thread
// (QPainter on a QPrinter may run outside the UI thread).
std::optional<QString> printTable(QPagedPaintDevice& device, const PrintTableSource& source,
                                  const TablePrintSettings& settings, const QDateTime& now,
                                  const ScreenFonts& screen = {},
                                  const std::function<void(int page, int pages)>& progress = {});

// A QFont and its colour for a stored print font.
QFont printFont(const PrintFont& font);
QColor printColor(std::int32_t color);
// The Qt date format of a settings date format ("dd.mm.yyyy" -> "dd.MM.yyyy"); empty: dd.MM.yyyy.
QString qtDateFormat(const QString& format);

} // namespace korvana::print
