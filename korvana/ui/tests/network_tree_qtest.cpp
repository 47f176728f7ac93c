// The archived network tree of the main window: loading, building, colour, popup captions, and the
// clear and delete commands of its popup against the archive.
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMenu>
#include <QPalette>
#include <QTreeView>

#include "common/qt/qt_text.h"
#include "core/viewer_texts.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

// Collects the first-column texts of the children of `parent`, in row order; an invalid `parent`
// gives the top-level rows. The tests use it to check how siblings are sorted.
QStringList childCaptions(const NetworkTreeModel& model, const QModelIndex& parent) {
    QStringList captions;
    for (int row = 0; row < model.rowCount(parent); ++row)
        captions << model.data(model.index(row, 0, parent)).toString();
    return captions;
}

// The tree's Base colour is the sign of its state. It matches the application palette's Button
// colour while the tree is grey, and its Base colour once a load has found nodes.
QColor treeBase(TfrmMain& window) {
    return window.treeView()->palette().color(QPalette::Base);
}

class NetworkTree : public ViewerTest {};

TEST_F(NetworkTree, StartsEmptyAndGreyWithoutTouchingTheDatabase) {
    // The mark is taken before the window opens, so any statement sent while it opens would show
    // in statementsSince(mark); the test expects none.
    const std::size_t mark = logMark();
    openWindow();
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_EQ(treeBase(window()), QApplication::palette(window().treeView()).color(QPalette::Button));
    // Until a load has filled the tree, the grey comes from the Button colour of the application
    // palette.
    EXPECT_EQ(model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Дерево сети"));
    EXPECT_TRUE(statementsSince(mark).empty());
}

TEST_F(NetworkTree, BuildsFromTheArchiveWithSortedSiblingsAndCheckBoxesOnChannelsOnly) {
    fillDemo();
    // A second computer with the same name is a node of its own; a device address of 300 keeps its
    // low eight bits.
    sql("INSERT INTO Computer (Name) VALUES ('" + cp("Цех-1") + "')");
    // lastId gives the new computer's key. The port, device and channel below hang under this
    // second "Цех-1", not the demo's.
    const int second = lastId();
    const int port = addPort(second, "COM7", 7);
    // The address is given as text "300". Its low eight bits are 300 − 256 = 44, which is what the
    // node must hold further down.
    const int device = addDevice(comOf(port), "Альфа", "300");
    addChannel(device, "Канал 300", 300);
    openWindow();
    loadTree();

    EXPECT_EQ(window().statusText(), QStringLiteral("Формирование дерева завершено"));
    // Both computers named "Цех-1" appear as separate top-level rows; equal names are not merged.
    EXPECT_EQ(childCaptions(model(), {}), (QStringList{QStringLiteral("Цех-1"), QStringLiteral("Цех-1")}));
    // nodeOf returns a negative number when the path matches no node. The ASSERT_GE stops the test
    // before that value is cast to size_t for indexOf.
    const int com1 = nodeOf({"Цех-1", "COM1"});
    ASSERT_GE(com1, 0);
    // The siblings come out in caption order: Манометр before Термометр, and Влажность before
    // Температура.
    EXPECT_EQ(childCaptions(model(), model().indexOf(static_cast<std::size_t>(com1))),
              (QStringList{QStringLiteral("Манометр"), QStringLiteral("Термометр")}));
    const int thermometer = nodeOf({"Цех-1", "COM1", "Термометр"});
    EXPECT_EQ(childCaptions(model(), model().indexOf(static_cast<std::size_t>(thermometer))),
              (QStringList{QStringLiteral("Влажность"), QStringLiteral("Температура")}));

    // Check boxes only on channels, all unticked; every node expanded.
    for (std::size_t i = 0; i < model().tree().size(); ++i) {
        const QModelIndex index = model().indexOf(i);
        const bool channel = model().tree().node(i).level == NodeLevel::Channel;
        EXPECT_EQ(model().flags(index).testFlag(Qt::ItemIsUserCheckable), channel);
        // Non-channel nodes return no CheckStateRole value at all rather than Unchecked, so the
        // view draws no box on them.
        EXPECT_EQ(model().data(index, Qt::CheckStateRole).isValid(), channel);
        if (channel)
            EXPECT_EQ(model().data(index, Qt::CheckStateRole).toInt(), Qt::Unchecked);
        else
            EXPECT_TRUE(window().treeView()->isExpanded(index));
    }
    const ArchiveTree& tree = model().tree();
    // found300 makes the test fail if no channel with that caption was built, instead of passing
    // with no checks run.
    bool found300 = false;
    for (const TreeNode& node : tree.nodes())
        if (node.level == NodeLevel::Channel && node.caption == cp("Канал 300")) {
            EXPECT_EQ(node.deviceAddress, 44);
            // The channel number 300 is cut to its low eight bits in the same way: 300 & 0xFF =
            // 44.
            EXPECT_EQ(node.channelNumber, 44);
            found300 = true;
        }
    EXPECT_TRUE(found300);
    // A load that found nodes switches the tree from the grey Button colour to the normal Base
    // colour.
    EXPECT_EQ(treeBase(window()), QApplication::palette(window().treeView()).color(QPalette::Base));
}

// The colour only changes when a load yields nodes. An empty load leaves whichever colour the tree
// already had.
TEST_F(NetworkTree, AnEmptyArchiveKeepsTheColourTheTreeHad) {
    openWindow();
    loadTree();
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_EQ(treeBase(window()), QApplication::palette(window().treeView()).color(QPalette::Button));

    fillDemo();
    loadTree();
    // The demo archive has a single computer.
    EXPECT_EQ(model().rowCount(), 1);
    EXPECT_EQ(treeBase(window()), QApplication::palette(window().treeView()).color(QPalette::Base));

    // With no channel rows, the computers, ports and devices that remain build no nodes, so the
    // tree is empty after the next load.
    sql("DELETE FROM Channel");
    loadTree();
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_EQ(treeBase(window()), QApplication::palette(window().treeView()).color(QPalette::Base));
}

TEST_F(NetworkTree, AFailingConnectionShowsTheErrorEmptiesTheTreeAndSaysSoInTheStatusLine) {
    fillDemo();
    // Each case breaks one connection value and names the server's error text that the prompt must
    // start with.
    struct Case {
        const char* name;
        std::function<void(TViewerSettings&)> change;
        std::string serverText; // after "Ошибка при обращении к SQL-серверу!\r"
    };
    const Case cases[] = {
        {"wrong password", [](TViewerSettings& s) { s.Password = "wrong"; }, "Access denied for user"},
        {"unknown database", [](TViewerSettings& s) { s.Name = "kvui_no_such_archive"; },
         "Unknown database 'kvui_no_such_archive'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prompt record is cleared for each case, so the single prompt counted below belongs
        // to this case's failed load.
        prompt_.clear();
        openWindow();
        loadTree();
        // A load with the working settings must succeed first. This shows the failure below comes
        // from the changed value only.
        ASSERT_EQ(model().rowCount(), 1);

        // New connection values take effect at the next load.
        c.change(window().settings());
        loadTree();
        EXPECT_EQ(model().rowCount(), 0);
        EXPECT_EQ(window().statusText(), QStringLiteral("Ошибка при обращении к SQL-серверу!"));
        const auto texts = promptTexts();
        ASSERT_EQ(texts.size(), 1u);
        // rfind(text, 0) == 0 is a prefix test: the prompt starts with the header, "\r" and the
        // server's own text, and whatever the server adds after that is ignored.
        EXPECT_EQ(texts[0].rfind("Ошибка при обращении к SQL-серверу!\r" + c.serverText, 0), 0u) << texts[0];
        // An error, with the error picture (not a plain message).
        EXPECT_EQ(prompt_.prompts()[0].icon, common::Icon::Error);
        EXPECT_EQ(prompt_.prompts()[0].buttons, common::Buttons::Ok);
        closeWindow();
        // Rewrites the settings file from the fixture's connection section so that the next case
        // starts from the working connection values.
        writeSettingsFile(connectionSection());
    }
}

TEST_F(NetworkTree, PopupCaptionsFollowTheFocusedNodesLevel) {
    fillDemo();
    openWindow();
    loadTree();
    // Each case pairs a node path with the expected captions of the clear and delete entries for
    // that node's level.
    struct Case {
        std::vector<std::string> path;
        const char* clear;
        const char* remove;
    };
    const Case cases[] = {
        {{"Цех-1"}, "Очистить данные для узла сети", "Удалить узел сети из базы данных"},
        {{"Цех-1", "COM2"}, "Очистить данные для порта", "Удалить порт из базы данных"},
        {{"Цех-1", "COM1", "Манометр"}, "Очистить данные для прибора", "Удалить прибор из базы данных"},
        {{"Цех-1", "COM1", "Манометр", "Расход"},
         "Очистить данные для канала",
         "Удалить канал из базы данных"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.back());
        const int node = nodeOf(c.path);
        ASSERT_GE(node, 0);
        // prepareTreePopup reads the current index, so the focus has to be set before the popup is
        // prepared.
        window().treeView()->setCurrentIndex(model().indexOf(static_cast<std::size_t>(node)));
        window().prepareTreePopup();
        EXPECT_TRUE(window().miClearNode()->isVisible());
        EXPECT_TRUE(window().miDeleteNode()->isVisible());
        EXPECT_TRUE(window().miNodeSeparator()->isVisible());
        EXPECT_EQ(window().miClearNode()->text(), QString::fromUtf8(c.clear));
        EXPECT_EQ(window().miDeleteNode()->text(), QString::fromUtf8(c.remove));
    }
    // Without a focused node only the two whole-tree entries show.
    window().treeView()->setCurrentIndex({});
    window().prepareTreePopup();
    EXPECT_FALSE(window().miClearNode()->isVisible());
    EXPECT_FALSE(window().miDeleteNode()->isVisible());
    EXPECT_FALSE(window().miNodeSeparator()->isVisible());
    EXPECT_EQ(window().miClearAll()->text(), QStringLiteral("Очистить данные для дерева сети"));
    EXPECT_EQ(window().miDeleteAll()->text(), QStringLiteral("Удалить дерево сети из базы данных"));
    // The popup holds exactly five actions in this order: the two node entries, a separator, and
    // the two whole-tree entries.
    const QList<QAction*> order = window().treePopup()->actions();
    ASSERT_EQ(order.size(), 5);
    EXPECT_EQ(order[0], window().miClearNode());
    EXPECT_EQ(order[1], window().miDeleteNode());
    EXPECT_TRUE(order[2]->isSeparator());
    EXPECT_EQ(order[3], window().miClearAll());
    EXPECT_EQ(order[4], window().miDeleteAll());
}

// The DELETE statements of a command's list (its transaction), after the chunks that deleted the
// measurement rows before it.
std::vector<std::string> listDeletes(const std::vector<std::string>& sent) {
    // Only the DELETE statements sent after the first START TRANSACTION are collected. For
    // example, {"DELETE A", "START TRANSACTION", "DELETE B", "COMMIT"} gives {"DELETE B"}.
    std::vector<std::string> deletes;
    bool inList = false;
    for (const std::string& s : sent) {
        // Once set, inList stays true; deletes sent before the transaction are skipped. The prefix
        // check is case-sensitive.
        inList = inList || s == "START TRANSACTION";
        if (inList && s.rfind("DELETE", 0) == 0)
            deletes.push_back(s);
    }
    return deletes;
}

// Runs a popup command on `node` (-1: none focused) with the answer given, and waits until its
// statements have run (when it runs any).
void runCommand(TfrmMain& window, NetworkTreeModel& model, TreeCommand command, int node,
                bool expectStatements) {
    // The tree command acts on the focused node, so the focus is set or cleared first.
    window.treeView()->setCurrentIndex(node >= 0 ? model.indexOf(static_cast<std::size_t>(node))
                                                 : QModelIndex());
    // The spy exists before the command runs, so a finish signal emitted at once is still counted.
    // count() > 0 covers that case, and otherwise the test waits up to 20 s.
    QSignalSpy finished(&window, &TfrmMain::statementsFinished);
    window.runTreeCommand(command);
    // When the answer is No, no statements run and nothing is waited for.
    if (expectStatements) {
        ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
    }
}

TEST_F(NetworkTree, ClearCommandsDeleteTheMeasurementsOfTheNodesChannels) {
    const DemoIds ids = fillDemo(5);
    openWindow();
    loadTree();
    struct Case {
        std::vector<std::string> path;
        std::vector<int> cleared;
    };
    // Clearing a channel touches only its own measurements. Clearing a device touches those of
    // each of its channels, in the order pressure, then flow.
    const Case cases[] = {
        {{"Цех-1", "COM1", "Термометр", "Температура"}, {ids.temperature}},
        {{"Цех-1", "COM1", "Манометр"}, {ids.pressure, ids.flow}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.back());
        prompt_.clear();
        prompt_.script({common::Answer::Yes});
        // The mark is taken after the prompt is scripted and just before the command, so only this
        // case's statements are compared.
        const std::size_t mark = logMark();
        runCommand(window(), model(), TreeCommand::ClearNode, nodeOf(c.path), true);
        ASSERT_EQ(prompt_.prompts().size(), 1u);
        EXPECT_EQ(promptTexts()[0], "Очистить информацию в базе данных?");
        EXPECT_EQ(prompt_.prompts()[0].icon, common::Icon::Warning);
        EXPECT_EQ(prompt_.prompts()[0].buttons, common::Buttons::YesNo);
        std::vector<std::string> expected;
        for (int channel : c.cleared)
            expected.push_back("DELETE FROM Data WHERE Channel_ID = " + std::to_string(channel));
        const std::vector<std::string> deletes = listDeletes(statementsSince(mark));
        EXPECT_EQ(deletes, expected);
        for (int channel : c.cleared)
            EXPECT_EQ(count("SELECT COUNT(*) FROM Data WHERE Channel_ID = " + std::to_string(channel)), 0);
    }
    // The humidity channel is in neither case, so it keeps all five of its demo rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Data WHERE Channel_ID = " + std::to_string(ids.humidity)), 5);
}

TEST_F(NetworkTree, DeletingAChannelClosesItsWindowBeforeTheStatementsRun) {
    const DemoIds ids = fillDemo(3);
    openWindow();
    loadTree();
    const int node = nodeOf({"Цех-1", "COM1", "Термометр", "Температура"});
    // tick opens a window for the channel and returns it, which gives the delete a window to
    // close.
    ASSERT_NE(tick(node), nullptr);
    ASSERT_EQ(window().childWindows().size(), 1);

    // "No" at the confirmation closes nothing and deletes nothing.
    prompt_.script({common::Answer::No});
    runCommand(window(), model(), TreeCommand::DeleteNode, node, false);
    EXPECT_EQ(window().childWindows().size(), 1);
    EXPECT_TRUE(model().isTicked(static_cast<std::size_t>(node)));
    // After the No answer the demo's six channels are all still there.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Channel"), 6);

    prompt_.script({common::Answer::Yes});
    // The command is run directly rather than through runCommand, so the window and the tick can
    // be checked right after runTreeCommand returns, before waiting for the worker.
    window().treeView()->setCurrentIndex(model().indexOf(static_cast<std::size_t>(node)));
    QSignalSpy finished(&window(), &TfrmMain::statementsFinished);
    const std::size_t mark = logMark();
    window().runTreeCommand(TreeCommand::DeleteNode);
    // The window has gone and the tick is cleared by the time the worker sends the statements.
    EXPECT_TRUE(window().childWindows().isEmpty());
    EXPECT_FALSE(model().isTicked(static_cast<std::size_t>(node)));
    ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
    // The signal's first argument is the success flag of the statement list.
    EXPECT_TRUE(finished.first().first().toBool());
    const std::string id = std::to_string(ids.temperature);
    std::vector<std::string> deletes = listDeletes(statementsSince(mark));
    // Within the transaction the channel row is deleted before its measurements.
    EXPECT_EQ(deletes, (std::vector<std::string>{"DELETE FROM Channel WHERE Channel_ID = " + id,
                                                 "DELETE FROM Data WHERE Channel_ID = " + id}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Channel WHERE Channel_ID = " + id), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Data WHERE Channel_ID = " + id), 0);
    // The tree is not reloaded: the node stays until the next load.
    EXPECT_EQ(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}), node);
}

