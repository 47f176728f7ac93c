// archive_tree: the archived network (computer -> port -> device -> channel) as the viewer's tree.
//
// The tree query returns one row per channel with the ids and names of the channel and its three
// ancestors. BuildNetworkTree turns the rows, in the server's order, into a plain tree:
// - a node is made the first time its level's id is seen (ids compared as the text of their column),
//   so rows are told apart by id, never by name: two computers with the same name are two nodes;
// - a new node goes under the node made for the parent id of its row;
// - siblings are kept in ascending order of their captions, compared byte by byte (case-sensitive);
//   siblings with equal captions keep the order in which they were made;
// - a channel carries its channel id, the device address (column 8 read as a whole number) and the
//   channel number (column 9), each kept in its low 8 bits (an address of 300 becomes 44). A device
//   address that is not a whole number is kept as 0 (the tree still loads).
// A node's absolute index is its position in the flat list of all nodes in display order (each node
// before its children, siblings in their order): nodes() is that list. No rows give an empty tree.
// Texts (captions) are the cp1251 bytes of the Name columns.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mysql_result.h"

namespace korvana {

class SharedConnection;

// The tree query, exact text. Result columns by position: 0 computer ID, 1 port ID, 2 device ID,
// 3 channel ID, 4..7 the computer's, port's, device's and channel's names, 8 the device address,
// 9 the channel number.
inline constexpr std::string_view kTreeQuery =
    "SELECT Computer.Computer_ID, Port.Port_ID, Device.Device_ID, Channel.Channel_ID, Computer.Name, "
    "Port.Name, Device.Name, Channel.Name, Device.Address, Channel.Number FROM Computer, Port, Com_Port, "
    "Device, Channel WHERE Channel.Device_ID = Device.Device_ID AND Device.Com_ID = Com_Port.Com_ID AND "
    "Com_Port.Port_ID = Port.Port_ID AND Port.Computer_ID = Computer.Computer_ID";

// One row of the tree query, columns as texts (NULL as "").
struct TreeRow {
    std::string computerId, portId, deviceId, channelId;
    std::string computerName, portName, deviceName, channelName;
    std::string deviceAddress, channelNumber;
};

enum class NodeLevel : int { Computer = 0, Port = 1, Device = 2, Channel = 3 };

struct TreeNode {
    NodeLevel level = NodeLevel::Computer;
    std::int32_t id = 0; // Computer_ID, Port_ID, Device_ID or Channel_ID of the node's row
    std::string caption; // the row's Name (cp1251)
    std::optional<std::size_t> parent;
    std::vector<std::size_t> children; // absolute indexes, in display order
    // Channel nodes only:
    std::uint8_t deviceAddress = 0;
    std::uint8_t channelNumber = 0;
};

class ArchiveTree {
public:
    ArchiveTree() = default;

    // All nodes in display order; a node's position is its absolute index.
    const std::vector<TreeNode>& nodes() const { return nodes_; }
    const TreeNode& node(std::size_t index) const { return nodes_.at(index); }
    bool empty() const { return nodes_.empty(); }
    std::size_t size() const { return nodes_.size(); }
    // The top-level (computer) nodes, in display order.
    const std::vector<std::size_t>& roots() const { return roots_; }

    // Every node below `index`, in display order (without `index` itself).
    std::vector<std::size_t> descendants(std::size_t index) const;
    // The node and its ancestors from the computer down: {computer, port, device, channel} for a
    // channel node (fewer for nodes higher up).
    std::vector<std::size_t> pathTo(std::size_t index) const;

    // Builds the tree from its nodes in display order (parents before children, children listed in
    // their parents). Used by buildNetworkTree.
    explicit ArchiveTree(std::vector<TreeNode> nodes);

private:
    std::vector<TreeNode> nodes_;
    std::vector<std::size_t> roots_;
};

// The rows of a tree query result (10 columns); throws common::DbError (code 0) for a result with
// fewer columns.
std::vector<TreeRow> treeRowsOf(const common::MySqlResult& result);

// BuildNetworkTree: see above. An id that is not a whole 32-bit number counts as 0 for the node's
// id (the rows are still told apart by the id's text).
ArchiveTree buildNetworkTree(const std::vector<TreeRow>& rows);

// ThreadGetTree, steps 2 and 3: closes the shared connection if it is open, opens it, runs the tree
// query and returns its rows. Throws common::DbError on failure, StatementCancelled when `cancel`
// (may be null) is set meanwhile (a later load replaces this one).
std::vector<TreeRow> loadTreeRows(SharedConnection& connection, const std::atomic<bool>* cancel = nullptr);

// The caption of a channel window: the captions of the computer, port, device and channel nodes
// joined by "|". Throws std::invalid_argument for a node that is not a channel.
std::string channelWindowCaption(const ArchiveTree& tree, std::size_t channelIndex);

// The tree's background: grey from start-up until a load produces at least one node, then the
// window colour for the rest of the run. `everFilled` is the state so far; the result the state
// after a load that produced `tree`.
inline bool treeEverFilled(bool everFilled, const ArchiveTree& tree) {
    return everFilled || !tree.empty();
}

} // namespace korvana
