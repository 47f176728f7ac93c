// The popup commands' statement lists, run on a real archive: what reaches the server and what stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "archive_fixture.h"
#include "core/channel_overview.h"
#include "core/data_deletion.h"
#include "core/tree_commands.h"
#include "core/viewer_texts.h"

namespace korvana {
namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

// An archive whose two auto-increment counters of port and com_port differ, as after a failed
// registration between the two inserts: port 1 has COM_ID 2, port 2 COM_ID 3, port 3 COM_ID 1.
//   computer 1 "PC":    port 1 "COM1" (com 2): device 1 "D1" (channels 1 "C1", 2 "C2"),
//                                              device 4 "D4" without channels
//                       port 2 "COM2" (com 3): device 2 "D2" (channel 3 "C3")
//   computer 2 "Other": port 3 "COM1" (com 1): device 3 "D3" (channel 4 "C4")
// Two data rows for each channel and two for a channel 99 that is not registered.
class TreeCommands : public testing::ArchiveTest {
protected:
    // Empties the six tables and inserts the archive drawn above, so a loop can call it once per
    // case and start each case from the rows that kFull lists.
    void fill() {
        for (const char* table : {"computer", "port", "com_port", "device", "channel", "data"}) {
            sql(std::string("DELETE FROM ") + table);
        }
        sql("INSERT INTO computer (COMPUTER_ID, Name) VALUES (1, 'PC'), (2, 'Other')");
        sql("INSERT INTO port (PORT_ID, COMPUTER_ID, Name, Type) VALUES (1, 1, 'COM1', 'COM'), "
            "(2, 1, 'COM2', 'COM'), (3, 2, 'COM1', 'COM')");
        // COM_ID 1 belongs to port 3, COM_ID 2 to port 1 and COM_ID 3 to port 2: this crossing is
        // the mismatch the class comment describes.
        sql("INSERT INTO com_port (COM_ID, PORT_ID, Number, BaudRate) VALUES (1, 3, 1, 9600), (2, 1, 1, "
            "9600), "
            "(3, 2, 2, 9600)");
        // Device 4 sits on COM_ID 2 beside device 1 and gets no channel row below.
        sql("INSERT INTO device (DEVICE_ID, COM_ID, Name, Type, Address) VALUES (1, 2, 'D1', 3, '1'), "
            "(2, 3, 'D2', 3, '2'), (3, 1, 'D3', 3, '3'), (4, 2, 'D4', 3, '4')");
        sql("INSERT INTO channel (CHANNEL_ID, DEVICE_ID, Name, Number) VALUES (1, 1, 'C1', 0), (2, 1, 'C2', "
            "1), "
            "(3, 2, 'C3', 0), (4, 3, 'C4', 0)");
        // Channel 99 has no channel row, so no tree node leads to its two rows; only the
        // whole-tree commands reach them.
        sql("INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) VALUES "
            "(1, '2008-03-14 09:00:00', 1, 0), (1, '2008-03-14 09:01:00', 2, 0), "
            "(2, '2008-03-14 09:00:00', 3, 0), (2, '2008-03-14 09:01:00', 4, 0), "
            "(3, '2008-03-14 09:00:00', 5, 0), (3, '2008-03-14 09:01:00', 6, 0), "
            "(4, '2008-03-14 09:00:00', 7, 0), (4, '2008-03-14 09:01:00', 8, 0), "
            "(99, '2008-03-14 09:00:00', 9, 0), (99, '2008-03-14 09:01:00', 10, 0)");
    }

    // The node whose captions from the computer down are `path` ("PC|COM1|D1").
    static std::optional<std::size_t> find(const ArchiveTree& tree, const std::string& path) {
        // Tries every index in order and returns the first whose joined captions equal path;
        // "PC|COM1" finds only the PC's port, because the other computer's COM1 joins as
        // "Other|COM1".
        for (std::size_t i = 0; i < tree.size(); ++i) {
            std::string joined;
            for (std::size_t p : tree.pathTo(i)) {
                // The separator goes only between captions, so a computer alone joins as "PC".
                joined += (joined.empty() ? "" : "|") + tree.node(p).caption;
            }
            if (joined == path) {
                return i;
            }
        }
        // No node matches; the callers either assert on has_value or pass the empty value on as
        // the focused node.
        return std::nullopt;
    }

