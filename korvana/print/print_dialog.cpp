/*
 * Provides the print settings dialog and its page preview. The constructor builds the group boxes
 * through the build* helpers and fills the controls from a TablePrintSettings. It then connects
 * every control to settingsChanged, which re-renders the current page through TablePageLayout into
 * PrintPreview. settings() reads the controls back into a copy of the initial record. The three
 * fonts live in fonts_ and change only through the font and colour dialogs. The printer row is
 * separate: setPrinterChoice fills it, printerChoice reads it, and printerChanged keeps the file
 * field and OK button consistent. loading_ keeps settingsChanged from rendering until the
 * constructor has filled the controls.
 */
#include "print/print_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "common/qt/qt_text.h"

namespace korvana::print {

namespace {

// The Russian literals in this file are UTF-8 in the source, so they go through fromUtf8.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

using common::qt::fromCp;
using common::qt::toCp;

// The preview is rendered at this many dots per inch. A 210 mm page gives about 794 pixels.
constexpr double kPreviewDpi = 96;

QGroupBox* group(const char* title, QLayout* layout) {
    auto* box = new QGroupBox(u8(title));
    box->setAccessibleName(box->title());
    box->setLayout(layout);
    return box;
}

QFormLayout* form() {
    auto* layout = new QFormLayout;
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return layout;
}

QCheckBox* check(const char* text) {
    auto* box = new QCheckBox(u8(text));
    box->setAccessibleName(box->text());
    return box;
}

// A field with its label in a form: the label's text is the field's accessible name.
template <class W> W* addRow(QFormLayout* layout, const QString& label, W* field) {
    field->setAccessibleName(label);
    layout->addRow(label, field);
    return field;
}

// Item order is significant: the constructor and settings() cast currentIndex directly to and from
// the matching enum.
QComboBox* choices(std::initializer_list<const char*> texts) {
    auto* box = new QComboBox;
    for (const char* text : texts)
        box->addItem(u8(text));
    return box;
}

} // namespace

// --- preview ---------------------------------------------------------------------------------

PrintPreview::PrintPreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("preview"));
    // The widget expands so that the preview column takes the spare space.
    setAccessibleName(u8("Предварительный просмотр"));
    setMinimumSize(240, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PrintPreview::setImage(const QImage& page) {
    image_ = page;
    update();
}

QSize PrintPreview::sizeHint() const {
    return {330, 460};
}

// The page is scaled to fit the widget less 8 px on each side and centred. It gets a translucent
// shadow offset by 3 px and a black frame. For example, a 794×1123 page in a 330×460 widget is
// limited by the 444 px height and drawn about 314×444.
void PrintPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    // Before the first setImage only the dark background shows.
    if (image_.isNull())
        return;
    const QSizeF room = QSizeF(rect().size()) - QSizeF(16, 16);
    QSizeF size = QSizeF(image_.size()).scaled(room, Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.fillRect(target.translated(3, 3), QColor(0, 0, 0, 90));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
    painter.setPen(Qt::black);
    painter.drawRect(target);
}

// --- dialog ----------------------------------------------------------------------------------

TPrintSettingsDialog::TPrintSettingsDialog(const TablePrintSettings& settings, const PrintTableSource& source,
                                           const QPageLayout& paper, const ScreenFonts& screen,
                                           const QDateTime& now, QWidget* parent)
    : QDialog(parent), initial_(settings), source_(source), paper_(paper), screen_(screen),
      now_(now), fonts_{settings.Font, settings.HeaderFont, settings.FooterFont} {
    // The object name is set explicitly, so it can be used to find the dialog.
    setObjectName(QStringLiteral("asg_PSD"));
    setWindowTitle(u8("Настройки печати"));
    setAccessibleName(windowTitle());

    // Three columns of groups. General spans two rows, and the margins and printer rows span all
    // three columns.
    auto* columns = new QGridLayout;
    columns->addWidget(buildBorders(), 0, 0);
    columns->addWidget(buildFonts(), 1, 0);
    columns->addWidget(buildOrientation(), 2, 0);
    columns->addWidget(buildGeneral(), 0, 1, 2, 1);
    columns->addWidget(buildSpacing(), 2, 1);
    columns->addWidget(buildTitle(), 0, 2);
    columns->addWidget(buildDateTime(), 1, 2);
    columns->addWidget(buildPages(), 2, 2);
    columns->addWidget(buildMargins(), 3, 0, 1, 3);
    columns->addWidget(buildPrinter(), 4, 0, 1, 3);
    columns->setRowStretch(5, 1);

    auto* buttons = new QDialogButtonBox;
    btnOk_ = buttons->addButton(u8("OK"), QDialogButtonBox::AcceptRole);
    btnCancel_ = buttons->addButton(u8("Отмена"), QDialogButtonBox::RejectRole);
    btnOk_->setAccessibleName(btnOk_->text());
    btnCancel_->setAccessibleName(btnCancel_->text());
    btnOk_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* body = new QHBoxLayout;
    body->addLayout(columns, 3);
    // The settings take 3 parts of the width and the preview 2.
    body->addWidget(buildPreview(), 2);
    auto* main = new QVBoxLayout(this);
    main->addLayout(body, 1);
    main->addWidget(buttons);

    // The controls from the record.
    const TablePrintSettings& s = settings;
    // Combo indices are the enum values themselves, in the order given by choices().
    cbBorders_->setCurrentIndex(static_cast<int>(s.Borders));
    cbBorderStyle_->setCurrentIndex(static_cast<int>(s.BorderStyle));
    chbxCentered_->setChecked(s.Centered);
    chbxNoAutoSize_->setChecked(s.NoAutoSize);
    chbxRepeatRows_->setChecked(s.RepeatFixedRows);
    chbxRepeatCols_->setChecked(s.RepeatFixedCols);
    chbxDisplayFont_->setChecked(s.UseDisplFont);
    cbFitToPage_->setCurrentIndex(static_cast<int>(s.FitToPage));
    chbxFixedHeight_->setChecked(s.UseFixedHeight);
    // Stored lengths are converted to millimetres for the spin boxes. settings() converts them
    // back with unitsFromMm.
    edFixedHeight_->setValue(mmFromUnits(s.FixedHeight));
    chbxFixedWidth_->setChecked(s.UseFixedWidth);
    edFixedWidth_->setValue(mmFromUnits(s.FixedWidth));
    // The font labels are drawn from fonts_, which the initializer list filled from the record's
    // three fonts.
    for (int kind = 0; kind < 3; ++kind)
        showFontText(static_cast<FontKind>(kind));
    cbDate_->setCurrentIndex(static_cast<int>(s.Date));
    edDateFormat_->setText(fromCp(s.DateFormat));
    cbTime_->setCurrentIndex(static_cast<int>(s.Time));
    cbTitle_->setCurrentIndex(static_cast<int>(s.Title));
    // The title's lines are joined with newlines for the editor. settings() hands the text back to
    // setPrintTitle.
    QStringList title;
    for (const std::string& line : printedTitle(s))
        title << fromCp(line);
    edTitle_->setPlainText(title.join(QLatin1Char('\n')));
    cbPageNr_->setCurrentIndex(static_cast<int>(s.PageNr));
    edPagePrefix_->setText(fromCp(s.PagePrefix));
    edPageNumSep_->setText(fromCp(s.PageNumSep));
    edPageSuffix_->setText(fromCp(s.PageSuffix));
    edLeft_->setValue(mmFromUnits(s.LeftSize));
    edRight_->setValue(mmFromUnits(s.RightSize));
    edHeader_->setValue(mmFromUnits(s.HeaderSize));
    edFooter_->setValue(mmFromUnits(s.FooterSize));
    edColumnSpacing_->setValue(mmFromUnits(s.ColumnSpacing));
    edRowSpacing_->setValue(mmFromUnits(s.RowSpacing));
    edTitleSpacing_->setValue(mmFromUnits(s.TitleSpacing));
    (s.Orientation == PrintOrientation::poLandscape ? rbLandscape_ : rbPortrait_)->setChecked(true);
    chbxDefOrientation_->setChecked(s.UseDefOrientation);
    // An empty choice and empty list leave only the default-printer and PDF entries, with the
    // default selected.
    setPrinterChoice(PrinterChoice{}, {}, {});
    // From here on settingsChanged renders. The change connections below are made after the
    // controls are filled.
    loading_ = false;

    // Every change redraws the preview.
    for (QComboBox* box : findChildren<QComboBox*>())
        connect(box, &QComboBox::currentIndexChanged, this, &TPrintSettingsDialog::settingsChanged);
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, this, &TPrintSettingsDialog::settingsChanged);
    for (QRadioButton* box : findChildren<QRadioButton*>())
        connect(box, &QRadioButton::toggled, this, &TPrintSettingsDialog::settingsChanged);
    for (QDoubleSpinBox* box : findChildren<QDoubleSpinBox*>())
        connect(box, &QDoubleSpinBox::valueChanged, this, &TPrintSettingsDialog::settingsChanged);
    // Spin boxes contain a QLineEdit child whose text changes with the value. Skipping those
    // avoids a second redraw for each spin box edit.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        if (!qobject_cast<QDoubleSpinBox*>(edit->parentWidget()))
            connect(edit, &QLineEdit::textChanged, this, &TPrintSettingsDialog::settingsChanged);
    // QPlainTextEdit has its own textChanged, which the QLineEdit loop does not reach.
    connect(edTitle_, &QPlainTextEdit::textChanged, this, &TPrintSettingsDialog::settingsChanged);
    // Draws the first preview, since filling the controls emitted nothing that could reach this
    // slot.
    settingsChanged();
}

