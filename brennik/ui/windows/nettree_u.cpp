#include "windows/nettree_u.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "panels/panel_factory.h"
#include "qt/qt_text.h"
#include "windows/config_tree_model.h"

namespace brennik::ui {

namespace {

constexpr int kTreePaneMinWidth = 256;
constexpr int kPropertyPaneMinWidth = 365;
// How often at most the columns are fitted again while measurements arrive.
constexpr int kMeasurementFitDelayMs = 250;

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QAction* makeAction(QObject* owner, const char* name, const char* icon, const char* text, const char* hint,
                    const QKeySequence& shortcut = {}) {
    auto* a = new QAction(QIcon(QStringLiteral(":/icons/") + QString::fromLatin1(icon)), u(text), owner);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(u(hint));
    a->setStatusTip(u(hint));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    return a;
}

} // namespace

TfrmNetTree::TfrmNetTree(CollectorContext& context, CollectionControl& collection, QWidget* parent)
    : QWidget(parent), context_(context), collection_(collection) {
    setObjectName(QStringLiteral("frmNetTree"));
    state_.project = ProjectSaved;
    createActions();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    createToolBar();
    layout->addWidget(toolBar_);
    createTree();
    layout->addWidget(splitter_, 1);
    layout->addStretch(0);

    subscription_ = context_.bus.subscribe(
        [this](common::Notification kind, int first, int second) { notified(kind, first, second); });
    applyEnabling();
}

TfrmNetTree::~TfrmNetTree() {
    context_.bus.unsubscribe(subscription_);
}

void TfrmNetTree::createActions() {
    Actions& a = actions_;
    a.New = makeAction(this, "btnNew", "new.svg", "Новый проект", "Новая конфигурация сети (Ctrl+N)",
                       QKeySequence(Qt::CTRL | Qt::Key_N));
    a.Open = makeAction(this, "btnOpen", "open.svg", "Открыть проект",
                        "Загрузить конфигурацию сети из файла (Ctrl+O)", QKeySequence(Qt::CTRL | Qt::Key_O));
    a.Save = makeAction(this, "btnSave", "save.svg", "Сохранить проект",
                        "Сохранить конфигурацию сети в файл (Ctrl+S)", QKeySequence(Qt::CTRL | Qt::Key_S));
    a.SaveAs =
        makeAction(this, "miPrjSaveAs", "save.svg", "Сохранить проект как...", "Сохранить проект как...");
    a.SaveAs->setIconVisibleInMenu(false);
    a.Close = makeAction(this, "btnClose", "close.svg", "Закрыть проект",
                         "Закрыть файл конфигурации сети (Ctrl+X)", QKeySequence(Qt::CTRL | Qt::Key_X));
    a.Run = makeAction(this, "btnRun", "run.svg", "Начать сбор данных", "Начать сбор данных");
    a.Stop = makeAction(this, "btnStop", "stop.svg", "Остановить сбор данных", "Pause");
    a.ComAdd = makeAction(this, "btnComAdd", "com_add.svg", "Добавить COM-порт(ы)", "Добавить COM-порт",
                          QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    a.ComDel = makeAction(this, "btnComDel", "com_del.svg", "Удалить COM-порт(ы)", "Удалить COM-порт",
                          QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    a.DevAdd = makeAction(this, "btnDevAdd", "dev_add.svg", "Добавить прибор(ы)", "Добавить прибор",
                          QKeySequence(Qt::CTRL | Qt::Key_Insert));
    a.DevDel = makeAction(this, "btnDevDel", "dev_del.svg", "Удалить прибор(ы)", "Удалить прибор",
                          QKeySequence(Qt::CTRL | Qt::Key_Delete));
    a.ChanAdd = makeAction(this, "btnChanAdd", "chan_add.svg", "Добавить канал(ы)", "Добавить канал",
                           QKeySequence(Qt::ALT | Qt::Key_Insert));
    a.ChanDel = makeAction(this, "btnChanDel", "chan_del.svg", "Удалить канал(ы)", "Удалить канал",
                           QKeySequence(Qt::ALT | Qt::Key_Delete));
    a.Settings =
        makeAction(this, "btnSettings", "settings.svg", "Настройки программы", "Настройки программы");
    a.Help = makeAction(this, "btnHelp", "help.svg", "Справка", "Справка (F10)", QKeySequence(Qt::Key_F10));
    a.Exit = makeAction(this, "btnExit", "exit.svg", "Выход", "Выход из программы (Alt+X)",
                        QKeySequence(Qt::ALT | Qt::Key_X));
    // The popup's shortcuts act while the tree has the input focus.
    for (QAction* edit : {a.ComAdd, a.ComDel, a.DevAdd, a.DevDel, a.ChanAdd, a.ChanDel})
        edit->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    connect(a.Run, &QAction::triggered, this, [this] { startCollection(); });
    connect(a.Stop, &QAction::triggered, this, [this] { stopCollection(); });
    connect(a.ComAdd, &QAction::triggered, this, [this] { context_.ops.addPortToSelection(); });
    connect(a.DevAdd, &QAction::triggered, this, [this] { context_.ops.addDeviceToSelection(); });
    connect(a.ChanAdd, &QAction::triggered, this, [this] { context_.ops.addChannelToSelection(); });
    connect(a.ComDel, &QAction::triggered, this, [this] { deleteSelected(LevelPort); });
    connect(a.DevDel, &QAction::triggered, this, [this] { deleteSelected(LevelDevice); });
    connect(a.ChanDel, &QAction::triggered, this, [this] { deleteSelected(LevelChannel); });
}

void TfrmNetTree::createToolBar() {
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("tbMain"));
    toolBar_->setAccessibleName(u("Панель инструментов"));
    toolBar_->setIconSize(QSize(24, 24));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const Actions& a = actions_;
    const auto group = [&](std::initializer_list<QAction*> actions) {
        for (QAction* action : actions) {
            toolBar_->addAction(action);
            if (QWidget* button = toolBar_->widgetForAction(action)) {
                button->setObjectName(action->objectName());
                button->setAccessibleName(action->toolTip());
            }
        }
    };
    group({a.New, a.Open, a.Save, a.Close});
    toolBar_->addSeparator();
    group({a.Run, a.Stop});
    toolBar_->addSeparator();
    group({a.ComAdd, a.ComDel});
    spacers_[0] = toolBar_->addSeparator();
    group({a.DevAdd, a.DevDel});
    spacers_[1] = toolBar_->addSeparator();
    group({a.ChanAdd, a.ChanDel});
    spacers_[2] = toolBar_->addSeparator();
    group({a.Settings, a.Help});
    toolBar_->addSeparator();
    group({a.Exit});
}

void TfrmNetTree::createTree() {
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("Splitter1"));
    splitter_->setChildrenCollapsible(false);

    treePane_ = new QWidget(splitter_);
    treePane_->setObjectName(QStringLiteral("Panel1"));
    treePane_->setMinimumWidth(kTreePaneMinWidth);
    auto* treeLayout = new QVBoxLayout(treePane_);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    view_ = new QTreeView(treePane_);
    view_->setObjectName(QStringLiteral("Tree"));
    view_->setAccessibleName(u("Дерево сети"));
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setUniformRowHeights(true);
    view_->setRootIsDecorated(true);
    view_->setAllColumnsShowFocus(true);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Names longer than the pane scroll sideways instead of being cut.
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setTextElideMode(Qt::ElideNone);
    view_->viewport()->installEventFilter(this);
    view_->installEventFilter(this);
    treeLayout->addWidget(view_);

    model_ = new ConfigTreeModel(context_.tree, context_.ui, this);
    model_->setPictures(
        {QIcon(QStringLiteral(":/icons/node_computer.svg")),
         QIcon(QStringLiteral(":/icons/node_computer.svg")), QIcon(QStringLiteral(":/icons/node_port.svg")),
         QIcon(QStringLiteral(":/icons/node_port.svg")), QIcon(QStringLiteral(":/icons/node_device.svg")),
         QIcon(QStringLiteral(":/icons/node_device.svg")), QIcon(QStringLiteral(":/icons/node_channel.svg")),
         QIcon(QStringLiteral(":/icons/node_channel.svg"))});
    model_->setCheckHandler([this](std::uint64_t id) { checkClicked(id); });
    view_->setModel(model_);
    view_->header()->setStretchLastSection(false);
    view_->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    view_->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    view_->expandAll();

    // The columns are fitted again (fitColumns) whenever what they show or the room they have
    // changes; many changes in a row give one fitting.
    fitTimer_ = new QTimer(this);
    fitTimer_->setSingleShot(true);
    connect(fitTimer_, &QTimer::timeout, this, [this] { fitColumns(); });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        if (parent.isValid())
            view_->expand(parent);
        scheduleFit(0);
    });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { scheduleFit(0); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        measurementWidth_ = 0; // a new tree: the values column starts from its header again
        scheduleFit(0);
    });
    connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from) {
        // Names and pictures at once; measurements arrive all the time and are gathered.
        scheduleFit(from.column() == 0 ? 0 : kMeasurementFitDelayMs);
    });
    connect(view_, &QTreeView::expanded, this, [this] { scheduleFit(0); });
    connect(view_, &QTreeView::collapsed, this, [this] { scheduleFit(0); });
    connect(model_, &ConfigTreeModel::expandedChanged, this, [this](quint64 id, bool expanded) {
        const QModelIndex index = model_->indexOf(id);
        if (index.isValid())
            view_->setExpanded(index, expanded);
    });
    // The panels follow the visible selection only: the current row that the view sets by itself
    // when it gets the keyboard focus (a focus frame, no highlight) selects nothing.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectFromView(); });
    connect(model_, &ConfigTreeModel::selectionRemoved, this, [this](int level) { selectionRemoved(level); });
    connect(view_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
        // While collection runs the popup shows no items, so it does not open at all; its actions
        // are shared with the toolbar and keep their own visibility.
        if (!popupAttached() || !popupItemsVisible(state_))
            return;
        popup_->popup(view_->viewport()->mapToGlobal(pos));
    });

    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PM1"));
    const Actions& a = actions_;
    popup_->addActions({a.ComAdd, a.ComDel});
    popup_->addSeparator();
    popup_->addActions({a.DevAdd, a.DevDel});
    popup_->addSeparator();
    popup_->addActions({a.ChanAdd, a.ChanDel});
    // The edit shortcuts act while the tree has the focus.
    view_->addActions({a.ComAdd, a.ComDel, a.DevAdd, a.DevDel, a.ChanAdd, a.ChanDel});

    propertyPane_ = new QWidget(splitter_);
    propertyPane_->setObjectName(QStringLiteral("Panel"));
    propertyPane_->setMinimumWidth(kPropertyPaneMinWidth);
    auto* paneLayout = new QVBoxLayout(propertyPane_);
    paneLayout->setContentsMargins(4, 4, 4, 4);
    for (int level = 0; level < 4; ++level) {
        panels_[level] = createPropertyPanel(context_, level, propertyPane_);
        panels_[level]->hide();
        paneLayout->addWidget(panels_[level]);
    }
    paneLayout->addStretch(1);

    splitter_->addWidget(treePane_);
    splitter_->addWidget(propertyPane_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({kTreePaneMinWidth, kPropertyPaneMinWidth});
    splitter_->installEventFilter(this);
    splitter_->hide();
}

