/*
 * The main window of the archive viewer: a splitter with the network tree on the left and an MDI
 * area of channel windows (TfrmChild) on the right, framed by menus, the main toolbar, the
 * data-processing panel's toolbar, the chart toolbar and a status bar. The panel is shared by all
 * channel windows and shows the active window's copy of the filter and refresh settings: every
 * switch of the active window first stores the panel into the window being left
 * (savePanelToWindow) and then loads the one taking over (loadPanelFromWindow). Fetches, exports
 * and deletions run on workers_ and come back through post(), which drops them once the destructor
 * has begun; a result meant for a channel window finds it by its key and its cancel flag
 * (windowOf). appIdle, run every 250 ms and after commands, derives which actions and panel
 * buttons are enabled from the open windows.
 */
#include "ui/MDIMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <chrono>

#include "common/qt/help_window.h"
#include "common/qt/qt_text.h"
#include "core/channel_window.h"
#include "core/data_filter.h"
#include "core/viewer_texts.h"
#include "export/table_export.h"
#include "ui/about.h"
#include "ui/data_panel.h"
#include "ui/fDBSettings.h"
#include "ui/measurement_export.h"
#include "ui/network_tree_model.h"
#include "ui/resources.h"
#include "ui/tree_lines_style.h"

namespace korvana::ui {

namespace {

// The Russian literals in this file are UTF-8 source text; this turns one into a QString.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

using common::qt::cp;
using common::qt::fromCp;

// How often the idle-time state is re-evaluated besides after each command.
constexpr int kIdleIntervalMs = 250;

} // namespace

// self_ holds this for post(), so that work queued from a worker can tell whether the main window
// still exists.
TfrmMain::TfrmMain(Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)),
      saveDialog_(QString::fromStdString(options_.programDir)), self_(this) {
    // Runs before any ":/korvana/" path is used: the window icon below and the action icons made
    // in createActions.
    registerResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(fromCp(programCaption()));
    setAccessibleName(windowTitle());
    setWindowIcon(QIcon(QStringLiteral(":/korvana/korvana.svg")));

    mdi_ = new QMdiArea;
    mdi_->setObjectName(QStringLiteral("mdiClient"));
    mdi_->setAccessibleName(u8("Окна каналов"));
    mdi_->setBackground(QColor(128, 128, 128));
    // Creation order also sets the default order of subWindowList() and of next/previous
    // activation.
    mdi_->setActivationOrder(QMdiArea::CreationOrder);
    // Windows that reach past the client area (it shrinks when the panel grows) can be scrolled to.
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The actions must exist before the menus and toolbars add them, and tree_ and clock_ must
    // exist before the splitter and the clock timer below use them.
    createActions();
    createMenus();
    createToolBars();
    createTreePane();
    createStatusBar();

    // The tree keeps its width and the MDI area takes any extra space; neither pane can be
    // collapsed, so the tree never shrinks below its 160-pixel minimum. The 260/740 sizes are only
    // the starting proportion.
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName(QStringLiteral("splTree"));
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(tree_);
    splitter_->addWidget(mdi_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({260, 740});
    setCentralWidget(splitter_);

    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
        // The chart toolbar's toggles always show the active window's chart, however it became
        // the active one (the tree, a click into it, the Windows menu).
        if (TfrmChild* active = activeChild())
            showChartToggles(*active);
        // Runs on every activation change, so the enabled actions and panel buttons follow the new
        // active window at once instead of waiting for the next idle tick.
        appIdle();
    });

    // The idle handler and the clock.
    idleTimer_ = new QTimer(this);
    // Polling every 250 ms catches state changes that no command reports, such as a window closed
    // from its own title bar.
    idleTimer_->setInterval(kIdleIntervalMs);
    connect(idleTimer_, &QTimer::timeout, this, &TfrmMain::appIdle);
    idleTimer_->start();
    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this,
            [this] { clock_->setText(QTime::currentTime().toString(QStringLiteral("H:mm:ss"))); });
    clockTimer_->start();
    // Set once here so the clock pane is not empty during the first second before the timer's
    // first timeout.
    clock_->setText(QTime::currentTime().toString(QStringLiteral("H:mm:ss")));

    // treeEverFilled_ is still false here, so the tree starts grey.
    updateTreeColour();
    resize(1100, 720);
    appIdle();
}

// closing_ is set first so that post() drops every result still queued; then the connections stop,
// the tree load and each window's fetches are cancelled, and only then does it wait for the
// workers, whose lambdas use this and its members.
TfrmMain::~TfrmMain() {
    closing_ = true;
    // The running statement stops within kCancelLatencyMs, also one that waits for a server that no
    // longer answers, and the workers still waiting for the connection send nothing: the wait for
    // the workers below is short.
    connection_.shutDown();
    overviewConnection_.shutDown();
    curveConnection_.shutDown();
    // The flag exists only once a tree load has been started.
    if (treeLoadCancel_)
        treeLoadCancel_->store(true);
    // The windows themselves are not closed here; setting their flags is enough for their running
    // fetches to stop.
    for (TfrmChild* w : findChildren<TfrmChild*>())
        w->cancelFlag()->store(true);
    // Must come before any member is destroyed: the workers' lambdas capture this and use
    // connection_.
    workers_.waitAll();
    // The help window is created without a parent, so nothing else deletes it; deleting a null
    // pointer does nothing.
    delete help_.data();
}

// --- frame -----------------------------------------------------------------------------------