// The label argument is not used. The seven entries follow PrintPosition, starting with "none".
QComboBox* TPrintSettingsDialog::positionBox(const QString&) {
    return choices({"Нет", "Вверху слева", "Вверху справа", "Вверху по центру", "Внизу слева", "Внизу справа",
                    "Внизу по центру"});
}

// Spin boxes show one decimal, step by 0.5 mm and run from 0 to max.
QDoubleSpinBox* TPrintSettingsDialog::mmBox(const QString& label, double max) {
    auto* box = new QDoubleSpinBox;
    box->setAccessibleName(label);
    box->setDecimals(1);
    box->setSingleStep(0.5);
    box->setRange(0, max);
    box->setSuffix(u8(" мм"));
    box->setAlignment(Qt::AlignRight);
    return box;
}

QWidget* TPrintSettingsDialog::buildBorders() {
    auto* layout = form();
    cbBorders_ =
        addRow(layout, u8("Линии"),
               choices({"Нет", "Все ячейки", "Все ячейки, двойная рамка", "Вертикальные", "Горизонтальные",
                        "Рамка вокруг", "Рамка и вертикальные", "Рамка и горизонтальные", "Особые"}));
    cbBorderStyle_ = addRow(layout, u8("Стиль линий"),
                            choices({"Сплошная", "Штрихи", "Точки", "Штрих-точка", "Штрих-точка-точка",
                                     "Без линий", "Сплошная внутри рамки"}));
    return group("Рамки", layout);
}

