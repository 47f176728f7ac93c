/*
 * Implements the settings dialog: a five-row grid of connection values with a masked password row,
 * check boxes for the general options, and the access-level controls. fill() copies the settings
 * record into the controls. Every change to a check box, to the level or to the busy state goes
 * through applyEnabling, which gets the whole state of the controls from dbSetEnabling. Both
 * database jobs run on one TThreadSingle worker: startJob reads the grid on the UI thread, marks
 * the dialog busy, and the job posts jobEnded back through the dispatcher. While busy_ is set,
 * done() refuses to close, and the destructor runs events until the worker is idle.
 */
#include "windows/fdbset_u.h"

#include <QApplication>
#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "model/thsingle_u.h"
#include "qt/qt_text.h"
#include "ui_fdbset_u.h"

namespace brennik::ui {

namespace {

// Column 0 of the grid: the captions of the five rows (each with a leading blank).
const char* const kRowCaptions[TfrmDBSet::GridRows] = {" IP адрес сервера", " Имя базы данных",
                                                       " Имя пользователя", " Пароль", " Порт БД"};

const QColor kCaptionColor(128, 0, 0); // maroon

// The password's value cell: assistive tools read it as the bullets it shows, never the password.
class MaskedItem : public QTableWidgetItem {
public:
    // Only the accessible text is replaced; the display and edit roles still return the real
    // password, which is what gridValues reads. The mask character comes from the grid's style, or
    // the application's style when the item is not in a grid. There is one mask per character, so
    // "abc" is read as three bullets.
    QVariant data(int role) const override {
        if (role != Qt::AccessibleTextRole)
            return QTableWidgetItem::data(role);
        const QWidget* grid = tableWidget();
        const QStyle* style = grid ? grid->style() : QApplication::style();
        const QChar mask(style->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, grid));
        return QString(text().size(), mask);
    }
};

} // namespace

// Runs the same initStyleOption that painting uses, so the text returned is exactly the text
// drawn: bullets for column 1.
QString MaskedCellDelegate::shownText(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    initStyleOption(&option, index);
    return option.text;
}

void MaskedCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only column 1 is masked; the caption in column 0 keeps its text. The delegate is set only on
    // the password row.
    if (index.column() == 1) {
        const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
        const QChar mask(style->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, option->widget));
        option->text = QString(index.data(Qt::DisplayRole).toString().size(), mask);
    }
}

QWidget* MaskedCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    if (index.column() != 1)
        return QStyledItemDelegate::createEditor(parent, option, index);
    // Column 1 is edited in Password echo mode, without a frame so the editor fits inside the
    // cell.
    auto* editor = new QLineEdit(parent);
    editor->setEchoMode(QLineEdit::Password);
    editor->setFrame(false);
    return editor;
}

TfrmDBSet::TfrmDBSet(CollectorContext& context, TCollectorSettings& settings,
                     std::function<void(bool)> setPictures, std::function<void()> openHelp, QWidget* parent)
    : QDialog(parent), context_(context), settings_(settings), setPictures_(std::move(setPictures)),
      openHelp_(std::move(openHelp)), ui_(std::make_unique<Ui::TfrmDBSet>()) {
    // setupUi must run first, because setUpGrid and the connections below use the widgets it
    // creates.
    ui_->setupUi(this);
    setUpGrid();

    connect(ui_->chbxAccessOn, &QCheckBox::clicked, this, &TfrmDBSet::accessOnClicked);
    connect(ui_->chbxAutoLoad, &QCheckBox::clicked, this, &TfrmDBSet::autoLoadClicked);
    connect(ui_->btnPasEnter, &QPushButton::clicked, this, &TfrmDBSet::passwordEnterClicked);
    connect(ui_->btnDefault, &QPushButton::clicked, this, &TfrmDBSet::defaultClicked);
    connect(ui_->btnClear, &QPushButton::clicked, this, &TfrmDBSet::clearClicked);
    connect(ui_->btnOk, &QPushButton::clicked, this, &TfrmDBSet::okClicked);
    connect(ui_->btnCancel, &QPushButton::clicked, this, &TfrmDBSet::reject);
    connect(ui_->btnHelp, &QPushButton::clicked, this, [this] {
        if (openHelp_)
            openHelp_();
    });
    connect(ui_->btnCheck, &QPushButton::clicked, this, [this] {
        startJob([](const DbGridValues& grid, common::OperatorPrompt& prompt) {
            checkConnectionJob(grid, prompt);
        });
    });
    connect(ui_->btnCreate, &QPushButton::clicked, this, [this] {
        startJob([](const DbGridValues& grid, common::OperatorPrompt& prompt) {
            createDatabaseJob(grid, prompt);
        });
    });

    // fill runs before applyEnabling, because the enabling rule reads the check boxes and level_
    // that fill sets.
    fill();
    applyEnabling();
}

