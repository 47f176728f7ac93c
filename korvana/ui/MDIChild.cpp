/*
 * Shows one channel in four tabbed pages: a two-column summary table, a measurement table, a chart
 * and an admin page whose buttons only emit requests. Rows arrive in one of two ways. setRows
 * hands a complete row set to the model and the chart. Otherwise setPagedChannel and showPagedRows
 * load a paged channel: the model holds a window of rows and a separate scroll bar spans the whole
 * channel, and the chart and summary are asked for through summaryWanted and curveWanted. The
 * syncing_ flag stops the two scroll bars from feeding back into each other. Resizes of either
 * table's viewport and tab changes recompute column widths. Closing or destroying the window sets
 * every cancel flag it holds.
 */
#include "ui/MDIChild.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <qcustomplot.h>

#include "common/qt/qt_text.h"
#include "core/channel_window.h"
#include "ui/resources.h"

namespace korvana::ui {

namespace {

// Turns the UTF-8 source literals used for captions and accessible names into QString.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// The indicator column of the measurement table.
constexpr int kIndicatorWidth = 20;

// The measurement table's row height for a table of `rows` rows: the font's height and six pixels,
// less when the rows would then not fit into the view's int pixel positions, never less than the
// font's height and two pixels.
int rowHeightFor(const QTableView& table, std::int64_t rows) {
    const int usual = table.fontMetrics().height() + 6;
    const int tightest = table.fontMetrics().height() + 2;
    // Example with a font height of 14: usual is 20 and tightest is 16. For 0 rows, fit is 20. For
    // 120,000,000 rows, fit is (2147483647 − 40) / 120,000,000 = 17, which is kept. For
    // 200,000,000 rows, fit is 10 and is raised to 16. The int64 division keeps the row count
    // itself from overflowing.
    const std::int64_t fit = rows > 0 ? (std::numeric_limits<int>::max() - 2 * usual) / rows : usual;
    return static_cast<int>(std::clamp<std::int64_t>(fit, tightest, usual));
}

// A value cell of summary rows 7 to 11. Once the channel's summary is known from the server it is
// held: a pending text written while the rows are paged does not replace it.
class SummaryValueItem : public QTableWidgetItem {
public:
    // Set and cleared only by writeSummaryTail. While it is true, display text written through
    // setText or setData is dropped.
    bool held = false;
    // setText goes through setData with Qt::DisplayRole, so this override catches it. Other roles,
    // such as the accessible description, still pass while held.
    void setData(int role, const QVariant& value) override {
        if (held && role == Qt::DisplayRole)
            return;
        QTableWidgetItem::setData(role, value);
    }
};

} // namespace

// Builds the chart's points from rows in their given order. Rows without a time are left out. Rows
// without a finite value are left out unless the read failed, in which case they become NaN
// points. Example: times 1, 2, 3 where row 2 has status 5 give (1, v1), (2, NaN), (3, v3).
QSharedPointer<QCPGraphDataContainer> chartPointsOf(const std::vector<MeasurementRow>& rows) {
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(rows.size()));
    bool sorted = true;
    double last = -std::numeric_limits<double>::infinity();
    for (const MeasurementRow& row : rows) {
        if (row.timeNull())
            continue;
        // A failed read keeps a value in the archive (0 or the last good one) but measured nothing:
        // the line breaks at it.
        const bool failed = !row.statusNull() && row.status != 0;
        if (!failed && (row.valueNull() || !std::isfinite(row.value)))
            continue;
        const double key = static_cast<double>(row.time);
        // One key smaller than the one before clears sorted for good. The container then sorts the
        // points itself instead of trusting their order.
        sorted = sorted && key >= last;
        last = key;
        points.append(QCPGraphData(key, failed ? std::numeric_limits<double>::quiet_NaN() : row.value));
    }
    auto container = QSharedPointer<QCPGraphDataContainer>::create();
    container->set(points, sorted);
    return container;
}

