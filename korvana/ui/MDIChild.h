// TfrmChild: the window of one archived channel inside the main window's client area.
//
// Pages (120 pixels wide tabs): "Общие данные" (the summary table), "Измерение" (the measurement
// table, shown when the window opens), "Визуализация" (the chart, korvana::chart::ChannelChart: one
// red line of the values over time, broken at failed reads, its axes and 3D view driven by the chart
// toolbar) and "Админ" (deleting the channel's data, and the archive's index). Assistive tools read
// the tables' cells as the texts they show; a summary value has its row's label as description.
//
// The window holds its settings copy of the data-processing panel (FilterActive, the nine filter
// values, the refresh state and period with its timer) and the state of its query: whether the
// server-side filter is on and the condition last applied. Its rows are fetched by the main
// window's workers and handed over with setRows(); the window itself never talks to the database.
//
// Closing (by the user, the tree, a reload, a deletion or the program's end) sets the cancel flag
// that its running fetches watch, stops its refresh timer and emits closing(); from then on the
// window counts as gone for FindChildByKey and for every worker result.
#pragma once

#include <QSharedPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "chart/channel_chart.h"
#include "core/channel_data.h"
#include "core/channel_rows.h"
#include "core/data_filter.h"
#include "core/data_refresh.h"
#include "core/data_search.h"
#include "ui/measurement_model.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QTableView;
class QTableWidget;
class QTabWidget;
class QTimer;

namespace korvana::ui {

class TfrmChild : public QWidget {
    Q_OBJECT
public:
    explicit TfrmChild(QWidget* parent = nullptr);
    ~TfrmChild() override;

    // Fields of the window.
    int WindowKey = 0;
    std::int32_t ChannelId = 0;
    bool FilterActive = false;
    FilterSettings Filter;   // the window's copy of the nine filter values
    RefreshSchedule Refresh; // RefreshActive and the refresh period
    SearchState Search;      // where "Поиск следующего" continues in this window
    double XStep = 0;
    double YStep = 0;

    // The window's query: the server-side filter is switched on with `condition` (trimmed).
    bool filterOn() const { return filterOn_; }
    const std::string& condition() const { return condition_; }
    void setFilterOn(bool on) { filterOn_ = on; }
    void setCondition(std::string condition) { condition_ = std::move(condition); }
    // The query text as it runs now: channelQueryText(ChannelId, condition while filtering is on).
    std::string queryText() const;

    // Summary rows 0 to 6 (column 2), texts in cp1251.
    void setSummaryHead(const std::array<std::string, 7>& values);
    // Summary rows 7 to 11 from the rows shown.
    void setSummaryTail(const ChannelSummary& summary);
    // Summary rows 7 to 11 of the whole channel as the server knows it (a paged channel): held
    // until the next summary, whatever pending texts come meanwhile.
    void setChannelSummary(const ChannelSummary& summary);
    // A paged channel's chart: the reduced curve of the visible range, and the times the channel
    // spans (the automatic time axis; null: unknown yet).
    void setCurve(QSharedPointer<QCPGraphDataContainer> points);
    void setChartExtent(std::optional<chart::AxisRange> times);
    // Requests of the curve: a new one stops the one before (its flag is set).
    std::shared_ptr<std::atomic<bool>> beginCurve() {
        if (curveCancel_)
            curveCancel_->store(true);
        curveCancel_ = std::make_shared<std::atomic<bool>>(false);
        return curveCancel_;
    }
    bool isLatestCurve(const std::shared_ptr<std::atomic<bool>>& request) const {
        return request == curveCancel_;
    }
    // The rows the window shows (table and chart); `chartData` holds the same rows as chart points
    // (built by the worker), null to build them here.
    void setRows(MeasurementRows rows, QSharedPointer<QCPGraphDataContainer> chartData = {});
    // The rows the window holds: every row of a channel shown whole, the held run of a paged one.
    const MeasurementRows& rows() const { return model_->rows(); }

    // Paged channels (a channel larger than the main window's allRowsLimit): the source its worker
    // moves, null while the window shows its whole channel. Setting another one stops the previous
    // one's statements (its cancel flag); setRows() drops it.
    const std::shared_ptr<PagedChannel>& pagedChannel() const { return paged_; }
    void setPagedChannel(std::shared_ptr<PagedChannel> paged);
    // A view of the paged source: the table follows it (`reset`: a new source); `chart`: the chart
    // is given the held rows.
    void showPagedRows(std::shared_ptr<const ChannelRowsView> view, bool reset, bool chart);
    // Summary rows 7 to 11 of a paged channel: the count once exact, the rest pending ("…").
    void setSummaryPending(const ChannelRowsView& view);
    // Selects the cell of channel row `row` (a paged channel's row, moving the table's window of
    // rows there when needed) as selectCell() does.
    void selectChannelRow(std::int64_t row, int column);
    // The scroll bar over the whole of a paged channel larger than the table's window of rows
    // (hidden otherwise).
    QScrollBar* channelScrollBar() const { return channelBar_; }
    // Reloads the chart from the points it holds (automatic axes are fitted again).
    void reloadChart();
    // Gives the chart its size on the screen even while its page is not the one shown (a hidden
    // page keeps the size it last had), before it is printed or saved.
    void layoutChartPage();

