// The network tree window: the enabling table on the real toolbar, menus and tray; the edit
// commands; the selection and the property pane; check boxes.
#include "collector_window_fixture.h"

#include <QFocusEvent>
#include <QScrollBar>
#include <QToolButton>
#include <set>

#include "panels/property_panel.h"

namespace brennik::ui::test {
namespace {

using NetTree = CollectorWindowTest;

// One row of the window's enabling table: the selection levels, exchange values, collection values
// and project states under which the command is enabled.
struct Row {
    // Object name of the command, looked up with findChild on the tree window and in the menus;
    // the substrings "Add" and "Del" in it also mark the command as an edit command in the loop
    // below.
    const char* name;
    // Allowed values per state dimension; a command is expected enabled only when the current
    // value of every dimension is in its set (and, for edit commands, access is 1).
    std::set<int> selection, exchange, collection, project;
};

// These ranges match the loops of the test: selection 0 to 4, exchange and collection 0 or 1,
// project 0 to 2.
const std::set<int> anyLevel{0, 1, 2, 3, 4}, anyExchange{0, 1}, anyCollection{0, 1}, anyProject{0, 1, 2};
// Project states without 2; project 2 is the state in which the tree view is disabled and the tray
// start and stop items are off.
const std::set<int> openProject{0, 1};

// Example: btnComDel is enabled only at selection 1 with exchange 0, collection 0, project 0 or 1
// and, being an edit command, access 1; btnDevAdd also allows collection 1, so a device can be
// added while collecting.
const Row kTable[] = {
    {"btnNew", anyLevel, {0}, {0}, anyProject},
    {"btnOpen", anyLevel, {0}, {0}, anyProject},
    {"btnSave", anyLevel, {0}, {0}, {0}},
    {"miPrjSaveAs", anyLevel, {0}, {0}, {0}},
    {"btnClose", anyLevel, {0}, {0}, openProject},
    {"btnRun", anyLevel, {0}, {0}, openProject},
    {"btnStop", anyLevel, anyExchange, {1}, openProject},
    {"btnComAdd", {0, 1}, {0}, {0}, openProject},
    {"btnComDel", {1}, {0}, {0}, openProject},
    {"btnDevAdd", {1, 2}, {0}, anyCollection, openProject},
    {"btnDevDel", {2}, {0}, anyCollection, openProject},
    {"btnChanAdd", {2, 3}, {0}, anyCollection, openProject},
    {"btnChanDel", {3}, {0}, anyCollection, openProject},
    {"btnSettings", anyLevel, anyExchange, anyCollection, anyProject},
    {"btnHelp", anyLevel, anyExchange, anyCollection, anyProject},
    {"btnExit", anyLevel, anyExchange, anyCollection, anyProject},
};

// Searches the menus of the menu bar's top-level entries one level deep; actions in nested
// submenus are not found, and nullptr makes the caller skip the menu check for that command.
QAction* findMenuAction(QMenuBar* bar, const QString& name) {
    for (QAction* menu : bar->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->objectName() == name)
                    return a;
    return nullptr;
}

// Walks every combination of access, project, collection, exchange and selection and checks each
// command's action, its toolbar button, its menu item, the tray items, the tree view, the context
// menu and the exchange pane.
TEST_F(NetTree, EnablingTableHoldsForEveryStateOnToolbarMenusAndTray) {
    TfrmMain& w = makeWindow();
    w.resize(1000, 500);
    w.show();
    TfrmNetTree& nt = *w.netTree();
    QToolBar* bar = nt.toolBar();
    // The tray's start and stop items are taken by position; the text checks below pin those
    // positions.
    QAction* trayStart = w.trayMenu()->actions().value(2);
    QAction* trayStop = w.trayMenu()->actions().value(3);
    ASSERT_EQ(trayStart->text().toStdString(), "Начать сбор данных");
    ASSERT_EQ(trayStop->text().toStdString(), "Остановить сбор данных");
    int combinations = 0;
    for (int access : {0, 1})
        for (int project : {0, 1, 2})
            for (int collection : {0, 1})
                for (int exchange : {0, 1})
                    for (int selection : {0, 1, 2, 3, 4}) {
                        // The states are raised one by one with the selection last; the selection
                        // notification carries the level as its first argument, the other
                        // notifications carry the state as their last.
                        w.bus().raise(common::Notification::NetConfigAccessState, 0, access);
                        w.bus().raise(common::Notification::NetConfigProjectState, 0, project);
                        w.bus().raise(common::Notification::NetConfigCycleExState, 0, collection);
                        w.bus().raise(common::Notification::NetConfigSingleExState, 0, exchange);
                        w.bus().raise(common::Notification::NetConfigSelect, selection, 1);
                        QApplication::processEvents(); // the toolbar lays its buttons out anew
                        ++combinations;
                        // Attached to every failure so a broken combination can be read off the
                        // output.
                        const std::string where =
                            "access " + std::to_string(access) + " project " + std::to_string(project) +
                            " collection " + std::to_string(collection) + " exchange " +
                            std::to_string(exchange) + " selection " + std::to_string(selection);
                        for (const Row& row : kTable) {
                            // The add and delete commands are hidden, and so unavailable, at user level.
                            const bool edit = std::string(row.name).find("Add") != std::string::npos ||
                                              std::string(row.name).find("Del") != std::string::npos;
                            // Example: btnChanAdd at selection 3, exchange 0, collection 1,
                            // project 1 is expected enabled at access 1 and disabled at access 0,
                            // because it is an edit command.
                            const bool expected = row.selection.count(selection) &&
                                                  row.exchange.count(exchange) &&
                                                  row.collection.count(collection) &&
                                                  row.project.count(project) && (!edit || access == 1);
                            QAction* action = nt.findChild<QAction*>(QString::fromLatin1(row.name));
                            ASSERT_NE(action, nullptr) << row.name;
                            EXPECT_EQ(action->isEnabled(), expected) << row.name << " at " << where;
                            // Visibility depends on access alone: edit commands are hidden at user
                            // level, all other commands always stay visible.
                            EXPECT_EQ(action->isVisible(), !edit || access == 1)
                                << row.name << " at " << where;
                            // widgetForAction gives nullptr for actions not on the toolbar, so
                            // menu-only commands skip the button checks.
                            if (QWidget* button = bar->widgetForAction(action)) {
                                EXPECT_EQ(button->isEnabled(), expected)
                                    << row.name << " button at " << where;
                                // Button visibility is checked only for the hidden case; otherwise
                                // the button's visibility is left to the toolbar layout.
                                if (edit && access == 0) {
                                    EXPECT_FALSE(button->isVisible()) << row.name << " button at " << where;
                                }
                            }
                            if (QAction* item = findMenuAction(w.menuBar(), QString::fromLatin1(row.name))) {
                                EXPECT_EQ(item->isEnabled(), expected)
                                    << row.name << " menu item at " << where;
                            }
                        }
                        // Start needs no exchange and no collection; stop needs collection and
                        // ignores a one-off exchange; neither is on in project state 2.
                        const bool run = exchange == 0 && collection == 0 && project != 2;
                        const bool stop = collection == 1 && project != 2;
                        EXPECT_EQ(trayStart->isEnabled(), run) << where;
                        EXPECT_EQ(trayStop->isEnabled(), stop) << where;
                        // The tree is disabled during a one-off exchange but stays enabled while
                        // collecting.
                        EXPECT_EQ(nt.treeView()->isEnabled(), exchange == 0 && project != 2) << where;
                        // The context menu is attached only at full access.
                        EXPECT_EQ(nt.popupAttached(), access == 1) << where;
                        // Either kind of exchange switches the pane to the "exchange" text.
                        EXPECT_EQ(w.exchangePane()->text().toStdString(),
                                  exchange == 1 || collection == 1 ? "есть обмен" : "нет обмена")
                            << where;
                    }
    // 2 access × 3 project × 2 collection × 2 exchange × 5 selection = 120.
    EXPECT_EQ(combinations, 120);
}

TEST_F(NetTree, SelectionShowsTheLevelsPanelAndSetsTheEditTexts) {
    TfrmMain& w = makeWindow();
    w.show();
    w.projectNew();
    TfrmNetTree& nt = *w.netTree();
    // With nothing selected the add-port command has a different text from the one it gets once
    // the computer is selected.
    EXPECT_EQ(actions().ComAdd->text().toStdString(), "Добавить COM-порт(ы)");
    EXPECT_EQ(nt.visiblePanel(), nullptr);

    // Computer selected: the computer's panel; a port can be added.
    nt.treeView()->setCurrentIndex(nt.model()->index(0, 0));
    // Setting the current index selects the row, and the selection level follows from the row's
    // depth.
    EXPECT_EQ(nt.state().selection, SelComputer);
    ASSERT_NE(nt.visiblePanel(), nullptr);
    EXPECT_EQ(nt.visiblePanel()->level(), LevelComputer);
    EXPECT_EQ(actions().ComAdd->text().toStdString(), "Добавить COM-порт");
    EXPECT_EQ(actions().ComAdd->toolTip().toStdString(), "Добавить COM-порт");

    // Adds a port under the selected computer; processEvents lets the model show the new row,
    // whose text is the port name and rate.
    actions().ComAdd->trigger();
    processEvents();
    const QModelIndex port = nt.model()->index(0, 0, nt.model()->index(0, 0));
    ASSERT_TRUE(port.isValid());
    EXPECT_EQ(port.data().toString().toStdString(), "COM1/9600");
    nt.treeView()->setCurrentIndex(port);
    // At port level ComAdd ({0,1}), ComDel ({1}) and DevAdd ({1,2}) are all enabled, while the
    // channel commands need level 2 or 3.
    EXPECT_EQ(nt.state().selection, SelPort);
    EXPECT_TRUE(actions().ComAdd->isEnabled());
    EXPECT_TRUE(actions().ComDel->isEnabled());
    EXPECT_TRUE(actions().DevAdd->isEnabled());
    EXPECT_FALSE(actions().ChanAdd->isEnabled());
    EXPECT_FALSE(actions().ChanDel->isEnabled());

    actions().DevAdd->trigger();
    processEvents();
    const QModelIndex dev = nt.model()->index(0, 0, port);
    nt.treeView()->setCurrentIndex(dev);
    actions().ChanAdd->trigger();
    processEvents();
    const QModelIndex chan = nt.model()->index(0, 0, dev);
    ASSERT_TRUE(chan.isValid());
    nt.treeView()->setCurrentIndex(chan);
    // At channel level DevAdd ({1,2}) turns off and both channel commands ({2,3}) are on.
    EXPECT_EQ(nt.visiblePanel()->level(), LevelChannel);
    EXPECT_FALSE(actions().DevAdd->isEnabled());
    EXPECT_TRUE(actions().ChanAdd->isEnabled());
    EXPECT_TRUE(actions().ChanDel->isEnabled());

    // Deleting asks; Yes removes the channel, clears the selection and hides the panels, and the
    // selection level still names the channel level.
    prompt.script({common::Answer::Yes});
    // The scripted Yes answers the confirmation the delete command asks.
    actions().ChanDel->trigger();
    processEvents();
    EXPECT_EQ(promptTexts().back(), "Удалить канал?");
    EXPECT_EQ(nt.model()->rowCount(dev), 0);
    EXPECT_EQ(nt.visiblePanel(), nullptr);
    // After the delete the tree window still reports the channel level though nothing is selected.
    EXPECT_EQ(nt.state().selection, SelChannel);
    // The configuration tree's selected node is cleared too, so no panel refers to the removed
    // channel.
    EXPECT_EQ(w.tree().selected(), nullptr);
}

TEST_F(NetTree, CheckBoxClicksPropagateDownAndUpAndUserLevelRefusesThem) {
    TfrmMain& w = makeWindow();
    // The fake file dialog hands the queued path to projectOpen.
    const std::string project = writeProjectFile();
    files.opens.push_back(project);
    w.projectOpen();
    processEvents();
    TfrmNetTree& nt = *w.netTree();
    ConfigTreeModel& model = *nt.model();
    const QModelIndex computer = model.index(0, 0);
    const QModelIndex port = model.index(0, 0, computer);
    const QModelIndex dev = model.index(0, 0, port);
    const QModelIndex ch0 = model.index(0, 0, dev);
    const QModelIndex ch1 = model.index(1, 0, dev);
    // Reads the check state as an int so it compares with the Qt::CheckState values.
    auto state = [&](const QModelIndex& i) { return model.data(i, Qt::CheckStateRole).toInt(); };
    // Always passes Qt::Checked; the model decides the resulting state itself, as the grey to
    // checked to unchecked sequence on the device shows.
    auto click = [&](const QModelIndex& i) {
        model.setData(i, Qt::Checked, Qt::CheckStateRole);
        processEvents();
    };
    // The project file starts with the first channel checked.
    ASSERT_EQ(state(ch0), Qt::Checked);
    ConfigNode* ch1Node = w.tree().findById(model.nodeId(ch1));
    ASSERT_NE(ch1Node, nullptr);
    // A measurement on the second channel, to show later that unchecking the device keeps it.
    w.tree().setMeasurement(*ch1Node, "12.5");
    processEvents();

    // A channel unchecked directly: its measurement goes; its device and the levels above turn grey.
    click(ch0);
    EXPECT_EQ(state(ch0), Qt::Unchecked);
    EXPECT_EQ(state(dev), Qt::PartiallyChecked);
    EXPECT_EQ(state(port), Qt::PartiallyChecked);
    EXPECT_EQ(state(computer), Qt::PartiallyChecked);
    // A check change through the model marks the project modified.
    EXPECT_EQ(projectState(), ProjectModified);

    // Unchecking the device unchecks its channels, whose measurements stay.
    click(dev); // grey -> checked
    EXPECT_EQ(state(ch0), Qt::Checked);
    click(dev); // checked -> unchecked
    EXPECT_EQ(state(ch0), Qt::Unchecked);
    EXPECT_EQ(state(ch1), Qt::Unchecked);
    // Column 1 of the second channel's row still shows the measurement.
    EXPECT_EQ(model.data(model.index(1, 1, dev)).toString().toStdString(), "12.5");
    EXPECT_EQ(state(port), Qt::Unchecked);
    EXPECT_EQ(state(computer), Qt::Unchecked);
    // The node's own Checked field follows the check box, not only the view.
    EXPECT_EQ(ch1Node->chan().Checked, 0);

    // A grey port becomes checked with everything below it.
    click(ch1);
    EXPECT_EQ(state(port), Qt::PartiallyChecked);
    // A click on the grey port checks the whole branch, and the computer above becomes checked as
    // all its children are.
    click(port);
    for (const QModelIndex& i : {computer, port, dev, ch0, ch1})
        EXPECT_EQ(state(i), Qt::Checked);

    // User level: the click changes nothing.
    w.bus().raise(common::Notification::NetConfigAccessState, 0, 0);
    w.bus().raise(common::Notification::NetConfigProjectState, 0, ProjectSaved);
    click(ch0);
    EXPECT_EQ(state(ch0), Qt::Checked);
    // The node field is unchanged too, not only the displayed state.
    EXPECT_EQ(ch1Node->chan().Checked, 1);
    EXPECT_EQ(projectState(), ProjectSaved);
}

TEST_F(NetTree, ColumnsAndPanesKeepTheirSizes) {
    TfrmMain& w = makeWindow();
    w.resize(900, 500);
    w.show();
    w.projectNew();
    TfrmNetTree& nt = *w.netTree();
    EXPECT_EQ(nt.model()->headerData(0, Qt::Horizontal).toString().toStdString(), "Дерево сети");
    EXPECT_EQ(nt.model()->headerData(1, Qt::Horizontal).toString().toStdString(), "Измерение");
    nt.setTreeWidth(100);
    // A requested width below 256 is raised to at least 256.
    EXPECT_GE(nt.treeWidth(), 256);
    // Retried until the layout settles: the name column fills the viewport less the measurement
    // column and one pixel.
    QTRY_COMPARE(nt.treeView()->header()->sectionSize(0),
                 nt.treeView()->viewport()->width() - nt.treeView()->header()->sectionSize(1) - 1);
    // The panel pane keeps at least 365 pixels, the size the panel tests give their panels.
    EXPECT_GE(nt.findChild<QWidget*>(QStringLiteral("Panel"))->width(), 365);
    // Every toolbar button has its hint as accessible name.
    for (QAction* a : nt.toolBar()->actions()) {
        // Separators have no button with a hint, so they are skipped.
        if (!a->isSeparator()) {
            EXPECT_EQ(nt.toolBar()->widgetForAction(a)->accessibleName(), a->toolTip());
        }
    }
}

// The project of writeProjectFile() opened in the shown window at its default size.
class OpenTree : public CollectorWindowTest {
protected:
    // Waits until the window is exposed so that the sizes read later are the laid-out ones; the
    // project path is queued before projectOpen takes it.
    TfrmMain& openWindow() {
        TfrmMain& w = makeWindow();
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        files.opens.push_back(writeProjectFile());
        w.projectOpen();
        processEvents();
        return w;
    }
    // An empty path gives the computer row; each number picks a child row, so {0, 0, 1} is the
    // second channel of the first device of the first port.
    QModelIndex row(std::initializer_list<int> path) {
        QModelIndex index = window->netTree()->model()->index(0, 0);
        for (int r : path)
            index = window->netTree()->model()->index(r, 0, index);
        return index;
    }
    int checkState(const QModelIndex& i) { return i.data(Qt::CheckStateRole).toInt(); }
};

TEST_F(OpenTree, AtTheDefaultSizeNamesShowWholeAndLongerOnesScrollSideways) {
    TfrmMain& w = openWindow();
    TfrmNetTree& nt = *w.netTree();
    QTreeView* view = nt.treeView();
    const QAbstractItemView* items = view; // the column hints are public there
    QHeaderView* header = view->header();
    // The default size of the main window and of the tree pane, with no resize.
    EXPECT_EQ(w.size(), QSize(632, 330));
    EXPECT_EQ(nt.treeWidth(), 256);

    // "Измерение" as wide as its header and values; the names get the rest, and all they need.
    const auto fitted = [&] {
        return header->sectionSize(1) == std::max(header->sectionSizeHint(1), items->sizeHintForColumn(1)) &&
               header->sectionSize(0) >= items->sizeHintForColumn(0) &&
               header->sectionSize(0) >= view->viewport()->width() - header->sectionSize(1) - 1;
    };
    QTRY_VERIFY(fitted());
    EXPECT_LT(header->sectionSize(1), 110);
    // Column 0 takes the larger of the leftover width and its content hint, so it grows past the
    // pane only when a name needs it.
    EXPECT_EQ(header->sectionSize(0),
              std::max(view->viewport()->width() - header->sectionSize(1) - 1, items->sizeHintForColumn(0)));

    // A name longer than the pane: the column grows past it and the tree scrolls sideways.
    view->setCurrentIndex(row({0, 0, 1}));
    w.ops().setField(LevelChannel, 0, cp("Давление в верхнем коллекторе котла номер три, резервная линия"));
    processEvents();
    QTRY_VERIFY(fitted());
    // The name hint now exceeds the leftover width, which gives the horizontal scroll bar a range.
    EXPECT_GT(items->sizeHintForColumn(0), view->viewport()->width() - header->sectionSize(1) - 1);
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
}

TEST_F(OpenTree, FocusAloneSelectsNothingAndPanelsFollowTheVisibleSelection) {
    TfrmMain& w = openWindow();
    TfrmNetTree& nt = *w.netTree();
    QTreeView* view = nt.treeView();
    const bool comAddBefore = actions().ComAdd->isEnabled();
    // A focus-in with the Tab reason, as keyboard navigation into the tree sends.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(view, &in);
    processEvents();
    // Focus gives the view a current row without selecting it.
    EXPECT_TRUE(view->currentIndex().isValid()) << "the view has its focus row";
    EXPECT_FALSE(view->selectionModel()->hasSelection());
    EXPECT_EQ(nt.visiblePanel(), nullptr);
    EXPECT_EQ(nt.state().selection, SelNone);
    EXPECT_EQ(w.tree().selected(), nullptr);
    // With nothing selected the commands' enabling does not change either.
    EXPECT_EQ(actions().ComAdd->isEnabled(), comAddBefore);

    // Moving with the keyboard selects, and the panel follows.
    QTest::keyClick(view, Qt::Key_Down);
    processEvents();
    EXPECT_TRUE(view->selectionModel()->hasSelection());
    ASSERT_NE(nt.visiblePanel(), nullptr);
    // After Down the current row is either the first port or the computer, depending on where the
    // focus row started, and the panel matches that row.
    EXPECT_EQ(nt.visiblePanel()->level(), view->currentIndex() == row({0}) ? LevelPort : LevelComputer);
    // The selection state and the panel level share the same numbers.
    EXPECT_EQ(nt.state().selection, nt.visiblePanel()->level());
}

TEST_F(OpenTree, SpaceSelectsTheFocusRowThenActsAsAClickOnItsCheckBox) {
    TfrmMain& w = openWindow();
    TfrmNetTree& nt = *w.netTree();
    QTreeView* view = nt.treeView();
    const QModelIndex dev = row({0, 0});
    const QModelIndex ch0 = row({0, 0, 0});
    // Moves the focus frame with NoUpdate after clearing the selection, so the row is current but
    // not selected.
    const auto focusOn = [&](const QModelIndex& i) {
        view->selectionModel()->clearSelection();
        view->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    };
    struct Case {
        const char* when;
        int access;
        int exchange;
        bool toggles;
    };
    // Only full access with no exchange lets Space change a check box; user level refuses it and a
    // one-off exchange disables the tree.
    const Case cases[] = {
        {"user level", 0, 0, false},
        {"a one-off exchange runs (tree disabled)", 1, 1, false},
        {"full access", 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        w.bus().raise(common::Notification::NetConfigAccessState, 0, c.access);
        w.bus().raise(common::Notification::NetConfigSingleExState, 0, c.exchange);
        // Each case starts from a saved project so a toggle shows as modified.
        w.bus().raise(common::Notification::NetConfigProjectState, 0, ProjectSaved);
        focusOn(ch0);
        ASSERT_EQ(checkState(ch0), Qt::Checked);

        // On a row with the focus frame only, Space selects it and changes no check box.
        QTest::keyClick(view, Qt::Key_Space);
        processEvents();
        EXPECT_EQ(checkState(ch0), Qt::Checked);
        // With the tree disabled the key does not reach the view, so the row stays unselected.
        if (c.exchange == 0) {
            EXPECT_TRUE(view->selectionModel()->isSelected(ch0));
            ASSERT_NE(nt.visiblePanel(), nullptr);
            EXPECT_EQ(nt.visiblePanel()->level(), LevelChannel);
        } else {
            EXPECT_FALSE(view->selectionModel()->isSelected(ch0)) << "a disabled tree takes no keys";
        }

        // On the selected row, Space is a click on its check box, under the click's rules.
        view->setCurrentIndex(ch0);
        QTest::keyClick(view, Qt::Key_Space);
        processEvents();
        EXPECT_EQ(checkState(ch0), c.toggles ? Qt::Unchecked : Qt::Checked);
        // The device turns grey only when one of its channels changes, as in the click test.
        EXPECT_EQ(checkState(dev), c.toggles ? Qt::PartiallyChecked : Qt::Checked) << "propagated up";
        EXPECT_EQ(projectState(), c.toggles ? ProjectModified : ProjectSaved);
    }
    // Again on the same row: checked again, with the device following.
    QTest::keyClick(view, Qt::Key_Space);
    processEvents();
    EXPECT_EQ(checkState(ch0), Qt::Checked);
    EXPECT_EQ(checkState(dev), Qt::Checked);
}

TEST_F(OpenTree, DeleteAnsweredNoStillClearsTheSelectionAndHidesThePanels) {
    TfrmMain& w = openWindow();
    TfrmNetTree& nt = *w.netTree();
    struct Case {
        const char* command;
        QAction* action;
        QModelIndex node;
        int level;
    };
    const Case cases[] = {
        {"btnComDel", actions().ComDel, row({0}), LevelPort},
        {"btnDevDel", actions().DevDel, row({0, 0}), LevelDevice},
        {"btnChanDel", actions().ChanDel, row({0, 0, 1}), LevelChannel},
    };
    // Counted once: the No and Cancel answers never remove a node, so the count must stay the same
    // for every case.
    const std::size_t nodes = w.tree().nodeCount();
    for (const Case& c : cases) {
        // Both negative answers are checked for each delete command.
        for (common::Answer answer : {common::Answer::No, common::Answer::Cancel}) {
            SCOPED_TRACE(std::string(c.command) + (answer == common::Answer::No ? " No" : " Cancel"));
            // Selected again on every round because the previous refusal cleared the selection.
            nt.treeView()->setCurrentIndex(c.node);
            ASSERT_NE(nt.visiblePanel(), nullptr);
            prompt.script({answer});
            c.action->trigger();
            processEvents();
            EXPECT_EQ(w.tree().nodeCount(), nodes) << "nothing removed";
            EXPECT_EQ(nt.visiblePanel(), nullptr);
            EXPECT_FALSE(nt.treeView()->selectionModel()->hasSelection());
            EXPECT_EQ(w.tree().selected(), nullptr);
            // The level of the node that was to be deleted stays in the state.
            EXPECT_EQ(nt.state().selection, c.level);
        }
    }
}

} // namespace
} // namespace brennik::ui::test