TEST_F(NetworkTree, DeletingAPortRemovesItsOwnSettingsRowsAndDevicesWhenTheCountersDiffer) {
    // A registration that failed between the two inserts leaves a com_port row of a port that no
    // longer exists: from then on the port and com_port counters differ.
    sql("INSERT INTO Computer (Name) VALUES ('PC')");
    const int computer = lastId();
    // This stray com_port row takes a key first, so from here on COM_ID runs one ahead of Port_ID.
    sql("INSERT INTO Com_Port (Port_ID, Number, BaudRate) VALUES (999, 9, 9600)");
    const int port1 = addPort(computer, "COM1", 1); // Port_ID 1, COM_ID 2
    const int port2 = addPort(computer, "COM2", 2); // Port_ID 2, COM_ID 3
    // The assertion proves the two ids really differ, so a delete keyed on the wrong id would
    // remove the wrong rows and be caught.
    ASSERT_NE(comOf(port1), port1);
    const int device1 = addDevice(comOf(port1), "A", "1");
    const int device2 = addDevice(comOf(port2), "B", "2");
    addChannel(device1, "a", 0);
    addChannel(device2, "b", 0);
    openWindow();
    loadTree();

    prompt_.script({common::Answer::Yes});
    runCommand(window(), model(), TreeCommand::DeleteNode, nodeOf({"PC", "COM1"}), true);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Port WHERE Port_ID = " + std::to_string(port1)), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Com_Port WHERE Port_ID = " + std::to_string(port1)), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Device WHERE Device_ID = " + std::to_string(device1)), 0);
    // The other port keeps its settings row and its device.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Com_Port WHERE Port_ID = " + std::to_string(port2)), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Device WHERE Device_ID = " + std::to_string(device2)), 1);
    // Only device2's channel is left.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Channel"), 1);
}

