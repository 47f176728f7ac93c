// The print settings dialog: its controls show the record (sizes in millimetres), edits come back
// in the record, the preview follows the settings, and every control is named.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "common/cp1251.h"
#include "print/print_dialog.h"

namespace korvana::print {
namespace {

// Turns UTF-8 literals into the CP1251 bytes that the settings record keeps in its text fields.
// The dialog's widgets show the same text as Unicode, as the first test checks for the page prefix
// and the title.
std::string cp(std::string_view utf8) {
    return common::utf8ToCp1251(utf8);
}

// A three-column table source whose cells are computed from the row number, so any row count can
// be asked for without storing texts.
class Rows final : public PrintTableSource {
public:
    explicit Rows(int count) : count_(count) {}
    int rowCount() const override { return count_; }
    int columnCount() const override { return 3; }
    QString headerText(int column) const override {
        return QStringList{QStringLiteral("Время"), QStringLiteral("Значение"), QStringLiteral("Код ошибки")}
            .at(column);
    }
    QString cellText(int row, int column) const override {
        // Column 0 gives a time whose minutes are the row modulo 60, padded to two digits. Column
        // 1 gives the row times 1.5 and column 2 the row itself, so row 7 reads "01.03.2024
        // 08:07:00", "10.5", "7".
        return column == 0 ? QStringLiteral("01.03.2024 08:%1:00").arg(row % 60, 2, 10, QLatin1Char('0'))
                           : QString::number(row * (column == 1 ? 1.5 : 1.0));
    }
    Qt::Alignment alignment(int column) const override {
        return column == 0 ? Qt::AlignLeft : Qt::AlignRight;
    }

private:
    int count_;
};

// Every dialog gets a fixed clock and an A4 portrait layout with no margins, so date texts and
// preview sizes do not depend on the machine.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 20, 30));
const QPageLayout kA4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());

// Lengths in the record are tenths of a millimetre, so LeftSize 125 shows as 12.5 mm and
// ColumnSpacing 35 as 3.5 mm.
TEST(PrintSettingsDialog, ShowsTheRecordInMillimetresAndGivesItBackUnchanged) {
    const Rows rows(20);
    TablePrintSettings s;
    s.LeftSize = 125;
    s.ColumnSpacing = 35;
    s.Borders = PrintBorders::pbAround;
    s.BorderStyle = PrintPenStyle::psDot;
    s.Title = PrintPosition::ppTopCenter;
    s.PageNr = PrintPosition::ppBottomRight;
    s.PagePrefix = cp("Стр. ");
    s.Orientation = PrintOrientation::poLandscape;
    s.RepeatFixedRows = true;
    setPrintTitle(s, cp("Первая строка\nВторая строка"));
    TPrintSettingsDialog dialog(s, rows, kA4, {}, kNow);

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Настройки печати"));
    EXPECT_EQ(dialog.objectName(), QStringLiteral("asg_PSD"));
    EXPECT_DOUBLE_EQ(dialog.edLeft()->value(), 12.5);
    EXPECT_EQ(dialog.edLeft()->suffix(), QStringLiteral(" мм"));
    EXPECT_DOUBLE_EQ(dialog.edColumnSpacing()->value(), 3.5);
    // The header size was not set, so this is its default of 100 tenths.
    EXPECT_DOUBLE_EQ(dialog.edHeader()->value(), 10.0);
    EXPECT_EQ(dialog.cbBorders()->currentIndex(), 5);
    EXPECT_EQ(dialog.cbBorderStyle()->currentIndex(), 2);
    EXPECT_EQ(dialog.cbTitle()->currentText(), QStringLiteral("Вверху по центру"));
    EXPECT_EQ(dialog.edTitle()->toPlainText(), QStringLiteral("Первая строка\nВторая строка"));
    EXPECT_EQ(dialog.edPagePrefix()->text(), QStringLiteral("Стр. "));
    EXPECT_TRUE(dialog.rbLandscape()->isChecked());
    EXPECT_TRUE(dialog.chbxRepeatRows()->isChecked());
    // Centered was not set either, and its default is true.
    EXPECT_TRUE(dialog.chbxCentered()->isChecked());
    // Reading every control back gives the record the dialog was given, field for field, so
    // nothing is lost through the widgets.
    EXPECT_EQ(dialog.settings(), s);
}

TEST(PrintSettingsDialog, EditsComeBackInTheRecord) {
    const Rows rows(20);
    // Each edit below is made on a default record and then looked for, converted, in the record
    // that settings() builds.
    TPrintSettingsDialog dialog(TablePrintSettings{}, rows, kA4, {}, kNow);
    // The spin boxes take millimetres: 12.3 mm comes back as 123 tenths, 1.5 mm of row spacing as
    // 15, and 30 mm of fixed width as 300.
    dialog.edLeft()->setValue(12.3);
    dialog.edFooter()->setValue(0);
    dialog.edRowSpacing()->setValue(1.5);
    dialog.chbxFixedWidth()->setChecked(true);
    // The fixed-width field follows its check box and becomes editable once the box is ticked.
    EXPECT_TRUE(dialog.edFixedWidth()->isEnabled());
    dialog.edFixedWidth()->setValue(30);
    // For FitToPage and the positions, the combo index is the number the record stores. Index 3 is
    // fpAlways, 4 is ppBottomLeft, 5 is ppBottomRight and 6 is ppBottomCenter, the same numbers
    // the INI file is written with.
    dialog.cbFitToPage()->setCurrentIndex(3);
    dialog.cbDate()->setCurrentIndex(4);
    dialog.edDateFormat()->setText(QStringLiteral("yyyy-mm-dd"));
    dialog.cbTime()->setCurrentIndex(5);
    dialog.cbPageNr()->setCurrentIndex(6);
    dialog.edPageNumSep()->setText(QStringLiteral(" из "));
    dialog.chbxCentered()->setChecked(false);
    dialog.chbxDefOrientation()->setChecked(true);
    // Using the default orientation disables the choice between portrait and landscape.
    EXPECT_FALSE(dialog.rbPortrait()->isEnabled());
    dialog.edTitle()->setPlainText(QStringLiteral("Цех-1\nДавление"));
    // Only the header font is set here, and the table font is checked below to stay at its
    // default.
    dialog.setPrintFont(TPrintSettingsDialog::kHeaderFont,
                        {"Liberation Serif", 14, kFontBold | kFontItalic, 0xFF});

    const TablePrintSettings s = dialog.settings();
    EXPECT_EQ(s.LeftSize, 123);
    EXPECT_EQ(s.FooterSize, 0);
    EXPECT_EQ(s.RowSpacing, 15);
    EXPECT_TRUE(s.UseFixedWidth);
    EXPECT_EQ(s.FixedWidth, 300);
    EXPECT_EQ(s.FitToPage, PrintFitToPage::fpAlways);
    EXPECT_EQ(s.Date, PrintPosition::ppBottomLeft);
    EXPECT_EQ(s.DateFormat, "yyyy-mm-dd");
    EXPECT_EQ(s.Time, PrintPosition::ppBottomRight);
    EXPECT_EQ(s.PageNr, PrintPosition::ppBottomCenter);
    EXPECT_EQ(s.PageNumSep, cp(" из "));
    EXPECT_FALSE(s.Centered);
    EXPECT_TRUE(s.UseDefOrientation);
    // The two lines of the plain text edit become two title lines, each converted to CP1251.
    EXPECT_EQ(s.TitleLines, (std::vector<std::string>{cp("Цех-1"), cp("Давление")}));
    EXPECT_EQ(s.HeaderFont, (PrintFont{"Liberation Serif", 14, kFontBold | kFontItalic, 0xFF}));
    EXPECT_EQ(s.Font, PrintFont{});
}

TEST(PrintSettingsDialog, ThePreviewFollowsTheSettings) {
    // 400 rows are enough for several portrait pages.
    const Rows rows(400);
    TPrintSettingsDialog dialog(TablePrintSettings{}, rows, kA4, {}, kNow);
    dialog.show();
    // The preview is checked only once the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The page count is not fixed here; later steps only compare against it.
    const int pages = dialog.previewPageCount();
    EXPECT_GE(pages, 6);
    EXPECT_EQ(dialog.previewPageLabel()->text(), QStringLiteral("Страница 1 из %1").arg(pages));
    // The preview's picture is the A4 page, portrait.
    EXPECT_GT(dialog.preview()->image().height(), dialog.preview()->image().width());

    QToolButton* forward = nullptr;
    // The forward button is found among all tool buttons by its accessible name.
    for (QToolButton* b : dialog.findChildren<QToolButton*>())
        if (b->accessibleName() == QStringLiteral("Следующая страница"))
            forward = b;
    ASSERT_NE(forward, nullptr);
    QTest::mouseClick(forward, Qt::LeftButton);
    // The page index counts from 0 and the label counts from 1, so after one step forward the
    // index is 1 and the label shows page 2.
    EXPECT_EQ(dialog.previewPage(), 1);
    EXPECT_EQ(dialog.previewPageLabel()->text(), QStringLiteral("Страница 2 из %1").arg(pages));

    // Landscape: fewer rows per page, so more pages, and a wide picture.
    dialog.rbLandscape()->setChecked(true);
    EXPECT_GT(dialog.previewPageCount(), pages);
    EXPECT_GT(dialog.preview()->image().width(), dialog.preview()->image().height());
    // Larger row spacing: more pages still.
    const int landscape = dialog.previewPageCount();
    // The spin box takes millimetres, so 6 means 60 tenths between rows.
    dialog.edRowSpacing()->setValue(6);
    EXPECT_GT(dialog.previewPageCount(), landscape);

    // What the preview paints changes with the borders: more dark pixels with every cell framed.
    auto dark = [](const QImage& image) {
        // Counts the pixels whose gray level is below 128, the dark half of the 0 to 255 range.
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    // The first page is rendered without borders as the baseline. Choosing index 1 of the border
    // combo must add more than 1000 dark pixels.
    const int plain = dark(dialog.renderPage(0, 72));
    dialog.cbBorders()->setCurrentIndex(1);
    EXPECT_GT(dark(dialog.renderPage(0, 72)), plain + 1000);

    // Margins that leave no room: no pages, the reason on the preview.
    dialog.edLeft()->setValue(150);
    // 150 mm on each side makes 300 mm, more than the 210 mm width of the A4 page, so no column
    // fits.
    dialog.edRight()->setValue(150);
    EXPECT_EQ(dialog.previewPageCount(), 0);
    // With no pages, the page label is cleared.
    EXPECT_TRUE(dialog.previewPageLabel()->text().isEmpty());
}

// Checks that each group box is present by its title and that every interactive control has an
// accessible name.
TEST(PrintSettingsDialog, EveryControlIsNamedAndEveryGroupIsThere) {
    const Rows rows(3);
    TPrintSettingsDialog dialog(TablePrintSettings{}, rows, kA4, {}, kNow);
    QStringList groups;
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
        groups << box->title();
    for (const char* title : {"Рамки", "Общие настройки", "Шрифты", "Дата и время", "Заголовок", "Страницы",
                              "Поля", "Интервалы", "Ориентация", "Предварительный просмотр"})
        EXPECT_TRUE(groups.contains(QString::fromUtf8(title))) << title;

    // Controls are gathered by type: buttons, combo boxes, double spin boxes, plain text edits and
    // line edits.
    QList<QWidget*> controls;
    for (auto* w : dialog.findChildren<QAbstractButton*>())
        controls << w;
    for (auto* w : dialog.findChildren<QComboBox*>())
        controls << w;
    for (auto* w : dialog.findChildren<QDoubleSpinBox*>())
        controls << w;
    for (auto* w : dialog.findChildren<QPlainTextEdit*>())
        controls << w;
    // Line edits whose parent is a spin box or a combo box are the editors inside those widgets.
    // The outer widget carries the name, so these are skipped.
    for (auto* w : dialog.findChildren<QLineEdit*>())
        if (!qobject_cast<QAbstractSpinBox*>(w->parentWidget()) &&
            !qobject_cast<QComboBox*>(w->parentWidget()))
            controls << w;
    // At least 40 controls must be found, so an empty search cannot pass the naming check by
    // default.
    EXPECT_GE(controls.size(), 40);
    for (QWidget* w : controls)
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
    // A labelled field is named by its label.
    EXPECT_EQ(dialog.edLeft()->accessibleName(), QStringLiteral("Левое"));
    // The page-number combo is named by its label in the same way, and the cancel button shows its
    // own text.
    EXPECT_EQ(dialog.cbPageNr()->accessibleName(), QStringLiteral("Номер страницы"));
    EXPECT_EQ(dialog.btnCancel()->text(), QStringLiteral("Отмена"));
}

} // namespace
} // namespace korvana::print
