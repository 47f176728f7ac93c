/*
 * Builds the data-processing panel as a tab widget with four pages (filter, search, the kRarePage
 * tab, which starts hidden, and refresh) and moves values between its editors and the
 * FilterSettings, TViewerSettings, SearchRequest and PanelButtons records. The constructor runs
 * the build functions, which set every member pointer the later methods use, so those methods need
 * a constructed panel. On the filter page, applyLayout asks korvana::applyFilterLayout how many
 * operators the chosen field allows and which editors to show. It then trims or refills the
 * operator list and shows or hides the date, time, value and range editors. Settings are read and
 * written whole; the button flags travel as one PanelButtons record.
 */
#include "ui/data_panel.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "common/qt/application_start.h"
#include "common/qt/qt_text.h"
#include "core/measurement.h"
#include "ui/resources.h"

namespace korvana::ui {

namespace {

// The literal texts in this file are UTF-8, so they are decoded as such; object and icon names are
// ASCII and use fromLatin1 instead.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// The accessible name is the label text with leading and trailing whitespace removed, so padded
// labels are read out without it.
QLabel* makeLabel(const char* text, QWidget* parent) {
    auto* label = new QLabel(u8(text), parent);
    label->setAccessibleName(label->text().trimmed());
    return label;
}

// One hint serves as both tooltip and accessible name, and the icon file is looked up under the
// ":/korvana/" resource prefix. Text beside the icon with auto-raise gives a flat button that
// shows its caption.
QToolButton* makeButton(const char* name, const char* text, const char* hint, const char* icon,
                        QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(u8(text));
    b->setToolTip(u8(hint));
    b->setAccessibleName(u8(hint));
    b->setIcon(QIcon(QStringLiteral(":/korvana/") + QString::fromLatin1(icon)));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

// Entries arrive in the program's code page and are converted with fromCp. AdjustToContents lets
// the box widen to its longest entry.
QComboBox* makeList(const char* name, const char* accessible, const std::vector<std::string>& entries,
                    QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setAccessibleName(u8(accessible));
    for (const std::string& e : entries)
        c->addItem(common::qt::fromCp(e));
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return c;
}

// The editor shows a fixed dd.MM.yyyy text and allows any date from year 1 to 9999, with a
// calendar popup for picking.
QDateEdit* makeDate(const char* name, const char* accessible, QWidget* parent) {
    auto* e = new QDateEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setAccessibleName(u8(accessible));
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    e->setCalendarPopup(true);
    e->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
    // The calendar's month and day names in Russian (the editor's own text has a fixed format).
    e->setLocale(common::qt::russianLocale());
    if (QCalendarWidget* calendar = e->calendarWidget())
        calendar->setLocale(common::qt::russianLocale());
    return e;
}

// Seconds are shown, so filter times and the refresh period can be set to the second.
QTimeEdit* makeTime(const char* name, const char* accessible, QWidget* parent) {
    auto* e = new QTimeEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setAccessibleName(u8(accessible));
    e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return e;
}

// The layout is installed on the given widget directly, so each page or row widget gets exactly
// this one horizontal layout.
QHBoxLayout* rowLayout(QWidget* page) {
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    return row;
}

} // namespace

// The fields pass straight through; an impossible date such as month 13 gives an invalid QDate.
QDate toQDate(const CalendarDate& date) {
    return QDate(date.year, date.month, date.day);
}

CalendarDate fromQDate(const QDate& date) {
    return CalendarDate{date.year(), date.month(), date.day()};
}

QTime toQTime(const TimeOfDay& time) {
    return QTime(time.hour, time.minute, time.second);
}

// Hour, minute and second are copied as Qt reports them; milliseconds are dropped.
TimeOfDay fromQTime(const QTime& time) {
    return TimeOfDay{time.hour(), time.minute(), time.second()};
}

// Tabs are added in this order, so kFilterPage and kRarePage must match these positions. Hiding
// the kRarePage tab keeps it in place, so the refresh tab's index does not shift.
TDataWorkPanel::TDataWorkPanel(QWidget* parent) : QTabWidget(parent) {
    registerResources();
    setObjectName(QStringLiteral("pcDataWork"));
    setAccessibleName(u8("Панель обработки данных"));
    setDocumentMode(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // Every editor that shareEditorMenu handles pops up this one menu; its only action is
    // disabled.
    editorMenu_ = new QMenu(this);
    editorMenu_->setObjectName(QStringLiteral("popDataWork"));
    QAction* forAll = editorMenu_->addAction(u8("Установить для всех"));
    forAll->setEnabled(false);

    addTab(buildFilterPage(), u8("Фильтрация"));
    addTab(buildSearchPage(), u8("Поиск"));
    addTab(buildRarePage(), u8("Прореживание"));
    addTab(buildRefreshPage(), u8("Обновление"));
    setTabVisible(kRarePage, false);
    setCurrentIndex(kFilterPage);
}

QWidget* TDataWorkPanel::buildFilterPage() {
    filterPage_ = new QWidget;
    filterPage_->setObjectName(QStringLiteral("tsFilter"));
    auto* pageLayout = new QVBoxLayout(filterPage_);
    // The stretch under the controls keeps them at the top of the page whether they are shown or
    // hidden.
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    // The page's controls, shown and hidden together by "Вид" / "Панель обработки данных".
    filterControls_ = new QWidget(filterPage_);
    filterControls_->setObjectName(QStringLiteral("pnlFilterControls"));
    pageLayout->addWidget(filterControls_);
    pageLayout->addStretch(1);
    auto* column = new QVBoxLayout(filterControls_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // First row: field and operator lists, the single date and time, the value, and the apply and
    // cancel buttons. applyLayout decides which of these are visible.
    auto* first = new QWidget(filterControls_);
    auto* row = rowLayout(first);
    row->addWidget(makeLabel("Фильтр", first));
    cbFilter1_ = makeList("cbFilter1", "Фильтр: поле", filterFieldNames(), first);
    std::vector<std::string> operators = filterOperatorNames();
    cbFilter2_ = makeList("cbFilter2", "Фильтр: условие", operators, first);
    edFilterDate_ = makeDate("edFilterDate", "Фильтр: дата", first);
    edFilterTime_ = makeTime("edFilterTime", "Фильтр: время", first);
    edFilterValue_ = new QLineEdit(first);
    edFilterValue_->setObjectName(QStringLiteral("edFilterValue"));
    edFilterValue_->setAccessibleName(u8("Фильтр: значение"));
    edFilterValue_->setAlignment(Qt::AlignRight);
    edFilterValue_->setMinimumWidth(110);
    btnFilter_ = makeButton("btnFilter", "Применить", "Применить фильтр", "filter.svg", first);
    btnFilterCancel_ =
        makeButton("btnFilterCancel", "Отменить", "Отменить фильтр", "filter_cancel.svg", first);
    for (QWidget* w : std::initializer_list<QWidget*>{cbFilter1_, cbFilter2_, edFilterDate_, edFilterTime_,
                                                      edFilterValue_, btnFilter_, btnFilterCancel_})
        row->addWidget(w);
    row->addStretch(1);
    column->addWidget(first);

    // The T1..T2 row starts hidden; applyLayout shows it only when the layout reports
    // rangeVisible.
    rangeRow_ = new QWidget(filterControls_);
    rangeRow_->setObjectName(QStringLiteral("pnlRange"));
    auto* range = rowLayout(rangeRow_);
    range->addWidget(makeLabel("T1", rangeRow_));
    edFilterDate1_ = makeDate("edFilterDate1", "T1: дата", rangeRow_);
    edFilterTime1_ = makeTime("edFilterTime1", "T1: время", rangeRow_);
    range->addWidget(edFilterDate1_);
    range->addWidget(edFilterTime1_);
    range->addSpacing(8);
    range->addWidget(makeLabel("T2", rangeRow_));
    edFilterDate2_ = makeDate("edFilterDate2", "T2: дата", rangeRow_);
    edFilterTime2_ = makeTime("edFilterTime2", "T2: время", rangeRow_);
    range->addWidget(edFilterDate2_);
    range->addWidget(edFilterTime2_);
    range->addSpacing(8);
    range->addWidget(makeLabel("- диапазон [ T1..T2 ]", rangeRow_));
    range->addStretch(1);
    rangeRow_->hide();
    column->addWidget(rangeRow_);

    // A decimal number without limits, shown plainly.
    auto* validator = new QDoubleValidator(edFilterValue_);
    // The C locale fixes '.' as the decimal point, matching filterSettings, which parses with
    // QLocale::c(); scientific notation also admits forms such as 1.5e3.
    validator->setLocale(QLocale::c());
    validator->setNotation(QDoubleValidator::ScientificNotation);
    edFilterValue_->setValidator(validator);

    for (QWidget* editor :
         std::initializer_list<QWidget*>{cbFilter1_, cbFilter2_, edFilterDate_, edFilterTime_, edFilterValue_,
                                         edFilterDate1_, edFilterTime1_, edFilterDate2_, edFilterTime2_})
        shareEditorMenu(editor);

    // Any change of field or operator reruns applyLayout. applyLayout blocks cbFilter2_'s signals
    // while it edits that list, so its own changes do not call it again.
    connect(cbFilter1_, &QComboBox::currentIndexChanged, this, [this] { applyLayout(); });
    connect(cbFilter2_, &QComboBox::currentIndexChanged, this, [this] { applyLayout(); });
    connect(btnFilter_, &QToolButton::clicked, this, &TDataWorkPanel::filterClicked);
    connect(btnFilterCancel_, &QToolButton::clicked, this, &TDataWorkPanel::filterCancelClicked);
    return filterPage_;
}

QWidget* TDataWorkPanel::buildSearchPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsSearch"));
    auto* row = rowLayout(page);
    row->addWidget(makeLabel("Поиск", page));
    cbSearch01_ = makeList("cbSearch01", "Поиск: условие", searchOperatorNames(), page);
    row->addWidget(cbSearch01_);
    row->addWidget(makeLabel("в поле", page));
    cbSearch02_ = makeList("cbSearch02", "Поиск: в поле", searchFieldNames(), page);
    row->addWidget(cbSearch02_);
    edSearch_ = new QLineEdit(page);
    edSearch_->setObjectName(QStringLiteral("edSearch"));
    edSearch_->setAccessibleName(u8("Поиск: текст"));
    edSearch_->setAlignment(Qt::AlignRight);
    edSearch_->setMinimumWidth(160);
    row->addWidget(edSearch_);
    btnSearch_ = makeButton("btnSearch", "Найти", "Поиск", "search.svg", page);
    btnSearchNext_ = makeButton("btnSearchNext", "Далее", "Поиск следующего", "search_next.svg", page);
    row->addWidget(btnSearch_);
    row->addWidget(btnSearchNext_);
    row->addStretch(1);
    for (QWidget* editor : std::initializer_list<QWidget*>{cbSearch01_, cbSearch02_, edSearch_})
        shareEditorMenu(editor);
    connect(btnSearch_, &QToolButton::clicked, this, &TDataWorkPanel::searchClicked);
    connect(btnSearchNext_, &QToolButton::clicked, this, &TDataWorkPanel::searchNextClicked);
    return page;
}

QWidget* TDataWorkPanel::buildRarePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsRare"));
    auto* row = rowLayout(page);
    row->addWidget(makeLabel("Прореживание", page));
    cbRare_ = makeList("cbRare", "Прореживание: период", rarePeriodNames(), page);
    row->addWidget(cbRare_);
    btnRare_ = makeButton("btnRare", "Применить", "Применить прореживание", "filter.svg", page);
    btnRareCancel_ =
        makeButton("btnRareCancel", "Отменить", "Отменить прореживание", "filter_cancel.svg", page);
    row->addWidget(btnRare_);
    row->addWidget(btnRareCancel_);
    row->addStretch(1);
    return page;
}

QWidget* TDataWorkPanel::buildRefreshPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsRefresh"));
    auto* row = rowLayout(page);
    row->addWidget(makeLabel("Частота обновления данных", page));
    edRefresh_ = makeTime("edRefresh", "Частота обновления данных", page);
    row->addWidget(edRefresh_);
    btnRefresh_ = makeButton("btnRefresh", "Пуск", "Запустить обновление данных", "refresh_start.svg", page);
    btnRefreshCancel_ =
        makeButton("btnRefreshCancel", "Стоп", "Остановить обновление данных", "refresh_stop.svg", page);
    row->addWidget(btnRefresh_);
    row->addWidget(btnRefreshCancel_);
    row->addStretch(1);
    connect(btnRefresh_, &QToolButton::clicked, this, &TDataWorkPanel::refreshClicked);
    connect(btnRefreshCancel_, &QToolButton::clicked, this, &TDataWorkPanel::refreshCancelClicked);
    return page;
}

// Each editor's right-click opens the shared menu at the click point, mapped to screen
// coordinates.
void TDataWorkPanel::shareEditorMenu(QWidget* editor) {
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor, &QWidget::customContextMenuRequested, this,
            [this, editor](const QPoint& at) { editorMenu_->popup(editor->mapToGlobal(at)); });
    // A line edit inside a combo box or a date editor has its own menu.
    if (auto* box = qobject_cast<QComboBox*>(editor); box && box->lineEdit())
        box->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    // QDateEdit and QTimeEdit are spin boxes; findChildren searches recursively, so their inner
    // line edits lose their own menus and only the shared one appears.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor))
        for (QLineEdit* line : spin->findChildren<QLineEdit*>())
            line->setContextMenuPolicy(Qt::NoContextMenu);
}