// Builds all four pages in caption order, so kMeasurementPage and kAdminPage must match that
// order. The window opens on the measurement page.
TfrmChild::TfrmChild(QWidget* parent) : QWidget(parent) {
    // Runs before the window icon and any button icons are loaded from the resource paths.
    registerResources();
    setObjectName(QStringLiteral("frmChild"));
    setAttribute(Qt::WA_DeleteOnClose, false); // the sub-window that holds it is deleted on close
    setWindowIcon(QIcon(QStringLiteral(":/korvana/node_channel.svg")));

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pcChild"));
    pages_->setAccessibleName(u8("Страницы окна канала"));
    pages_->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 120px; max-width: 120px; }"));
    const auto& captions = channelPageCaptions();
    pages_->addTab(buildSummaryPage(), common::qt::fromCp(captions[0]));
    pages_->addTab(buildMeasurementPage(), common::qt::fromCp(captions[1]));
    pages_->addTab(buildChartPage(), common::qt::fromCp(captions[2]));
    pages_->addTab(buildAdminPage(), common::qt::fromCp(captions[3]));
    pages_->setCurrentIndex(kMeasurementPage);
    // Each tab change recomputes the column widths from the viewports. adminPageShown is emitted
    // each time the admin page becomes current, not only the first time.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
        arrangeChildTables();
        if (page == kAdminPage)
            emit adminPageShown(this);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(pages_);

    // Only stopped here, in closeEvent.
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setObjectName(QStringLiteral("tmRefresh"));
}

// Tells background work that still holds the shared flags to stop. cancel_ is dereferenced without
// a check, while curveCancel_ and paged_ may be empty.
TfrmChild::~TfrmChild() {
    cancel_->store(true);
    if (curveCancel_)
        curveCancel_->store(true);
    if (paged_)
        paged_->cancel.store(true);
}

QWidget* TfrmChild::buildSummaryPage() {
    auto* page = new QWidget;
    // Column 0 holds the bold labels and column 1 the values. Row 0's value is styled like a
    // label.
    summary_ = new QTableWidget(static_cast<int>(kSummaryRowCount), 2, page);
    summary_->setObjectName(QStringLiteral("asgSummary"));
    summary_->setAccessibleName(common::qt::fromCp(channelPageCaptions()[0]));
    summary_->horizontalHeader()->hide();
    summary_->verticalHeader()->hide();
    summary_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    summary_->setSelectionMode(QAbstractItemView::NoSelection);
    summary_->setFocusPolicy(Qt::NoFocus);
    summary_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    summary_->horizontalHeader()->setMinimumSectionSize(20);
    QFont bold = summary_->font();
    bold.setBold(true);
    const QBrush fixed = palette().brush(QPalette::Button);
    const auto& labels = summaryLabels();
    for (int row = 0; row < summary_->rowCount(); ++row) {
        auto* label = new QTableWidgetItem(common::qt::fromCp(labels[static_cast<std::size_t>(row)]));
        label->setFont(bold);
        label->setBackground(fixed);
        summary_->setItem(row, 0, label);
        // Rows from 7 on get the holding item, so the server's summary can stay in place while
        // pending texts are written to those rows.
        auto* value = row >= 7 ? new SummaryValueItem : new QTableWidgetItem;
        // Read as the value it shows, described by its row's label.
        value->setData(Qt::AccessibleDescriptionRole, label->text().trimmed());
        if (row == 0) {
            value->setFont(bold);
            value->setBackground(fixed);
        }
        summary_->setItem(row, 1, value);
    }
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(summary_);
    // Viewport resizes reach eventFilter, which splits the width between the two columns.
    summary_->viewport()->installEventFilter(this);
    return page;
}

