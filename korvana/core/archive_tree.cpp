/*
 * Turns the rows of the tree query into an ArchiveTree. treeRowsOf copies each result row's ten
 * columns into a TreeRow, and buildNetworkTree makes one draft node per id text and level, links
 * the drafts by draft index and sorts the siblings by caption. flatten then writes the drafts
 * depth-first into the flat display-order list that ArchiveTree indexes by position. loadTreeRows
 * reopens the shared connection before querying, and pathTo and channelWindowCaption climb the
 * parent links that flatten sets.
 */
#include "core/archive_tree.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "common/mysql_error.h"
#include "common/number_text.h"
#include "core/shared_connection.h"

namespace korvana {

namespace {

// Text that does not parse, or lies outside the int32 range, gives 0, e.g. "3000000000" -> 0; the
// node is still kept apart from others by its id text.
std::int32_t idOf(const std::string& text) {
    const auto value = common::parseInteger(text);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return 0;
    }
    return static_cast<std::int32_t>(*value);
}

// Keeps the low 8 bits of the parsed value, e.g. 300 -> 44 and -1 -> 255 through the unsigned
// conversion; text that does not parse gives 0.
std::uint8_t low8(const std::string& text) {
    const auto value = common::parseInteger(text);
    return value ? static_cast<std::uint8_t>(static_cast<unsigned long long>(*value) & 0xFFu) : 0;
}

// A node while the rows are read: children in the order they were made.
struct Draft {
    TreeNode node;
    std::vector<std::size_t> children; // draft indexes
};

// Pre-order recursion: a node's absolute index is out.size() when it is pushed, so every parent
// precedes its children and each subtree fills a contiguous range. The copied children hold draft
// indexes, so they are cleared and refilled with absolute indexes as each child is pushed, in the
// draft's sorted order.
void flatten(std::vector<Draft>& drafts, std::size_t draft, std::optional<std::size_t> parent,
             std::vector<TreeNode>& out) {
    const std::size_t index = out.size();
    out.push_back(drafts[draft].node);
    out[index].parent = parent;
    out[index].children.clear();
    if (parent) {
        out[*parent].children.push_back(index);
    }
    for (std::size_t child : drafts[draft].children) {
        flatten(drafts, child, index, out);
    }
}

} // namespace

// Roots are the parentless nodes in list order, which is display order when the list came from
// flatten.
ArchiveTree::ArchiveTree(std::vector<TreeNode> nodes) : nodes_(std::move(nodes)) {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (!nodes_[i].parent) {
            roots_.push_back(i);
        }
    }
}

