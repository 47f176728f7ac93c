/*
 * Builds the collector's main window and routes its commands. The constructor creates the parts in
 * dependency order: the collection control, the tree window that needs it, the project commands
 * that call back into the tree window, and then the menus, status bar and tray that reuse the tree
 * window's actions. startUp() then loads the settings and the last project. Project commands go
 * through ProjectCommands and then refresh the caption and message pane. The tree window's
 * stateChanged signal keeps the status panes current. Closing passes mayClose(), writes the
 * settings and only then calls Options::closed.
 */
#include "windows/main_u.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>
#include <clocale>
#include <filesystem>
#include <system_error>
#include <vector>

#include "logic/window_memory.h"
#include "qt/qt_text.h"
#include "qt/ui_resources.h"
#include "windows/fabout_u.h"
#include "windows/fdbset_u.h"
#include "windows/fmqttset_u.h"
#include "windows/help_window.h"
#include "windows/nettree_u.h"

namespace brennik::ui {

namespace {

// Turns a UTF-8 source literal, such as the Russian menu texts, into a QString.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Indexed by a status pane's glyph number, so entry i is the icon drawn for glyph i; the order
// must match what projectStatus and exchangeStatus return.
const char* const kStatusIcons[] = {":/icons/status_modified.svg", ":/icons/status_saved.svg",
                                    ":/icons/status_exchange.svg", ":/icons/status_idle.svg"};

// Any glyph outside 0..3, for example -1, clears and hides the picture, so the pane shows its text
// alone. A valid glyph is drawn as a 16x16 pixmap.
void setGlyph(QLabel* label, int glyph) {
    if (glyph < 0 || glyph > 3) {
        label->clear();
        label->setVisible(false);
        return;
    }
    label->setPixmap(QIcon(QString::fromLatin1(kStatusIcons[glyph])).pixmap(16, 16));
    label->setVisible(true);
}

// The object name lets tests and tools find the item. The shortcut is set only when one is given,
// so an empty sequence leaves the item without one.
QAction* menuItem(QMenu* menu, const char* name, const char* text, const QKeySequence& shortcut = {}) {
    QAction* a = menu->addAction(u(text));
    a->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    return a;
}

} // namespace

// Members are built in declaration order (options_, bus_, tree_, ops_, context_), so options_
// exists before its pointers are dereferenced. Options::ui and Options::prompt must not be null.
TfrmMain::TfrmMain(Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), bus_(*options_.ui),
      ops_(tree_, bus_, *options_.prompt, options_.hostReader), context_{tree_,        ops_,
                                                                         bus_,         *options_.prompt,
                                                                         *options_.ui, options_.programDir} {
    setObjectName(QStringLiteral("frmMain"));
    // Must come before the first ":/icons/..." path is used, including the window icon just below.
    registerResources();
    // 1. "." as the decimal separator of every number text of the process.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    // 2. Caption and tray hint.
    setWindowTitle(u(kProgramTitle));
    setWindowIcon(QIcon(QStringLiteral(":/icons/brennik.svg")));
    // Only a starting size: readSettings() may resize the window from the settings or from the
    // window memory.
    resize(632, 330);

    // Created before the tree window, which keeps a reference to it. The spool file's path is
    // derived from the settings file's path.
    collection_ = std::make_unique<CollectionControl>(tree_, bus_, *options_.prompt,
                                                      spoolFilePath(options_.settingsPath));
    collection_->setMqttSettingsFile(options_.settingsPath); // [Mqtt]: live values to a broker
    // Outages of the archive (Spool=1) and lost ports, and their ends, show in the message pane
    // without waiting.
    collection_->onArchiveNotice([this](const std::string& text) {
        if (message_)
            message_->setText(fromCp(text));
    });
    // 4. The tree window fills the client area; its tree stays hidden until a project is open.
    netTree_ = new TfrmNetTree(context_, *collection_, this);
    setCentralWidget(netTree_);
    // The picture callback reads settings_.PictShow each time it runs, so a project read after the
    // settings dialog changed it uses the new value.
    project_ = std::make_unique<ProjectCommands>(
        ops_, options_.programDir, *options_.files,
        ProjectView{[this](bool shown) { netTree_->setProjectShown(shown); },
                    [this] { netTree_->setPicturesShown(settings_.PictShow); },
                    [this] { return netTree_->state().project; }});

    // All three read netTree_->actions(), so they must run after the tree window exists.
    createMenus();
    createStatusBar();
    createTray();
    connect(netTree_, &TfrmNetTree::stateChanged, this, [this] { refreshStatus(); });

    // The tree window's state and the bus listeners both start at "no project".
    netTree_->setProjectState(ProjectNone);
    bus_.raise(common::Notification::NetConfigProjectState, 0, ProjectNone);
    refreshStatus();
}

// The help window has no parent, so it is deleted here; a QPointer that its own close has already
// nulled makes this a no-op. netTree_ is deleted by hand because otherwise QWidget would delete it
// only after bus_ and tree_ are gone, and its destructor still unsubscribes from the bus.
TfrmMain::~TfrmMain() {
    delete help_.data();
    // Workers end before the tree and the bus they use.
    if (collection_)
        collection_->stop([] {});
    delete netTree_;
    netTree_ = nullptr;
}

// The project, run, settings and help actions are the tree window's own, so its applyEnabling()
// enables them in the menus too. Only "О программе..." is made here.
void TfrmMain::createMenus() {
    const TfrmNetTree::Actions& a = netTree_->actions();
    QMenu* prj = menuBar()->addMenu(u("Проект"));
    prj->setObjectName(QStringLiteral("miPrj"));
    prj->addActions({a.New, a.Open, a.Save, a.SaveAs, a.Close});
    prj->addSeparator();
    prj->addAction(a.Exit);
    QMenu* run = menuBar()->addMenu(u("Запуск"));
    run->setObjectName(QStringLiteral("miRun"));
    run->addActions({a.Run, a.Stop});
    QMenu* set = menuBar()->addMenu(u("Настройки"));
    set->setObjectName(QStringLiteral("miSet"));
    set->addAction(a.Settings);
    QMenu* hlp = menuBar()->addMenu(u("Помощь"));
    hlp->setObjectName(QStringLiteral("miHlp"));
    hlp->addAction(a.Help);
    hlp->addSeparator();
    QAction* about = menuItem(hlp, "miAbout", "О программе...");

    connect(a.New, &QAction::triggered, this, [this] { projectNew(); });
    connect(a.Open, &QAction::triggered, this, [this] { projectOpen(); });
    connect(a.Save, &QAction::triggered, this, [this] { projectSave(); });
    connect(a.SaveAs, &QAction::triggered, this, [this] { projectSaveAs(); });
    connect(a.Close, &QAction::triggered, this, [this] { projectClose(); });
    // Goes through close(), so the exit rules of closeEvent apply to the menu item as well.
    connect(a.Exit, &QAction::triggered, this, [this] { close(); });
    connect(a.Settings, &QAction::triggered, this, [this] { showSettings(); });
    connect(a.Help, &QAction::triggered, this, [this] { showHelp(); });
    connect(about, &QAction::triggered, this, [this] { showAbout(); });
}

void TfrmMain::createStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("sbMain"));
    bar->setSizeGripEnabled(true);

    clock_ = new QLabel(bar);
    clock_->setObjectName(QStringLiteral("RzClockStatus"));
    // The panes are read as the texts they show; what each one is stands in its description.
    clock_->setAccessibleDescription(u("Время"));
    // Wide enough for "00:00:00", so the pane does not change width as the digits change.
    clock_->setMinimumWidth(clock_->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 12);
    clock_->setAlignment(Qt::AlignCenter);
    const auto tick = [this] { clock_->setText(QTime::currentTime().toString(QStringLiteral("H:mm:ss"))); };
    // Run once at once, so the clock is not empty for the first second.
    tick();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, tick);
    timer->start(1000);
    bar->addWidget(clock_);

    // Each pane is a small box holding a glyph label and a text label. The labels are handed back
    // through the reference parameters, which is how the member pointers get set.
    const auto pane = [&](const char* name, const char* description, QLabel*& glyph, QLabel*& text) {
        auto* box = new QWidget(bar);
        box->setObjectName(QString::fromLatin1(name));
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(2, 0, 2, 0);
        layout->setSpacing(4);
        glyph = new QLabel(box);
        text = new QLabel(box);
        text->setAccessibleDescription(u(description));
        layout->addWidget(glyph);
        layout->addWidget(text);
        bar->addWidget(box);
    };
    pane("gsProjectStatus", "Состояние проекта", projectGlyph_, projectText_);
    // Sized to the longest project text, so the panes do not shift when the state changes.
    projectText_->setMinimumWidth(
        projectText_->fontMetrics().horizontalAdvance(u("Текущий проект сохранен")) + 4);
    pane("gsExchangeStatus", "Состояние обмена", exchangeGlyph_, exchangeText_);
    exchangeText_->setMinimumWidth(exchangeText_->fontMetrics().horizontalAdvance(u("есть обмен")) + 4);

    message_ = new QLabel(bar);
    message_->setObjectName(QStringLiteral("spMessage"));
    message_->setAccessibleDescription(u("Сообщение"));
    // Stretch 1 gives the message pane all the width the other panes leave.
    bar->addWidget(message_, 1);
}