// Blocking the two filter lists keeps applyLayout from running for these resets. The value text is
// reset to "0", which filterSettings parses as 0.0.
void TDataWorkPanel::selectFirstEntries() {
    QSignalBlocker b1(cbFilter1_), b2(cbFilter2_);
    cbFilter1_->setCurrentIndex(0);
    cbFilter2_->setCurrentIndex(0);
    cbRare_->setCurrentIndex(0);
    cbSearch01_->setCurrentIndex(0);
    cbSearch02_->setCurrentIndex(0);
    edFilterValue_->setText(QStringLiteral("0"));
}

// An out-of-range index leaves a filter list with no selection (-1); for example, FilterData 7
// with five entries gives -1. The kRarePage list falls back to its first entry instead. With
// signals blocked, applyLayout does not run here.
void TDataWorkPanel::loadSettings(const TViewerSettings& s) {
    {
        QSignalBlocker b1(cbFilter1_), b2(cbFilter2_);
        cbFilter1_->setCurrentIndex(s.FilterData >= 0 && s.FilterData < cbFilter1_->count() ? s.FilterData
                                                                                            : -1);
        cbFilter2_->setCurrentIndex(s.FilterType >= 0 && s.FilterType < cbFilter2_->count() ? s.FilterType
                                                                                            : -1);
    }
    edFilterDate_->setDate(toQDate(s.FilterDate));
    edFilterTime_->setTime(toQTime(s.FilterTime));
    edFilterDate1_->setDate(toQDate(s.FilterDate1));
    edFilterTime1_->setTime(toQTime(s.FilterTime1));
    edFilterDate2_->setDate(toQDate(s.FilterDate2));
    edFilterTime2_->setTime(toQTime(s.FilterTime2));
    // The stored number is turned into text, then converted from the code page, and put in the
    // edit.
    edFilterValue_->setText(common::qt::fromCp(shortestNumberText(s.FilterValue)));
    edSearch_->setText(common::qt::fromCp(s.SearchText));
    cbRare_->setCurrentIndex(s.RarePeriod >= 0 && s.RarePeriod < cbRare_->count() ? s.RarePeriod : 0);
    edRefresh_->setTime(toQTime(s.RefreshPeriod));
}