void TfrmMain::createActions() {
    // Each action gets its object name, its text, the same hint as tooltip and status-bar tip, and
    // an icon from the resources when one is named; all are owned by the main window.
    auto make = [this](const char* name, const char* text, const char* hint, const char* icon) {
        auto* a = new QAction(u8(text), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(u8(hint));
        a->setStatusTip(u8(hint));
        if (icon)
            a->setIcon(QIcon(QStringLiteral(":/korvana/") + QString::fromLatin1(icon)));
        return a;
    };
    actLoadTree_ =
        make("miLoadTree", "Загрузить дерево сети", "Загрузить дерево сети (Ctrl+O)", "tree_load.svg");
    actLoadTree_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    actPrint_ = make("miPrint", "Печать...", "Печать данных", "print.svg");
    actExport_ = make("miExport", "Экспорт данных в Excel", "Экспорт данных в Excel", "excel.svg");
    actExit_ = make("miExit", "Выход", "Выход (Alt+X)", "exit.svg");
    actExit_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    actViewToolbar_ =
        make("miViewToolbar", "Панель инструментов", "Показать или скрыть панель инструментов", nullptr);
    actViewToolbar_->setCheckable(true);
    actViewPanel_ = make("miViewDataWork", "Панель обработки данных",
                         "Показать или скрыть поля страницы фильтрации", nullptr);
    actViewPanel_->setCheckable(true);
    actViewChartBar_ = make("miViewVisual", "Панель визуализации", "Панель визуализации", nullptr);
    actViewChartBar_->setEnabled(false); // the entry has no action
    actViewStatus_ =
        make("miViewStatus", "Строка состояния", "Показать или скрыть строку состояния", nullptr);
    actViewStatus_->setCheckable(true);
    actCascade_ = make("miCascade", "Каскад", "Каскад", "cascade.svg");
    actTileHorizontal_ = make("miTileHorizontal", "По горизонтали", "По горизонтали", "tile_horizontal.svg");
    actTileVertical_ = make("miTileVertical", "По вертикали", "По вертикали", "tile_vertical.svg");
    actMinimize_ = make("miMinimize", "Минимизировать", "Минимизировать все окна каналов", nullptr);
    actConnection_ = make("miConnection", "Параметры соединения", "Параметры соединения", "settings.svg");
    actHelp_ = make("miHelp", "Справка", "Справка (F10)", "help.svg");
    actHelp_->setShortcut(QKeySequence(Qt::Key_F10));
    actAbout_ = make("miAbout", "О Программе...", "О Программе...", nullptr);

    // clickMainBtn
    connect(actLoadTree_, &QAction::triggered, this, &TfrmMain::loadTree);
    connect(actPrint_, &QAction::triggered, this, &TfrmMain::printData);
    connect(actExport_, &QAction::triggered, this, &TfrmMain::exportData);
    // Exit goes through close(), so closeEvent closes the channel windows and writes the settings.
    connect(actExit_, &QAction::triggered, this, &QWidget::close);
    connect(actHelp_, &QAction::triggered, this, [this] { openHelp({}); });
    connect(actAbout_, &QAction::triggered, this, &TfrmMain::showAbout);
    // clickView
    connect(actViewToolbar_, &QAction::triggered, this, [this](bool on) {
        toolbar_->setVisible(on);
        appIdle();
    });
    connect(actViewPanel_, &QAction::triggered, this, [this](bool on) {
        panel_->setFilterControlsShown(on);
        appIdle();
    });
    connect(actViewStatus_, &QAction::triggered, this, [this](bool on) {
        statusBar()->setVisible(on);
        appIdle();
    });
    // clickWindowBtn
    connect(actCascade_, &QAction::triggered, this, [this] {
        for (QMdiSubWindow* sub : mdi_->subWindowList())
            sub->showNormal();
        mdi_->cascadeSubWindows();
    });
    connect(actTileHorizontal_, &QAction::triggered, this, [this] { tileChildren(true); });
    connect(actTileVertical_, &QAction::triggered, this, [this] { tileChildren(false); });
    // Minimizes every sub-window in the area, whichever kind it holds.
    connect(actMinimize_, &QAction::triggered, this, [this] {
        for (QMdiSubWindow* sub : mdi_->subWindowList())
            sub->showMinimized();
    });
    // N6Click
    connect(actConnection_, &QAction::triggered, this, &TfrmMain::showConnectionSettings);
}

void TfrmMain::createMenus() {
    QMenu* file = menuBar()->addMenu(u8("Файл"));
    file->setObjectName(QStringLiteral("mnFile"));
    file->addAction(actLoadTree_);
    file->addSeparator();
    file->addAction(actPrint_);
    file->addSeparator();
    file->addAction(actExport_);
    file->addSeparator();
    file->addAction(actExit_);

    QMenu* view = menuBar()->addMenu(u8("Вид"));
    view->setObjectName(QStringLiteral("mnView"));
    view->addAction(actViewToolbar_);
    view->addAction(actViewPanel_);
    view->addAction(actViewChartBar_);
    view->addAction(actViewStatus_);

    // The Windows menu is rebuilt each time it is about to open; the first build here gives it its
    // fixed entries before it is ever shown.
    windowMenu_ = menuBar()->addMenu(u8("Окна"));
    windowMenu_->setObjectName(QStringLiteral("mnWindow"));
    connect(windowMenu_, &QMenu::aboutToShow, this, &TfrmMain::updateWindowMenu);
    updateWindowMenu();

    QMenu* settings = menuBar()->addMenu(u8("Настройки"));
    settings->setObjectName(QStringLiteral("mnSettings"));
    settings->addAction(actConnection_);

    QMenu* help = menuBar()->addMenu(u8("Помощь"));
    help->setObjectName(QStringLiteral("mnHelp"));
    help->addAction(actHelp_);
    help->addSeparator();
    help->addAction(actAbout_);

    for (QMenu* m : {file, view, windowMenu_, settings, help})
        m->setAccessibleName(m->title());
}

// Rebuilds the menu from scratch: the four arrangement actions, then one checkable entry per open
// channel window in creation order, numbered "&1", "&2"… so the digit is its accelerator; only the
// active window's entry is checked.
void TfrmMain::updateWindowMenu() {
    windowMenu_->clear();
    windowMenu_->addAction(actCascade_);
    windowMenu_->addAction(actTileHorizontal_);
    windowMenu_->addAction(actTileVertical_);
    windowMenu_->addAction(actMinimize_);
    const QList<TfrmChild*> windows = childWindows();
    if (windows.isEmpty())
        return;
    windowMenu_->addSeparator();
    TfrmChild* active = activeChild();
    int number = 1;
    for (TfrmChild* w : windows) {
        QAction* a = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(number++).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == active);
        // The menu entry may be chosen after its window has been deleted or started closing; the
        // guarded pointer and isClosing() make that entry do nothing.
        QPointer<TfrmChild> target = w;
        connect(a, &QAction::triggered, this, [this, target] {
            if (target && !target->isClosing())
                if (auto* sub = qobject_cast<QMdiSubWindow*>(target->parentWidget())) {
                    // A minimized window is restored before it is activated, so choosing it brings
                    // it into view.
                    if (sub->isMinimized())
                        sub->showNormal();
                    mdi_->setActiveSubWindow(sub);
                }
        });
    }
}

