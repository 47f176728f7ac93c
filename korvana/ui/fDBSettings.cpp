/*
 * Builds the modal database-connection dialog: a five-row, two-column table of labels and editable
 * values filled from connectionCells, two hidden groups for the database kind and the local file,
 * and five push buttons that all go through btnClick. ValueDelegate masks the password row on
 * screen and in its editor, and PasswordItem does the same for assistive tools. The values are
 * held only in the table until "OK" hands them to applyConnectionCells along with the radio state
 * and the file text. "По умолчанию" and "Очистить" rewrite only the cells, and "Помощь" only emits
 * helpRequested.
 */
#include "ui/fDBSettings.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/qt/qt_text.h"
#include "core/viewer_texts.h"

namespace korvana::ui {

namespace {

// The Russian literals in this file are UTF-8, so every visible text goes through this.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Index into kRowLabels of " Пароль"; the delegate and the item class both key their masking on
// this row.
constexpr int kPasswordRow = 3;
// Each label starts with a space for the grid; accessible names and descriptions use the trimmed
// form.
const char* const kRowLabels[5] = {" IP адрес сервера", " Имя базы данных", " Имя пользователя", " Пароль",
                                   " Порт БД"};

// The value column: a plain line editor, and for the password a masked one; the password is drawn
// as dots.
class ValueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text drawn for a cell.
    QString shownText(const QModelIndex& index) const {
        // Runs the same initStyleOption the view draws with, so the password row comes back as
        // dots, not its text.
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option.text;
    }

    // Each row's line editor gets that row's trimmed label as its accessible name, and the
    // password row's editor echoes as dots. index.row() indexes kRowLabels directly, so it must be
    // 0..4.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setAccessibleName(u8(kRowLabels[index.row()]).trimmed());
            if (index.row() == kPasswordRow)
                line->setEchoMode(QLineEdit::Password);
        }
        return editor;
    }

    // The dot string has the password's length, so "abc" is drawn as three U+25CF characters; an
    // empty password draws nothing.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.row() == kPasswordRow)
            option->text = QString(option->text.size(), QChar(0x25CF));
    }
};

// The password's value cell: assistive tools read it as the dots it shows, never the password.
class PasswordItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // Only the accessible text is replaced; the display and edit roles still return the real
    // password, which cell() and "OK" read.
    QVariant data(int role) const override {
        if (role == Qt::AccessibleTextRole)
            return QString(text().size(), QChar(0x25CF));
        return QTableWidgetItem::data(role);
    }
};

} // namespace

// settings_ and prompt_ are references and must outlive the dialog; "OK" writes into settings_
// directly.
TfrmDBSettings::TfrmDBSettings(TViewerSettings& settings, common::OperatorPrompt& prompt,
                               std::string programDir, QWidget* parent)
    : QDialog(parent), settings_(settings), prompt_(prompt), programDir_(std::move(programDir)) {
    setObjectName(QStringLiteral("frmDBSettings"));
    setWindowTitle(u8("Параметры соединения с БД"));
    setAccessibleName(windowTitle());
    setModal(true);

    grid_ = new QTableWidget(5, 2, this);
    grid_->setObjectName(QStringLiteral("asgDBSettings"));
    grid_->setAccessibleName(u8("Параметры соединения"));
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any trigger, including a typed key, opens the editor on the current cell.
    grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Only the value column gets the delegate; the grid owns it as its parent.
    grid_->setItemDelegateForColumn(1, new ValueDelegate(grid_));
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    QFont bold = grid_->font();
    bold.setBold(true);
    // cells is indexed by row 0..4, in the order of kRowLabels, and its strings are converted from
    // the code page.
    const ConnectionCells cells = connectionCells(settings_);
    for (int row = 0; row < 5; ++row) {
        auto* label = new QTableWidgetItem(u8(kRowLabels[row]));
        // Label cells are enabled but neither selectable nor editable, so only column 1 takes
        // input.
        label->setFlags(Qt::ItemIsEnabled);
        label->setBackground(palette().brush(QPalette::Button));
        label->setFont(bold);
        grid_->setItem(row, 0, label);
        const QString text = common::qt::fromCp(cells[static_cast<std::size_t>(row)]);
        auto* value = row == kPasswordRow ? new PasswordItem(text) : new QTableWidgetItem(text);
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        // Read as the text it shows, described by its row's label.
        value->setData(Qt::AccessibleDescriptionRole, label->text().trimmed());
        grid_->setItem(row, 1, value);
    }
    // Rows are sized before their heights are summed; doing it afterwards would leave the fixed
    // height wrong.
    grid_->resizeRowsToContents();
    // All five rows visible, without scrolling.
    int height = 2 * grid_->frameWidth();
    for (int row = 0; row < 5; ++row)
        height += grid_->rowHeight(row);
    grid_->setFixedHeight(height);
    grid_->setMinimumWidth(420);
    // The dialog opens with the address value as the current cell.
    grid_->setCurrentCell(0, 1);

    // Never shown: the database kind and the local database's file.
    gbType_ = new QGroupBox(u8(" Тип базы данных"), this);
    gbType_->setObjectName(QStringLiteral("gbType"));
    gbType_->setAccessibleName(gbType_->title().trimmed());
    rbLocal_ = new QRadioButton(u8("Локальная БД"), gbType_);
    rbLocal_->setAccessibleName(rbLocal_->text());
    rbRemote_ = new QRadioButton(u8("Удаленная БД"), gbType_);
    rbRemote_->setAccessibleName(rbRemote_->text());
    // Type true means a local database; the two buttons are set to opposite states.
    rbLocal_->setChecked(settings_.Type);
    rbRemote_->setChecked(!settings_.Type);
    auto* typeLayout = new QVBoxLayout(gbType_);
    typeLayout->addWidget(rbLocal_);
    typeLayout->addWidget(rbRemote_);
    gbType_->hide();
    gbLocal_ = new QGroupBox(u8(" Настройки локальной БД"), this);
    gbLocal_->setObjectName(QStringLiteral("gbLocal"));
    gbLocal_->setAccessibleName(gbLocal_->title().trimmed());
    auto* fileLabel = new QLabel(u8("Файл БД"), gbLocal_);
    edFile_ = new QLineEdit(common::qt::fromCp(settings_.File), gbLocal_);
    edFile_->setAccessibleName(u8("Файл БД"));
    fileLabel->setBuddy(edFile_);
    btnBrowse_ = new QToolButton(gbLocal_);
    btnBrowse_->setText(QStringLiteral("..."));
    btnBrowse_->setToolTip(u8("Выбрать файл БД"));
    btnBrowse_->setAccessibleName(btnBrowse_->toolTip());
    auto* localLayout = new QHBoxLayout(gbLocal_);
    localLayout->addWidget(fileLabel);
    localLayout->addWidget(edFile_, 1);
    localLayout->addWidget(btnBrowse_);
    gbLocal_->hide();
    connect(btnBrowse_, &QToolButton::clicked, this, &TfrmDBSettings::browseFile);

    // autoDefault is off for every button so that only OK, made default below, answers Enter; each
    // click passes its own button to btnClick.
    auto makeButton = [this](const char* name, const char* text) {
        auto* b = new QPushButton(u8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(b->text());
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, b] { btnClick(b); });
        return b;
    };
    btnOk_ = makeButton("btnOk", "OK");
    btnOk_->setDefault(true);
    btnCancel_ = makeButton("btnCancel", "Отмена");
    btnDefault_ = makeButton("btnDefault", "По умолчанию");
    btnClear_ = makeButton("btnClear", "Очистить");
    btnHelp_ = makeButton("btnHelp", "Помощь");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDefault_);
    buttons->addWidget(btnClear_);
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnHelp_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addWidget(gbType_);
    layout->addWidget(gbLocal_);
    layout->addLayout(buttons);
    // The dialog takes the layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Every row 0..4 has an item in column 1 from the constructor; another row gives a null item here.
