// TPrintSettingsDialog (object name "asg_PSD"): the print settings dialog of a table, caption
// "Настройки печати".
//
// It edits a copy of TablePrintSettings: groups "Рамки", "Общие настройки", "Шрифты", "Дата и
// время", "Заголовок", "Страницы", "Поля", "Интервалы" and "Ориентация", and beside them a live
// preview of the printed pages ("Предварительный просмотр") on the printer's paper, redrawn after
// every change. Sizes are shown in millimetres with one decimal (the record keeps tenths of a
// millimetre). Below them the group "Принтер": "Печатать на" lists the system's default printer,
// the system's printers and "PDF-файл", with the PDF file's name ("Файл") and a button that picks
// it; OK stays disabled while "PDF-файл" is chosen without a name. "OK" accepts, "Отмена" rejects;
// the caller decides what to keep. Every control carries its label's text as its accessible name.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QPageLayout>
#include <QStringList>
#include <array>

#include "print/print_settings.h"
#include "print/printer_choice.h"
#include "print/table_printer.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace korvana::print {

// The page picture of the preview.
class PrintPreview : public QWidget {
    Q_OBJECT
public:
    explicit PrintPreview(QWidget* parent = nullptr);
    void setImage(const QImage& page);
    const QImage& image() const { return image_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

class TPrintSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // `paper`: the printer's page (size and, with UseDefOrientation, orientation); `now`: the
    // moment whose date and time the preview shows.
    TPrintSettingsDialog(const TablePrintSettings& settings, const PrintTableSource& source,
                         const QPageLayout& paper, const ScreenFonts& screen, const QDateTime& now,
                         QWidget* parent = nullptr);

    // The settings as the controls show them.
    TablePrintSettings settings() const;

    // The printer: `choice` shown among the system's `printers` and its default printer ("" when
    // it has none); a chosen printer the system no longer has stays in the list.
    void setPrinterChoice(const PrinterChoice& choice, const QStringList& printers,
                          const QString& defaultPrinter);
    PrinterChoice printerChoice() const;

    // Fonts: 0 cells, 1 header, 2 footer (the buttons open the font and colour dialogs).
    enum FontKind { kCellFont = 0, kHeaderFont = 1, kFooterFont = 2 };
    void setPrintFont(FontKind kind, const PrintFont& font);

    // The preview.
    int previewPageCount() const { return pageCount_; }
    int previewPage() const { return page_; }
    void showPreviewPage(int index);
    PrintPreview* preview() const { return preview_; }
    QLabel* previewPageLabel() const { return lblPage_; }
    // The page picture as printed at `dpi` (for tests of what the preview shows).
    QImage renderPage(int index, double dpi) const;

    // Controls.
    QComboBox* cbBorders() const { return cbBorders_; }
    QComboBox* cbBorderStyle() const { return cbBorderStyle_; }
    QCheckBox* chbxCentered() const { return chbxCentered_; }
    QCheckBox* chbxNoAutoSize() const { return chbxNoAutoSize_; }
    QCheckBox* chbxRepeatRows() const { return chbxRepeatRows_; }
    QCheckBox* chbxRepeatCols() const { return chbxRepeatCols_; }
    QCheckBox* chbxDisplayFont() const { return chbxDisplayFont_; }
    QComboBox* cbFitToPage() const { return cbFitToPage_; }
    QCheckBox* chbxFixedHeight() const { return chbxFixedHeight_; }
    QDoubleSpinBox* edFixedHeight() const { return edFixedHeight_; }
    QCheckBox* chbxFixedWidth() const { return chbxFixedWidth_; }
    QDoubleSpinBox* edFixedWidth() const { return edFixedWidth_; }
    QComboBox* cbDate() const { return cbDate_; }
    QLineEdit* edDateFormat() const { return edDateFormat_; }
    QComboBox* cbTime() const { return cbTime_; }
    QComboBox* cbTitle() const { return cbTitle_; }
    QPlainTextEdit* edTitle() const { return edTitle_; }
    QComboBox* cbPageNr() const { return cbPageNr_; }
    QLineEdit* edPagePrefix() const { return edPagePrefix_; }
    QLineEdit* edPageNumSep() const { return edPageNumSep_; }
    QLineEdit* edPageSuffix() const { return edPageSuffix_; }
    QDoubleSpinBox* edLeft() const { return edLeft_; }
    QDoubleSpinBox* edRight() const { return edRight_; }
    QDoubleSpinBox* edHeader() const { return edHeader_; }
    QDoubleSpinBox* edFooter() const { return edFooter_; }
    QDoubleSpinBox* edColumnSpacing() const { return edColumnSpacing_; }
    QDoubleSpinBox* edRowSpacing() const { return edRowSpacing_; }
    QDoubleSpinBox* edTitleSpacing() const { return edTitleSpacing_; }
    QRadioButton* rbPortrait() const { return rbPortrait_; }
    QRadioButton* rbLandscape() const { return rbLandscape_; }
    QCheckBox* chbxDefOrientation() const { return chbxDefOrientation_; }
    QComboBox* cbPrinter() const { return cbPrinter_; }
    QLineEdit* edPdfFile() const { return edPdfFile_; }
    QToolButton* btnPdfFile() const { return btnPdfFile_; }
    QPushButton* btnOk() const { return btnOk_; }
    QPushButton* btnCancel() const { return btnCancel_; }

private:
    QWidget* buildBorders();
    QWidget* buildGeneral();
    QWidget* buildFonts();
    QWidget* buildDateTime();
    QWidget* buildTitle();
    QWidget* buildPages();
    QWidget* buildMargins();
    QWidget* buildSpacing();
    QWidget* buildOrientation();
    QWidget* buildPreview();
    QWidget* buildPrinter();
    void printerChanged();
    QComboBox* positionBox(const QString& label);
    QDoubleSpinBox* mmBox(const QString& label, double max);
    void chooseFont(FontKind kind);
    void chooseColor(FontKind kind);
    void showFontText(FontKind kind);
    void settingsChanged();
    QSizeF paperMm(const TablePrintSettings& settings) const;
    // The picture of page `index` (clamped to the pages there are) and the number of pages.
    QImage render(const TablePrintSettings& settings, int& index, double dpi, int& pages) const;

    TablePrintSettings initial_;
    const PrintTableSource& source_;
    QPageLayout paper_;
    ScreenFonts screen_;
    QDateTime now_;
    std::array<PrintFont, 3> fonts_;
    int page_ = 0;
    int pageCount_ = 0;
    bool loading_ = true;

    QComboBox* cbBorders_ = nullptr;
    QComboBox* cbBorderStyle_ = nullptr;
    QCheckBox* chbxCentered_ = nullptr;
    QCheckBox* chbxNoAutoSize_ = nullptr;
    QCheckBox* chbxRepeatRows_ = nullptr;
    QCheckBox* chbxRepeatCols_ = nullptr;
    QCheckBox* chbxDisplayFont_ = nullptr;
    QComboBox* cbFitToPage_ = nullptr;
    QCheckBox* chbxFixedHeight_ = nullptr;
    QDoubleSpinBox* edFixedHeight_ = nullptr;
    QCheckBox* chbxFixedWidth_ = nullptr;
    QDoubleSpinBox* edFixedWidth_ = nullptr;
    std::array<QLabel*, 3> lblFont_{};
    QComboBox* cbDate_ = nullptr;
    QLineEdit* edDateFormat_ = nullptr;
    QComboBox* cbTime_ = nullptr;
    QComboBox* cbTitle_ = nullptr;
    QPlainTextEdit* edTitle_ = nullptr;
    QComboBox* cbPageNr_ = nullptr;
    QLineEdit* edPagePrefix_ = nullptr;
    QLineEdit* edPageNumSep_ = nullptr;
    QLineEdit* edPageSuffix_ = nullptr;
    QDoubleSpinBox* edLeft_ = nullptr;
    QDoubleSpinBox* edRight_ = nullptr;
    QDoubleSpinBox* edHeader_ = nullptr;
    QDoubleSpinBox* edFooter_ = nullptr;
    QDoubleSpinBox* edColumnSpacing_ = nullptr;
    QDoubleSpinBox* edRowSpacing_ = nullptr;
    QDoubleSpinBox* edTitleSpacing_ = nullptr;
    QRadioButton* rbPortrait_ = nullptr;
    QRadioButton* rbLandscape_ = nullptr;
    QCheckBox* chbxDefOrientation_ = nullptr;
    PrintPreview* preview_ = nullptr;
    QLabel* lblPage_ = nullptr;
    QToolButton* btnPrev_ = nullptr;
    QToolButton* btnNext_ = nullptr;
    QComboBox* cbPrinter_ = nullptr;
    QLineEdit* edPdfFile_ = nullptr;
    QToolButton* btnPdfFile_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
};

} // namespace korvana::print