    // The ids left in every table, "computer:1,2 port:... data:<channel of each row>".
    std::string rowsLeft() {
        std::string text;
        // Each query orders by id, so equal rows always give equal text; data lists the channel of
        // each row, so "1,1" means two rows of channel 1.
        const std::pair<const char*, const char*> tables[] = {
            {"computer", "SELECT COMPUTER_ID FROM computer ORDER BY 1"},
            {"port", "SELECT PORT_ID FROM port ORDER BY 1"},
            {"com_port", "SELECT COM_ID FROM com_port ORDER BY 1"},
            {"device", "SELECT DEVICE_ID FROM device ORDER BY 1"},
            {"channel", "SELECT CHANNEL_ID FROM channel ORDER BY 1"},
            {"data", "SELECT CHANNEL_ID FROM data ORDER BY 1"},
        };
        for (const auto& [name, query] : tables) {
            // An empty table leaves just "name:", as the "delete the whole tree" case expects for
            // all six.
            text += std::string(text.empty() ? "" : " ") + name + ":";
            const auto ids = column(query);
            for (std::size_t i = 0; i < ids.size(); ++i) {
                text += (i == 0 ? "" : ",") + ids[i];
            }
        }
        return text;
    }

    // Reads the tree rows over the shared connection, so the tree shows the archive as filled at
    // the moment of the call.
    ArchiveTree loadTree() { return buildNetworkTree(loadTreeRows(connection_)); }
};

// data(3) gives "DELETE FROM Data WHERE Channel_ID = 3", the form the plans list once for each
// channel they touch.
std::string data(int channel) {
    return "DELETE FROM Data WHERE Channel_ID = " + std::to_string(channel);
}

// What rowsLeft returns right after fill(); each case checks it before running.
const std::string kFull = "computer:1,2 port:1,2,3 com_port:1,2,3 device:1,2,3,4 channel:1,2,3,4 "
                          "data:1,1,2,2,3,3,4,4,99,99";

TEST_F(TreeCommands, EveryListReachesTheServerInOneTransactionAndRemovesExactlyItsRows) {
    struct Case {
        const char* name;
        TreeCommand command;
        const char* node; // "" for the whole-tree commands
        std::vector<std::string> statements;
        // Channel ids whose windows the plan closes, compared both with channelIdsToClose and, in
        // the same order, with the ids of the nodes in channelNodesToUntick.
        std::vector<std::int32_t> windowsClosed;
        // What rowsLeft must return after the plan has run.
        const char* left;
    };
    // These reach devices through COM_PORT by Port_ID, so for port 1 they find COM_ID 2 (devices 1
    // and 4) and never COM_ID 1 (device 3).
    const std::string portDevices1 =
        "DELETE FROM Device WHERE COM_ID IN (SELECT COM_ID FROM COM_PORT WHERE Port_ID = 1)";
    const std::string portDevices2 =
        "DELETE FROM Device WHERE COM_ID IN (SELECT COM_ID FROM COM_PORT WHERE Port_ID = 2)";
    // The clear commands send only Data deletes; the delete commands also send the network rows'
    // deletes, the node's own row first, then each level below it.
    const std::vector<Case> cases = {
        {"clear channel",
         TreeCommand::ClearNode,
         "PC|COM1|D1|C1",
         {data(1)},
         {},
         "computer:1,2 port:1,2,3 com_port:1,2,3 device:1,2,3,4 channel:1,2,3,4 data:2,2,3,3,4,4,99,99"},
        {"clear device",
         TreeCommand::ClearNode,
         "PC|COM1|D1",
         {data(1), data(2)},
         {},
         "computer:1,2 port:1,2,3 com_port:1,2,3 device:1,2,3,4 channel:1,2,3,4 data:3,3,4,4,99,99"},
        {"clear port",
         TreeCommand::ClearNode,
         "PC|COM2",
         {data(3)},
         {},
         "computer:1,2 port:1,2,3 com_port:1,2,3 device:1,2,3,4 channel:1,2,3,4 data:1,1,2,2,4,4,99,99"},
        {"clear computer",
         TreeCommand::ClearNode,
         "PC",
         {data(1), data(2), data(3)},
         {},
         "computer:1,2 port:1,2,3 com_port:1,2,3 device:1,2,3,4 channel:1,2,3,4 data:4,4,99,99"},
        {"delete channel",
         TreeCommand::DeleteNode,
         "PC|COM1|D1|C2",
         {"DELETE FROM Channel WHERE Channel_ID = 2", data(2)},
         {2},
         "computer:1,2 port:1,2,3 com_port:1,2,3 device:1,2,3,4 channel:1,3,4 data:1,1,3,3,4,4,99,99"},
        {"delete device",
         TreeCommand::DeleteNode,
         "PC|COM1|D1",
         {"DELETE FROM Device WHERE Device_ID = 1", "DELETE FROM Channel WHERE Device_ID = 1", data(1),
          data(2)},
         {1, 2},
         "computer:1,2 port:1,2,3 com_port:1,2,3 device:2,3,4 channel:3,4 data:3,3,4,4,99,99"},
        // The port's own com_port row (COM_ID 2) and its devices go, the other computer's com_port
        // row 1 and device 3 stay although 1 is this port's Port_ID.
        {"delete port whose com_port id differs",
         TreeCommand::DeleteNode,
         "PC|COM1",
         {"DELETE FROM Port WHERE Port_ID = 1", portDevices1, "DELETE FROM COM_PORT WHERE Port_ID = 1",
          "DELETE FROM Channel WHERE Device_ID = 1", data(1), data(2)},
         {1, 2},
         "computer:1,2 port:2,3 com_port:1,3 device:2,3 channel:3,4 data:3,3,4,4,99,99"},
        {"delete computer",
         TreeCommand::DeleteNode,
         "PC",
         {"DELETE FROM Computer WHERE Computer_ID = 1", "DELETE FROM Port WHERE Computer_ID = 1",
          portDevices1, "DELETE FROM COM_PORT WHERE Port_ID = 1", "DELETE FROM Channel WHERE Device_ID = 1",
          data(1), data(2), portDevices2, "DELETE FROM COM_PORT WHERE Port_ID = 2",
          "DELETE FROM Channel WHERE Device_ID = 2", data(3)},
         {1, 2, 3},
         "computer:2 port:3 com_port:1 device:3 channel:4 data:4,4,99,99"},
        {"clear the whole tree",
         TreeCommand::ClearAll,
         "",
         {"DELETE FROM Data;"},
         {},
         "computer:1,2 port:1,2,3 com_port:1,2,3 device:1,2,3,4 channel:1,2,3,4 data:"},
        {"delete the whole tree",
         TreeCommand::DeleteAll,
         "",
         {"DELETE FROM Data;", "DELETE FROM Channel;", "DELETE FROM Device;", "DELETE FROM Com_Port;",
          "DELETE FROM Port;", "DELETE FROM Computer;"},
         {},
         "computer: port: com_port: device: channel: data:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case refills, because the case before it deleted rows; the assert stops the case if
        // the refill did not give the full archive.
        fill();
        ASSERT_EQ(rowsLeft(), kFull);
        const ArchiveTree tree = loadTree();
        std::optional<std::size_t> node;
        // An empty node text marks a whole-tree command, whose node stays empty.
        if (*c.node != '\0') {
            node = find(tree, c.node);
            ASSERT_TRUE(node.has_value()) << c.node;
        }
        const TreeCommandPlan plan = treeCommandPlan(tree, c.command, node);
        EXPECT_EQ(plan.statements, c.statements);
        EXPECT_EQ(plan.channelIdsToClose, c.windowsClosed);
        // Asserted before the loop indexes channelNodesToUntick, so a shorter vector is never read
        // past its end.
        ASSERT_EQ(plan.channelNodesToUntick.size(), c.windowsClosed.size());
        for (std::size_t i = 0; i < c.windowsClosed.size(); ++i) {
            EXPECT_EQ(tree.node(plan.channelNodesToUntick[i]).id, c.windowsClosed[i]);
        }

        // The Data statements' rows first go in chunks (of one row here), then the list runs.
        std::vector<std::uint64_t> progress;
        // With one row per chunk, progress receives the running total after each chunk; the checks
        // below need it ascending and ending at run.deleted.
        ChunkedDeleteOptions options;
        options.chunkRows = 1;
        options.progress = [&](std::uint64_t deleted) { progress.push_back(deleted); };
        // Counted before the run, so the difference after it is the number of data rows the whole
        // command removed.
        const std::int64_t dataBefore = count("SELECT COUNT(*) FROM data");
        // Only log entries after this mark are read, so the fill and count statements above are
        // left out.
        const std::size_t mark = server().generalLogMark();
        const TreeCommandRun run = runTreeCommandPlan(connection_, plan, options);
        EXPECT_FALSE(run.stopped);
        EXPECT_EQ(static_cast<std::int64_t>(run.deleted), dataBefore - count("SELECT COUNT(*) FROM data"));
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        // An empty progress stands for zero rows deleted.
        EXPECT_EQ(progress.empty() ? 0u : progress.back(), run.deleted);
        std::vector<std::string> sent = statementsSince(mark);
        // The statement list starts at START TRANSACTION; everything sent before it is chunk work.
        const auto list = std::find(sent.begin(), sent.end(), "START TRANSACTION");
        // rfind with position 0 is a prefix test: it counts the chunk deletes sent before the
        // transaction.
        const auto chunkDeletes = std::count_if(sent.begin(), list, [](const std::string& s) {
            return s.rfind("DELETE FROM Data WHERE ", 0) == 0;
        });
        // At one row per chunk, each deleted row needs at least one chunk statement.
        EXPECT_GE(chunkDeletes, static_cast<std::ptrdiff_t>(run.deleted)) << "one row a chunk";
        // Dropping the chunk part leaves sent holding only the transaction, which must match
        // expected exactly.
        sent.erase(sent.begin(), list);
        std::vector<std::string> expected = {"START TRANSACTION"};
        // Taken by value, so removing the ';' leaves c.statements unchanged for the plan
        // comparison above.
        for (std::string statement : c.statements) {
            // The server's log shows a statement without its closing ';'.
            if (statement.ends_with(';')) {
                statement.pop_back();
            }
            expected.push_back(statement);
        }
        expected.push_back("COMMIT");
        // The whole list must arrive in order between START TRANSACTION and COMMIT, with nothing
        // else in between.
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(rowsLeft(), c.left);
    }
}

TEST_F(TreeCommands, AFailingStatementStopsTheListAndLeavesNothingHalfDeleted) {
    fill();
    const ArchiveTree tree = loadTree();
    const TreeCommandPlan plan = treeCommandPlan(tree, TreeCommand::DeleteNode, find(tree, "PC|COM1|D1"));
    // Deleting device 1 plans four statements: the device row, its channels, then the data of
    // channels 1 and 2.
    ASSERT_EQ(plan.statements.size(), 4u);
    // The second statement of the list will find no table.
    sql("DROP TABLE channel");

    const std::size_t mark = server().generalLogMark();
    try {
        // runStatementList wraps the list in one transaction without chunking, so the device
        // delete runs before the channel delete fails.
        runStatementList(connection_, plan.statements);
        FAIL() << "the list must fail";
    } catch (const common::DbError& e) {
        // The error carries the server's own message text.
        EXPECT_EQ(std::string(e.what()), "Table '" + database() + ".channel' doesn't exist");
        // sqlServerErrorMessage puts the status text and a "\r" before the server's message.
        EXPECT_EQ(sqlServerErrorMessage(e.what()), sqlServerErrorStatus() + "\r" + e.what());
    }
    // Nothing after the failing statement is sent; a ROLLBACK follows it instead.
    EXPECT_EQ(statementsSince(mark), (std::vector<std::string>{"START TRANSACTION", plan.statements[0],
                                                               plan.statements[1], "ROLLBACK"}));
    // The device row deleted by the first statement is back: the list was rolled back as a whole.
    EXPECT_EQ(column("SELECT DEVICE_ID FROM device ORDER BY 1"),
              (std::vector<std::string>{"1", "2", "3", "4"}));
    // All ten data rows stay, because the two Data statements were never sent.
    EXPECT_EQ(count("SELECT COUNT(*) FROM data"), 10);
    // The shared connection goes on working.
    EXPECT_EQ(connection_.execute("DELETE FROM Data WHERE Channel_ID = 99"), 2u);
}

TEST_F(TreeCommands, AStopBetweenChunksLeavesTheNetworkWholeAndTheListUnsent) {
    fill();
    const ArchiveTree tree = loadTree();
    // Deleting the computer PC plans data deletes for channels 1, 2 and 3: six rows in all.
    const TreeCommandPlan plan = treeCommandPlan(tree, TreeCommand::DeleteNode, find(tree, "PC"));
    std::atomic<bool> stop{false};
    ChunkedDeleteOptions options;
    options.chunkRows = 1;
    options.stop = &stop;
    // Sets stop once the running total reaches 3; the stop is seen between chunks, so exactly
    // three one-row chunks go.
    options.progress = [&](std::uint64_t deleted) { stop = deleted == 3; };
    const std::size_t mark = server().generalLogMark();
    const TreeCommandRun run = runTreeCommandPlan(connection_, plan, options);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.deleted, 3u);
    const std::vector<std::string> sent = statementsSince(mark);
    // No transaction starts, because the list is sent only after all its chunks have run.
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "START TRANSACTION"), sent.end());
    // Three rows of the computer's channels went, one chunk at a time; the network rows all stay.
    EXPECT_EQ(rowsLeft(), "computer:1,2 port:1,2,3 com_port:1,2,3 device:1,2,3,4 channel:1,2,3,4 "
                          "data:2,3,3,4,4,99,99");
}