QWidget* TPrintSettingsDialog::buildGeneral() {
    auto* layout = form();
    chbxCentered_ = check("Таблица по центру страницы");
    chbxNoAutoSize_ = check("Не подбирать ширину столбцов");
    chbxRepeatRows_ = check("Повторять строку заголовков");
    chbxRepeatCols_ = check("Повторять фиксированные столбцы");
    chbxDisplayFont_ = check("Шрифты экрана");
    for (QCheckBox* box :
         {chbxCentered_, chbxNoAutoSize_, chbxRepeatRows_, chbxRepeatCols_, chbxDisplayFont_})
        layout->addRow(box);
    cbFitToPage_ = addRow(layout, u8("По ширине страницы"),
                          choices({"Не менять", "Только увеличивать", "Только уменьшать", "Всегда",
                                   "Уменьшать по необходимости"}));
    chbxFixedHeight_ = check("Высота строк");
    // The spin box is named after its checkbox, since the checkbox serves as its form label.
    edFixedHeight_ = mmBox(chbxFixedHeight_->text(), 999.9);
    layout->addRow(chbxFixedHeight_, edFixedHeight_);
    chbxFixedWidth_ = check("Ширина столбцов");
    edFixedWidth_ = mmBox(chbxFixedWidth_->text(), 999.9);
    layout->addRow(chbxFixedWidth_, edFixedWidth_);
    // Each spin box is usable only while its checkbox is on.
    connect(chbxFixedHeight_, &QCheckBox::toggled, edFixedHeight_, &QWidget::setEnabled);
    connect(chbxFixedWidth_, &QCheckBox::toggled, edFixedWidth_, &QWidget::setEnabled);
    // Explicit because setChecked in the constructor emits toggled only when the state changes,
    // which never happens when the flag is false.
    edFixedHeight_->setEnabled(initial_.UseFixedHeight);
    edFixedWidth_->setEnabled(initial_.UseFixedWidth);
    return group("Общие настройки", layout);
}