// Filter fields go through filterSettings, so an unparsable or infinite value text is stored as
// 0.0 and an empty list selection as -1.
void TDataWorkPanel::storeSettings(TViewerSettings& s) const {
    const FilterSettings f = filterSettings();
    s.FilterData = f.fieldIndex;
    s.FilterType = f.operatorIndex;
    s.FilterDate = f.date;
    s.FilterTime = f.time;
    s.FilterDate1 = f.date1;
    s.FilterTime1 = f.time1;
    s.FilterDate2 = f.date2;
    s.FilterTime2 = f.time2;
    s.FilterValue = f.value;
    s.SearchText = common::qt::toCp(edSearch_->text());
    s.RarePeriod = cbRare_->currentIndex();
    s.RefreshPeriod = refreshPeriod();
}

// Collects the current state of every filter editor, hidden ones included, so the record always
// carries both the single date and time and the range.
FilterSettings TDataWorkPanel::filterSettings() const {
    FilterSettings f;
    f.fieldIndex = cbFilter1_->currentIndex();
    f.operatorIndex = cbFilter2_->currentIndex();
    f.date = fromQDate(edFilterDate_->date());
    f.time = fromQTime(edFilterTime_->time());
    f.date1 = fromQDate(edFilterDate1_->date());
    f.time1 = fromQTime(edFilterTime1_->time());
    f.date2 = fromQDate(edFilterDate2_->date());
    f.time2 = fromQTime(edFilterTime2_->time());
    bool ok = false;
    // The text is trimmed and parsed in the C locale: "2.5" gives 2.5, while "abc" or "2,5" gives
    // ok false. isfinite also rejects infinity and NaN, and all of these become 0.0.
    const double value = QLocale::c().toDouble(edFilterValue_->text().trimmed(), &ok);
    f.value = ok && std::isfinite(value) ? value : 0.0;
    return f;
}