TEST_F(TreeCommands, ClearingADeviceWithoutChannelsSendsNothing) {
    // The tree query never yields a device without channels; a tree made by hand can hold one.
    std::vector<TreeNode> nodes(3);
    nodes[0] = TreeNode{NodeLevel::Computer, 1, "PC", std::nullopt, {1}, 0, 0};
    nodes[1] = TreeNode{NodeLevel::Port, 1, "COM1", 0, {2}, 0, 0};
    nodes[2] = TreeNode{NodeLevel::Device, 4, "D4", 1, {}, 0, 0};
    const ArchiveTree tree(nodes);
    // Node 2 is device 4, which has no channel, so there is no Data statement to plan.
    const TreeCommandPlan plan = treeCommandPlan(tree, TreeCommand::ClearNode, 2);
    EXPECT_TRUE(plan.statements.empty());
    const std::size_t mark = server().generalLogMark();
    // An empty list sends nothing; the log stays empty and the connection stays closed.
    runStatementList(connection_, plan.statements);
    EXPECT_TRUE(server().generalLogEntries(mark).empty()) << "not even a connection";
    EXPECT_FALSE(connection_.isOpen());

    // Without a focused node the node commands plan nothing.
    EXPECT_TRUE(treeCommandPlan(tree, TreeCommand::DeleteNode, std::nullopt).statements.empty());
    // Index 3 lies past the three nodes, so the plan throws instead of planning.
    EXPECT_THROW(treeCommandPlan(tree, TreeCommand::DeleteNode, 3), std::out_of_range);
}