    // ArrangeChildTables: column widths of both tables and the filter-delete button's state.
    void arrangeChildTables();

    // Selects the cell (row, column) of the measurement table as the current cell, its row
    // selected and scrolled into view; clearSelection() removes any selection.
    void selectCell(std::size_t row, int column);
    void clearSelection();

    // Enables or disables the administration page's four deletion controls (the filter button
    // only while FilterActive).
    void setAdminControlsEnabled(bool enabled);
    // The index group of the administration page: the state text and whether "Добавить" is offered.
    void setIndexState(const QString& text, bool canAdd);

    // The flag its running fetches watch; set when the window closes.
    std::shared_ptr<std::atomic<bool>> cancelFlag() const { return cancel_; }
    bool isClosing() const { return closing_; }
    // A new load of the window's data begins; results of older loads are then stale.
    int beginLoad() { return ++loadSerial_; }
    bool isLatestLoad(int serial) const { return serial == loadSerial_; }

    QTabWidget* pages() const { return pages_; }
    QTableWidget* summaryTable() const { return summary_; }
    QTableView* measurementTable() const { return table_; }
    MeasurementModel* model() const { return model_; }
    chart::ChannelChart* chart() const { return chart_; }
    QTimer* refreshTimer() const { return refreshTimer_; }
    QPushButton* btnAllDel() const { return btnAllDel_; }
    QPushButton* btnFilterDel() const { return btnFilterDel_; }
    QCheckBox* cbFilterMatching() const { return cbFilter1_; }
    QCheckBox* cbFilterNotMatching() const { return cbFilter2_; }
    QLabel* indexStateLabel() const { return indexState_; }
    QPushButton* btnIndexAdd() const { return btnIndexAdd_; }

    static constexpr int kSummaryPage = 0;
    static constexpr int kMeasurementPage = 1;
    static constexpr int kChartPage = 2;
    static constexpr int kAdminPage = 3;

signals:
    // The window is closing (its tree node loses its tick).
    void closing(korvana::ui::TfrmChild* window);
    // "Удалить" of the administration page (btnDelClick): all rows, or by the applied filter.
    void deleteRequested(korvana::ui::TfrmChild* window, korvana::AdminDelete kind);
    // The administration page was opened (the index state is looked up), and "Добавить" for it.
    void adminPageShown(korvana::ui::TfrmChild* window);
    void addIndexRequested(korvana::ui::TfrmChild* window);
    // A paged channel wants its summary (new rows or a new source) or the curve of its chart's
    // visible range.
    void summaryWanted(korvana::ui::TfrmChild* window);
    void curveWanted(korvana::ui::TfrmChild* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildSummaryPage();
    QWidget* buildMeasurementPage();
    QWidget* buildChartPage();
    QWidget* buildAdminPage();
    void fillChart(QSharedPointer<QCPGraphDataContainer> data);
    void writeSummaryTail(const ChannelSummary& summary, bool hold);
    QTimer* curveTimer_ = nullptr;
    std::shared_ptr<std::atomic<bool>> curveCancel_;

    bool filterOn_ = false;
    std::string condition_;
    std::shared_ptr<PagedChannel> paged_;
    QScrollBar* channelBar_ = nullptr;
    bool syncing_ = false;
    void syncChannelBar();
    void channelBarMoved(int value);
    void tableScrolled(int value);
    bool closing_ = false;
    int loadSerial_ = 0;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);

    QTabWidget* pages_ = nullptr;
    QTableWidget* summary_ = nullptr;
    QTableView* table_ = nullptr;
    MeasurementModel* model_ = nullptr;
    QWidget* chartPage_ = nullptr;
    chart::ChannelChart* chart_ = nullptr;
    QTimer* refreshTimer_ = nullptr;
    QPushButton* btnAllDel_ = nullptr;
    QPushButton* btnFilterDel_ = nullptr;
    QCheckBox* cbFilter1_ = nullptr;
    QCheckBox* cbFilter2_ = nullptr;
    QLabel* indexState_ = nullptr;
    QPushButton* btnIndexAdd_ = nullptr;
};

// The chart points of `rows` (time as seconds of the wall clock, value), sorted by time; rows
// without a time, and good rows without a value, are left out. A failed read (a status other than
// 0) is a point with a NaN value: a gap in the line. Safe on any thread.
QSharedPointer<QCPGraphDataContainer> chartPointsOf(const std::vector<MeasurementRow>& rows);

} // namespace korvana::ui
