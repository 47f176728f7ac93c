// Printing a table on a PDF printer, read back with pdftotext and pdfinfo (poppler-utils): the
// title, the header row and every row on the pages, page numbers, orientation, the failing steps;
// and the page layout's sizing rules.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <vector>

#include "common/cp1251.h"
#include "print/table_printer.h"

namespace korvana::print {
namespace {

// Converts UTF-8 literals to the CP1251 bytes that the settings record's text fields hold.
std::string cp(std::string_view utf8) {
    return common::utf8ToCp1251(utf8);
}

// A table held as texts.
class TextTable final : public PrintTableSource {
public:
    // Holds the header texts and one list of cell texts per row. cellText reads rows_[row][column]
    // through at().
    TextTable(QStringList headers, std::vector<QStringList> rows)
        : headers_(std::move(headers)), rows_(std::move(rows)) {}
    int rowCount() const override { return static_cast<int>(rows_.size()); }
    int columnCount() const override { return static_cast<int>(headers_.size()); }
    QString headerText(int column) const override { return headers_.at(column); }
    QString cellText(int row, int column) const override {
        return rows_.at(static_cast<std::size_t>(row)).at(column);
    }
    Qt::Alignment alignment(int column) const override {
        // The first column is left-aligned and every other column right-aligned.
        return column == 0 ? Qt::AlignLeft : Qt::AlignRight;
    }

private:
    QStringList headers_;
    std::vector<QStringList> rows_;
};

// `count` measurement-like rows: "01.03.2024 08:MM:00", value 10 + i/2, error code i % 3.
TextTable measurements(int count) {
    // Each row starts with "R" and its 1-based number in four digits, which the tests search for
    // to follow the rows, and the hour is 8 plus i / 60. For i = 61 the row reads "R0062
    // 01.03.2024 09:01:00", "40.5", "1".
    std::vector<QStringList> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({QStringLiteral("R%1 01.03.2024 %2:%3:00")
                            .arg(i + 1, 4, 10, QLatin1Char('0'))
                            .arg(8 + i / 60, 2, 10, QLatin1Char('0'))
                            .arg(i % 60, 2, 10, QLatin1Char('0')),
                        QString::number(10 + 0.5 * i), QString::number(i % 3)});
    return TextTable({QStringLiteral("Время"), QStringLiteral("Значение"), QStringLiteral("Код ошибки")},
                     std::move(rows));
}

// A fixed clock, so the printed date and time are known in advance.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 20, 30));

class PdfPrinting : public ::testing::Test {
protected:
    // Every test writes into its own temporary folder, which is removed with the fixture.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString pdfPath() const { return dir_.filePath(QStringLiteral("table.pdf")); }
    std::unique_ptr<QPrinter> pdfPrinter() const {
        // A high-resolution PDF printer on A4 paper, writing to table.pdf in the test's folder.
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath());
        printer->setPageSize(QPageSize(QPageSize::A4));
        return printer;
    }
    // The text of the PDF (or of one page), as pdftotext reads it.
    static QString pdfText(const QString& path, int page = 0) {
        // -layout keeps text in its place on the page, so what is higher on the page comes first
        // in the output.
        QStringList args{QStringLiteral("-layout")};
        // Page 0 means the whole document. Any other page limits the output to that page through
        // -f and -l.
        if (page > 0)
            args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                 << QString::number(page);
        // "-" sends the text to standard output, where it is read below.
        args << path << QStringLiteral("-");
        QProcess tool;
        tool.start(QStringLiteral("pdftotext"), args);
        EXPECT_TRUE(tool.waitForFinished(60000)) << "pdftotext (package poppler-utils) did not run";
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    static QString pdfInfo(const QString& path, const char* field) {
        QProcess tool;
        tool.start(QStringLiteral("pdfinfo"), {path});
        EXPECT_TRUE(tool.waitForFinished(60000));
        const QString text = QString::fromUtf8(tool.readAllStandardOutput());
        // Takes the rest of the line after "Field:" in pdfinfo's output, such as the count after
        // "Pages:". Returns an empty string when the field is absent.
        const auto match =
            QRegularExpression(QString::fromLatin1(field) + QStringLiteral(":\\s*(.*)")).match(text);
        return match.hasMatch() ? match.captured(1).trimmed() : QString();
    }

    QTemporaryDir dir_;
};

TEST_F(PdfPrinting, AShortTableGivesOnePageWithTheTwoLineTitleTheHeaderRowAndEveryRow) {
    const TextTable table = measurements(12);
    TablePrintSettings s;
    s.Title = PrintPosition::ppTopCenter;
    s.Borders = PrintBorders::pbSingle;
    setPrintTitle(s, cp("Цех-1|COM1\nТермометр|Температура"));
    s.Date = PrintPosition::ppBottomLeft;
    s.DateFormat = "dd.mm.yyyy";
    s.Time = PrintPosition::ppBottomRight;
    auto printer = pdfPrinter();
    // printTable returns no value on success and the reason text on failure.
    const auto error = printTable(*printer, table, s, kNow);
    ASSERT_FALSE(error.has_value()) << error->toStdString();

    EXPECT_EQ(pdfInfo(pdfPath(), "Pages"), QStringLiteral("1"));
    const QString text = pdfText(pdfPath());
    const int first = text.indexOf(QStringLiteral("Цех-1|COM1"));
    const int second = text.indexOf(QStringLiteral("Термометр|Температура"));
    const int header = text.indexOf(QStringLiteral("Код ошибки"));
    // The two title lines come before the header row, and in their own order.
    EXPECT_TRUE(first >= 0 && first < second && second < header) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Время")) && text.contains(QStringLiteral("Значение")));
    int last = header;
    // Each row is found after the one before it, so all 12 rows are on the page in order.
    for (int i = 0; i < 12; ++i) {
        const int at = text.indexOf(QStringLiteral("R%1 ").arg(i + 1, 4, 10, QLatin1Char('0')));
        EXPECT_GT(at, last) << "row " << i + 1;
        last = at;
    }
    // The date appears in the dd.mm.yyyy format, and the time comes from the fixed clock.
    EXPECT_TRUE(text.contains(QStringLiteral("15.03.2024"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("10:20:30")));
}

TEST_F(PdfPrinting, SeveralHundredRowsSpanPagesWithNumbersAndEveryRowOnce) {
    const int rows = 300;
    const TextTable table = measurements(rows);
    TablePrintSettings s;
    s.Title = PrintPosition::ppTopLeft;
    s.TitleText = cp("Давление");
    s.PageNr = PrintPosition::ppBottomCenter;
    s.PagePrefix = cp("Стр. ");
    s.PageNumSep = cp(" из ");
    s.RepeatFixedRows = true;
    auto printer = pdfPrinter();
    const auto error = printTable(*printer, table, s, kNow);
    ASSERT_FALSE(error.has_value()) << error->toStdString();

    const int pages = pdfInfo(pdfPath(), "Pages").toInt();
    ASSERT_GE(pages, 4); // about 60 rows of a 10-point font on an A4 page
    // next is the number of the row expected next, and it carries over from page to page.
    int next = 1;
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const QString text = pdfText(pdfPath(), page);
        EXPECT_TRUE(text.contains(QStringLiteral("Стр. %1 из %2").arg(page).arg(pages)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Давление")));
        EXPECT_TRUE(text.contains(QStringLiteral("Код ошибки"))); // the header row on every page
        // The rows continue where the last page ended, each exactly once.
        const auto found = QRegularExpression(QStringLiteral("R(\\d{4}) ")).globalMatch(text);
        QList<int> numbers;
        for (auto it = found; it.hasNext();)
            numbers << it.next().captured(1).toInt();
        ASSERT_FALSE(numbers.isEmpty());
        for (int number : numbers)
            EXPECT_EQ(number, next++);
    }
    // After the last page, every row from 1 to 300 has been seen exactly once.
    EXPECT_EQ(next, rows + 1);
}

TEST_F(PdfPrinting, OrientationAndTheHeaderRowOnlyOnTheFirstPageWithoutRepeat) {
    const TextTable table = measurements(150);
    TablePrintSettings s;
    s.Orientation = PrintOrientation::poLandscape;
    auto printer = pdfPrinter();
    ASSERT_FALSE(printTable(*printer, table, s, kNow).has_value());
    const QString size = pdfInfo(pdfPath(), "Page size");
    // Landscape A4 is 841.89 by 595.28 points, and pdfinfo may print the width rounded.
    EXPECT_TRUE(size.startsWith(QStringLiteral("841.89 x 595.")) ||
                size.startsWith(QStringLiteral("842 x 595")))
        << size.toStdString();
    const int pages = pdfInfo(pdfPath(), "Pages").toInt();
    ASSERT_GE(pages, 2);
    EXPECT_TRUE(pdfText(pdfPath(), 1).contains(QStringLiteral("Код ошибки")));
    // RepeatFixedRows is off by default, so the header row is printed only on page 1.
    EXPECT_FALSE(pdfText(pdfPath(), 2).contains(QStringLiteral("Код ошибки")));

    s.Orientation = PrintOrientation::poPortrait;
    // The portrait run writes the same file again, and its width is now the 595-point side.
    auto portrait = pdfPrinter();
    ASSERT_FALSE(printTable(*portrait, table, s, kNow).has_value());
    EXPECT_TRUE(pdfInfo(pdfPath(), "Page size").startsWith(QStringLiteral("595")));
}

TEST_F(PdfPrinting, AFailingStepIsReportedWithItsText) {
    const TextTable table = measurements(3);
    TablePrintSettings s;
    auto printer = pdfPrinter();
    // The folder "missing/folder" does not exist, so the printer cannot start.
    printer->setOutputFileName(dir_.filePath(QStringLiteral("missing/folder/table.pdf")));
    const auto cannotStart = printTable(*printer, table, s, kNow);
    ASSERT_TRUE(cannotStart.has_value());
    EXPECT_TRUE(cannotStart->startsWith(QStringLiteral("Не удалось начать печать: ")))
        << cannotStart->toStdString();

    s.LeftSize = 1500; // 150 mm on each side of an A4 page
    s.RightSize = 1500;
    auto second = pdfPrinter();
    const auto noRoom = printTable(*second, table, s, kNow);
    // 300 mm of margins exceed the 210 mm width, so the layout fails before anything is printed.
    ASSERT_TRUE(noRoom.has_value());
    EXPECT_EQ(*noRoom, QStringLiteral("Поля и заголовок не оставляют на странице места для таблицы"));
    // Neither attempt left a file at table.pdf.
    EXPECT_FALSE(QFile::exists(pdfPath()));
}

// The layout on an image of an A4 page at 100 dots per inch.
QImage a4Page() {
    // 827 by 1169 pixels at 3937 dots per metre, which is 100 dots per inch. 210 mm is 8.27 inches
    // and 297 mm is 11.69 inches.
    QImage image(827, 1169, QImage::Format_RGB32);
    image.setDotsPerMeterX(3937);
    image.setDotsPerMeterY(3937);
    image.fill(Qt::white);
    return image;
}

TEST(TablePageLayout, SizingFitAndColumnBands) {
    std::vector<QStringList> rows;
    // Each row holds sixty W, sixty M and one x, far wider than the page at the font's natural
    // size.
    for (int i = 0; i < 10; ++i)
        rows.push_back({QString(60, QLatin1Char('W')), QString(60, QLatin1Char('M')), QStringLiteral("x")});
    const TextTable wide({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, rows);
    const QImage page = a4Page();
    const QSizeF paper(page.size());

    // Each case changes a default record, then checks the layout built from it.
    struct Case {
        const char* name;
        std::function<void(TablePrintSettings&)> set;
        std::function<void(const TablePageLayout&)> check;
    };
    const std::vector<Case> cases = {
        {"never: the wide columns go to a second band of pages",
         [](TablePrintSettings& s) { s.FitToPage = PrintFitToPage::fpNever; },
         [](const TablePageLayout& l) {
             EXPECT_DOUBLE_EQ(l.scale(), 1.0);
             // "W" * 60 fills a band alone; "M" * 60 and "x" share the second one.
             ASSERT_EQ(l.pageCount(), 2);
             EXPECT_EQ(l.page(0).firstColumn, 0);
             EXPECT_EQ(l.page(0).columnCount, 1);
             EXPECT_EQ(l.page(1).firstColumn, 1);
             EXPECT_EQ(l.page(1).columnCount, 2);
             EXPECT_TRUE(l.page(1).header);
             EXPECT_EQ(l.page(1).rowCount, 10);
         }},
        {"shrink: one page, scaled down",
         [](TablePrintSettings& s) { s.FitToPage = PrintFitToPage::fpShrink; },
         [](const TablePageLayout& l) {
             EXPECT_LT(l.scale(), 1.0);
             ASSERT_EQ(l.pageCount(), 1);
             EXPECT_EQ(l.page(0).columnCount, 3);
         }},
        {"custom shrinks as well", [](TablePrintSettings& s) { s.FitToPage = PrintFitToPage::fpCustom; },
         [](const TablePageLayout& l) { EXPECT_LT(l.scale(), 1.0); }},
        {"grow does not shrink", [](TablePrintSettings& s) { s.FitToPage = PrintFitToPage::fpGrow; },
         [](const TablePageLayout& l) { EXPECT_DOUBLE_EQ(l.scale(), 1.0); }},
        {"no auto size: equal shares of the width", [](TablePrintSettings& s) { s.NoAutoSize = true; },
         [](const TablePageLayout& l) {
             ASSERT_EQ(l.columnWidths().size(), 3u);
             EXPECT_DOUBLE_EQ(l.columnWidths()[0], l.columnWidths()[2]);
             // The three equal widths add up to 190 mm, which at 100 dots per inch is about 748
             // pixels, so about 249 each.
             EXPECT_NEAR(l.columnWidths()[0] * 3, (210 - 20) / 25.4 * 100, 1.0);
         }},
        {"fixed width: 25 mm each",
         [](TablePrintSettings& s) {
             s.UseFixedWidth = true;
             s.FixedWidth = 250;
         },
         [](const TablePageLayout& l) {
             // 25 mm at 100 dots per inch is about 98.4 pixels, and three such columns fit across
             // one page.
             EXPECT_NEAR(l.columnWidths()[1], 25 / 25.4 * 100, 0.01);
             EXPECT_EQ(l.pageCount(), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TablePrintSettings s;
        c.set(s);
        // The layout is measured on the page image, with the paper size given in the image's
        // pixels.
        const TablePageLayout layout(wide, s, page, paper);
        // Every case must lay out without error before its checks run.
        ASSERT_TRUE(layout.error().isEmpty()) << layout.error().toStdString();
        c.check(layout);
    }

    // Fixed row height: 20 mm rows, so fewer rows per page than with the font's height.
    const TextTable many = measurements(100);
    TablePrintSettings fixed;
    fixed.UseFixedHeight = true;
    // 200 tenths make 20 mm per row.
    fixed.FixedHeight = 200;
    const TablePageLayout tall(many, fixed, page, paper);
    // (297 - 20) / 20 is 13.85, so 13 rows fit, and the header row takes one of them, which leaves
    // 12 data rows.
    EXPECT_EQ(tall.page(0).rowCount, static_cast<int>((297 - 20) / 20) - 1); // the header row takes one
    const TablePageLayout normal(many, TablePrintSettings{}, page, paper);
    // With the font's natural row height, more than three times as many rows fit, so more than 36.
    EXPECT_GT(normal.page(0).rowCount, 3 * tall.page(0).rowCount);
}

TEST(TablePageLayout, PageNumberAndDateTexts) {
    const TextTable table = measurements(1);
    const QImage page = a4Page();
    TablePrintSettings s;
    const TablePageLayout plain(table, s, page, QSizeF(page.size()));
    // With the defaults, the page number is the bare number and the date reads dd.mm.yyyy.
    EXPECT_EQ(plain.pageNumberText(0), QStringLiteral("1"));
    EXPECT_EQ(plain.dateText(kNow), QStringLiteral("15.03.2024"));
    s.PagePrefix = cp("Лист ");
    s.PageNumSep = "/";
    s.PageSuffix = ".";
    s.DateFormat = "d mmmm yyyy";
    const TablePageLayout numbered(table, s, page, QSizeF(page.size()));
    // With the prefix, separator and suffix set, page 1 of 1 reads as the prefix, the number, the
    // separator, the count and the suffix.
    EXPECT_EQ(numbered.pageNumberText(0), QStringLiteral("Лист 1/1."));
    // mmmm gives the month's name in the genitive form used after a day.
    EXPECT_EQ(numbered.dateText(kNow), QStringLiteral("15 марта 2024"));
}

TEST(ModelTableSource, ChosenColumnsOfAModelInTheirOrder) {
    // A model of two rows and four columns with an empty first header. Each cell holds
    // "row/column", and only column 1 is left-aligned.
    QStandardItemModel model(2, 4);
    model.setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Время"), QStringLiteral("Значение"), QStringLiteral("Код ошибки")});
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) {
            auto* item = new QStandardItem(QStringLiteral("%1/%2").arg(r).arg(c));
            item->setTextAlignment(c == 1 ? Qt::AlignLeft : Qt::AlignRight);
            model.setItem(r, c, item);
        }
    // The source shows model columns 1, 2 and 3 in that order, so its column i is the model column
    // at position i in the list.
    const ModelTableSource source(model, {1, 2, 3});
    EXPECT_EQ(source.rowCount(), 2);
    EXPECT_EQ(source.columnCount(), 3);
    EXPECT_EQ(source.headerText(0), QStringLiteral("Время"));
    EXPECT_EQ(source.headerText(2), QStringLiteral("Код ошибки"));
    // Source cell (1, 0) is model cell (1, 1), and source cell (0, 2) is model cell (0, 3).
    EXPECT_EQ(source.cellText(1, 0), QStringLiteral("1/1"));
    EXPECT_EQ(source.cellText(0, 2), QStringLiteral("0/3"));
    // The alignment comes from the text alignment of the items in the mapped model column.
    EXPECT_EQ(source.alignment(0), Qt::AlignLeft);
    EXPECT_EQ(source.alignment(1), Qt::AlignRight);
}

} // namespace
} // namespace korvana::print