void TfrmMain::createToolBars() {
    toolbar_ = addToolBar(u8("Панель инструментов"));
    toolbar_->setObjectName(QStringLiteral("tbMain"));
    toolbar_->setAccessibleName(toolbar_->windowTitle());
    toolbar_->setMovable(false);
    toolbar_->setIconSize(QSize(24, 24));
    toolbar_->addAction(actLoadTree_);
    toolbar_->addSeparator();
    toolbar_->addAction(actCascade_);
    toolbar_->addAction(actTileHorizontal_);
    toolbar_->addAction(actTileVertical_);
    toolbar_->addSeparator();
    toolbar_->addAction(actPrint_);
    toolbar_->addAction(actExport_);
    toolbar_->addSeparator();
    toolbar_->addAction(actConnection_);
    toolbar_->addAction(actHelp_);
    toolbar_->addSeparator();
    toolbar_->addAction(actExit_);
    // A toolbar button's accessible name is its hint.
    for (QAction* a : toolbar_->actions())
        if (QWidget* w = toolbar_->widgetForAction(a); w && !a->isSeparator())
            w->setAccessibleName(a->toolTip());

    // The data-processing panel lives inside its own toolbar; its six buttons report to the main
    // window, which acts on the active channel window.
    panelBar_ = addToolBar(u8("Панель обработки данных"));
    panelBar_->setObjectName(QStringLiteral("tbDataWork"));
    panelBar_->setAccessibleName(panelBar_->windowTitle());
    panelBar_->setMovable(false);
    panel_ = new TDataWorkPanel(panelBar_);
    panelBar_->addWidget(panel_);
    connect(panel_, &TDataWorkPanel::filterClicked, this, &TfrmMain::filterClicked);
    connect(panel_, &TDataWorkPanel::filterCancelClicked, this, &TfrmMain::filterCancelClicked);
    connect(panel_, &TDataWorkPanel::searchClicked, this, &TfrmMain::searchClicked);
    connect(panel_, &TDataWorkPanel::searchNextClicked, this, &TfrmMain::searchNextClicked);
    connect(panel_, &TDataWorkPanel::refreshClicked, this, &TfrmMain::refreshClicked);
    connect(panel_, &TDataWorkPanel::refreshCancelClicked, this, &TfrmMain::refreshCancelClicked);

    // The chart toolbar: always shown, enabled while a channel window is open.
    createChartToolBar();

    // Hiding the toggle actions removes these bars from the main window's context menu; the main
    // toolbar is shown or hidden only through the View menu.
    for (QToolBar* bar : {toolbar_, panelBar_, tbVisual_})
        bar->toggleViewAction()->setVisible(false);
}

void TfrmMain::createTreePane() {
    treeModel_ = new NetworkTreeModel(this);
    tree_ = new QTreeView;
    tree_->setObjectName(QStringLiteral("Tree"));
    tree_->setAccessibleName(u8("Дерево сети"));
    tree_->setModel(treeModel_);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setUniformRowHeights(true);
    tree_->setIconSize(QSize(16, 16));
    tree_->header()->setStretchLastSection(true);
    tree_->header()->setSectionsMovable(false);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setMinimumWidth(160);
    // QWidget::setStyle does not take ownership, so the style is parented to the tree and deleted
    // with it.
    auto* lines = new TreeLinesStyle;
    lines->setParent(tree_);
    tree_->setStyle(lines);

    popTree_ = new QMenu(tree_);
    popTree_->setObjectName(QStringLiteral("popTree"));
    popTree_->setAccessibleName(u8("Меню дерева сети"));
    // These two entries get their texts and visibility from prepareTreePopup, according to the
    // focused node.
    miClearNode_ = popTree_->addAction(QString());
    miClearNode_->setObjectName(QStringLiteral("miClearNode"));
    miDeleteNode_ = popTree_->addAction(QString());
    miDeleteNode_->setObjectName(QStringLiteral("miDeleteNode"));
    miNodeSeparator_ = popTree_->addSeparator();
    miClearAll_ = popTree_->addAction(fromCp(clearAllCaption()));
    miClearAll_->setObjectName(QStringLiteral("miClearAll"));
    miDeleteAll_ = popTree_->addAction(fromCp(deleteAllCaption()));
    miDeleteAll_->setObjectName(QStringLiteral("miDeleteAll"));
    connect(miClearNode_, &QAction::triggered, this, [this] { runTreeCommand(TreeCommand::ClearNode); });
    connect(miDeleteNode_, &QAction::triggered, this, [this] { runTreeCommand(TreeCommand::DeleteNode); });
    connect(miClearAll_, &QAction::triggered, this, [this] { runTreeCommand(TreeCommand::ClearAll); });
    connect(miDeleteAll_, &QAction::triggered, this, [this] { runTreeCommand(TreeCommand::DeleteAll); });
    // The popup is prepared right before it opens, so its node entries match the current node at
    // that moment.
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        prepareTreePopup();
        popTree_->popup(tree_->viewport()->mapToGlobal(at));
    });
    prepareTreePopup();

    // Ticking a channel node opens its window and unticking closes it; selecting a ticked node
    // activates its window.
    connect(treeModel_, &NetworkTreeModel::channelTickChanged, this, &TfrmMain::treeItemChecked);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { treeItemSelectedChange(current); });
}

