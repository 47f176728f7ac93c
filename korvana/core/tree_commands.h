// tree_commands: the network tree's popup menu without widgets: its captions by level, its
// confirmations, and the statements each command runs, as data.
//
// Every statement is built from the nodes' numeric ids only (decimal text); no name or other text
// of the archive goes into a statement.
//
// Statement lists, with ID the decimal id of the node's row and the descendants of a node taken in
// display order:
// - Clear (any level): "DELETE FROM Data WHERE Channel_ID = " + H for the channel itself or for each
//   descendant channel H. A device without channels gives an empty list.
// - Delete channel H: "DELETE FROM Channel WHERE Channel_ID = " + H; "DELETE FROM Data WHERE
//   Channel_ID = " + H.
// - Delete device D: "DELETE FROM Device WHERE Device_ID = " + D; "DELETE FROM Channel WHERE
//   Device_ID = " + D; then for each descendant channel the Data statement.
// - Delete port P: "DELETE FROM Port WHERE Port_ID = " + P; then the port's settings rows and their
//   devices by the com_port rows that belong to the port:
//     "DELETE FROM Device WHERE COM_ID IN (SELECT COM_ID FROM COM_PORT WHERE Port_ID = " + P + ")";
//     "DELETE FROM COM_PORT WHERE Port_ID = " + P;
//   then for each descendant device D the Channel statement and for each descendant channel the Data
//   statement. (A port's Port_ID is never used as a COM_ID: the two counters differ whenever a
//   registration failed between the two inserts.)
// - Delete computer C: "DELETE FROM Computer WHERE Computer_ID = " + C; "DELETE FROM Port WHERE
//   Computer_ID = " + C; then for each descendant: a port P gives the two com_port statements above
//   (devices first, then the settings rows), a device D the Channel statement, a channel H the Data
//   statement.
// - "Очистить данные для дерева сети": "DELETE FROM Data;".
// - "Удалить дерево сети из базы данных": "DELETE FROM Data;", "DELETE FROM Channel;",
//   "DELETE FROM Device;", "DELETE FROM Com_Port;", "DELETE FROM Port;", "DELETE FROM Computer;".
// A list is run by runStatementList (shared_connection.h): in one transaction, stopped and rolled
// back at the first failure.
//
// Large channels: before its list, a command deletes the measurement rows its Data statements
// cover in chunks (data_deletion.h), each chunk its own transaction, with progress: the rows of each
// channel concerned, or of the whole table for the two whole-tree commands. The list then runs as
// above and deletes what the chunks left (rows added meanwhile) together with the network rows, so
// its transaction stays short however large the channels. An interrupted command (an error, the
// program's end) leaves the chunks already run deleted and nothing of the list done.
//
// Windows: a delete command of a node closes, before any statement runs, the window of every
// channel it covers (the node itself or its descendant channels) and clears their ticks; a window is
// found by its channel id. Clear commands and the two whole-tree commands touch no window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/archive_tree.h"
#include "core/data_deletion.h"

namespace korvana {

enum class TreeCommand {
    ClearNode,  // the clear entry of the focused node
    DeleteNode, // the delete entry of the focused node
    ClearAll,   // "Очистить данные для дерева сети"
    DeleteAll,  // "Удалить дерево сети из базы данных"
};

// The popup as popTreePopup prepares it: the clear and delete entries (and the separator after
// them) are shown only with a focused node, with captions by its level (cp1251).
struct TreePopup {
    bool nodeEntriesVisible = false;
    std::string clearCaption;  // "" without a focused node
    std::string deleteCaption; // "" without a focused node
};
TreePopup treePopup(const ArchiveTree& tree, std::optional<std::size_t> focused);

// The captions of the two whole-tree entries (cp1251).
std::string clearAllCaption();
std::string deleteAllCaption();

// The confirmation of a command (cp1251): "Очистить информацию в базе данных?",
// "Удалить информацию из базы данных?", "Внимание! Вся информация из базы данных будет очищена!
// Продолжить?", "Внимание! Вся информация из базы данных будет удалена! Продолжить?". Asked with a
// warning icon and Yes and No; anything but Yes ends the command.
std::string treeCommandConfirmation(TreeCommand command);

struct TreeCommandPlan {
    std::vector<std::string> statements;
    // The measurement rows deleted in chunks before the list: a channel for each Data statement of
    // the list, in its order, or the whole table for "DELETE FROM Data;".
    std::vector<DataDeletion> chunked;
    // Channel ids whose windows are closed (and whose nodes lose their ticks) before the statements
    // run, and the channel nodes concerned, in display order.
    std::vector<std::int32_t> channelIdsToClose;
    std::vector<std::size_t> channelNodesToUntick;
};

// The plan of a command. ClearNode and DeleteNode need `node`; without one (nullopt) the plan is
// empty (the entries are hidden then). Throws std::out_of_range for a node index past the tree.
TreeCommandPlan treeCommandPlan(const ArchiveTree& tree, TreeCommand command,
                                std::optional<std::size_t> node);

struct TreeCommandRun {
    std::uint64_t deleted = 0; // measurement rows deleted by the chunks
    bool stopped = false;      // options.stop ended it between chunks; the list did not run
};

// Runs a plan on the shared connection: its chunked deletions in order (progress counts the rows of
// all of them), then its list by runStatementList. The channel overview of each chunked deletion's
// channel (every overview for the whole table) is dropped before its first chunk and after its last,
// also when a stop ends it (channel_overview.h). Throws as those do; nothing is sent for an empty
// plan.
TreeCommandRun runTreeCommandPlan(SharedConnection& connection, const TreeCommandPlan& plan,
                                  const ChunkedDeleteOptions& options = {});

} // namespace korvana