QWidget* TPrintSettingsDialog::buildFonts() {
    auto* layout = new QGridLayout;
    const char* names[3] = {"Ячейки", "Заголовки", "Колонтитулы"};
    const char* fontNames[3] = {"Шрифт ячеек", "Шрифт заголовков", "Шрифт колонтитулов"};
    const char* colorNames[3] = {"Цвет ячеек", "Цвет заголовков", "Цвет колонтитулов"};
    // Each font kind uses two grid rows: name and description on the first, the two buttons on the
    // second. The lambdas capture the index so each button edits its own fonts_ entry.
    for (int kind = 0; kind < 3; ++kind) {
        auto* label = new QLabel(u8(names[kind]));
        lblFont_[static_cast<std::size_t>(kind)] = new QLabel;
        lblFont_[static_cast<std::size_t>(kind)]->setAccessibleName(u8(names[kind]));
        auto* font = new QPushButton(u8("Шрифт..."));
        font->setAccessibleName(u8(fontNames[kind]));
        auto* color = new QPushButton(u8("Цвет..."));
        color->setAccessibleName(u8(colorNames[kind]));
        connect(font, &QPushButton::clicked, this, [this, kind] { chooseFont(static_cast<FontKind>(kind)); });
        connect(color, &QPushButton::clicked, this,
                [this, kind] { chooseColor(static_cast<FontKind>(kind)); });
        layout->addWidget(label, kind * 2, 0);
        layout->addWidget(lblFont_[static_cast<std::size_t>(kind)], kind * 2, 1, 1, 2);
        layout->addWidget(font, kind * 2 + 1, 1);
        layout->addWidget(color, kind * 2 + 1, 2);
    }
    return group("Шрифты", layout);
}

QWidget* TPrintSettingsDialog::buildDateTime() {
    auto* layout = form();
    cbDate_ = addRow(layout, u8("Дата"), positionBox({}));
    edDateFormat_ = addRow(layout, u8("Формат даты"), new QLineEdit);
    edDateFormat_->setPlaceholderText(QStringLiteral("dd.mm.yyyy"));
    cbTime_ = addRow(layout, u8("Время"), positionBox({}));
    return group("Дата и время", layout);
}

QWidget* TPrintSettingsDialog::buildTitle() {
    auto* layout = form();
    cbTitle_ = addRow(layout, u8("Положение"), positionBox({}));
    edTitle_ = new QPlainTextEdit;
    edTitle_->setAccessibleName(u8("Текст заголовка"));
    edTitle_->setTabChangesFocus(true);
    // Sized to three text lines plus 12 px for the frame.
    edTitle_->setFixedHeight(edTitle_->fontMetrics().lineSpacing() * 3 + 12);
    auto* label = new QLabel(u8("Текст заголовка"));
    layout->addRow(label);
    layout->addRow(edTitle_);
    return group("Заголовок", layout);
}

QWidget* TPrintSettingsDialog::buildPages() {
    auto* layout = form();
    cbPageNr_ = addRow(layout, u8("Номер страницы"), positionBox({}));
    edPagePrefix_ = addRow(layout, u8("Текст перед номером"), new QLineEdit);
    edPageNumSep_ = addRow(layout, u8("Разделитель перед числом страниц"), new QLineEdit);
    edPageSuffix_ = addRow(layout, u8("Текст после номера"), new QLineEdit);
    // Long labels such as the separator text move above their fields instead of squeezing them.
    layout->setRowWrapPolicy(QFormLayout::WrapLongRows);
    return group("Страницы", layout);
}