void TfrmMain::createStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("sbMain"));
    bar->setAccessibleName(u8("Строка состояния"));
    bar->setSizeGripEnabled(true);
    clock_ = new QLabel(bar);
    clock_->setObjectName(QStringLiteral("spClock"));
    // The panes are read as the texts they show; what each one is stands in its description.
    clock_->setAccessibleDescription(u8("Часы"));
    // The width fits the widest time text plus a margin, so the pane does not change width as the
    // seconds tick.
    clock_->setMinimumWidth(clock_->fontMetrics().horizontalAdvance(QStringLiteral("88:88:88")) + 12);
    clock_->setAlignment(Qt::AlignCenter);
    clock_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    progressText_ = new QLabel(bar);
    progressText_->setObjectName(QStringLiteral("spProgress"));
    progressText_->setAccessibleDescription(u8("Ход загрузки"));
    progress_ = new QProgressBar(bar);
    progress_->setObjectName(QStringLiteral("pbLoad"));
    progress_->setAccessibleDescription(u8("Ход загрузки"));
    progress_->setRange(0, 0); // the number of rows is known only at the end
    progress_->setMaximumWidth(120);
    // The bar is kept as tall as the clock pane so it does not make the status bar taller.
    progress_->setMaximumHeight(clock_->sizeHint().height());
    // The progress panes stay hidden until a load shows them.
    progress_->hide();
    progressText_->hide();
    spMain_ = new QLabel(bar);
    spMain_->setObjectName(QStringLiteral("spMain"));
    spMain_->setAccessibleDescription(u8("Состояние"));
    spMain_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(clock_);
    bar->addWidget(progress_);
    bar->addWidget(progressText_);
    bar->addWidget(spMain_, 1);
}

void TfrmMain::setStatusText(const QString& text) {
    spMain_->setText(text);
}

QString TfrmMain::statusText() const {
    return spMain_->text();
}

void TfrmMain::updateTreeColour() {
    // Button-face grey until a load has produced nodes, then the window colour for good.
    QPalette p = tree_->palette();
    const QPalette base = QApplication::palette(tree_);
    // treeEverFilled_ decides between the palette's window background and its button colour.
    p.setColor(QPalette::Base, treeEverFilled_ ? base.color(QPalette::Base) : base.color(QPalette::Button));
    tree_->setPalette(p);
}

// Tiles only the channel windows that are not closing, in creation order. The area is split by
// integer division, with each bound computed from the full size, so the last window absorbs the
// remainder: a height of 700 for three windows gives bounds 0, 233, 466 and 700, that is heights
// 233, 233 and 234, with no gap at the end.
void TfrmMain::tileChildren(bool horizontal) {
    QList<QMdiSubWindow*> subs;
    for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (auto* w = qobject_cast<TfrmChild*>(sub->widget()); w && !w->isClosing())
            subs << sub;
    if (subs.isEmpty())
        return;
    const QRect area = mdi_->viewport()->rect();
    const int n = static_cast<int>(subs.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = subs[i];
        // Restored first so that the geometry set next applies to a window that was maximized or
        // minimized.
        sub->showNormal();
        if (horizontal) {
            // One above the other, each the full width.
            const int top = area.height() * i / n;
            const int bottom = area.height() * (i + 1) / n;
            sub->setGeometry(0, top, area.width(), bottom - top);
        } else {
            // Side by side, each the full height.
            const int left = area.width() * i / n;
            const int right = area.width() * (i + 1) / n;
            sub->setGeometry(left, 0, right - left, area.height());
        }
    }
}