// The tray menu is built even when there is no tray, so trayMenu() always returns a menu. Its Run
// and Stop items are the tree window's shared actions.
void TfrmMain::createTray() {
    const TfrmNetTree::Actions& a = netTree_->actions();
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("pmTray"));
    QAction* about = menuItem(trayMenu_, "miTray01", "О программе");
    connect(about, &QAction::triggered, this, [this] { showAbout(); });
    trayMenu_->addSeparator();
    trayMenu_->addActions({a.Run, a.Stop});
    trayMenu_->addSeparator();
    QAction* exit = menuItem(trayMenu_, "miTray05", "Выход");
    connect(exit, &QAction::triggered, this, [this] { close(); });

    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return; // no tray: the window stays the only way in, and minimising keeps it on the taskbar
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setObjectName(QStringLiteral("TrayIcon"));
    tray_->setToolTip(u(kProgramTitle));
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a double click restores the window; the context menu opens through the tray itself.
        if (reason == QSystemTrayIcon::DoubleClick) {
            showNormal();
            raise();
            activateWindow();
        }
    });
    tray_->show();
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Hiding on minimise happens only with a visible tray icon; otherwise the window could not be
    // brought back. The hide is queued so that it runs after Qt has finished the state change.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && tray_ &&
        tray_->isVisible())
        QTimer::singleShot(0, this, [this] { hide(); });
}