QWidget* TPrintSettingsDialog::buildMargins() {
    auto* layout = new QHBoxLayout;
    // The label becomes the spin box's buddy, and its text its accessible name.
    auto add = [&](const char* label, QDoubleSpinBox*& field) {
        auto* text = new QLabel(u8(label));
        field = mmBox(text->text(), 999.9);
        text->setBuddy(field);
        layout->addWidget(text);
        layout->addWidget(field);
        layout->addSpacing(8);
    };
    add("Левое", edLeft_);
    add("Правое", edRight_);
    add("Верхнее", edHeader_);
    add("Нижнее", edFooter_);
    layout->addStretch(1);
    return group("Поля", layout);
}

QWidget* TPrintSettingsDialog::buildPrinter() {
    auto* layout = new QHBoxLayout;
    auto* label = new QLabel(u8("Печатать на"));
    cbPrinter_ = new QComboBox;
    cbPrinter_->setObjectName(QStringLiteral("cbPrinter"));
    cbPrinter_->setAccessibleName(label->text());
    cbPrinter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    label->setBuddy(cbPrinter_);
    auto* fileLabel = new QLabel(u8("Файл"));
    edPdfFile_ = new QLineEdit;
    edPdfFile_->setObjectName(QStringLiteral("edPdfFile"));
    edPdfFile_->setAccessibleName(fileLabel->text());
    edPdfFile_->setMinimumWidth(260);
    fileLabel->setBuddy(edPdfFile_);
    btnPdfFile_ = new QToolButton;
    btnPdfFile_->setObjectName(QStringLiteral("btnPdfFile"));
    btnPdfFile_->setText(QStringLiteral("..."));
    btnPdfFile_->setToolTip(u8("Выбрать PDF-файл"));
    btnPdfFile_->setAccessibleName(btnPdfFile_->toolTip());
    layout->addWidget(label);
    layout->addWidget(cbPrinter_);
    layout->addSpacing(8);
    layout->addWidget(fileLabel);
    layout->addWidget(edPdfFile_, 1);
    layout->addWidget(btnPdfFile_);
    connect(cbPrinter_, &QComboBox::currentIndexChanged, this, &TPrintSettingsDialog::printerChanged);
    connect(edPdfFile_, &QLineEdit::textChanged, this, &TPrintSettingsDialog::printerChanged);
    // A cancelled file dialog returns an empty path, which leaves the field unchanged.
    connect(btnPdfFile_, &QToolButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, u8("PDF-файл"), edPdfFile_->text(), u8("Файлы PDF (*.pdf)"));
        if (!path.isEmpty())
            edPdfFile_->setText(path);
    });
    return group("Принтер", layout);
}

void TPrintSettingsDialog::setPrinterChoice(const PrinterChoice& choice, const QStringList& printers,
                                            const QString& defaultPrinter) {
    // The blocker stops printerChanged from running on every insertion. It is called once at the
    // end.
    QSignalBlocker block(cbPrinter_);
    cbPrinter_->clear();
    // The default entry's data is an empty string. printerChoice turns it into an empty name.
    cbPrinter_->addItem(defaultPrinter.isEmpty() ? u8("Принтер по умолчанию (не задан в системе)")
                                                 : u8("Принтер по умолчанию (%1)").arg(defaultPrinter),
                        QString());
    QStringList names = printers;
    const QString chosen = fromCp(choice.name);
    // A saved printer missing from the system list is still offered, so reopening does not lose
    // the choice.
    if (!chosen.isEmpty() && !names.contains(chosen))
        names << chosen; // kept, although the system no longer has it
    for (const QString& name : names)
        cbPrinter_->addItem(name, name);
    cbPrinter_->addItem(u8("PDF-файл"));
    const int pdf = cbPrinter_->count() - 1;
    // The PDF entry is marked by true under UserRole+1. It has no printer-name data.
    cbPrinter_->setItemData(pdf, true, Qt::UserRole + 1);
    // If the name is not found, findData returns -1 and the default entry at 0 is selected.
    cbPrinter_->setCurrentIndex(choice.toFile ? pdf : std::max(0, cbPrinter_->findData(chosen)));
    // The file name is shown even when a printer is chosen. The field is disabled in that case.
    edPdfFile_->setText(fromCp(choice.file));
    printerChanged();
}