TEST_F(TreeCommands, DeletionsDropTheOverviewsOfTheChannelsTheyTouchAndNoOther) {
    // The overviews of the channels whose rows a command deletes are gone afterwards (the next open
    // builds them anew); the others stay complete. A stop after the first chunk drops the overview of
    // the channel it deleted from; the channels not reached keep theirs.
    struct Case {
        const char* name;
        TreeCommand command;
        const char* node;
        bool stopAfterFirstChunk;
        std::vector<std::int32_t> dropped;
    };
    // dropped lists the channels whose overview must be gone; a computer clear stopped after one
    // row drops only channel 1's overview.
    const std::vector<Case> cases = {
        {"clear a device", TreeCommand::ClearNode, "PC|COM1|D1", false, {1, 2}},
        {"delete a port", TreeCommand::DeleteNode, "PC|COM2", false, {3}},
        {"clear a computer, stopped after one row", TreeCommand::ClearNode, "PC", true, {1}},
        {"clear the whole tree", TreeCommand::ClearAll, "", false, {1, 2, 3, 4, 99}},
    };
    // Channel 99 is included, although only the whole-tree clear reaches it.
    const std::vector<std::int32_t> channels = {1, 2, 3, 4, 99};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill();
        // The overview tables must exist before any overview is built.
        ensureOverviewTables(connection_);
        for (std::int32_t channel : channels) {
            // Every channel starts with a complete overview, so a drop shows as exists turning
            // false.
            ASSERT_TRUE(buildOverview(connection_, channel));
            ASSERT_TRUE(readOverviewState(connection_, channel).complete);
        }
        const ArchiveTree tree = loadTree();
        std::optional<std::size_t> node;
        if (*c.node != '\0') {
            node = find(tree, c.node);
            ASSERT_TRUE(node.has_value()) << c.node;
        }
        std::atomic<bool> stop{false};
        ChunkedDeleteOptions options;
        options.chunkRows = 1;
        options.stop = &stop;
        // Sets stop on every chunk from the case's flag, so the stopping case halts after its
        // first one-row chunk.
        options.progress = [&](std::uint64_t) { stop = c.stopAfterFirstChunk; };
        const TreeCommandRun run =
            runTreeCommandPlan(connection_, treeCommandPlan(tree, c.command, node), options);
        EXPECT_EQ(run.stopped, c.stopAfterFirstChunk);
        for (std::int32_t channel : channels) {
            const bool dropped = std::find(c.dropped.begin(), c.dropped.end(), channel) != c.dropped.end();
            const OverviewState state = readOverviewState(connection_, channel);
            // Both the stored state and the channel's bucket rows in data_overview must agree with
            // the case.
            EXPECT_EQ(state.exists, !dropped) << "channel " << channel;
            EXPECT_EQ(
                count("SELECT COUNT(*) FROM data_overview WHERE CHANNEL_ID = " + std::to_string(channel)) > 0,
                !dropped)
                << "buckets of channel " << channel;
        }
    }
}