// Restores a saved filter: the field is selected first, because the operators it allows decide how
// long the operator list must be.
void TDataWorkPanel::setFilterSettings(const FilterSettings& f) {
    {
        QSignalBlocker b1(cbFilter1_), b2(cbFilter2_);
        cbFilter1_->setCurrentIndex(f.fieldIndex >= 0 && f.fieldIndex < cbFilter1_->count() ? f.fieldIndex
                                                                                            : -1);
        // The operator list first gets the entries of the loaded field, so that "[ ]" can be selected.
        const FilterLayout layout =
            korvana::applyFilterLayout(cbFilter1_->currentIndex(), cbFilter2_->count(), f.operatorIndex);
        const std::vector<std::string>& names = filterOperatorNames();
        // Surplus entries go from the end and missing ones are refilled from filterOperatorNames
        // by position, so each index keeps its name. This needs operatorCount no greater than the
        // names list.
        while (cbFilter2_->count() > layout.operatorCount)
            cbFilter2_->removeItem(cbFilter2_->count() - 1);
        while (cbFilter2_->count() < layout.operatorCount)
            cbFilter2_->addItem(common::qt::fromCp(names[static_cast<std::size_t>(cbFilter2_->count())]));
        cbFilter2_->setCurrentIndex(layout.operatorIndex);
    }
    // Signals were blocked above, so this explicit call is what sets the editors' visibility for
    // the restored field and operator.
    applyLayout();
    edFilterDate_->setDate(toQDate(f.date));
    edFilterTime_->setTime(toQTime(f.time));
    edFilterDate1_->setDate(toQDate(f.date1));
    edFilterTime1_->setTime(toQTime(f.time1));
    edFilterDate2_->setDate(toQDate(f.date2));
    edFilterTime2_->setTime(toQTime(f.time2));
    edFilterValue_->setText(common::qt::fromCp(shortestNumberText(f.value)));
}