QWidget* TfrmChild::buildMeasurementPage() {
    auto* page = new QWidget;
    // The model is owned by this window. Its three headers, together with a leading indicator
    // column, make the four columns that arrangeChildTables sizes.
    model_ = new MeasurementModel(this);
    const auto& headers = measurementHeaders();
    model_->setHeaders(
        {common::qt::fromCp(headers[0]), common::qt::fromCp(headers[1]), common::qt::fromCp(headers[2])});
    table_ = new QTableView(page);
    table_->setObjectName(QStringLiteral("asgData"));
    table_->setAccessibleName(common::qt::fromCp(channelPageCaptions()[1]));
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setWordWrap(false);
    table_->setCornerButtonEnabled(false);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row has the same height, and nothing measures the rows' contents: a table of millions
    // of rows opens at once.
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(rowHeightFor(*table_, 0));
    // The view's pixel positions are ints: a paged channel shows at most as many rows as fit.
    model_->setMaxRows(std::numeric_limits<int>::max() / table_->verticalHeader()->defaultSectionSize() - 2);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setMinimumSectionSize(kIndicatorWidth);
    table_->horizontalHeader()->setHighlightSections(false);
    // The model marks the current row in its indicator column. -1 clears the mark.
    connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                model_->setCurrentRow(current.isValid() ? current.row() : -1);
            });
    // A new set of rows brings a new selection model state; the indicator follows.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { model_->setCurrentRow(-1); });
    // A paged channel larger than the table's window of rows: this scroll bar covers the whole
    // channel, the table's own one (hidden) its window; each follows the other.
    channelBar_ = new QScrollBar(Qt::Vertical, page);
    channelBar_->setObjectName(QStringLiteral("sbChannel"));
    channelBar_->setAccessibleName(u8("Положение в канале"));
    channelBar_->hide();
    // The two scroll bars drive each other through channelBarMoved and tableScrolled, both guarded
    // by syncing_.
    connect(channelBar_, &QScrollBar::valueChanged, this, &TfrmChild::channelBarMoved);
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &TfrmChild::tableScrolled);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(table_);
    layout->addWidget(channelBar_);
    table_->viewport()->installEventFilter(this);
    return page;
}