// The fresh tree must come before readSettings(), which may open the last project in its place.
// AutoRun is checked last, once the project and the access level are known.
void TfrmMain::startUp() {
    // 5. A fresh tree (this marks the project modified) and 6. no project open.
    ops_.newTree();
    bus_.raise(common::Notification::NetConfigProjectState, 0, ProjectNone);
    // 7. The settings; with Load on this may open the last project.
    readSettings();
    // 8. The access level.
    applyAccess();
    // 9. AutoRun.
    if (settings_.AutoRun && netTree_->state().project != ProjectNone)
        netTree_->startCollection();
    refreshCaption();
}

// With Save on, the stored size and splitter width are applied first; the window is then centred
// at that size. The window memory, when present, overrides both.
void TfrmMain::readSettings() {
    settings_ = readCollectorSettings(options_.settingsPath);
    if (settings_.Save) {
        resize(settings_.Width, settings_.Height);
        netTree_->setTreeWidth(settings_.TreeWidth);
    }
    // The window is centred on the desktop when it is first shown...
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // ...unless it remembers its place, size and splitter from the last run (section "Window").
    const WindowMemory memory = readWindowMemory(options_.settingsPath);
    if (memory.geometry) {
        // The primary screen's area is listed first and then every screen's, so the primary one
        // appears twice.
        std::vector<WindowRect> areas;
        if (QScreen* primary = QApplication::primaryScreen()) {
            const QRect a = primary->availableGeometry();
            areas.push_back({a.left(), a.top(), a.width(), a.height()});
        }
        for (QScreen* screen : QApplication::screens()) {
            const QRect a = screen->availableGeometry();
            areas.push_back({a.left(), a.top(), a.width(), a.height()});
        }
        const WindowRect g = placeWindow(*memory.geometry, areas);
        setGeometry(g.left, g.top, g.width, g.height);
    }
    if (memory.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    if (memory.treeWidth)
        netTree_->setTreeWidth(*memory.treeWidth);
    project_->setFolder(memory.projectFolder);
    // The last project opens only when Load is on, a path is stored and it names a regular file.
    // The error_code overload makes a failed check count as "not a file" instead of throwing.
    if (settings_.Load && !settings_.Project.empty()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(settings_.Project, ec))
            project_->open(settings_.Project);
    }
    netTree_->setPicturesShown(settings_.PictShow);
    collection_->setArchive(settings_);
}