PrinterChoice TPrintSettingsDialog::printerChoice() const {
    PrinterChoice choice;
    // For the PDF entry the name stays empty. The file is always taken, trimmed, whichever entry
    // is chosen.
    choice.toFile = cbPrinter_->currentData(Qt::UserRole + 1).toBool();
    choice.name = choice.toFile ? std::string() : toCp(cbPrinter_->currentData().toString());
    choice.file = toCp(edPdfFile_->text().trimmed());
    return choice;
}

void TPrintSettingsDialog::printerChanged() {
    // Runs on every printer selection and every file-name edit.
    const bool toFile = cbPrinter_->currentData(Qt::UserRole + 1).toBool();
    edPdfFile_->setEnabled(toFile);
    btnPdfFile_->setEnabled(toFile);
    // A PDF file needs its name.
    btnOk_->setEnabled(!toFile || !edPdfFile_->text().trimmed().isEmpty());
}

QWidget* TPrintSettingsDialog::buildSpacing() {
    auto* layout = form();
    edColumnSpacing_ = addRow(layout, u8("Между столбцами"), mmBox(u8("Между столбцами"), 99.9));
    edRowSpacing_ = addRow(layout, u8("Между строками"), mmBox(u8("Между строками"), 99.9));
    edTitleSpacing_ = addRow(layout, u8("Под заголовком"), mmBox(u8("Под заголовком"), 99.9));
    return group("Интервалы", layout);
}

QWidget* TPrintSettingsDialog::buildOrientation() {
    auto* layout = new QVBoxLayout;
    rbPortrait_ = new QRadioButton(u8("Книжная"));
    rbLandscape_ = new QRadioButton(u8("Альбомная"));
    chbxDefOrientation_ = check("Как задано у принтера");
    rbPortrait_->setAccessibleName(rbPortrait_->text());
    rbLandscape_->setAccessibleName(rbLandscape_->text());
    layout->addWidget(rbPortrait_);
    layout->addWidget(rbLandscape_);
    layout->addWidget(chbxDefOrientation_);
    connect(chbxDefOrientation_, &QCheckBox::toggled, this, [this](bool on) {
        rbPortrait_->setEnabled(!on);
        rbLandscape_->setEnabled(!on);
    });
    rbPortrait_->setEnabled(!initial_.UseDefOrientation);
    rbLandscape_->setEnabled(!initial_.UseDefOrientation);
    return group("Ориентация", layout);
}

QWidget* TPrintSettingsDialog::buildPreview() {
    auto* layout = new QVBoxLayout;
    preview_ = new PrintPreview;
    layout->addWidget(preview_, 1);
    auto* nav = new QHBoxLayout;
    btnPrev_ = new QToolButton;
    btnPrev_->setText(u8("◀"));
    btnPrev_->setToolTip(u8("Предыдущая страница"));
    btnPrev_->setAccessibleName(btnPrev_->toolTip());
    btnNext_ = new QToolButton;
    btnNext_->setText(u8("▶"));
    btnNext_->setToolTip(u8("Следующая страница"));
    btnNext_->setAccessibleName(btnNext_->toolTip());
    lblPage_ = new QLabel;
    lblPage_->setAlignment(Qt::AlignCenter);
    lblPage_->setAccessibleName(u8("Страница"));
    nav->addWidget(btnPrev_);
    nav->addWidget(lblPage_, 1);
    nav->addWidget(btnNext_);
    layout->addLayout(nav);
    connect(btnPrev_, &QToolButton::clicked, this, [this] { showPreviewPage(page_ - 1); });
    connect(btnNext_, &QToolButton::clicked, this, [this] { showPreviewPage(page_ + 1); });
    return group("Предварительный просмотр", layout);
}