TEST_F(TreeCommands, AnAdministrationDeletionDropsItsChannelsOverview) {
    fill();
    ensureOverviewTables(connection_);
    ASSERT_TRUE(buildOverview(connection_, 1));
    ASSERT_TRUE(buildOverview(connection_, 2));
    TreeCommandPlan plan;
    // A plan with no statements and only this chunked deletion; of channel 1's values 1 and 2,
    // only 2 matches "Value > (1)", so one row goes.
    plan.chunked.push_back(adminDataDeletion(1, AdminDelete::MatchingFilter, "Value > (1)"));
    // Runs with the default options, so no stop and no progress callback.
    const TreeCommandRun run = runTreeCommandPlan(connection_, plan);
    EXPECT_EQ(run.deleted, 1u);
    // Channel 1's overview is gone, while channel 2's stays complete.
    EXPECT_FALSE(readOverviewState(connection_, 1).exists);
    EXPECT_TRUE(readOverviewState(connection_, 2).complete);
    // Built anew, it counts the row that is left.
    ASSERT_TRUE(buildOverview(connection_, 1));
    const std::optional<ChannelSummary> summary = overviewSummary(connection_, 1);
    ASSERT_TRUE(summary.has_value());
    // The rebuilt overview counts only channel 1's remaining row, the one with value 1.
    EXPECT_EQ(summary->count, 1u);
}

} // namespace
} // namespace korvana