void TfrmMain::applyAccess() {
    // Full access is announced as 1 and every other level as 0. The tree window's check-box clicks
    // act only at 1.
    bus_.raise(common::Notification::NetConfigAccessState, 0, settings_.Access == AccessLevel::Full ? 1 : 0);
}

bool TfrmMain::writeSettings() {
    // A copy, so the in-memory record keeps AutoRun and the other values when the file copy
    // changes them.
    TCollectorSettings s = settings_;
    if (s.Save) {
        // normalGeometry() stores the restored size of a maximised window. geometry() is used when
        // no normal geometry is known yet.
        const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
        s.Left = g.left();
        s.Top = g.top();
        s.Width = g.width();
        s.Height = g.height();
        s.TreeWidth = netTree_->treeWidth();
    }
    // The file never carries AutoRun on without Load on.
    if (!s.Load)
        s.AutoRun = false;
    s.Project = project_->path();
    // The window's own memory follows the settings record in the file.
    WindowMemory memory;
    // The window memory records the place on every exit, even with Save off.
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    memory.geometry = WindowRect{g.left(), g.top(), g.width(), g.height()};
    memory.maximized = isMaximized();
    memory.treeWidth = netTree_->treeWidth();
    memory.projectFolder = project_->rememberedFolder();
    std::string error;
    // Both writes fill the same error text. A failed settings write skips the memory write, and
    // either failure shows the reason once.
    if (writeCollectorSettings(options_.settingsPath, s, error) &&
        writeWindowMemory(options_.settingsPath, memory, error))
        return true;
    options_.prompt->error(kProgramTitle,
                           cp("Настройки программы не сохранены:\r") + common::utf8ToCp1251(error));
    return false;
}

void TfrmMain::refreshCaption() {
    setWindowTitle(QString::fromStdString(project_->caption()));
    message_->setText(QString::fromStdString(project_->message()));
}

void TfrmMain::refreshStatus() {
    const StatusPane p = projectStatus(netTree_->state());
    setGlyph(projectGlyph_, p.glyph);
    projectText_->setText(QString::fromStdString(p.text));
    const StatusPane x = exchangeStatus(netTree_->state());
    setGlyph(exchangeGlyph_, x.glyph);
    exchangeText_->setText(QString::fromStdString(x.text));
}

void TfrmMain::projectNew() {
    project_->newProject();
    refreshCaption();
}

void TfrmMain::projectOpen() {
    // An empty optional means the dialog was cancelled: nothing opens and the caption stays.
    if (const std::optional<std::string> path = options_.files->chooseProjectToOpen(project_->folder())) {
        project_->open(*path);
        refreshCaption();
    }
}

void TfrmMain::projectSave() {
    // The caption is refreshed only when the save succeeded.
    if (project_->save(project_->path()))
        refreshCaption();
}

void TfrmMain::projectSaveAs() {
    if (const std::optional<std::string> path = options_.files->chooseProjectToSave(project_->folder()))
        if (project_->save(*path))
            refreshCaption();
}

void TfrmMain::projectClose() {
    if (netTree_->state().project == ProjectModified) {
        const common::Answer answer =
            options_.prompt->warn(kProgramTitle, cp("Текущий проект был изменен. Сохранить?"),
                                  common::Buttons::YesNoCancel, common::Answer::Yes);
        // Cancel keeps the project open. Yes tries to save, and the project closes whatever that
        // save returns. No drops the changes.
        if (answer == common::Answer::Cancel)
            return;
        if (answer == common::Answer::Yes)
            project_->save(project_->path());
    }
    project_->close();
    refreshCaption();
}