// Iterative depth-first walk: children are pushed reversed so the first child pops first. With
// children {2,5} under the node and {3,4} under 2, the stack [5,2] yields 2, then [5,4,3] yields 3
// and 4, then 5: out is 2,3,4,5.
std::vector<std::size_t> ArchiveTree::descendants(std::size_t index) const {
    std::vector<std::size_t> out;
    const TreeNode& top = nodes_.at(index);
    std::vector<std::size_t> stack(top.children.rbegin(), top.children.rend());
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        out.push_back(i);
        const auto& children = nodes_[i].children;
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

// Climbs parent links to the root, then reverses, so the path has depth+1 entries: 4 for a
// channel, 1 for a computer; at() throws for an index out of range.
std::vector<std::size_t> ArchiveTree::pathTo(std::size_t index) const {
    std::vector<std::size_t> path;
    std::optional<std::size_t> at = index;
    while (at) {
        path.push_back(*at);
        at = nodes_.at(*at).parent;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

std::vector<TreeRow> treeRowsOf(const common::MySqlResult& result) {
    // Columns past the tenth are ignored; only a short result throws.
    if (result.columnCount() < 10) {
        throw common::DbError(0, "the tree query returned " + std::to_string(result.columnCount()) +
                                     " columns instead of 10");
    }
    std::vector<TreeRow> rows;
    rows.reserve(result.rowCount());
    for (std::size_t r = 0; r < result.rowCount(); ++r) {
        const common::MySqlRowView row = result.row(r);
        auto text = [&](std::size_t column) { return std::string(row.text(column)); };
        rows.push_back(TreeRow{text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7),
                               text(8), text(9)});
    }
    return rows;
}

ArchiveTree buildNetworkTree(const std::vector<TreeRow>& rows) {
    std::vector<Draft> drafts;
    std::vector<std::size_t> roots;
    // Per level: the id text already seen -> its draft.
    std::unordered_map<std::string, std::size_t> seen[4];

    auto add = [&](NodeLevel level, const std::string& idText, const std::string& caption,
                   std::optional<std::size_t> parent) {
        // Ids are looked up per level across the whole tree, not per parent: a port id met again
        // under another computer returns the first node, and the row's device and channel go under
        // that node.
        auto& ids = seen[static_cast<int>(level)];
        const auto found = ids.find(idText);
        if (found != ids.end()) {
            return found->second;
        }
        const std::size_t index = drafts.size();
        Draft draft;
        draft.node.level = level;
        draft.node.id = idOf(idText);
        draft.node.caption = caption;
        drafts.push_back(std::move(draft));
        if (parent) {
            drafts[*parent].children.push_back(index);
        } else {
            roots.push_back(index);
        }
        ids.emplace(idText, index);
        return index;
    };

    for (const TreeRow& row : rows) {
        const std::size_t computer = add(NodeLevel::Computer, row.computerId, row.computerName, std::nullopt);
        const std::size_t port = add(NodeLevel::Port, row.portId, row.portName, computer);
        const std::size_t device = add(NodeLevel::Device, row.deviceId, row.deviceName, port);
        // add returns this size only when it made a new draft, so the address and number come from
        // the first row of each channel id and later rows with that id leave them unchanged.
        const std::size_t before = drafts.size();
        const std::size_t channel = add(NodeLevel::Channel, row.channelId, row.channelName, device);
        if (channel == before) {
            drafts[channel].node.deviceAddress = low8(row.deviceAddress);
            drafts[channel].node.channelNumber = low8(row.channelNumber);
        }
    }

    // Siblings in ascending order of their captions, byte by byte; equal captions keep their order.
    auto byCaption = [&](std::size_t a, std::size_t b) {
        return drafts[a].node.caption < drafts[b].node.caption;
    };
    // Roots need their own sort because they are in no draft's children list.
    std::stable_sort(roots.begin(), roots.end(), byCaption);
    for (Draft& draft : drafts) {
        std::stable_sort(draft.children.begin(), draft.children.end(), byCaption);
    }

    std::vector<TreeNode> nodes;
    nodes.reserve(drafts.size());
    // Each root's whole subtree is written before the next root, giving the display order that
    // ArchiveTree expects.
    for (std::size_t root : roots) {
        flatten(drafts, root, std::nullopt, nodes);
    }
    return ArchiveTree(std::move(nodes));
}

// The same options, the Query kind and `cancel`, govern both the reopen and the query.
std::vector<TreeRow> loadTreeRows(SharedConnection& connection, const std::atomic<bool>* cancel) {
    const StatementOptions options{StatementKind::Query, cancel};
    connection.reopen(options);
    return treeRowsOf(connection.query(kTreeQuery, options));
}

std::string channelWindowCaption(const ArchiveTree& tree, std::size_t channelIndex) {
    const std::vector<std::size_t> path = tree.pathTo(channelIndex);
    // A channel node is expected at depth 4 with level Channel; anything else throws before any
    // caption is joined.
    if (path.size() != 4 || tree.node(channelIndex).level != NodeLevel::Channel) {
        throw std::invalid_argument("node " + std::to_string(channelIndex) + " is not a channel");
    }
    std::string caption;
    // Captions A, B, C and D along the path give "A|B|C|D".
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) {
            caption += '|';
        }
        caption += tree.node(path[i]).caption;
    }
    return caption;
}

} // namespace korvana