TEST_F(NetworkTree, AFailingStatementStopsTheListShowsTheMessageAndLeavesNothingHalfDeleted) {
    fillDemo(2);
    openWindow();
    loadTree();
    const int device = nodeOf({"Цех-1", "COM1", "Термометр"});
    // The device's own row goes first; the channel table has gone, so the second statement fails.
    sql("RENAME TABLE channel TO channel_away");
    prompt_.script({common::Answer::Yes});
    window().treeView()->setCurrentIndex(model().indexOf(static_cast<std::size_t>(device)));
    QSignalSpy finished(&window(), &TfrmMain::statementsFinished);
    window().runTreeCommand(TreeCommand::DeleteNode);
    ASSERT_TRUE(finished.wait(20000));
    // A false flag reports that the list failed.
    EXPECT_FALSE(finished.first().first().toBool());
    const auto texts = promptTexts();
    // There are two prompts: the confirmation, then the server error.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].rfind("Ошибка при обращении к SQL-серверу!\r", 0), 0u);
    // The list ran in one transaction: the device row deleted before the failure is back. The
    // measurements of the device's channels went before the list, in chunks of their own, and stay
    // deleted; the other channels keep theirs.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Device"), 3);
    // This subquery reads the renamed table to pick out the channels of the device node, by the id
    // stored in the node.
    const std::string ofDevice = "(SELECT CHANNEL_ID FROM channel_away WHERE DEVICE_ID = " +
                                 std::to_string(model().tree().node(static_cast<std::size_t>(device)).id) +
                                 ")";
    EXPECT_EQ(count("SELECT COUNT(*) FROM Data WHERE Channel_ID IN " + ofDevice), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Data WHERE Channel_ID NOT IN " + ofDevice), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM channel_away WHERE DEVICE_ID = " +
                    std::to_string(model().tree().node(static_cast<std::size_t>(device)).id)),
              2);
}

