// TfrmMain: the viewer's main window, an MDI frame whose client area holds one window per opened
// channel (TfrmChild).
//
// Layout: at the top the main toolbar, the data-processing panel pcDataWork and, on a row of its
// own, the chart toolbar tbVisual (its buttons come with the chart commands; always shown, enabled
// while a channel window is open); on the left, behind a splitter, the network tree "Дерево сети";
// at the bottom the status bar with the clock ("h:nn:ss") on the left, the progress of a running
// load, and the status pane spMain (right-aligned), where every operation reports. The panes show
// changing texts and are read by assistive tools as those texts (no fixed accessible names; what
// each pane is stands in its accessible description).
//
// "Вид": "Панель инструментов" and "Строка состояния" show and hide their bars, "Панель обработки
// данных" the filter page's controls; each is checked while what it shows is visible.
//
// The window owns the settings record (read from "Korvana.ini" by startUp(), written when the
// window closes), the one shared database connection, the archived tree and the workers. Workers
// never touch a widget: they post every change to the UI thread, where it is dropped when its
// window has gone meanwhile.
//
// Idle-time state (AppIdle): the window commands, printing and export, the chart toolbar and the
// panel's buttons follow the number of open channel windows; the view entries show whether what
// they switch is visible. It is re-evaluated after every command and window change and on a short timer
// (not on every empty event queue, so an idle program does not spin).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/operator_prompt.h"
#include "common/ui_dispatcher.h"
#include "core/archive_tree.h"
#include "core/channel_data.h"
#include "core/channel_rows.h"
#include "core/data_search.h"
#include "core/korvana_settings.h"
#include "core/shared_connection.h"
#include "core/tree_commands.h"
#include "print/printer_choice.h"
#include "ui/MDIChild.h"
#include "ui/save_file_dialog.h"
#include "ui/threads.h"

class QAction;
class QDateTime;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPrinter;
class QProgressBar;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeView;

namespace common::qt {
class HelpWindow;
}

namespace korvana {
struct TablePrintSettings;
}

namespace korvana::print {
class TPrintSettingsDialog;
class PrintTableSource;
struct ScreenFonts;
} // namespace korvana::print