// Shows the channel scroll bar only while the model holds a window of a larger channel, and hides
// the table's own bar then. It sets the channel bar's range to the channel's row count less the
// rows that fit in the viewport, and its value to the channel row at the top. Example: 1,000,000
// channel rows with 25 shown give a range of 0 to 999,975.
void TfrmChild::syncChannelBar() {
    const bool windowed = model_->windowed();
    if (windowed != channelBar_->isVisible()) {
        channelBar_->setVisible(windowed);
        table_->setVerticalScrollBarPolicy(windowed ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
    if (!windowed)
        return;
    const int shown = std::max(1, table_->viewport()->height() /
                                      std::max(1, table_->verticalHeader()->defaultSectionSize()));
    const std::int64_t top = model_->offset() + table_->verticalScrollBar()->value();
    // Keeps the setValue below from running channelBarMoved back into the table.
    syncing_ = true;
    channelBar_->setRange(0, static_cast<int>(std::clamp<std::int64_t>(model_->channelRows() - shown, 0,
                                                                       std::numeric_limits<int>::max())));
    channelBar_->setPageStep(shown);
    channelBar_->setSingleStep(1);
    channelBar_->setValue(static_cast<int>(std::min<std::int64_t>(top, std::numeric_limits<int>::max())));
    syncing_ = false;
}

// value is the channel row to show at the top, and t is its row within the model's window.
// Example: window 1000, shown 25, offset 0, value 5000. Then t = 5000 is more than 975, so the
// offset becomes 4500 and the table bar is set to 500.
void TfrmChild::channelBarMoved(int value) {
    if (syncing_ || !model_->windowed())
        return;
    syncing_ = true;
    const int window = model_->rowCount();
    const int shown = channelBar_->pageStep();
    std::int64_t t = value - model_->offset();
    if (t < 0 || t > window - shown) {
        // Outside the window: the window is moved so that the row is in its middle.
        model_->setOffset(value - window / 2);
        // Taken again from the offset the model now reports, rather than assumed to be window / 2.
        t = value - model_->offset();
    }
    table_->verticalScrollBar()->setValue(static_cast<int>(t));
    syncing_ = false;
}

// value is the table row at the top of the viewport. Example: window 1000 at offset 4500, value
// 200, which is below 250. Then top = 4700, the offset becomes 4200, and the table bar is set to
// 500, so the same channel row stays at the top.
void TfrmChild::tableScrolled(int value) {
    if (syncing_ || !model_->windowed())
        return;
    syncing_ = true;
    const int window = model_->rowCount();
    // Near an edge of the window (wheel, keys, a selected row brought into view): the window moves
    // on so that the rows shown are in its middle again.
    if ((value < window / 4 && model_->offset() > 0) ||
        (value > window * 3 / 4 && model_->offset() + window < model_->channelRows())) {
        const std::int64_t top = model_->offset() + value;
        model_->setOffset(top - window / 2);
        table_->verticalScrollBar()->setValue(static_cast<int>(top - model_->offset()));
        // Read back from the bar, so the channel bar gets the position the table bar actually
        // took.
        value = table_->verticalScrollBar()->value();
    }
    channelBar_->setValue(
        static_cast<int>(std::min<std::int64_t>(model_->offset() + value, std::numeric_limits<int>::max())));
    syncing_ = false;
}

// row counts from the channel's start. If it lies outside the current window, the window is first
// centred on it. If it still has no table row, nothing is selected, but the channel bar is still
// brought in line.
void TfrmChild::selectChannelRow(std::int64_t row, int column) {
    if (model_->tableRowOfChannelRow(row) < 0)
        model_->setOffset(row - model_->rowCount() / 2);
    const int t = model_->tableRowOfChannelRow(row);
    if (t >= 0)
        selectCell(static_cast<std::size_t>(t), column);
    syncChannelBar();
}

QWidget* TfrmChild::buildChartPage() {
    chartPage_ = new QWidget;
    chart_ = new chart::ChannelChart(chartPage_);
    // Zooms, scrolls and resizes of a paged channel's chart ask for the curve of the new range once
    // they pause; the curve shown stays until the new one arrives.
    curveTimer_ = new QTimer(this);
    curveTimer_->setSingleShot(true);
    curveTimer_->setInterval(60);
    connect(curveTimer_, &QTimer::timeout, this, [this] {
        if (paged_ && !closing_)
            emit curveWanted(this);
    });
    connect(chart_, &chart::ChannelChart::visibleRangeChanged, this, [this] {
        if (paged_)
            curveTimer_->start();
    });
    chart_->setAccessibleName(common::qt::fromCp(channelPageCaptions()[2]));
    auto* layout = new QVBoxLayout(chartPage_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chart_);
    return chartPage_;
}

QWidget* TfrmChild::buildAdminPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsAdmin"));

    auto* allRow = new QHBoxLayout;
    auto* allLabel = new QLabel(u8("Все данные, для  текущего выбранного канала"), page);
    btnAllDel_ = new QPushButton(QIcon(QStringLiteral(":/korvana/delete.svg")), u8("Удалить"), page);
    btnAllDel_->setObjectName(QStringLiteral("btnAllDel"));
    btnAllDel_->setAccessibleName(u8("Удалить все данные текущего канала"));
    allLabel->setBuddy(btnAllDel_);
    allRow->addWidget(allLabel);
    allRow->addWidget(btnAllDel_);
    allRow->addStretch(1);

    auto* filterGroup = new QGroupBox(u8(" Фильтр "), page);
    filterGroup->setObjectName(QStringLiteral("gbFilter"));
    filterGroup->setAccessibleName(u8("Фильтр"));
    btnFilterDel_ =
        new QPushButton(QIcon(QStringLiteral(":/korvana/delete.svg")), u8("Удалить"), filterGroup);
    btnFilterDel_->setObjectName(QStringLiteral("btnFilterDel"));
    btnFilterDel_->setAccessibleName(u8("Удалить данные по фильтру"));
    // Enabled only while FilterActive, in arrangeChildTables and setAdminControlsEnabled.
    btnFilterDel_->setEnabled(false);
    cbFilter1_ = new QCheckBox(u8("Данные, удовлетворяющие условию фильтрации"), filterGroup);
    cbFilter1_->setObjectName(QStringLiteral("cbFilter1"));
    cbFilter1_->setAccessibleName(cbFilter1_->text());
    cbFilter1_->setChecked(true);
    cbFilter2_ = new QCheckBox(u8("Данные, НЕ удовлетворяющие условию фильтрации"), filterGroup);
    cbFilter2_->setObjectName(QStringLiteral("cbFilter2"));
    cbFilter2_->setAccessibleName(cbFilter2_->text());
    auto* groupLayout = new QVBoxLayout(filterGroup);
    groupLayout->addWidget(cbFilter1_);
    groupLayout->addWidget(cbFilter2_);
    auto* filterButtonRow = new QHBoxLayout;
    filterButtonRow->addWidget(btnFilterDel_);
    filterButtonRow->addStretch(1);
    groupLayout->addLayout(filterButtonRow);

    auto* indexGroup = new QGroupBox(u8(" Индекс архива "), page);
    indexGroup->setObjectName(QStringLiteral("gbIndex"));
    indexGroup->setAccessibleName(u8("Индекс архива"));
    indexState_ = new QLabel(u8("Сведения об индексе появятся при открытии страницы."), indexGroup);
    indexState_->setObjectName(QStringLiteral("lblIndex"));
    // Read as the state it shows; what it is stands in its description.
    indexState_->setAccessibleDescription(u8("Состояние индекса"));
    indexState_->setWordWrap(true);
    btnIndexAdd_ = new QPushButton(u8("Добавить индекс"), indexGroup);
    btnIndexAdd_->setObjectName(QStringLiteral("btnIndexAdd"));
    btnIndexAdd_->setAccessibleName(btnIndexAdd_->text());
    // Enabled by setIndexState.
    btnIndexAdd_->setEnabled(false);
    auto* indexLayout = new QVBoxLayout(indexGroup);
    indexLayout->addWidget(indexState_);
    auto* indexButtonRow = new QHBoxLayout;
    indexButtonRow->addWidget(btnIndexAdd_);
    indexButtonRow->addStretch(1);
    indexLayout->addLayout(indexButtonRow);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(allRow);
    layout->addWidget(filterGroup);
    layout->addWidget(indexGroup);
    layout->addStretch(1);

    // cbFilterClick: exactly one of the two boxes is ticked.
    connect(cbFilter1_, &QCheckBox::clicked, this, [this](bool on) { cbFilter2_->setChecked(!on); });
    connect(cbFilter2_, &QCheckBox::clicked, this, [this](bool on) { cbFilter1_->setChecked(!on); });
    connect(btnAllDel_, &QPushButton::clicked, this,
            [this] { emit deleteRequested(this, AdminDelete::All); });
    // The kind of deletion follows whichever filter box is ticked at the moment of the click.
    connect(btnFilterDel_, &QPushButton::clicked, this, [this] {
        emit deleteRequested(this, cbFilter1_->isChecked() ? AdminDelete::MatchingFilter
                                                           : AdminDelete::NotMatchingFilter);
    });
    connect(btnIndexAdd_, &QPushButton::clicked, this, [this] { emit addIndexRequested(this); });
    return page;
}

std::string TfrmChild::queryText() const {
    // The condition is added only while filterOn_ is set. Otherwise an empty view is passed.
    return channelQueryText(ChannelId, filterOn_ ? std::string_view(condition_) : std::string_view());
}

// Writes the values of rows 0 to 6. These are plain items and are never held.
void TfrmChild::setSummaryHead(const std::array<std::string, 7>& values) {
    for (int row = 0; row < 7; ++row)
        summary_->item(row, 1)->setText(common::qt::fromCp(values[static_cast<std::size_t>(row)]));
}

// Writes the summary rows without holding them, so later pending texts can replace them.
void TfrmChild::setSummaryTail(const ChannelSummary& summary) {
    writeSummaryTail(summary, false);
}

// Writes the summary rows and holds them against pending texts until the next write.
void TfrmChild::setChannelSummary(const ChannelSummary& summary) {
    writeSummaryTail(summary, true);
}

// Writes at most five texts, into rows 7 to 11. If there are fewer texts, the remaining rows keep
// their text. Painting is switched off around the loop so the rows redraw once.
void TfrmChild::writeSummaryTail(const ChannelSummary& summary, bool hold) {
    summary_->setUpdatesEnabled(false);
    const std::vector<std::string> texts = summaryValueTexts(summary);
    for (std::size_t i = 0; i < texts.size() && i < 5; ++i) {
        QTableWidgetItem* item = summary_->item(static_cast<int>(7 + i), 1);
        auto* value = dynamic_cast<SummaryValueItem*>(item);
        // The hold is dropped first, or a value held earlier would ignore this new text.
        if (value)
            value->held = false;
        item->setText(common::qt::fromCp(texts[i]));
        if (value)
            value->held = hold;
    }
    summary_->setUpdatesEnabled(true);
}

// A previous channel is cancelled only when it is replaced by a different one. Passing the same
// pointer keeps its work going, and passing nullptr cancels it.
void TfrmChild::setPagedChannel(std::shared_ptr<PagedChannel> paged) {
    if (paged_ && paged_ != paged)
        paged_->cancel.store(true);
    paged_ = std::move(paged);
}

// When chart is true, fillChart for a paged channel asks for the summary and curve again instead
// of plotting these rows. If the row height changes, the view is forced into a full reset. The
// height and the row limit are set before the view reaches the model, so the model's limit already
// matches. Without a reset, the model takes the view as an update of the rows it already shows.
void TfrmChild::showPagedRows(std::shared_ptr<const ChannelRowsView> view, bool reset, bool chart) {
    if (!view)
        return;
    if (chart)
        fillChart(chartPointsOf(*view->rows));
    // The table's pixel positions are ints: a channel whose rows would not fit at the usual height
    // gets tighter rows (down to the font's height and two pixels; about 10^8 rows).
    const int height = rowHeightFor(*table_, view->total);
    if (height != table_->verticalHeader()->defaultSectionSize()) {
        table_->verticalHeader()->setDefaultSectionSize(height);
        model_->setMaxRows(std::numeric_limits<int>::max() / height - 2);
        reset = true;
    }
    if (reset) {
        table_->setUpdatesEnabled(false);
        model_->setPagedView(std::move(view), true);
        const auto& labels = measurementFieldLabels();
        model_->setHeaders(
            {common::qt::fromCp(labels[0]), common::qt::fromCp(labels[1]), common::qt::fromCp(labels[2])});
        table_->setUpdatesEnabled(true);
        syncChannelBar();
        return;
    }
    model_->setPagedView(std::move(view), false);
    syncChannelBar();
}

// Rows 7 to 10 show an ellipsis until the summary arrives. Row 11 shows the total straight away
// when it is exact. Held rows keep their values, because SummaryValueItem drops these texts.
void TfrmChild::setSummaryPending(const ChannelRowsView& view) {
    const QString pending = QString::fromUtf8("…");
    for (int row = 7; row <= 10; ++row)
        summary_->item(row, 1)->setText(pending);
    summary_->item(11, 1)->setText(view.totalExact ? QString::number(view.total) : pending);
}

// Dropping the paged channel first cancels its work and makes fillChart below plot these rows
// directly. The usual row height and its row limit are restored. Null rows become an empty set,
// and missing chart data is built from the rows.
void TfrmChild::setRows(MeasurementRows rows, QSharedPointer<QCPGraphDataContainer> chartData) {
    setPagedChannel(nullptr);
    if (const int usual = rowHeightFor(*table_, 0); table_->verticalHeader()->defaultSectionSize() != usual) {
        table_->verticalHeader()->setDefaultSectionSize(usual);
        model_->setMaxRows(std::numeric_limits<int>::max() / usual - 2);
    }
    if (!rows)
        rows = std::make_shared<const std::vector<MeasurementRow>>();
    if (!chartData)
        chartData = chartPointsOf(*rows);
    table_->setUpdatesEnabled(false);
    model_->setRows(std::move(rows));
    const auto& labels = measurementFieldLabels();
    model_->setHeaders(
        {common::qt::fromCp(labels[0]), common::qt::fromCp(labels[1]), common::qt::fromCp(labels[2])});
    table_->setUpdatesEnabled(true);
    fillChart(std::move(chartData));
}

// When paged_ is empty, the points replace the chart's data and any time extent set before is
// cleared.
void TfrmChild::fillChart(QSharedPointer<QCPGraphDataContainer> data) {
    if (paged_) {
        // A paged channel's chart is the curve of its visible range reduced by the server
        // (setCurve); the rows held for the table are not its points. A new source or new rows:
        // the summary and the curve are asked for again.
        emit summaryWanted(this);
        emit curveWanted(this);
        return;
    }
    chart_->setTimeExtent(std::nullopt);
    chart_->setPoints(std::move(data));
}

void TfrmChild::setCurve(QSharedPointer<QCPGraphDataContainer> points) {
    chart_->setPoints(std::move(points));
}

void TfrmChild::setChartExtent(std::optional<chart::AxisRange> times) {
    chart_->setTimeExtent(times);
}

void TfrmChild::reloadChart() {
    chart_->reload();
}

// While another page is current, keeps the chart page and chart the size of that page, so the
// chart already has its size when its tab is opened. It does nothing while the chart page is
// current or the sizes already match.
void TfrmChild::layoutChartPage() {
    QWidget* shown = pages_->currentWidget();
    if (shown && shown != chartPage_ && chartPage_->size() != shown->size()) {
        chartPage_->resize(shown->size());
        chart_->resize(shown->size()); // the page's layout has no margins
    }
}

// Example for the summary: a width of 301 gives half = lround(150.5) = 151, so the columns are 151
// and 150. For the measurement table, a width of 321 gives third = lround(301 / 3) = 100, so the
// columns are 20, 100, 100 and 101. The last column takes the rounding remainder.
void TfrmChild::arrangeChildTables() {
    const int summaryWidth = summary_->viewport()->width();
    const int half = static_cast<int>(std::lround(summaryWidth / 2.0));
    summary_->setColumnWidth(0, half);
    summary_->setColumnWidth(1, std::max(0, summaryWidth - half));

    const int width = table_->viewport()->width();
    const int third = static_cast<int>(std::lround((width - kIndicatorWidth) / 3.0));
    table_->setColumnWidth(0, kIndicatorWidth);
    table_->setColumnWidth(1, std::max(0, third));
    table_->setColumnWidth(2, std::max(0, third));
    table_->setColumnWidth(3, std::max(0, width - kIndicatorWidth - 2 * third));

    // The enabled state of cbFilter1_ stands for the admin controls' state set by
    // setAdminControlsEnabled.
    btnFilterDel_->setEnabled(FilterActive && cbFilter1_->isEnabled());
    syncChannelBar();
}

// row indexes the model's current rows. An index the model rejects is ignored. Otherwise the whole
// row becomes the only selection and the current row, and it is scrolled to the middle.
void TfrmChild::selectCell(std::size_t row, int column) {
    const QModelIndex cell = model_->index(static_cast<int>(row), column);
    if (!cell.isValid())
        return;
    table_->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    table_->scrollTo(cell, QAbstractItemView::PositionAtCenter);
}

void TfrmChild::clearSelection() {
    table_->selectionModel()->clear();
    // Repaints at once so the cleared selection disappears from the viewport.
    table_->viewport()->update();
}

void TfrmChild::setAdminControlsEnabled(bool enabled) {
    cbFilter1_->setEnabled(enabled);
    cbFilter2_->setEnabled(enabled);
    btnAllDel_->setEnabled(enabled);
    btnFilterDel_->setEnabled(enabled && FilterActive);
}

void TfrmChild::setIndexState(const QString& text, bool canAdd) {
    indexState_->setText(text);
    btnIndexAdd_->setEnabled(canAdd);
}

// closing_ makes the cancelling and the closing signal happen once, even if close is called again.
// It also stops the curve timer from emitting. The event is always accepted.
void TfrmChild::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        cancel_->store(true);
        if (paged_)
            paged_->cancel.store(true);
        if (curveCancel_)
            curveCancel_->store(true);
        refreshTimer_->stop();
        emit closing(this);
    }
    event->accept();
}

// Resizes of either table's viewport recompute the column widths. The event still goes on to the
// base handler.
bool TfrmChild::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == summary_->viewport() || watched == table_->viewport()))
        arrangeChildTables();
    return QWidget::eventFilter(watched, event);
}

} // namespace korvana::ui