// Recomputes from the current field, list length and operator. The result gives the operator
// count, the selected index and which editors to show.
void TDataWorkPanel::applyLayout() {
    const FilterLayout layout = korvana::applyFilterLayout(cbFilter1_->currentIndex(), cbFilter2_->count(),
                                                           cbFilter2_->currentIndex());
    {
        // Without this blocker, removing entries or selecting one would emit currentIndexChanged
        // and run this function again through the connection on cbFilter2_.
        QSignalBlocker block(cbFilter2_);
        const std::vector<std::string>& names = filterOperatorNames();
        while (cbFilter2_->count() > layout.operatorCount)
            cbFilter2_->removeItem(cbFilter2_->count() - 1);
        while (cbFilter2_->count() < layout.operatorCount)
            cbFilter2_->addItem(common::qt::fromCp(names[static_cast<std::size_t>(cbFilter2_->count())]));
        cbFilter2_->setCurrentIndex(layout.operatorIndex);
    }
    edFilterDate_->setVisible(layout.singleDateTimeVisible);
    edFilterTime_->setVisible(layout.singleDateTimeVisible);
    edFilterValue_->setVisible(layout.valueVisible);
    rangeRow_->setVisible(layout.rangeVisible);
    // The page control grows or shrinks with the range row.
    filterControls_->adjustSize();
    filterPage_->adjustSize();
    updateGeometry();
}