TfrmDBSet::~TfrmDBSet() {
    // Set before waiting, so a jobEnded that the loop below delivers finds it set and leaves the
    // widgets of the dialog being destroyed alone.
    destroying_ = true;
    if (worker_) {
        // A job under way may be waiting for the UI thread (a message box shown through the
        // dispatcher): keep the events running until it has returned.
        while (!worker_->waitSuspended(std::chrono::milliseconds(10)))
            QCoreApplication::processEvents();
        worker_.reset();
    }
}

void TfrmDBSet::setUpGrid() {
    QTableWidget* grid = ui_->ASG;
    int captionWidth = 0;
    for (int row = 0; row < GridRows; ++row) {
        const QString caption = QString::fromUtf8(kRowCaptions[row]);
        auto* captionItem = new QTableWidgetItem(caption);
        // Captions are only enabled: they cannot be selected or edited.
        captionItem->setFlags(Qt::ItemIsEnabled);
        captionItem->setForeground(kCaptionColor);
        // Assistive tools get the caption without its leading blank.
        captionItem->setData(Qt::AccessibleTextRole, caption.trimmed());
        grid->setItem(row, 0, captionItem);

        // Only the password row gets the item whose accessible text is masked.
        auto* valueItem = row == RowPassword ? new MaskedItem : new QTableWidgetItem;
        valueItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        // Read as the text it shows (the value follows every edit), described by its caption.
        valueItem->setData(Qt::AccessibleDescriptionRole, caption.trimmed());
        grid->setItem(row, 1, valueItem);

        // The widest caption is measured with its leading blank included and sets column 0's
        // width.
        captionWidth = std::max(captionWidth, grid->fontMetrics().horizontalAdvance(caption));
    }
    // The delegate is parented to the grid, so it is deleted with the grid.
    grid->setItemDelegateForRow(RowPassword, new MaskedCellDelegate(grid));
    // Lets eventFilter swallow Ctrl+C on the password row.
    grid->installEventFilter(this);

    // All five rows show, without scroll bars: the grid's height is exactly its rows'.
    const int margin = 2 * grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 12;
    grid->setColumnWidth(0, captionWidth + margin);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->resizeRowsToContents();
    // The height is the frame at the top and bottom plus the sum of the five row heights, measured
    // after the rows have been sized to their contents.
    int height = 2 * grid->frameWidth();
    for (int row = 0; row < GridRows; ++row)
        height += grid->rowHeight(row);
    grid->setFixedHeight(height);
    // Keeps at least 220 pixels for the value column beside the caption column and the frames.
    grid->setMinimumWidth(grid->columnWidth(0) + 220 + 2 * grid->frameWidth());
}

void TfrmDBSet::fill() {
    setGridValue(RowHost, settings_.IP);
    setGridValue(RowDatabase, settings_.Name);
    setGridValue(RowUser, settings_.User);
    setGridValue(RowPassword, settings_.Password);
    // The port is shown as decimal text; it comes back as text from gridValues, and
    // transferDbSetForm has to turn it into a number again.
    setGridValue(RowPort, std::to_string(settings_.Port));
    ui_->chbxSaveToDB->setChecked(settings_.SaveToDB);
    ui_->chbxAutoLoad->setChecked(settings_.Load);
    ui_->chbxAutoRun->setChecked(settings_.AutoRun);
    ui_->chbxSaveOnExit->setChecked(settings_.Save);
    ui_->chbxPictShow->setChecked(settings_.PictShow);
    ui_->chbxAccessOn->setChecked(settings_.AccessOn);
    // level_ is the dialog's working copy; settings_.Access changes only through the form that
    // okClicked builds.
    level_ = settings_.Access;
}