TEST_F(NetworkTree, WholeTreeCommandsAskTheirOwnQuestionsAndLeaveWindowsAlone) {
    fillDemo(2);
    openWindow();
    loadTree();
    // tick opens a window, used later to show that the whole-tree commands leave windows open.
    ASSERT_NE(tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"})), nullptr);

    prompt_.clear();
    prompt_.script({common::Answer::Yes});
    std::size_t mark = logMark();
    // −1 clears the focus; the whole-tree commands need no node.
    runCommand(window(), model(), TreeCommand::ClearAll, -1, true);
    EXPECT_EQ(promptTexts().back(), "Внимание! Вся информация из базы данных будет очищена! Продолжить?");
    std::vector<std::string> deletes = listDeletes(statementsSince(mark));
    // The server's log shows the statements without their closing ";".
    EXPECT_EQ(deletes, std::vector<std::string>{"DELETE FROM Data"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM Data"), 0);
    // Clearing removes measurements only; all six channels stay.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Channel"), 6);

    prompt_.script({common::Answer::Yes});
    mark = logMark();
    runCommand(window(), model(), TreeCommand::DeleteAll, -1, true);
    EXPECT_EQ(promptTexts().back(), "Внимание! Вся информация из базы данных будет удалена! Продолжить?");
    deletes = listDeletes(statementsSince(mark));
    // The whole-tree delete runs from the measurements up to the computers.
    EXPECT_EQ(deletes,
              (std::vector<std::string>{"DELETE FROM Data", "DELETE FROM Channel", "DELETE FROM Device",
                                        "DELETE FROM Com_Port", "DELETE FROM Port", "DELETE FROM Computer"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Computer"), 0);
    // The open window and the tree stay as they were until the next load.
    EXPECT_EQ(window().childWindows().size(), 1);
    // The tree still shows its computer; nothing reloads it.
    EXPECT_EQ(model().rowCount(), 1);
}

} // namespace
} // namespace korvana::ui::testing
