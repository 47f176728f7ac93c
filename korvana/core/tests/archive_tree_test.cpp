// The archived network tree: building from rows in the server's order, captions, the tree load.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive_fixture.h"
#include "common/cp1251.h"
#include "core/archive_tree.h"
#include "core/channel_window.h"
#include "core/tree_commands.h"
#include "core/viewer_texts.h"

namespace korvana {
namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

// Tree captions are held as cp1251 bytes, while the literals of this file are UTF-8 source text;
// cp converts the expected names to the bytes the tree stores.
std::string cp(std::string_view utf8) {
    return common::utf8ToCp1251(utf8);
}

// Builds one TreeRow from texts as the tree query yields them, ids first, then the four names,
// then the device address and channel number. Most tests need neither, so they default to "1" and
// "0".
TreeRow row(const char* computerId, const char* portId, const char* deviceId, const char* channelId,
            std::string computer, std::string port, std::string device, std::string channel,
            const char* address = "1", const char* number = "0") {
    return TreeRow{computerId,
                   portId,
                   deviceId,
                   channelId,
                   std::move(computer),
                   std::move(port),
                   std::move(device),
                   std::move(channel),
                   address,
                   number};
}

// One line per node in display order: indentation by level, caption, id, and for channels the
// address and number.
std::vector<std::string> outline(const ArchiveTree& tree) {
    std::vector<std::string> lines;
    for (const TreeNode& node : tree.nodes()) {
        // Two spaces per level, so the level enum reads as depth 0 to 3 from computer to channel,
        // as the expected outlines below show.
        std::string line(static_cast<std::size_t>(node.level) * 2, ' ');
        line += common::cp1251ToUtf8(node.caption) + " #" + std::to_string(node.id);
        if (node.level == NodeLevel::Channel) {
            line += " a" + std::to_string(node.deviceAddress) + " n" + std::to_string(node.channelNumber);
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(BuildNetworkTree, RowsInServerOrderGiveSortedSiblingsToldApartById) {
    // The rows are deliberately unsorted and mix equal names, ids and odd address or number texts,
    // so that building sorts, keeps duplicates apart and converts the numbers.
    const std::vector<TreeRow> rows = {
        row("2", "5", "9", "30", cp("Цех"), "COM2", cp("Термометр"), cp("Канал б"), "300", "260"),
        row("1", "3", "7", "20", cp("Цех"), "COM1", cp("Манометр"), cp("Канал а"), "5", "1"),
        row("2", "5", "9", "31", cp("Цех"), "COM2", cp("Термометр"), cp("Канал а"), "300", "2"),
        row("2", "4", "8", "32", cp("Цех"), "COM10", cp("Термометр"), "b", "7", "3"),
        row("2", "4", "8", "33", cp("Цех"), "COM10", cp("Термометр"), "B", "7", "4"),
        row("2", "4", "8", "34", cp("Цех"), "COM10", cp("Термометр"), "b", "x7", ""),
        row("1", "3", "6", "21", cp("Цех"), "COM1", cp("Манометр"), cp("Канал а"), "-1", "-2"),
    };
    const ArchiveTree tree = buildNetworkTree(rows);
    // Two computers named alike are two nodes, in the order they were made (equal captions keep it);
    // sibling captions ascend byte by byte: "B" < "b", "COM10" < "COM2", equal names both shown.
    EXPECT_EQ(outline(tree), (std::vector<std::string>{
                                 "Цех #2",
                                 "  COM10 #4",
                                 "    Термометр #8",
                                 "      B #33 a7 n4",
                                 "      b #32 a7 n3",
                                 "      b #34 a0 n0",
                                 "  COM2 #5",
                                 "    Термометр #9",
                                 "      Канал а #31 a44 n2",
                                 "      Канал б #30 a44 n4",
                                 "Цех #1",
                                 "  COM1 #3",
                                 "    Манометр #7",
                                 "      Канал а #20 a5 n1",
                                 "    Манометр #6",
                                 "      Канал а #21 a255 n254",
                             }));
    // Indices count nodes in display order: node 10 is the second "Цех" after the ten lines of the
    // first, node 2 is Термометр #8 with its three channels 3 to 5, and node 9 is "Канал б"
    // reached through 0, 6 and 7.
    EXPECT_EQ(tree.roots(), (std::vector<std::size_t>{0, 10}));
    EXPECT_EQ(tree.node(3).parent, 2u);
    EXPECT_EQ(tree.node(2).children, (std::vector<std::size_t>{3, 4, 5}));
    EXPECT_EQ(tree.descendants(1), (std::vector<std::size_t>{2, 3, 4, 5}));
    EXPECT_EQ(tree.pathTo(9), (std::vector<std::size_t>{0, 6, 7, 9}));

    EXPECT_EQ(common::cp1251ToUtf8(channelWindowCaption(tree, 9)), "Цех|COM2|Термометр|Канал б");
    // Node 7 is a device, not a channel, so it has no channel window caption.
    EXPECT_THROW(channelWindowCaption(tree, 7), std::invalid_argument);
    // The head values are compared by index; entry 3 is left unchecked here, and 4 and 6 carry the
    // converted address 44 and number 4 of node 9.
    const auto head = summaryHeadValues(tree, 9);
    EXPECT_EQ(head[0], "Norvath Network");
    EXPECT_EQ(common::cp1251ToUtf8(head[1]), "Цех");
    EXPECT_EQ(head[2], "COM2");
    EXPECT_EQ(head[4], "44");
    EXPECT_EQ(common::cp1251ToUtf8(head[5]), "Канал б");
    EXPECT_EQ(head[6], "4");
}

TEST(BuildNetworkTree, NoRowsGiveAnEmptyTreeAndTheColourStaysUntilATreeHadNodes) {
    const ArchiveTree empty = buildNetworkTree({});
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(empty.roots().empty());
    const ArchiveTree one = buildNetworkTree({row("1", "1", "1", "1", "PC", "COM1", "D", "C")});
    EXPECT_EQ(one.size(), 4u);

    // treeEverFilled takes the previous state and the new tree, so the caller threads one flag
    // through every load. Once true, it stays true even after an empty tree.
    bool filled = false; // grey at start-up
    filled = treeEverFilled(filled, empty);
    EXPECT_FALSE(filled) << "an empty load keeps the grey";
    filled = treeEverFilled(filled, one);
    EXPECT_TRUE(filled);
    filled = treeEverFilled(filled, empty);
    EXPECT_TRUE(filled) << "the window colour stays for the rest of the run";
}

TEST(TreePopupMenu, CaptionsByLevelAndHiddenEntriesWithoutANode) {
    const ArchiveTree tree = buildNetworkTree({row("1", "1", "1", "1", "PC", "COM1", "D", "C")});
    const TreePopup none = treePopup(tree, std::nullopt);
    EXPECT_FALSE(none.nodeEntriesVisible);
    EXPECT_EQ(none.clearCaption, "");
    // In a one-chain tree, node indices 0 to 3 are the computer, port, device and channel in that
    // order, so the loop's level doubles as the node index passed to treePopup.
    const char* expected[4][2] = {
        {"Очистить данные для узла сети", "Удалить узел сети из базы данных"},
        {"Очистить данные для порта", "Удалить порт из базы данных"},
        {"Очистить данные для прибора", "Удалить прибор из базы данных"},
        {"Очистить данные для канала", "Удалить канал из базы данных"},
    };
    for (std::size_t level = 0; level < 4; ++level) {
        const TreePopup popup = treePopup(tree, level);
        EXPECT_TRUE(popup.nodeEntriesVisible);
        EXPECT_EQ(common::cp1251ToUtf8(popup.clearCaption), expected[level][0]);
        EXPECT_EQ(common::cp1251ToUtf8(popup.deleteCaption), expected[level][1]);
    }
    EXPECT_EQ(common::cp1251ToUtf8(clearAllCaption()), "Очистить данные для дерева сети");
    EXPECT_EQ(common::cp1251ToUtf8(deleteAllCaption()), "Удалить дерево сети из базы данных");
    EXPECT_EQ(common::cp1251ToUtf8(treeCommandConfirmation(TreeCommand::ClearNode)),
              "Очистить информацию в базе данных?");
    EXPECT_EQ(common::cp1251ToUtf8(treeCommandConfirmation(TreeCommand::DeleteNode)),
              "Удалить информацию из базы данных?");
    EXPECT_EQ(common::cp1251ToUtf8(treeCommandConfirmation(TreeCommand::ClearAll)),
              "Внимание! Вся информация из базы данных будет очищена! Продолжить?");
    EXPECT_EQ(common::cp1251ToUtf8(treeCommandConfirmation(TreeCommand::DeleteAll)),
              "Внимание! Вся информация из базы данных будет удалена! Продолжить?");
}

using TreeLoad = testing::ArchiveTest;

TEST_F(TreeLoad, TheQueryRowsBuildTheTreeAndTheConnectionOpensOnlyThen) {
    sql("INSERT INTO computer (COMPUTER_ID, Name) VALUES (1, '\xD6\xE5\xF5'), (2, '\xD6\xE5\xF5')"); // "Цех"
    sql("INSERT INTO port (PORT_ID, COMPUTER_ID, Name, Type) VALUES (1, 1, 'COM1', 'COM'), (2, 2, 'COM1', "
        "'COM')");
    sql("INSERT INTO com_port (COM_ID, PORT_ID, Number, BaudRate) VALUES (1, 1, 1, 9600), (2, 2, 1, 9600)");
    sql("INSERT INTO device (DEVICE_ID, COM_ID, Name, Type, Address) VALUES (1, 1, 'D', 3, '300'), "
        "(2, 2, 'D', 3, '2'), (3, 2, 'no channels', 3, '3')");
    sql("INSERT INTO channel (CHANNEL_ID, DEVICE_ID, Name, Number) VALUES (1, 1, 'T', 1), (2, 2, 'T', 257)");

    // The mark is taken before the load so the log read afterwards holds only this test's
    // statements. Statements of the administrator's connection that filled the tables are excluded
    // by statementsSince.
    const std::size_t mark = server().generalLogMark();
    EXPECT_FALSE(connection_.isOpen()) << "nothing opens the connection before it is used";
    // The device without channels and its empty com_port give no row, so only the two channel rows
    // arrive.
    const std::vector<TreeRow> rows = loadTreeRows(connection_);
    EXPECT_TRUE(connection_.isOpen());
    // Exactly one statement reaches the server for a load: the tree query, with nothing before or
    // after it on the shared connection.
    EXPECT_EQ(statementsSince(mark), std::vector<std::string>{std::string(kTreeQuery)});
    ASSERT_EQ(rows.size(), 2u);
    const ArchiveTree tree = buildNetworkTree(rows);
    // Two computers "Цех" with a port COM1 each; the device without channels is not in the tree.
    ASSERT_EQ(tree.size(), 8u);
    EXPECT_EQ(tree.roots().size(), 2u);
    for (std::size_t root : tree.roots()) {
        EXPECT_EQ(common::cp1251ToUtf8(tree.node(root).caption), "Цех");
    }
    std::vector<std::pair<int, int>> channels;
    for (const TreeNode& node : tree.nodes()) {
        if (node.level == NodeLevel::Channel) {
            channels.emplace_back(node.deviceAddress, node.channelNumber);
        }
    }
    std::sort(channels.begin(), channels.end());
    // Device 1's address "300" becomes 44 and channel 2's number 257 becomes 1, matching the byte
    // wrap seen in the first test. The pairs are sorted because the two roots share a caption.
    EXPECT_EQ(channels, (std::vector<std::pair<int, int>>{{2, 1}, {44, 1}}));

    // Each load closes the connection and opens it again.
    loadTreeRows(connection_);
    int connects = 0;
    for (const auto& entry : server().generalLogEntries(mark)) {
        connects += entry.command == "Connect" ? 1 : 0;
    }
    EXPECT_EQ(connects, 2);
}

TEST_F(TreeLoad, AnEmptyChannelTableGivesNoRows) {
    sql("INSERT INTO computer (COMPUTER_ID, Name) VALUES (1, 'PC')");
    sql("INSERT INTO port (PORT_ID, COMPUTER_ID, Name, Type) VALUES (1, 1, 'COM1', 'COM')");
    // A computer and a port alone give nothing: rows come only from channels, just as a device
    // without channels was left out above.
    EXPECT_TRUE(loadTreeRows(connection_).empty());
}

TEST_F(TreeLoad, ConnectionFailuresSurfaceWhenTheTreeLoadsWithTheServersText) {
    common::MySqlParams params = server().params(database());
    params.password = "wrong";
    connection_.applyConnectionSettings(params);
    // With a single server the open failure is not retried elsewhere, and the server's own text
    // reaches the caller unchanged. After the failure the connection stays closed.
    try {
        loadTreeRows(connection_);
        FAIL() << "the load must fail";
    } catch (const common::DbError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Access denied for user 'brennik_test'@'127.0.0.1' (using password: YES)");
        // sqlServerErrorMessage puts a fixed heading, a carriage return, then the server's text.
        // sqlServerErrorStatus is that heading alone.
        EXPECT_EQ(
            common::cp1251ToUtf8(sqlServerErrorMessage(e.what())),
            "Ошибка при обращении к SQL-серверу!\rAccess denied for user 'brennik_test'@'127.0.0.1' (using "
            "password: YES)");
    }
    EXPECT_FALSE(connection_.isOpen());
    EXPECT_EQ(common::cp1251ToUtf8(sqlServerErrorStatus()), "Ошибка при обращении к SQL-серверу!");

    // New settings apply at the next load.
    connection_.applyConnectionSettings(server().params(database()));
    // The failed open left nothing behind, so the next load opens with the corrected settings. The
    // tables are empty, so it returns no rows.
    EXPECT_TRUE(loadTreeRows(connection_).empty());

    // A database that does not exist: the server's text.
    connection_.applyConnectionSettings(server().params("kv_no_such_archive"));
    EXPECT_THROW(
        {
            try {
                loadTreeRows(connection_);
            } catch (const common::DbError& e) {
                EXPECT_EQ(std::string(e.what()), "Unknown database 'kv_no_such_archive'");
                throw;
            }
        },
        common::DbError);
}

} // namespace
} // namespace korvana