void TfrmMain::exportData() {
    // The file is written on a worker: a paged channel's rows come from the archive a page at a time
    // (every row of the channel, or of its filter, as the table pages through them), a channel shown
    // whole goes out from the rows the window holds. The status bar tells the rows written; closing
    // the window (or the program's end) stops the export and leaves no file behind.
    TfrmChild* window = activeChild();
    if (!window)
        return;
    // A null choice means the dialog was cancelled, and nothing is written.
    const std::optional<SaveFileChoice> choice =
        saveDialog_.ask(this, u8("Экспорт данных в Excel"), tableExportTypes());
    if (!choice)
        return;
    // The header row of .xlsx and .csv: the titles the table shows now (.xls has no header row).
    std::vector<std::string> titles;
    for (int column = kTimeColumn; column <= kStatusColumn; ++column)
        titles.push_back(window->model()->headerData(column, Qt::Horizontal).toString().toStdString());
    const xls::TableFileFormat format = tableExportFormat(choice->typeIndex);
    const std::string path = choice->path.toStdString();
    const QString fileName = QFileInfo(choice->path).fileName();
    const std::shared_ptr<std::atomic<bool>> cancel = window->cancelFlag();
    const MeasurementRows held = window->rows();
    // Three cases: unset means the held rows are written; set to an empty filter means the whole
    // channel is read from the archive; set to settings means the channel is read through that
    // filter.
    std::optional<std::optional<FilterSettings>> channelRows; // set: read the channel from the archive
    if (window->pagedChannel()) {
        std::optional<FilterSettings> filter;
        if (window->filterOn()) {
            // The settings whose condition the window pages through: the panel's (it shows the active
            // window's) or the window's own copy.
            filter = filterWithCondition(window->condition(), {panel_->filterSettings(), window->Filter});
            // The export is refused with a message while the panel's filter differs from the
            // condition the window pages through.
            if (!filter)
                return options_.prompt->error(
                    programCaption(), common::utf8ToCp1251("Фильтр окна изменён на панели и не применён: "
                                                           "примените его или отмените перед экспортом."));
        }
        // Left unset for a channel shown whole, so the worker writes the held copy taken above.
        channelRows = filter;
    }
    const std::int32_t channelId = window->ChannelId;
    const QString statusBefore = statusText(); // a failed export leaves the status as it was
    setStatusText(u8("Экспорт данных: записано записей: 0"));
    workers_.start([this, format, path, titles, fileName, cancel, held, channelRows, channelId,
                    statusBefore] {
        using Clock = std::chrono::steady_clock;
        // Progress is posted at most once every 200 ms, and the first update only after 200 ms
        // have passed; shown is captured by reference and lives as long as this worker lambda.
        Clock::time_point shown = Clock::now();
        auto progress = [this, &shown](std::size_t rows) {
            if (Clock::now() - shown < std::chrono::milliseconds(200))
                return;
            shown = Clock::now();
            post([this, rows] {
                setStatusText(u8("Экспорт данных: записано записей: %1")
                                  .arg(QLocale(QLocale::Russian).toString(static_cast<qulonglong>(rows))));
            });
        };
        std::string error;
        bool stopped = false;
        try {
            if (channelRows) {
                // Pages through the channel on the shared connection; setting the window's cancel
                // flag stops its statements with StatementCancelled.
                ChannelExportTable table(connection_, channelId, *channelRows, cancel.get(), progress);
                table.open();
                xls::exportTableAs(format, path, {std::string(), titles, table});
            } else {
                const MeasurementExportTable table(held);
                xls::exportTableAs(format, path, {std::string(), titles, table});
            }
        } catch (const StatementCancelled&) {
            stopped = true;
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Runs on the UI thread; if the main window is already shutting down, post() drops the
        // result.
        post([this, error, stopped, fileName, statusBefore] {
            if (stopped) {
                setStatusText(u8("Экспорт данных прерван"));
            } else if (!error.empty()) {
                // After a failure the status goes back to what it said before the export, and the
                // error follows in a message box.
                setStatusText(statusBefore);
                options_.prompt->error(programCaption(), common::utf8ToCp1251(error));
            } else
                setStatusText(u8("Данные экспортированы в файл ") + fileName);
        });
    });
}

// The message is assembled in cp1251, the encoding the prompt takes.
void TfrmMain::notYetAvailable(const char* what) {
    options_.prompt->message(programCaption(),
                             cp(what) + cp(": команда появится в следующей версии программы."));
}

// --- settings --------------------------------------------------------------------------------

void TfrmMain::startUp() {
    // The panel's lists are given their first entries before readSettings loads the saved values
    // into the panel.
    panel_->selectFirstEntries();
    readSettings();
    // The connection is configured from the settings just read, before any tree load can use it.
    connection_.applyConnectionSettings(connectionParams(settings_), statementTimeouts(settings_),
                                        settings_.Servers);
    panel_->applyLayout();
    applyWindowPosition();
    // These are only starting values; appIdle below sets the check marks from what is really
    // visible.
    actViewToolbar_->setChecked(true);
    actViewPanel_->setChecked(true);
    actViewStatus_->setChecked(true);
    appIdle();
}

// Every problem found in the settings is joined with "\r" into one error box: "a" and "b" become
// "a\rb". Nothing is shown when there are none.
void TfrmMain::readSettings() {
    settings_ = readViewerSettings(options_.settingsPath, options_.now());
    panel_->loadSettings(settings_);
    std::string problems;
    for (const std::string& problem : settingsProblems(settings_))
        problems += (problems.empty() ? "" : "\r") + problem;
    if (!problems.empty())
        options_.prompt->error(programCaption(), problems);
}

// The saved position is used only when Save is set; otherwise the frame, title bar included, is
// centred on the primary screen's available area at the size set in the constructor.
void TfrmMain::applyWindowPosition() {
    if (settings_.Save) {
        move(settings_.Left, settings_.Top);
        return;
    }
    if (const QScreen* screen = QApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// The position is stored only when Save is set. On a failed write the error is shown and false is
// returned.
bool TfrmMain::writeSettings() {
    if (settings_.Save) {
        settings_.Left = pos().x();
        settings_.Top = pos().y();
    }
    panel_->storeSettings(settings_);
    std::string error;
    if (!writeViewerSettings(options_.settingsPath, settings_, error)) {
        options_.prompt->error(programCaption(),
                               cp("Не удалось записать файл настроек:\r") + common::utf8ToCp1251(error));
        return false;
    }
    return true;
}

// A failed settings write is reported, but the event is still accepted and the window closes.
void TfrmMain::closeEvent(QCloseEvent* event) {
    // Every channel window closes first (and unticks its node); then the settings are written.
    closeAllChildren();
    writeSettings();
    if (help_)
        help_->close();
    event->accept();
}

// --- dialogs ---------------------------------------------------------------------------------

void TfrmMain::showConnectionSettings() {
    // A showConnectionDialog callback in the options replaces the built-in dialog.
    if (options_.showConnectionDialog) {
        options_.showConnectionDialog(settings_, this);
        return;
    }
    TfrmDBSettings dialog(settings_, *options_.prompt, options_.programDir, this);
    connect(&dialog, &TfrmDBSettings::helpRequested, this,
            [this](const QString& topic) { openHelp(topic.toStdString()); });
    dialog.exec();
}

void TfrmMain::showAbout() {
    if (options_.showAbout) {
        options_.showAbout(this);
        return;
    }
    TfrmAbout about(this);
    about.exec();
}

// The help window is created on first use; if the help file cannot be opened it is deleted and the
// error shown, so the next call tries again. An empty or unknown topic shows the contents.
void TfrmMain::openHelp(const std::string& topic) {
    if (options_.openHelp) {
        options_.openHelp(topic);
        return;
    }
    if (!help_) {
        auto* help = new common::qt::HelpWindow(
            {u8("Справка - Korvana v1.31"), QStringLiteral("korvana-help.qhc")}, nullptr);
        help->setWindowIcon(windowIcon());
        const QString file =
            common::qt::helpFilePath(QString::fromStdString(options_.executableDir),
                                     QStringLiteral("Korvana.qch"), QStringLiteral("korvana"));
        if (!help->open(file)) {
            const std::string error = common::qt::toCp(help->errorString());
            delete help;
            options_.prompt->error(programCaption(), cp("Справка недоступна.\r") + error);
            return;
        }
        help_ = help;
    }
    if (topic.empty() || !help_->showTopic(QString::fromStdString(topic)))
        help_->showContents();
}

// --- idle state ------------------------------------------------------------------------------

void TfrmMain::appIdle() {
    const QList<TfrmChild*> windows = childWindows();
    const int n = static_cast<int>(windows.size());
    const bool any = n > 0;
    for (QAction* a :
         {actMinimize_, actCascade_, actTileHorizontal_, actTileVertical_, actPrint_, actExport_})
        a->setEnabled(any);
    actViewToolbar_->setChecked(!toolbar_->isHidden());
    actViewPanel_->setChecked(panel_->filterControlsShown());
    actViewStatus_->setChecked(!statusBar()->isHidden());
    tbVisual_->setEnabled(any); // always shown: the work area does not move when a window opens
    TfrmChild* active = activeChild();
    PanelButtons buttons = idlePanelButtons(n, active && active->Refresh.active(), panel_->buttons());
    if (filterRunning_)
        buttons.filterApply = false; // the filter controls stay off until the running filter ends
    panel_->setButtons(buttons);
}

// --- channel windows -------------------------------------------------------------------------

QList<TfrmChild*> TfrmMain::childWindows() const {
    QList<TfrmChild*> list;
    for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (auto* w = qobject_cast<TfrmChild*>(sub->widget()); w && !w->isClosing())
            list << w;
    return list;
}

// Keys are tree node indexes; a key belonging to a closing window is not found.
TfrmChild* TfrmMain::findChildByKey(int key) const {
    for (TfrmChild* w : childWindows())
        if (w->WindowKey == key)
            return w;
    return nullptr;
}

// A closing window that is still the current sub-window yields null.
TfrmChild* TfrmMain::activeChild() const {
    QMdiSubWindow* sub = mdi_->currentSubWindow();
    if (!sub)
        return nullptr;
    auto* w = qobject_cast<TfrmChild*>(sub->widget());
    return w && !w->isClosing() ? w : nullptr;
}

// The key alone could match a window reopened on the same node after the request began; each
// TfrmChild creates its own cancel flag, so an equal flag pointer means it is the same window
// instance.
TfrmChild* TfrmMain::windowOf(int key, const std::shared_ptr<std::atomic<bool>>& identity) const {
    TfrmChild* w = findChildByKey(key);
    return w && w->cancelFlag() == identity ? w : nullptr;
}

void TfrmMain::savePanelToWindow(TfrmChild& window) {
    // The window's RefreshActive is its own state, changed only by the refresh commands, so that a
    // window never counts as refreshing without a running timer.
    window.Refresh.setPeriod(panel_->refreshPeriod());
    window.Filter = panel_->filterSettings();
}

// searchNext is switched off on every switch; the refresh buttons mirror the window's own refresh
// state, and filter cancel is offered only while its filter is active.
void TfrmMain::loadPanelFromWindow(TfrmChild& window) {
    PanelButtons b = panel_->buttons();
    b.searchNext = false;
    b.refreshStart = !window.Refresh.active();
    b.refreshStop = window.Refresh.active();
    b.filterCancel = window.FilterActive;
    panel_->setButtons(b);
    panel_->setRefreshPeriod(window.Refresh.period());
    panel_->setFilterSettings(window.Filter);
    showChartToggles(window);
}

// A tick opens the node's window. An untick closes it, and the panel is stored into the active
// window only when that is a different window, since the one closing needs no copy.
void TfrmMain::treeItemChecked(int absoluteIndex, bool ticked) {
    if (ticked) {
        openChannelWindow(static_cast<std::size_t>(absoluteIndex));
    } else {
        TfrmChild* active = activeChild();
        TfrmChild* nodeWindow = findChildByKey(absoluteIndex);
        if (active && active != nodeWindow)
            savePanelToWindow(*active);
        if (nodeWindow)
            if (auto* sub = qobject_cast<QMdiSubWindow*>(nodeWindow->parentWidget()))
                sub->close();
        // A closing window stays the active one until it is destroyed after this event: the panel
        // is loaded from it.
        if (active)
            loadPanelFromWindow(*active);
    }
    appIdle();
}

// Out-of-range indexes and nodes that are not channels are ignored. The panel is stored into the
// current active window before the new one takes over.
void TfrmMain::openChannelWindow(std::size_t absoluteIndex) {
    const ArchiveTree& tree = treeModel_->tree();
    if (absoluteIndex >= tree.size() || tree.node(absoluteIndex).level != NodeLevel::Channel)
        return;
    if (TfrmChild* active = activeChild())
        savePanelToWindow(*active);

    auto* window = new TfrmChild;
    // The panel's current state becomes the window's copy; filter and refresh are off.
    window->Refresh.setPeriod(panel_->refreshPeriod());
    window->Filter = panel_->filterSettings();
    window->ChannelId = tree.node(absoluteIndex).id;
    // The key is the node's absolute index in the tree, which is how ticks, selections and worker
    // results find the window again.
    window->WindowKey = static_cast<int>(absoluteIndex);
    window->setWindowTitle(fromCp(channelWindowCaption(tree, absoluteIndex)));
    window->setAccessibleName(window->windowTitle());
    window->setSummaryHead(summaryHeadValues(tree, absoluteIndex));
    // The chart's axes and 3D view as the chart toolbar shows them.
    window->chart()->setToggles(chartToggles());
    // Mouse changes to the chart's view update the toolbar only when they happen in the active
    // window.
    connect(window->chart(), &chart::ChannelChart::viewChangedByMouse, this, [this, window] {
        if (window == activeChild())
            showChartToggles(*window);
    });
    // A paged channel's summary and chart come from the server (channel_chart_worker.cpp).
    connect(window, &TfrmChild::summaryWanted, this, &TfrmMain::startChannelSummary);
    connect(window, &TfrmChild::curveWanted, this, &TfrmMain::startCurve);
    // A refresh of a paged channel appends rows: the overview is extended, the summary and the curve
    // read again.
    connect(this, &TfrmMain::refreshFinished, window, [this, window](int key) {
        if (key == window->WindowKey && window->pagedChannel()) {
            startChannelSummary(window);
            startCurve(window);
        }
    });
    connect(window, &TfrmChild::closing, this, &TfrmMain::childClosing);
    connect(window, &TfrmChild::deleteRequested, this, &TfrmMain::adminDelete);
    connect(window, &TfrmChild::adminPageShown, this, &TfrmMain::showIndexState);
    connect(window, &TfrmChild::addIndexRequested, this, &TfrmMain::addIndex);
    QPointer<TfrmChild> target = window;
    // The timer can fire after the window is gone; the guarded pointer turns such a tick into
    // nothing.
    connect(window->refreshTimer(), &QTimer::timeout, this, [this, target] {
        if (target)
            refreshTick(target);
    });
    // A paged channel's table asks for the rows it shows and does not hold.
    window->model()->setWindowRows(options_.tableWindowRows);
    connect(window->model(), &MeasurementModel::rowWanted, this, [this, target](qint64 row) {
        if (target)
            wantPagedRow(target, row);
    });

    QMdiSubWindow* sub = mdi_->addSubWindow(window);
    // Closing the sub-window deletes it together with the channel window inside.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(window->windowIcon());
    sub->showMaximized();
    mdi_->setActiveSubWindow(sub);

    // The fetch starts once the window is in the area; the panel is then loaded from the new
    // window, with its filter and refresh off.
    startGetData(window->WindowKey);
    window->arrangeChildTables();
    loadPanelFromWindow(*window);
}

// Only a ticked node whose window is open is acted on; any other selection leaves the windows as
// they are.
void TfrmMain::treeItemSelectedChange(const QModelIndex& current) {
    const std::optional<std::size_t> abs = treeModel_->absoluteIndex(current);
    if (!abs || !treeModel_->isTicked(*abs))
        return;
    TfrmChild* window = findChildByKey(static_cast<int>(*abs));
    if (!window)
        return;
    if (TfrmChild* active = activeChild())
        savePanelToWindow(*active);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
        if (sub->isMinimized())
            sub->showNormal();
        mdi_->setActiveSubWindow(sub);
    }
    loadPanelFromWindow(*window);
    appIdle();
}

// The guard keeps a negative key from being converted to a huge index. appIdle is deferred to the
// event loop so that it runs after the close has finished.
void TfrmMain::childClosing(TfrmChild* window) {
    // The node loses its tick without a tick event.
    if (window->WindowKey >= 0)
        treeModel_->setTicked(static_cast<std::size_t>(window->WindowKey), false);
    endProgress(window->WindowKey);
    QTimer::singleShot(0, this, &TfrmMain::appIdle);
}

// Each window's close emits closing, which unticks its node.
void TfrmMain::closeAllChildren() {
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (auto* w = qobject_cast<TfrmChild*>(sub->widget()); w && !w->isClosing())
            sub->close();
}

// --- panel commands (clickFilter) --------------------------------------------------------------

void TfrmMain::filterClicked() {
    // The filter work itself runs by window key, so its results reach the window only while a
    // window with that key is open.
    if (TfrmChild* w = activeChild())
        startSetFilter(w->WindowKey);
}

void TfrmMain::filterCancelClicked() {
    if (TfrmChild* w = activeChild())
        startFilterCancel(w->WindowKey);
}

// For a paged channel the search starts at the model's offset plus the current row, or the first
// visible row when there is no current cell: offset 5000 and current row 12 give 5012. rowAt
// returns -1 on an empty view, hence the max with 0.
void TfrmMain::searchClicked() {
    TfrmChild* w = activeChild();
    if (!w)
        return;
    const SearchRequest request = panel_->searchRequest();
    if (w->pagedChannel()) {
        // A paged channel is searched on its worker from the current row (else the first row shown)
        // forward, page after page.
        const QModelIndex current = w->measurementTable()->currentIndex();
        const int shown = w->measurementTable()->rowAt(0);
        const std::int64_t from =
            w->model()->offset() + (current.isValid() ? current.row() : std::max(shown, 0));
        w->clearSelection();
        lastSearch_ = request;
        startPagedSearch(w, request, from);
        PanelButtons b = panel_->buttons();
        b.searchNext = true;
        panel_->setButtons(b);
        return;
    }
    // For a channel shown whole the window's own SearchState searches its rows, or an empty list
    // when it holds none. Search next is offered afterwards whether or not a row was found.
    w->clearSelection();
    lastSearch_ = request;
    static const std::vector<MeasurementRow> none;
    const std::vector<MeasurementRow>& rows = w->rows() ? *w->rows() : none;
    if (const std::optional<std::size_t> row = w->Search.search(rows, request))
        w->selectCell(*row, 1 + request.fieldIndex);
    PanelButtons b = panel_->buttons();
    b.searchNext = true;
    panel_->setButtons(b);
}

// Does nothing until a search has been made. A paged window continues where its previous search
// with the same request stopped; otherwise it starts at its first visible row, or at 0 when the
// table shows none.
void TfrmMain::searchNextClicked() {
    TfrmChild* w = activeChild();
    if (!w || !lastSearch_)
        return;
    if (w->pagedChannel()) {
        const auto it = pagedSearch_.find(w->WindowKey);
        std::int64_t from = 0;
        if (it != pagedSearch_.end() && it->second.request == *lastSearch_)
            from = it->second.next;
        else if (const int shown = w->measurementTable()->rowAt(0); shown >= 0)
            from = w->model()->offset() + shown;
        startPagedSearch(w, *lastSearch_, from);
        return;
    }
    static const std::vector<MeasurementRow> none;
    const std::vector<MeasurementRow>& rows = w->rows() ? *w->rows() : none;
    // Each window continues from its own last found row; a window that has not been searched with
    // the panel's last request starts at its first row.
    if (const std::optional<std::size_t> row = w->Search.continueSearch(rows, *lastSearch_))
        w->selectCell(*row, 1 + lastSearch_->fieldIndex);
}

// Start is disabled before the timer is set up and stop is enabled after. Refresh.start gives the
// timer interval in milliseconds, or null for a zero period.
void TfrmMain::refreshClicked() {
    TfrmChild* w = activeChild();
    if (!w)
        return;
    PanelButtons b = panel_->buttons();
    b.refreshStart = false;
    panel_->setButtons(b);
    const std::optional<std::int64_t> interval = w->Refresh.start(panel_->refreshPeriod());
    if (interval)
        w->refreshTimer()->start(static_cast<int>(*interval));
    else
        w->refreshTimer()->stop(); // a zero period starts no timer
    b.refreshStop = true;
    panel_->setButtons(b);
}

// The timer is stopped before the window's refresh state is cleared, so no tick arrives for a
// window that no longer counts as refreshing.
void TfrmMain::refreshCancelClicked() {
    TfrmChild* w = activeChild();
    if (!w)
        return;
    PanelButtons b = panel_->buttons();
    b.refreshStop = false;
    panel_->setButtons(b);
    w->refreshTimer()->stop();
    w->Refresh.stop();
    b.refreshStart = true;
    panel_->setButtons(b);
}

// Ticks of a window that is closing are ignored.
void TfrmMain::refreshTick(TfrmChild* window) {
    if (window->isClosing() || !window->Refresh.beginTick())
        return; // the previous refresh of this window still runs: this tick is skipped
    startRefreshData(window->WindowKey);
}

// --- tree commands (miClick) -------------------------------------------------------------------

void TfrmMain::prepareTreePopup() {
    // The node entries are shown or hidden and retitled for the focused node; treePopup decides
    // both.
    std::optional<std::size_t> focused = treeModel_->absoluteIndex(tree_->currentIndex());
    const TreePopup popup = korvana::treePopup(treeModel_->tree(), focused);
    miClearNode_->setVisible(popup.nodeEntriesVisible);
    miDeleteNode_->setVisible(popup.nodeEntriesVisible);
    miNodeSeparator_->setVisible(popup.nodeEntriesVisible);
    miClearNode_->setText(fromCp(popup.clearCaption));
    miDeleteNode_->setText(fromCp(popup.deleteCaption));
}

// Node commands need a current node and quietly do nothing without one. Every command asks first,
// with No as the default answer.
void TfrmMain::runTreeCommand(TreeCommand command) {
    std::optional<std::size_t> node;
    if (command == TreeCommand::ClearNode || command == TreeCommand::DeleteNode) {
        node = treeModel_->absoluteIndex(tree_->currentIndex());
        if (!node)
            return;
    }
    if (options_.prompt->warn(programCaption(), treeCommandConfirmation(command), common::Buttons::YesNo,
                              common::Answer::No) != common::Answer::Yes)
        return;
    const TreeCommandPlan plan = treeCommandPlan(treeModel_->tree(), command, node);
    // Windows of the channels concerned close before any statement runs.
    for (std::int32_t channelId : plan.channelIdsToClose)
        for (TfrmChild* w : childWindows())
            if (w->ChannelId == channelId) {
                if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
                    sub->close();
                break;
            }
    for (std::size_t index : plan.channelNodesToUntick)
        treeModel_->setTicked(index, false);
    appIdle();
    // No window identity is passed here, unlike in adminDelete.
    runDeletion(plan, nullptr, [this](bool ok) { emit statementsFinished(ok); });
}

void TfrmMain::showDbError(const std::string& errorText) {
    options_.prompt->error(programCaption(), sqlServerErrorMessage(errorText));
}

// Runs fn on the UI thread through options_.ui, but only while the main window exists and its
// destructor has not begun.
void TfrmMain::post(std::function<void()> fn) {
    QPointer<TfrmMain> self = self_;
    options_.ui->post([self, fn = std::move(fn)] {
        if (self && !self->closing_)
            fn();
    });
}

// --- administration page -------------------------------------------------------------------------

void TfrmMain::adminDelete(TfrmChild* window, AdminDelete kind) {
    // The deletion is confirmed first, with No as the default answer.
    if (options_.prompt->ask(programCaption(), adminDeleteConfirmation(), common::Buttons::YesNo,
                             common::Answer::No) != common::Answer::Yes)
        return;
    TreeCommandPlan plan;
    try {
        // adminDataDeletion throws invalid_argument for a deletion by filter when no condition is
        // applied; nothing is deleted then.
        plan.chunked.push_back(adminDataDeletion(window->ChannelId, kind, window->condition()));
    } catch (const std::invalid_argument&) {
        return; // no filter applied: the filter button is disabled then
    }
    // The deletion controls stay disabled while it runs; they are enabled again only if the same
    // window instance is still open when it ends.
    window->setAdminControlsEnabled(false);
    const int key = window->WindowKey;
    const std::shared_ptr<std::atomic<bool>> identity = window->cancelFlag();
    // A window closed meanwhile stops the deletion between two chunks.
    runDeletion(std::move(plan), identity, [this, key, identity](bool ok) {
        if (TfrmChild* w = windowOf(key, identity))
            w->setAdminControlsEnabled(true);
        emit statementsFinished(ok);
    });
}

} // namespace korvana::ui