QString TfrmDBSettings::cell(int row) const {
    return grid_->item(row, 1)->text();
}

QString TfrmDBSettings::shownText(int row) const {
    // The static cast holds because the constructor installs a ValueDelegate on column 1.
    const auto* delegate = static_cast<const ValueDelegate*>(grid_->itemDelegateForColumn(1));
    return delegate->shownText(grid_->model()->index(row, 1));
}

void TfrmDBSettings::setCell(int row, const QString& text) {
    grid_->item(row, 1)->setText(text);
}

void TfrmDBSettings::btnClick(QPushButton* button) {
    // A cell still being edited gives its text first: moving the current cell commits the editor.
    const QModelIndex current = grid_->currentIndex();
    // With no current cell there is no open editor to commit.
    if (current.isValid()) {
        grid_->setCurrentIndex(current.siblingAtColumn(0));
        grid_->setCurrentIndex(current);
    }
    if (button == btnOk_) {
        // All five cells go back to the code page before the settings see them.
        ConnectionCells cells;
        for (int row = 0; row < 5; ++row)
            cells[static_cast<std::size_t>(row)] = common::qt::toCp(cell(row));
        const std::optional<std::string> error =
            applyConnectionCells(settings_, cells, rbLocal_->isChecked(), common::qt::toCp(edFile_->text()));
        if (error) {
            // On an error the message is shown, the port value becomes the current cell and the
            // dialog stays open.
            prompt_.error(programCaption(), *error);
            grid_->setCurrentCell(4, 1);
            return;
        }
        accept();
    } else if (button == btnCancel_) {
        reject();
    } else if (button == btnDefault_) {
        // The button stays disabled until all five cells hold the defaults.
        btnDefault_->setEnabled(false);
        const ConnectionCells cells = defaultConnectionCells(settings_);
        for (int row = 0; row < 5; ++row)
            setCell(row, common::qt::fromCp(cells[static_cast<std::size_t>(row)]));
        btnDefault_->setEnabled(true);
    } else if (button == btnClear_) {
        btnClear_->setEnabled(false);
        // Only the cells are emptied; the settings keep their values unless "OK" follows.
        for (int row = 0; row < 5; ++row)
            setCell(row, QString());
        btnClear_->setEnabled(true);
    } else if (button == btnHelp_) {
        // The dialog does not show help itself; a listener of helpRequested handles the topic.
        emit helpRequested(QStringLiteral("page0"));
    }
}

void TfrmDBSettings::browseFile() {
    // The chooser opens in the program directory and lists *.bd files; AnyFile also accepts a name
    // that does not exist yet, and a name typed without an extension gets ".bd". On cancel, or
    // with nothing selected, edFile_ keeps its text; otherwise it takes the first selected file.
    QFileDialog dialog(this, u8("Файл БД"), QString::fromStdString(programDir_), u8("Файл БД (*.bd)"));
    dialog.setDefaultSuffix(QStringLiteral("bd"));
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edFile_->setText(dialog.selectedFiles().constFirst());
}

} // namespace korvana::ui