// Hiding the controls leaves the page and its tab in place; only the panel's height changes.
void TDataWorkPanel::setFilterControlsShown(bool shown) {
    filterControls_->setVisible(shown);
    filterPage_->adjustSize();
    updateGeometry();
}

// isHidden reports the widget's own flag, so the answer holds even while the panel or its tab is
// not on screen.
bool TDataWorkPanel::filterControlsShown() const {
    return !filterControls_->isHidden();
}

// Covers every filter editor and the apply button but not btnFilterCancel_, whose state is set
// only through setButtons.
void TDataWorkPanel::setFilterControlsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{cbFilter1_, cbFilter2_, edFilterDate_, edFilterTime_,
                                                      edFilterDate1_, edFilterTime1_, edFilterDate2_,
                                                      edFilterTime2_, edFilterValue_, btnFilter_})
        w->setEnabled(enabled);
}

// A list with no selection (-1) searches the first field; operator index 1 means In, and any other
// index, -1 included, means Equal.
SearchRequest TDataWorkPanel::searchRequest() const {
    SearchRequest r;
    r.fieldIndex = std::max(0, cbSearch02_->currentIndex());
    r.op = cbSearch01_->currentIndex() == 1 ? SearchOperator::In : SearchOperator::Equal;
    r.text = common::qt::toCp(edSearch_->text());
    return r;
}

TimeOfDay TDataWorkPanel::refreshPeriod() const {
    return fromQTime(edRefresh_->time());
}

void TDataWorkPanel::setRefreshPeriod(const TimeOfDay& period) {
    edRefresh_->setTime(toQTime(period));
}

// Callers read this record, change a flag and write it back with setButtons, so flags they do not
// touch keep their state.
PanelButtons TDataWorkPanel::buttons() const {
    PanelButtons b;
    b.search = btnSearch_->isEnabled();
    b.searchNext = btnSearchNext_->isEnabled();
    b.filterApply = btnFilter_->isEnabled();
    b.filterCancel = btnFilterCancel_->isEnabled();
    b.refreshStart = btnRefresh_->isEnabled();
    b.refreshStop = btnRefreshCancel_->isEnabled();
    return b;
}

// Sets all six buttons at once; each flag maps to exactly one button, as in buttons().
void TDataWorkPanel::setButtons(const PanelButtons& b) {
    btnSearch_->setEnabled(b.search);
    btnSearchNext_->setEnabled(b.searchNext);
    btnFilter_->setEnabled(b.filterApply);
    btnFilterCancel_->setEnabled(b.filterCancel);
    btnRefresh_->setEnabled(b.refreshStart);
    btnRefreshCancel_->setEnabled(b.refreshStop);
}

} // namespace korvana::ui