void TfrmDBSet::applyEnabling() {
    // The rule gets the access check box, the working level, the auto-load check box and the busy
    // mark, and returns the state of every dependent control at once.
    const DbSetEnabling e =
        dbSetEnabling({ui_->chbxAccessOn->isChecked(), level_, ui_->chbxAutoLoad->isChecked(), busy_});
    ui_->edAccess->setText(
        QString::fromUtf8(e.accessText.data(), static_cast<qsizetype>(e.accessText.size())));
    for (QWidget* w : {static_cast<QWidget*>(ui_->lblAccess), static_cast<QWidget*>(ui_->edAccess),
                       static_cast<QWidget*>(ui_->lblPassword), static_cast<QWidget*>(ui_->edPassword),
                       static_cast<QWidget*>(ui_->btnPasEnter)})
        w->setEnabled(e.accessFieldsEnabled);
    ui_->chbxAccessOn->setEnabled(e.accessOnEnabled);
    ui_->chbxAutoRun->setEnabled(e.autoRunEnabled);
    // Disabling alone would leave a stale tick, so a forced-off auto-run is also unchecked.
    if (e.autoRunForcedOff)
        ui_->chbxAutoRun->setChecked(false);
    for (QWidget* w : {static_cast<QWidget*>(ui_->ASG), static_cast<QWidget*>(ui_->btnDefault),
                       static_cast<QWidget*>(ui_->btnClear), static_cast<QWidget*>(ui_->chbxSaveToDB)})
        w->setEnabled(e.connectionEnabled);
    ui_->btnCreate->setEnabled(e.createEnabled);
    ui_->btnCheck->setEnabled(e.checkEnabled);
}

void TfrmDBSet::accessOnClicked(bool checked) {
    // The new level is decided from the check box's new state and the current level.
    level_ = levelAfterAccessOnClick(checked, level_);
    applyEnabling();
}

void TfrmDBSet::autoLoadClicked() {
    applyEnabling();
}

void TfrmDBSet::passwordEnterClicked() {
    // The typed password is converted to code page 1251 before it is checked against the record.
    level_ = levelAfterPasswordEnter(settings_, toCp(ui_->edPassword->text()), level_);
    applyEnabling();
}

void TfrmDBSet::defaultClicked() {
    ui_->btnDefault->setEnabled(false);
    const auto values = defaultConnectionValues(settings_.Default);
    // The values are taken in GridRow order, so index 0 is the host and index 4 the port.
    for (int row = 0; row < GridRows; ++row)
        setGridValue(row, values[static_cast<std::size_t>(row)]);
    ui_->btnDefault->setEnabled(true);
}

void TfrmDBSet::clearClicked() {
    ui_->btnClear->setEnabled(false);
    for (int row = 0; row < GridRows; ++row)
        setGridValue(row, {});
    ui_->btnClear->setEnabled(true);
}

void TfrmDBSet::okClicked() {
    // gridValues first commits an edit still open in a cell, so text typed but not yet confirmed
    // counts.
    const DbGridValues grid = gridValues();
    DbSetForm form;
    form.grid = {grid.host, grid.database, grid.user, grid.password, grid.port};
    form.autoLoad = ui_->chbxAutoLoad->isChecked();
    form.autoRun = ui_->chbxAutoRun->isChecked();
    form.saveOnExit = ui_->chbxSaveOnExit->isChecked();
    form.pictShow = ui_->chbxPictShow->isChecked();
    form.accessOn = ui_->chbxAccessOn->isChecked();
    form.saveToDB = ui_->chbxSaveToDB->isChecked();
    form.level = level_;
    // On a refusal nothing below runs: setPictures is not called and the dialog stays open.
    if (const auto error = transferDbSetForm(form, settings_)) {
        context_.prompt.warn(kCollectorCaption, *error, common::Buttons::Ok, common::Answer::Ok);
        return;
    }
    // Called after the record has been updated, so it gets the PictShow just taken over.
    if (setPictures_)
        setPictures_(settings_.PictShow);
    accept();
}

