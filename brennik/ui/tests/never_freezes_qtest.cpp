// The tree window never waits for a job and never loses its commands: a click on empty tree space
// while a job holds the tree lock, a right click while collecting, the panels after a project
// command removed the selected node.
#include "collector_window_fixture.h"

#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <atomic>
#include <thread>

#include "common/lock_check.h"
#include "panels/property_panel.h"
#include "testsupport/watchdog.h"
#include "windows/desktop_app.h"

namespace brennik::ui::test {
namespace {

using NeverFreezes = CollectorWindowTest;

// Selects the node at `path` (row numbers from the computer down) as a click on it does.
void selectPath(TfrmMain& w, std::initializer_list<int> path) {
    QTreeView* view = w.netTree()->treeView();
    QModelIndex index = view->model()->index(0, 0);
    for (int row : path)
        index = view->model()->index(row, 0, index);
    view->setCurrentIndex(index);
}

TEST_F(NeverFreezes, AClickOnEmptyTreeSpaceWhileAJobHoldsTheTreeLockWaitsForNothing) {
    files.opens.push_back(writeProjectFile());
    TfrmMain& w = makeWindow();
    w.resize(900, 500);
    w.show();
    w.projectOpen();
    processEvents();
    selectPath(w, {0, 0});
    ConfigNode* selected = w.tree().selected();
    ASSERT_NE(selected, nullptr);

    // A job (a device search, say) announces its exchange and holds the tree lock across its I/O.
    std::atomic<bool> holding{false}, release{false};
    w.bus().raise(common::Notification::NetConfigSingleExState, 0, 1);
    EXPECT_FALSE(w.netTree()->treeView()->isEnabled());
    std::thread job([&] {
        std::lock_guard<ConfigTree::Lock> treeLock(w.tree().lock());
        const common::lockcheck::BlockingScope io("in a serial exchange");
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!holding)
        std::this_thread::yield();
    {
        testsupport::Watchdog watchdog("a click below the last row during a job");
        QWidget* viewport = w.netTree()->treeView()->viewport();
        const QPoint below(10, viewport->height() - 3);
        QMouseEvent press(QEvent::MouseButtonPress, below, viewport->mapToGlobal(below), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent releaseEvent(QEvent::MouseButtonRelease, below, viewport->mapToGlobal(below),
                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QApplication::sendEvent(viewport, &releaseEvent);
    }
    release = true;
    job.join();
    w.bus().raise(common::Notification::NetConfigSingleExState, 0, 0);
    EXPECT_EQ(w.tree().selected(), selected) << "a disabled tree keeps its selection";
}

TEST_F(NeverFreezes, ARightClickWhileCollectingKeepsTheToolbarsAddAndDeleteButtons) {
    files.opens.push_back(writeProjectFile());
    TfrmMain& w = makeWindow();
    w.resize(900, 500);
    w.show();
    w.projectOpen();
    processEvents();
    selectPath(w, {0, 0});
    const TfrmNetTree::Actions& a = actions();
    w.bus().raise(common::Notification::NetConfigCycleExState, 0, 1);
    QTreeView* view = w.netTree()->treeView();
    const QPoint onRow = view->visualRect(view->currentIndex()).center();
    emit view->customContextMenuRequested(onRow);
    processEvents();
    for (QAction* action : {a.ComAdd, a.ComDel, a.DevAdd, a.DevDel, a.ChanAdd, a.ChanDel})
        EXPECT_TRUE(action->isVisible()) << action->objectName().toStdString();
    EXPECT_TRUE(a.DevAdd->isEnabled()) << "adding a device stays possible while collecting";
    w.bus().raise(common::Notification::NetConfigCycleExState, 0, 0);
}

TEST_F(NeverFreezes, NewOpenAndCloseHideThePanelOfTheNodeTheyRemoved) {
    const std::string project = writeProjectFile();
    struct Case {
        const char* name;
        std::function<void(TfrmMain&)> command;
    };
    const Case cases[] = {
        {"new", [](TfrmMain& w) { w.projectNew(); }},
        {"open",
         [&](TfrmMain& w) {
             files.opens.push_back(project);
             w.projectOpen();
         }},
        {"close", [](TfrmMain& w) { w.projectClose(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files.opens.push_back(project);
        TfrmMain& w = makeWindow();
        w.resize(900, 500);
        w.show();
        w.projectOpen();
        processEvents();
        selectPath(w, {0, 0}); // the device
        processEvents();
        PropertyPanel* shown = w.netTree()->visiblePanel();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->level(), LevelDevice);
        c.command(w);
        processEvents();
        EXPECT_EQ(w.netTree()->visiblePanel(), nullptr) << "the removed device's panel stays visible";
        EXPECT_EQ(w.netTree()->state().selection, SelDevice) << "the removed node's level stays";
        EXPECT_EQ(w.tree().selected(), nullptr);
        window.reset();
    }
}

TEST_F(NeverFreezes, ClosingTheHelpWindowWhileTheMainWindowIsHiddenDoesNotEndTheProgram) {
    const bool quitOnLastWindow = QApplication::quitOnLastWindowClosed();
    TfrmMain::Options options;
    options.programDir = dir();
    options.settingsPath = settingsPath();
    options.ui = &ui;
    options.prompt = &prompt;
    options.files = &files;
    options.hostReader = [] { return LocalHost{"STATION", "192.0.2.1"}; };
    endWithTheMainWindow(options);
    window = std::make_unique<TfrmMain>(options);
    TfrmMain& w = *window;
    w.startUp();
    w.show();
    processEvents();

    // The help window has no parent; the main window sits in the tray (hidden).
    QWidget help;
    help.setWindowTitle(QStringLiteral("Справка"));
    help.show();
    w.hide();
    constexpr int kStillRunning = 42;
    QTimer::singleShot(0, &help, &QWidget::close);
    QTimer fallback; // ends the loop when nothing else does; gone with the test
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
    fallback.start(300);
    EXPECT_EQ(QApplication::exec(), kStillRunning) << "closing the help window ended the program";
    EXPECT_FALSE(std::filesystem::exists(settingsPath()))
        << "nothing written yet: the exit rules did not run";

    // Closing the main window through its exit rules ends it, after the settings file is written.
    w.show();
    QTimer::singleShot(0, &w, &QWidget::close);
    fallback.start(5000);
    EXPECT_EQ(QApplication::exec(), 0) << "the main window closed, the program went on";
    EXPECT_TRUE(std::filesystem::exists(settingsPath()));
    QApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
}

} // namespace
} // namespace brennik::ui::test