namespace korvana::ui {

class NetworkTreeModel;
class TDataWorkPanel;
class TfrmChild;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        std::string settingsPath;  // "Korvana.ini" in the program directory
        std::string programDir;    // ends with '/': the program directory (file dialogs)
        std::string executableDir; // ends with '/': where the help file is looked for
        common::UiDispatcher* ui = nullptr;
        common::OperatorPrompt* prompt = nullptr;
        // The moment whose date and time are the defaults of the settings' dates and times.
        std::function<CivilSeconds()> now = localNow;
        // Replacements of the window's own dialogs (tests); empty: the real ones.
        // Shows the connection dialog modally for the settings record.
        std::function<void(TViewerSettings& settings, QWidget* parent)> showConnectionDialog;
        std::function<void(QWidget* parent)> showAbout;
        // Opens the help: "" for its contents, else a topic ("page0").
        std::function<void(const std::string& topic)> openHelp;
        // Rows between two progress reports of a load.
        std::size_t progressEvery = 50000;
        // A channel of at most this many rows is read whole when its window opens (one statement,
        // every row held); a larger one is paged (core/channel_rows.h) with `pagedRows`.
        std::size_t allRowsLimit = 50000;
        ChannelRowsOptions pagedRows;
        // The rows of a paged channel the measurement table holds at a time (MeasurementModel's
        // window; the channel's own scroll bar covers the rest).
        int tableWindowRows = 1000000;
        // The printer the chart and the measurement table are printed on, used as it is (tests: a
        // PDF printer); null: the window's own, set up before each print for the printer chosen
        // in the print settings dialog ([Printer] of the settings file).
        QPrinter* printer = nullptr;
        // The system's printers and its default printer ("" when it has none), for the print
        // settings dialog and the window's own printer (tests replace them); empty: the print
        // system's.
        std::function<QStringList()> systemPrinters;
        std::function<QString()> defaultPrinter;
        // Runs the print settings dialog asg_PSD and tells whether it was confirmed (tests drive
        // it here); empty: the dialog runs modally.
        std::function<bool(print::TPrintSettingsDialog& dialog)> runPrintDialog;
    };

    explicit TfrmMain(Options options, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Start-up steps after the window exists: ReadSettings, ApplyConnectionSettings, the filter
    // page's layout rule; the window position when the settings keep it.
    void startUp();
    // WriteSettings: the record, with the panel's and the window's current state, into the file.
    // False when the file cannot be written (the reason is shown to the operator).
    bool writeSettings();

    // Commands.
    void loadTree();                          // "Загрузить дерево сети"
    void showConnectionSettings();            // N6Click
    void showAbout();                         // "О Программе..."
    void openHelp(const std::string& topic);  // "" for the contents
    void runTreeCommand(TreeCommand command); // miClick
    void exportData();                        // "Экспорт данных в Excel"
    // "Печать...": the active window's measurement table, after the print settings dialog; see
    // print_command.cpp.
    void printData();
    void appIdle(); // the idle-time command state

    // The channel window of the key, in the client area's order; null when none is open.
    TfrmChild* findChildByKey(int key) const;
    // The active channel window (the client area's current one); null when none.
    TfrmChild* activeChild() const;
    // The open channel windows (closing ones excluded), in the client area's order.
    QList<TfrmChild*> childWindows() const;

    // The panel's settings into a window and back (SavePanelToWindow, LoadPanelFromWindow).
    void savePanelToWindow(TfrmChild& window);
    void loadPanelFromWindow(TfrmChild& window);

    // Workers.
    void startGetData(int key);      // ThreadGetData
    void startSetFilter(int key);    // ThreadSetFilter (btnFilter)
    void startFilterCancel(int key); // btnFilterCancel's reload without the condition
    void startRefreshData(int key);  // ThreadRefreshData (a refresh timer tick)
    // Waits for every running worker and runs what they have handed to the UI thread (tests).
    void waitForWorkers();
    std::size_t runningWorkers() const { return workers_.running(); }

    TViewerSettings& settings() { return settings_; }
    SharedConnection& connection() { return connection_; }
    const std::string& settingsPath() const { return options_.settingsPath; }
    NetworkTreeModel* treeModel() const { return treeModel_; }
    QTreeView* treeView() const { return tree_; }
    bool treeEverFilled() const { return treeEverFilled_; }
    QMdiArea* mdiArea() const { return mdi_; }
    TDataWorkPanel* panel() const { return panel_; }
    QToolBar* mainToolBar() const { return toolbar_; }
    QToolBar* panelToolBar() const { return panelBar_; }
    QToolBar* chartToolBar() const { return tbVisual_; }
    QMenu* treePopup() const { return popTree_; }
    QLabel* clockPane() const { return clock_; }
    QLabel* statusPane() const { return spMain_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* progressPane() const { return progressText_; }
    QTimer* idleTimer() const { return idleTimer_; }
    QString statusText() const;

    // Actions, by command.
    QAction* actLoadTree() const { return actLoadTree_; }
    QAction* actPrint() const { return actPrint_; }
    QAction* actExport() const { return actExport_; }
    QAction* actExit() const { return actExit_; }
    QAction* actViewToolbar() const { return actViewToolbar_; }
    QAction* actViewPanel() const { return actViewPanel_; }
    QAction* actViewChartBar() const { return actViewChartBar_; }
    QAction* actViewStatus() const { return actViewStatus_; }
    QAction* actCascade() const { return actCascade_; }
    QAction* actTileHorizontal() const { return actTileHorizontal_; }
    QAction* actTileVertical() const { return actTileVertical_; }
    QAction* actMinimize() const { return actMinimize_; }
    QAction* actConnection() const { return actConnection_; }
    QAction* actHelp() const { return actHelp_; }
    QAction* actAbout() const { return actAbout_; }
    QMenu* windowMenu() const { return windowMenu_; }
    // The popup's entries, in order: clear node, delete node, (separator), clear all, delete all.
    QAction* miClearNode() const { return miClearNode_; }
    QAction* miDeleteNode() const { return miDeleteNode_; }
    QAction* miNodeSeparator() const { return miNodeSeparator_; }
    QAction* miClearAll() const { return miClearAll_; }
    QAction* miDeleteAll() const { return miDeleteAll_; }
    // popTreePopup: prepares the popup's entries for the tree's current node.
    void prepareTreePopup();

    void setStatusText(const QString& text);
    // The one file-save dialog of the window (chart pictures, spreadsheet export).
    SaveFileDialog& saveFileDialog() { return saveDialog_; }

    // The chart toolbar tbVisual: its buttons in order (all handled by btnVisClick, acting on the
    // active window's chart), the three toggles as it shows them, and the current printer.
    enum class VisButton {
        ZoomOutX,
        ZoomOutY,
        ZoomInY,
        ZoomInX,
        Left,
        Down,
        Up,
        Right,
        AutoX,
        AutoY,
        View3D,
        Print,
        Save
    };
    static constexpr std::size_t kVisButtonCount = 13;
    QAction* visAction(VisButton button) const { return vis_[static_cast<std::size_t>(button)]; }
    void btnVisClick(VisButton button);
    chart::ChartToggles chartToggles() const;
    QPrinter& printer();

signals:
    // A worker's result has been applied (or dropped) on the UI thread.
    void treeBuilt();
    void dataApplied(int key);
    void filterFinished(int key);
    void refreshFinished(int key);
    // A search of a paged window has ended (its row found and selected, or nothing found).
    void searchFinished(int key);
    // A tree command's or an administration deletion's statements have run (ok: all of them).
    void statementsFinished(bool ok);
    void indexStateShown(int key);
    // A paged channel window's summary (from the channel overview or plain aggregates) and the
    // reduced curve of its chart's visible range were shown.
    void channelSummaryShown(int key);
    void curveShown(int key);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createToolBars();
    void createChartToolBar();
    // The toolbar's toggles show the window's chart (part of LoadPanelFromWindow).
    void showChartToggles(const TfrmChild& window);
    void printChart(TfrmChild& window);
    // The printer to print on, set up for the choice kept in the settings file: nullptr with the
    // reason in `problem` when it cannot print.
    QPrinter* preparePrinter(const PrinterChoice& choice, QString& problem);
    // Prints every row of a paged channel window's channel on a worker (print_command.cpp);
    // `shown` gives the headers.
    void printChannelRows(TfrmChild& window, QPrinter& target, const TablePrintSettings& settings,
                          const QDateTime& now, const print::ScreenFonts& screen,
                          const print::PrintTableSource& shown);
    void saveChart(TfrmChild& window);
    void createTreePane();
    void createStatusBar();
    void readSettings();
    void applyWindowPosition();

    // Tree events.
    void treeItemChecked(int absoluteIndex, bool ticked);
    void treeItemSelectedChange(const QModelIndex& current);
    void openChannelWindow(std::size_t absoluteIndex);
    void closeAllChildren();
    void childClosing(TfrmChild* window);
    // Panel commands (clickFilter).
    void filterClicked();
    void filterCancelClicked();
    void searchClicked();
    void searchNextClicked();
    void refreshClicked();
    void refreshCancelClicked();
    void refreshTick(TfrmChild* window);
    // Administration page.
    void adminDelete(TfrmChild* window, AdminDelete kind);
    void showIndexState(TfrmChild* window);
    // A paged channel window's summary and chart (channel_chart_worker.cpp, core/channel_overview.h), on
    // workers with connections of their own: the channel's first and last moments (the chart's time axis),
    // the overview built or extended (progress in the status line), the summary from it or from plain
    // aggregates; and the reduced curve of the chart's visible range (the filter's rows while
    // filtering is on).
    void startChannelSummary(TfrmChild* window);
    void startCurve(TfrmChild* window);
    // The background connections take the parameters of the shared one (they open anew when the
    // parameters changed).
    void syncBackgroundConnections();
    void addIndex(TfrmChild* window);

    // ThreadGetTree's body and the common fetch of the data workers.
    enum class LoadKind { Open, Filter, FilterCancel, Refresh };
    void startFetch(int key, LoadKind kind);
    void applyFetch(int key, const std::shared_ptr<std::atomic<bool>>& identity, int serial, LoadKind kind,
                    const std::shared_ptr<FetchResult>& result,
                    const QSharedPointer<QCPGraphDataContainer>& points, const std::string& error);
    // The open window of `key` that `identity` (its cancel flag) names; null when it has closed.
    TfrmChild* windowOf(int key, const std::shared_ptr<std::atomic<bool>>& identity) const;
    // Paged channel windows (channel_rows_worker.cpp): a new source for the window, opened on a
    // worker (a filter, its cancel, or the opening after the size check); the worker that serves
    // its requests; a view handed to the window; a row the table wants; a refresh tick.
    void startPaged(int key, LoadKind kind);
    void servePaged(int key, const std::shared_ptr<std::atomic<bool>>& identity,
                    const std::shared_ptr<PagedChannel>& paged, int serial, LoadKind kind, bool open);
    enum class PagedEvent {
        Opened,
        Partial,
        Moved,
        Counted,
        Refreshed,
        Failed,
        OpenFailed,
        SearchFound,    // `row` found by the search `serial`
        SearchProgress, // the search `serial` has looked up to `row`
        SearchEnded     // the search `serial` found nothing more
    };
    void applyPagedView(int key, const std::shared_ptr<std::atomic<bool>>& identity,
                        const std::shared_ptr<PagedChannel>& paged, int serial, LoadKind kind,
                        PagedEvent event, const std::shared_ptr<const ChannelRowsView>& view,
                        const std::string& error, std::int64_t row = -1);
    // "Поиск" and "Поиск следующего" in a paged window: on its worker, from `from` forward.
    void startPagedSearch(TfrmChild* window, const SearchRequest& request, std::int64_t from);
    struct PagedSearch {
        SearchRequest request;
        std::int64_t next = 0; // the row after the last found one
        int serial = 0;
    };
    std::map<int, PagedSearch> pagedSearch_; // window key -> its last search
    int pagedSearchSerial_ = 0;
    void wantPagedRow(TfrmChild* window, qint64 row);
    void refreshPaged(TfrmChild* window);
    void reportProgress(int key, std::size_t rows);
    void endProgress(int key);
    // Runs a deletion plan on a worker: its measurement rows in chunks, each chunk its own
    // transaction, with the rows deleted so far in the status bar, then its list; `stop` (may be
    // null) ends it between chunks. Failures are shown with the program's message.
    void runDeletion(TreeCommandPlan plan, std::shared_ptr<std::atomic<bool>> stop,
                     std::function<void(bool ok)> done);
    void showDbError(const std::string& errorText);
    // Posts `fn` to the UI thread; it runs only while this window exists.
    void post(std::function<void()> fn);
    void updateWindowMenu();
    void updateTreeColour();
    void tileChildren(bool horizontal);
    void notYetAvailable(const char* what);

    Options options_;
    SaveFileDialog saveDialog_;
    TViewerSettings settings_;
    SharedConnection connection_;
    // The overview's builds, extensions and summaries, and the chart's curves: connections of
    // their own, so that neither waits for the other nor holds up the table's pages.
    SharedConnection overviewConnection_;
    SharedConnection curveConnection_;
    std::atomic<bool> reopenOverview_{false};
    std::atomic<bool> reopenCurve_{false};
    std::set<const std::atomic<bool>*> summariesRunning_; // windows (their cancel flags) whose summary runs
    std::optional<SearchRequest> lastSearch_;             // the request of the last "Поиск"
    std::shared_ptr<std::atomic<bool>> treeLoadCancel_;   // the running tree load's cancel flag
    bool treeEverFilled_ = false;
    bool filterRunning_ = false;
    bool closing_ = false;
    int treeLoadSerial_ = 0;
    std::map<int, std::size_t> loadProgress_; // key -> rows read, of the loads running
    std::map<int, bool> indexChecked_;

    QMdiArea* mdi_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QTreeView* tree_ = nullptr;
    NetworkTreeModel* treeModel_ = nullptr;
    QMenu* popTree_ = nullptr;
    TDataWorkPanel* panel_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QToolBar* panelBar_ = nullptr;
    QToolBar* tbVisual_ = nullptr;
    QLabel* clock_ = nullptr;
    QLabel* spMain_ = nullptr;
    QLabel* progressText_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer* clockTimer_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QPointer<common::qt::HelpWindow> help_;
    QPointer<TfrmMain> self_; // copied by workers to post to this window while it exists

    QAction* actLoadTree_ = nullptr;
    QAction* actPrint_ = nullptr;
    QAction* actExport_ = nullptr;
    QAction* actExit_ = nullptr;
    QAction* actViewToolbar_ = nullptr;
    QAction* actViewPanel_ = nullptr;
    QAction* actViewChartBar_ = nullptr;
    QAction* actViewStatus_ = nullptr;
    QAction* actCascade_ = nullptr;
    QAction* actTileHorizontal_ = nullptr;
    QAction* actTileVertical_ = nullptr;
    QAction* actMinimize_ = nullptr;
    QAction* actConnection_ = nullptr;
    QAction* actHelp_ = nullptr;
    QAction* actAbout_ = nullptr;
    QAction* miClearNode_ = nullptr;
    QAction* miDeleteNode_ = nullptr;
    QAction* miNodeSeparator_ = nullptr;
    QAction* miClearAll_ = nullptr;
    QAction* miDeleteAll_ = nullptr;
    std::array<QAction*, kVisButtonCount> vis_{};
    std::unique_ptr<QPrinter> printer_; // made when first needed

    // Declared last: destroyed first, so no worker outlives what it posts to.
    WorkerPool workers_;
};

} // namespace korvana::ui