void TfrmDBSet::done(int result) {
    // accept and reject both end here, as do the close box and Escape through reject, so one check
    // covers every way of closing.
    if (busy_) {
        context_.prompt.message(kCollectorCaption, cp("Дождитесь окончания работы с SQL-сервером!"));
        return;
    }
    QDialog::done(result);
}

bool TfrmDBSet::eventFilter(QObject* watched, QEvent* event) {
    // The view copies the current cell's shown data on Ctrl+C; the password cell's stays put.
    if (watched == ui_->ASG && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) && ui_->ASG->currentRow() == RowPassword)
        return true;
    return QDialog::eventFilter(watched, event);
}

void TfrmDBSet::setGridValue(int row, const std::string& cp1251) {
    // Every row has its column 1 item from setUpGrid, so item() is never null here.
    ui_->ASG->item(row, 1)->setText(fromCp(cp1251));
}

void TfrmDBSet::commitGridEdit() {
    // Leaving the current cell commits an edit under way; the cell becomes current again.
    QTableWidget* grid = ui_->ASG;
    const QModelIndex current = grid->currentIndex();
    if (!current.isValid())
        return;
    // Moving the current index away makes the view close any open editor and commit its data.
    // NoUpdate leaves the selection alone, and restoring the index puts the cursor back.
    grid->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    grid->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

DbGridValues TfrmDBSet::gridValues() {
    commitGridEdit();
    // Each cell is converted back to code page 1251, the encoding of the record and the jobs.
    auto cell = [this](int row) { return toCp(ui_->ASG->item(row, 1)->text()); };
    return {cell(RowHost), cell(RowDatabase), cell(RowUser), cell(RowPassword), cell(RowPort)};
}

void TfrmDBSet::startJob(JobBody body) {
    // A click while a job runs is ignored, even though applyEnabling also disables the buttons.
    if (busy_)
        return;
    // The grid is read here, on the UI thread, and the job gets its own copy, so the worker never
    // touches a widget.
    const DbGridValues grid = gridValues();
    if (!worker_)
        worker_ = std::make_unique<TThreadSingle>();
    // The previous job has handed its end to the UI thread; its worker may still be returning.
    worker_->waitSuspended();
    busy_ = true;
    setCursor(Qt::BusyCursor);
    applyEnabling();

    // If the dialog is deleted before the posted function runs, the QPointer becomes null and
    // nothing is called.
    QPointer<TfrmDBSet> self(this);
    common::UiDispatcher& dispatcher = context_.ui;
    common::OperatorPrompt& prompt = context_.prompt;
    worker_->run([self, &dispatcher, &prompt, grid, body = std::move(body)] {
        try {
            body(grid, prompt);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Brennik: a job of the settings dialog failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Brennik: a job of the settings dialog failed\n");
        }
        // jobEnded changes widgets, so it is posted to the UI thread and never run on the worker.
        dispatcher.post([self] {
            if (self && !self->destroying_)
                self->jobEnded();
        });
    });
}

void TfrmDBSet::jobEnded() {
    busy_ = false;
    unsetCursor();
    applyEnabling();
}

void TfrmDBSet::setMqttDialog(std::function<void()> open) {
    auto* button = new QPushButton(QStringLiteral("MQTT..."), this);
    button->setObjectName(QStringLiteral("btnMqtt"));
    button->setAccessibleName(button->text());
    // Without auto-default, the button does not take over Enter when it has focus, so Enter still
    // means OK.
    button->setAutoDefault(false);
    // Index 0 puts the button first in the button row; each call adds another button.
    ui_->layButtons->insertWidget(0, button);
    connect(button, &QPushButton::clicked, this, [open = std::move(open)] { open(); });
}

} // namespace brennik::ui