// The settings dialog edits settings_ in place. Collection and access are applied again after it
// whether it was accepted or cancelled.
void TfrmMain::showSettings() {
    const bool pictShowBefore = settings_.PictShow;
    if (options_.showSettingsDialog) {
        options_.showSettingsDialog(settings_, this);
    } else {
        TfrmDBSet dialog(
            context_, settings_, [this](bool shown) { netTree_->setPicturesShown(shown); },
            [this] { openHelp("page0"); }, this);
        // The MQTT window writes its section straight to the settings file, not to settings_. It
        // captures the dialog by reference, which stays valid because it is used only while
        // dialog.exec() runs.
        dialog.setMqttDialog([this, &dialog] {
            TfrmMqttSet mqtt(options_.settingsPath, *options_.prompt, &dialog);
            mqtt.exec();
        });
        dialog.exec();
    }
    // Cancel takes nothing over: the pictures change only when OK changed PictShow (the dialog's
    // OK switches them itself as well).
    if (settings_.PictShow != pictShowBefore)
        netTree_->setPicturesShown(settings_.PictShow);
    collection_->setArchive(settings_);
    applyAccess();
}

void TfrmMain::showAbout() {
    if (options_.showAbout) {
        options_.showAbout(this);
        return;
    }
    TfrmAbout about(this);
    about.exec();
}

void TfrmMain::showHelp() {
    openHelp("");
}

void TfrmMain::openHelp(const std::string& topic) {
    if (options_.openHelp) {
        options_.openHelp(topic);
        return;
    }
    // help_ is nulled when the operator closes the window (WA_DeleteOnClose), so the next request
    // builds a fresh one. An open window is reused.
    if (!help_) {
        // A window of its own (no parent), so that it stays usable beside a modal dialog.
        auto* help = new HelpWindow(nullptr);
        help->setAttribute(Qt::WA_DeleteOnClose);
        if (!help->open(helpFilePath(QString::fromStdString(options_.executableDir)))) {
            options_.prompt->message(kProgramTitle, toCp(help->errorString()));
            // A help file that cannot be opened leaves help_ null, so the next request tries
            // again.
            delete help;
            return;
        }
        help_ = help;
    }
    if (topic.empty())
        help_->showContents();
    else
        help_->showTopic(QString::fromStdString(topic));
}

bool TfrmMain::mayClose() {
    const UiState& s = netTree_->state();
    // Checked in this order: a running exchange or registration, then running collection, then
    // unsaved changes. Each refusal beeps and returns false, so the exit is abandoned.
    if (s.exchange == 1 || collection_->registering()) {
        QApplication::beep();
        options_.prompt->warn(kProgramTitle,
                              cp("Выход невозможен, программа находится в режиме обмена данными.\rДождитесь "
                                 "окончания обмена или прервите его для выхода из программы."),
                              common::Buttons::Ok, common::Answer::Ok);
        return false;
    }
    if (s.collection == 1) {
        QApplication::beep();
        options_.prompt->warn(kProgramTitle,
                              cp("Выход невозможен, программа находится в режиме сбора данных.\rДождитесь "
                                 "окончания обмена или прервите его для выхода из программы."),
                              common::Buttons::Ok, common::Answer::Ok);
        return false;
    }
    if (s.project == ProjectModified) {
        const common::Answer answer =
            options_.prompt->warn(kProgramTitle, cp("Текущий проект был изменен. Сохранить?"),
                                  common::Buttons::YesNoCancel, common::Answer::Yes);
        if (answer == common::Answer::Cancel)
            return false;
        if (answer == common::Answer::Yes)
            project_->save(project_->path()); // the exit goes on even when the save dialog is cancelled
    }
    return true;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Once the exit has been allowed, later close events are accepted without asking again.
    if (closing_) {
        event->accept();
        return;
    }
    if (!mayClose()) {
        event->ignore();
        return;
    }
    // A failed write shows its error, but the window still closes.
    writeSettings();
    closing_ = true;
    event->accept();
    if (options_.closed)
        options_.closed();
}

} // namespace brennik::ui