// Builds text such as "Arial, 10 пт, жирный, курсив" and colours the label with the font's print
// colour.
void TPrintSettingsDialog::showFontText(FontKind kind) {
    const PrintFont& f = fonts_[static_cast<std::size_t>(kind)];
    QString text = fromCp(f.name) + QStringLiteral(", ") + QString::number(f.size) + u8(" пт");
    if (f.style & kFontBold)
        text += u8(", жирный");
    if (f.style & kFontItalic)
        text += u8(", курсив");
    if (f.style & kFontUnderline)
        text += u8(", подчёркнутый");
    if (f.style & kFontStrikeOut)
        text += u8(", зачёркнутый");
    QLabel* label = lblFont_[static_cast<std::size_t>(kind)];
    label->setText(text);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, printColor(f.color));
    label->setPalette(p);
}

// Every font change goes through here, so the label and preview stay in step with fonts_.
void TPrintSettingsDialog::setPrintFont(FontKind kind, const PrintFont& font) {
    fonts_[static_cast<std::size_t>(kind)] = font;
    showFontText(kind);
    settingsChanged();
}

void TPrintSettingsDialog::chooseFont(FontKind kind) {
    PrintFont font = fonts_[static_cast<std::size_t>(kind)];
    bool ok = false;
    // The dialog starts from the current font converted by printFont.
    const QFont chosen = QFontDialog::getFont(&ok, printFont(font), this, u8("Шрифт"));
    if (!ok)
        return;
    font.name = toCp(chosen.family());
    // The size is rounded to whole points, and at least 1: 10.5 becomes 11, and 0.3 becomes 1.
    font.size = std::max(1, static_cast<int>(std::lround(chosen.pointSizeF())));
    // The style is rebuilt from just the four flags. The colour is kept from the old font.
    font.style = (chosen.bold() ? kFontBold : 0) | (chosen.italic() ? kFontItalic : 0) |
                 (chosen.underline() ? kFontUnderline : 0) | (chosen.strikeOut() ? kFontStrikeOut : 0);
    setPrintFont(kind, font);
}

void TPrintSettingsDialog::chooseColor(FontKind kind) {
    PrintFont font = fonts_[static_cast<std::size_t>(kind)];
    const QColor chosen = QColorDialog::getColor(printColor(font.color), this, u8("Цвет"));
    // Cancelling the colour dialog returns an invalid colour, which leaves the font unchanged.
    if (!chosen.isValid())
        return;
    // Packed with red in the low byte: (255, 128, 0) becomes 0x0080FF.
    font.color = chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
    setPrintFont(kind, font);
}

TablePrintSettings TPrintSettingsDialog::settings() const {
    // Starting from initial_ keeps fields that have no control here.
    TablePrintSettings s = initial_;
    s.Borders = static_cast<PrintBorders>(cbBorders_->currentIndex());
    s.BorderStyle = static_cast<PrintPenStyle>(cbBorderStyle_->currentIndex());
    s.Centered = chbxCentered_->isChecked();
    s.NoAutoSize = chbxNoAutoSize_->isChecked();
    s.RepeatFixedRows = chbxRepeatRows_->isChecked();
    s.RepeatFixedCols = chbxRepeatCols_->isChecked();
    s.UseDisplFont = chbxDisplayFont_->isChecked();
    s.FitToPage = static_cast<PrintFitToPage>(cbFitToPage_->currentIndex());
    s.UseFixedHeight = chbxFixedHeight_->isChecked();
    s.FixedHeight = unitsFromMm(edFixedHeight_->value());
    s.UseFixedWidth = chbxFixedWidth_->isChecked();
    s.FixedWidth = unitsFromMm(edFixedWidth_->value());
    s.Font = fonts_[0];
    s.HeaderFont = fonts_[1];
    s.FooterFont = fonts_[2];
    s.Date = static_cast<PrintPosition>(cbDate_->currentIndex());
    s.DateFormat = toCp(edDateFormat_->text());
    s.Time = static_cast<PrintPosition>(cbTime_->currentIndex());
    s.Title = static_cast<PrintPosition>(cbTitle_->currentIndex());
    setPrintTitle(s, toCp(edTitle_->toPlainText()));
    s.PageNr = static_cast<PrintPosition>(cbPageNr_->currentIndex());
    s.PagePrefix = toCp(edPagePrefix_->text());
    s.PageNumSep = toCp(edPageNumSep_->text());
    s.PageSuffix = toCp(edPageSuffix_->text());
    s.LeftSize = unitsFromMm(edLeft_->value());
    s.RightSize = unitsFromMm(edRight_->value());
    s.HeaderSize = unitsFromMm(edHeader_->value());
    s.FooterSize = unitsFromMm(edFooter_->value());
    s.ColumnSpacing = unitsFromMm(edColumnSpacing_->value());
    s.RowSpacing = unitsFromMm(edRowSpacing_->value());
    s.TitleSpacing = unitsFromMm(edTitleSpacing_->value());
    s.Orientation = rbLandscape_->isChecked() ? PrintOrientation::poLandscape : PrintOrientation::poPortrait;
    s.UseDefOrientation = chbxDefOrientation_->isChecked();
    return s;
}