void TfrmNetTree::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitColumns();
    if (!shownOnce_) {
        shownOnce_ = true;
        context_.bus.raise(common::Notification::NetConfigSelect, SelNone, 0);
    }
}

bool TfrmNetTree::eventFilter(QObject* watched, QEvent* event) {
    if (watched == splitter_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        applyTreeWidth();
    if ((watched == view_ || watched == view_->viewport()) && event->type() == QEvent::Resize)
        scheduleFit(0);
    if (watched == view_ && event->type() == QEvent::KeyPress && spaceOnTree(static_cast<QKeyEvent*>(event)))
        return true;
    // A disabled tree still shows its events to this filter: while a job or a registration runs
    // (the tree is disabled then) the click changes nothing, and the tree lock is not touched.
    if (watched == view_->viewport() && event->type() == QEvent::MouseButtonRelease && view_->isEnabled()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!view_->indexAt(mouse->position().toPoint()).isValid()) {
            // Over empty space the selection is cleared; the shown panel, the selection level and
            // the toolbar stay as they were.
            selecting_ = true;
            view_->selectionModel()->clear();
            selecting_ = false;
            std::lock_guard lock(context_.tree.lock());
            context_.tree.select(nullptr);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmNetTree::scheduleFit(int delayMs) {
    if (fitTimer_->isActive() && fitTimer_->remainingTime() <= delayMs)
        return;
    fitTimer_->start(delayMs);
}

void TfrmNetTree::fitColumns() {
    fitTimer_->stop();
    QHeaderView* header = view_->header();
    const QAbstractItemView* items = view_; // the column hints are public there
    // "Измерение" as wide as its header and its values (it only grows until the next tree, so
    // that it does not flicker while values change).
    measurementWidth_ =
        std::max({measurementWidth_, header->sectionSizeHint(1), items->sizeHintForColumn(1)});
    header->resizeSection(1, measurementWidth_);
    // The names get the rest of the pane, and at least what the longest shown name needs (with
    // its indentation, check box and picture): beyond the pane the tree scrolls sideways.
    const int room = view_->viewport()->width() - measurementWidth_ - 1;
    header->resizeSection(0, std::max(room, items->sizeHintForColumn(0)));
}

bool TfrmNetTree::spaceOnTree(const QKeyEvent* key) {
    if ((key->key() != Qt::Key_Space && key->key() != Qt::Key_Select) || key->modifiers() != Qt::NoModifier)
        return false;
    // A disabled tree (a job or a registration runs) takes no keys, as it takes no clicks.
    if (!view_->isEnabled())
        return true;
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid())
        return false;
    // Space on a row that is not selected (the focus frame alone) selects it; on the selected row
    // it is a click on the row's check box, under the same rules (user level, propagation).
    if (!view_->selectionModel()->isRowSelected(current.row(), current.parent())) {
        view_->setCurrentIndex(current.siblingAtColumn(0));
        return true;
    }
    checkClicked(model_->nodeId(current));
    return true;
}

void TfrmNetTree::notified(common::Notification kind, int first, int second) {
    if (!applyNotification(state_, kind, first, second))
        return;
    if (kind == common::Notification::NetConfigSelect && second >= 1)
        resetEditTexts();
    applyEnabling();
    emit stateChanged();
}

void TfrmNetTree::resetEditTexts() {
    const Actions& a = actions_;
    const std::pair<QAction*, const char*> texts[] = {
        {a.ComAdd, "Добавить COM-порт"}, {a.ComDel, "Удалить COM-порт"}, {a.DevAdd, "Добавить прибор"},
        {a.DevDel, "Удалить прибор"},    {a.ChanAdd, "Добавить канал"},  {a.ChanDel, "Удалить канал"},
    };
    for (const auto& [action, text] : texts) {
        action->setText(u(text));
        action->setToolTip(u(text));
    }
}

void TfrmNetTree::applyEnabling() {
    const Actions& a = actions_;
    const std::pair<QAction*, Command> table[] = {
        {a.New, Command::New},         {a.Open, Command::Open},         {a.Save, Command::Save},
        {a.SaveAs, Command::Save},     {a.Close, Command::Close},       {a.Run, Command::Run},
        {a.Stop, Command::Stop},       {a.ComAdd, Command::ComAdd},     {a.ComDel, Command::ComDel},
        {a.DevAdd, Command::DevAdd},   {a.DevDel, Command::DevDel},     {a.ChanAdd, Command::ChanAdd},
        {a.ChanDel, Command::ChanDel}, {a.Settings, Command::Settings}, {a.Help, Command::Help},
        {a.Exit, Command::Exit},
    };
    for (const auto& [action, command] : table)
        action->setEnabled(commandEnabled(command, state_));
    // While the registration job runs, collection cannot be started a second time.
    if (collection_.registering())
        a.Run->setEnabled(false);
    view_->setEnabled(commandEnabled(Command::Tree, state_) && !collection_.registering());

    const bool edits = editCommandsVisible(state_);
    for (QAction* action : {a.ComAdd, a.ComDel, a.DevAdd, a.DevDel, a.ChanAdd, a.ChanDel})
        action->setVisible(edits);
    for (QAction* spacer : spacers_)
        spacer->setVisible(edits);
    // Hidden actions keep their popup slots; the popup is attached only at full access.
}

bool TfrmNetTree::popupAttached() const {
    return editCommandsVisible(state_);
}

void TfrmNetTree::setProjectState(int state) {
    state_.project = state;
    applyEnabling();
    emit stateChanged();
}

void TfrmNetTree::setProjectShown(bool shown) {
    splitter_->setVisible(shown);
    if (shown)
        scheduleFit(0);
}

bool TfrmNetTree::projectShown() const {
    return splitter_->isVisibleTo(const_cast<TfrmNetTree*>(this));
}

void TfrmNetTree::setPicturesShown(bool shown) {
    model_->setPicturesShown(shown);
}

bool TfrmNetTree::picturesShown() const {
    return model_->picturesShown();
}

int TfrmNetTree::treeWidth() const {
    if (pendingTreeWidth_ > 0)
        return pendingTreeWidth_;
    return std::max(splitter_->sizes().value(0, treePane_->width()), kTreePaneMinWidth);
}

void TfrmNetTree::setTreeWidth(int width) {
    pendingTreeWidth_ = std::max(width, kTreePaneMinWidth);
    applyTreeWidth();
}

void TfrmNetTree::applyTreeWidth() {
    // A hidden splitter has no width to share yet (and would share it out in proportion): the
    // width waits until the splitter is shown with its size.
    const QList<int> sizes = splitter_->sizes();
    const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
    if (pendingTreeWidth_ <= 0 || !splitter_->isVisible() || total <= 0)
        return;
    const int width = pendingTreeWidth_;
    pendingTreeWidth_ = 0;
    splitter_->setSizes({width, std::max(total - width, kPropertyPaneMinWidth)});
}

PropertyPanel* TfrmNetTree::panel(int level) const {
    return level >= 0 && level < 4 ? panels_[level] : nullptr;
}

PropertyPanel* TfrmNetTree::visiblePanel() const {
    for (PropertyPanel* p : panels_)
        if (p->isVisibleTo(propertyPane_))
            return p;
    return nullptr;
}

void TfrmNetTree::selectFromView() {
    if (selecting_)
        return;
    const QModelIndexList selected = view_->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return; // losing the selection does nothing
    const std::uint64_t id = model_->nodeId(selected.front());
    {
        std::lock_guard lock(context_.tree.lock());
        context_.tree.select(id ? context_.tree.findById(id) : nullptr);
    }
    afterSelectionChange();
}

void TfrmNetTree::afterSelectionChange() {
    for (PropertyPanel* p : panels_)
        p->setFilling(true);
    struct ClearFilling {
        std::array<PropertyPanel*, 4>& panels;
        ~ClearFilling() {
            for (PropertyPanel* p : panels)
                p->setFilling(false);
        }
    } clearFilling{panels_};

    int level = SelNone;
    {
        std::lock_guard lock(context_.tree.lock());
        if (ConfigNode* node = context_.tree.selected())
            level = node->level();
    }
    if (level == SelNone) {
        context_.bus.raise(common::Notification::NetConfigSelect, SelNone, 0);
        for (PropertyPanel* p : panels_)
            p->hide();
        return;
    }
    context_.bus.raise(common::Notification::NetConfigSelect, level, 1);
    for (PropertyPanel* p : panels_)
        p->setVisible(p->level() == level);
    std::lock_guard lock(context_.tree.lock());
    if (ConfigNode* node = context_.tree.selected())
        panels_[node->level()]->fill(*node);
}

void TfrmNetTree::checkClicked(std::uint64_t nodeId) {
    if (state_.access != 1)
        return; // at user level the click is undone: the tree keeps its state
    std::lock_guard lock(context_.tree.lock());
    if (ConfigNode* node = context_.tree.findById(nodeId))
        context_.ops.clickCheckBox(*node);
}

void TfrmNetTree::deleteSelected(int level) {
    bool removed = false;
    // The view moves its current row when the node goes; that is not the operator's selection.
    selecting_ = true;
    struct EndSelecting {
        bool& flag;
        ~EndSelecting() { flag = false; }
    } endSelecting{selecting_};
    switch (level) {
    case LevelPort:
        removed = context_.ops.deleteSelectedPort();
        break;
    case LevelDevice:
        removed = context_.ops.deleteSelectedDevice();
        break;
    case LevelChannel:
        removed = context_.ops.deleteSelectedChannel();
        break;
    default:
        return;
    }
    // A removal has cleared the selection and hidden the panels itself (selectionRemoved); after
    // "No" (or with nothing of that level selected) the command clears and hides them all the same.
    if (!removed) {
        {
            std::lock_guard lock(context_.tree.lock());
            context_.tree.select(nullptr);
        }
        selectionRemoved(level);
    }
}

void TfrmNetTree::selectionRemoved(int level) {
    // Whatever removed the selected node (a delete command, a new, opened or closed project): its
    // level stays the selection level, nothing is selected and the panels are hidden.
    const bool wasSelecting = selecting_;
    selecting_ = true;
    view_->selectionModel()->clear();
    selecting_ = wasSelecting;
    for (PropertyPanel* p : panels_)
        p->hide();
    context_.bus.raise(common::Notification::NetConfigSelect, level, 0);
}

void TfrmNetTree::startCollection() {
    if (collection_.running() || collection_.registering())
        return;
    actions_.Run->setEnabled(false);
    QPointer<TfrmNetTree> self(this);
    const bool started = collection_.start(
        [](const std::function<bool()>& done) {
            // The UI keeps repainting and answering (the registration's questions) while the
            // registration job runs; it looks at the job every 100 ms at most.
            QEventLoop loop;
            QTimer tick;
            tick.setInterval(20);
            QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
                if (done())
                    loop.quit();
            });
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            tick.start();
            if (!done())
                loop.exec();
        },
        [self](bool enabled) {
            if (self)
                self->view_->setEnabled(enabled && commandEnabled(Command::Tree, self->state_));
        });
    if (!self)
        return;
    if (!started) {
        actions_.Stop->setEnabled(false);
        actions_.Run->setEnabled(true);
        return;
    }
    applyEnabling();
}

void TfrmNetTree::stopCollection() {
    if (!collection_.running())
        return;
    actions_.Stop->setEnabled(false);
    collection_.stop([] { QApplication::processEvents(QEventLoop::AllEvents, 20); });
    actions_.Run->setEnabled(true);
    applyEnabling();
}

} // namespace brennik::ui