// The page size is in millimetres and swapped for landscape. With UseDefOrientation, the
// orientation comes from the printer's page layout and not from the radio buttons.
QSizeF TPrintSettingsDialog::paperMm(const TablePrintSettings& s) const {
    QSizeF size = paper_.pageSize().size(QPageSize::Millimeter);
    const bool landscape = s.UseDefOrientation ? paper_.orientation() == QPageLayout::Landscape
                                               : s.Orientation == PrintOrientation::poLandscape;
    if (landscape)
        size.transpose();
    return size;
}

QImage TPrintSettingsDialog::renderPage(int index, double dpi) const {
    int pages = 0;
    // The page count is discarded. Only the image is needed.
    return render(settings(), index, dpi, pages);
}

// index and pages are in/out: index comes back clamped to an existing page, and pages holds the
// count.
QImage TPrintSettingsDialog::render(const TablePrintSettings& s, int& index, double dpi, int& pages) const {
    const QSizeF mm = paperMm(s);
    // Pixel size is mm × dpi / 25.4. A 297 mm side at 96 dpi gives 1123 pixels.
    QImage image(static_cast<int>(std::lround(mm.width() * dpi / 25.4)),
                 static_cast<int>(std::lround(mm.height() * dpi / 25.4)), QImage::Format_RGB32);
    // dpi / 0.0254 gives dots per metre: 96 dpi becomes 3780. This lets the layout read the
    // resolution from the image.
    image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(image.dotsPerMeterX());
    image.fill(Qt::white);
    const TablePageLayout layout(source_, s, image, QSizeF(image.size()), screen_);
    QPainter painter(&image);
    // When the layout reports an error, the message is drawn in red instead of a page. Both
    // counters are set to 0.
    if (!layout.error().isEmpty()) {
        pages = 0;
        index = 0;
        painter.setPen(Qt::red);
        painter.drawText(image.rect().adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap,
                         layout.error());
        return image;
    }
    pages = layout.pageCount();
    index = std::clamp(index, 0, pages - 1);
    layout.paintPage(painter, index, now_);
    return image;
}

void TPrintSettingsDialog::showPreviewPage(int index) {
    // render may change the index, so page_ takes the clamped value and the buttons follow from
    // it.
    preview_->setImage(render(settings(), index, kPreviewDpi, pageCount_));
    page_ = index;
    // With no pages, for example after a layout error, the label is emptied.
    lblPage_->setText(pageCount_ > 0 ? u8("Страница %1 из %2").arg(page_ + 1).arg(pageCount_) : QString());
    btnPrev_->setEnabled(page_ > 0);
    btnNext_->setEnabled(page_ + 1 < pageCount_);
}

// Every control's change signal ends here. The current page is redrawn and clamped if the page
// count has shrunk.
void TPrintSettingsDialog::settingsChanged() {
    if (loading_)
        return;
    showPreviewPage(page_);
}

} // namespace korvana::print
