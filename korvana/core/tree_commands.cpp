#include "core/tree_commands.h"

#include <algorithm>
#include <stdexcept>

#include "core/archive_index.h"
#include "core/channel_overview.h"
#include "core/shared_connection.h"

namespace korvana {

namespace {

struct LevelCaptions {
    const char* clear;
    const char* remove;
};

const LevelCaptions kLevelCaptions[] = {
    // "Очистить данные для узла сети", "Удалить узел сети из базы данных"
    {"\xCE\xF7\xE8\xF1\xF2\xE8\xF2\xFC \xE4\xE0\xED\xED\xFB\xE5 \xE4\xEB\xFF \xF3\xE7\xEB\xE0 "
     "\xF1\xE5\xF2\xE8",
     "\xD3\xE4\xE0\xEB\xE8\xF2\xFC \xF3\xE7\xE5\xEB \xF1\xE5\xF2\xE8 \xE8\xE7 \xE1\xE0\xE7\xFB "
     "\xE4\xE0\xED\xED\xFB\xF5"},
    // "Очистить данные для порта", "Удалить порт из базы данных"
    {"\xCE\xF7\xE8\xF1\xF2\xE8\xF2\xFC \xE4\xE0\xED\xED\xFB\xE5 \xE4\xEB\xFF \xEF\xEE\xF0\xF2\xE0",
     "\xD3\xE4\xE0\xEB\xE8\xF2\xFC \xEF\xEE\xF0\xF2 \xE8\xE7 \xE1\xE0\xE7\xFB \xE4\xE0\xED\xED\xFB\xF5"},
    // "Очистить данные для прибора", "Удалить прибор из базы данных"
    {"\xCE\xF7\xE8\xF1\xF2\xE8\xF2\xFC \xE4\xE0\xED\xED\xFB\xE5 \xE4\xEB\xFF \xEF\xF0\xE8\xE1\xEE\xF0\xE0",
     "\xD3\xE4\xE0\xEB\xE8\xF2\xFC \xEF\xF0\xE8\xE1\xEE\xF0 \xE8\xE7 \xE1\xE0\xE7\xFB "
     "\xE4\xE0\xED\xED\xFB\xF5"},
    // "Очистить данные для канала", "Удалить канал из базы данных"
    {"\xCE\xF7\xE8\xF1\xF2\xE8\xF2\xFC \xE4\xE0\xED\xED\xFB\xE5 \xE4\xEB\xFF \xEA\xE0\xED\xE0\xEB\xE0",
     "\xD3\xE4\xE0\xEB\xE8\xF2\xFC \xEA\xE0\xED\xE0\xEB \xE8\xE7 \xE1\xE0\xE7\xFB \xE4\xE0\xED\xED\xFB\xF5"},
};

std::string dataOf(std::int32_t channel) {
    return "DELETE FROM Data WHERE Channel_ID = " + std::to_string(channel);
}

// A channel's rows: deleted in chunks first, then by the list's statement (what the chunks left,
// e.g. rows the collector added meanwhile).
void addData(TreeCommandPlan& plan, std::int32_t channel) {
    plan.statements.push_back(dataOf(channel));
    plan.chunked.push_back(DataDeletion{channel, {}});
}

std::string channelsOf(std::int32_t device) {
    return "DELETE FROM Channel WHERE Device_ID = " + std::to_string(device);
}

// The devices and the settings rows of a port, found through the com_port rows that belong to it.
void addPortSettings(std::vector<std::string>& statements, std::int32_t port) {
    const std::string id = std::to_string(port);
    statements.push_back(
        "DELETE FROM Device WHERE COM_ID IN (SELECT COM_ID FROM COM_PORT WHERE Port_ID = " + id + ")");
    statements.push_back("DELETE FROM COM_PORT WHERE Port_ID = " + id);
}

void closeChannel(TreeCommandPlan& plan, const TreeNode& channel, std::size_t index) {
    plan.channelIdsToClose.push_back(channel.id);
    plan.channelNodesToUntick.push_back(index);
}

} // namespace

TreePopup treePopup(const ArchiveTree& tree, std::optional<std::size_t> focused) {
    TreePopup popup;
    if (!focused) {
        return popup;
    }
    const TreeNode& node = tree.node(*focused);
    const LevelCaptions& captions = kLevelCaptions[static_cast<int>(node.level)];
    popup.nodeEntriesVisible = true;
    popup.clearCaption = captions.clear;
    popup.deleteCaption = captions.remove;
    return popup;
}

std::string clearAllCaption() {
    // "Очистить данные для дерева сети"
    return "\xCE\xF7\xE8\xF1\xF2\xE8\xF2\xFC \xE4\xE0\xED\xED\xFB\xE5 \xE4\xEB\xFF \xE4\xE5\xF0\xE5\xE2\xE0 "
           "\xF1\xE5\xF2\xE8";
}

std::string deleteAllCaption() {
    // "Удалить дерево сети из базы данных"
    return "\xD3\xE4\xE0\xEB\xE8\xF2\xFC \xE4\xE5\xF0\xE5\xE2\xEE \xF1\xE5\xF2\xE8 \xE8\xE7 \xE1\xE0\xE7\xFB "
           "\xE4\xE0\xED\xED\xFB\xF5";
}

std::string treeCommandConfirmation(TreeCommand command) {
    switch (command) {
    case TreeCommand::ClearNode:
        // "Очистить информацию в базе данных?"
        return "\xCE\xF7\xE8\xF1\xF2\xE8\xF2\xFC \xE8\xED\xF4\xEE\xF0\xEC\xE0\xF6\xE8\xFE \xE2 "
               "\xE1\xE0\xE7\xE5 \xE4\xE0\xED\xED\xFB\xF5?";
    case TreeCommand::DeleteNode:
        // "Удалить информацию из базы данных?"
        return "\xD3\xE4\xE0\xEB\xE8\xF2\xFC \xE8\xED\xF4\xEE\xF0\xEC\xE0\xF6\xE8\xFE \xE8\xE7 "
               "\xE1\xE0\xE7\xFB \xE4\xE0\xED\xED\xFB\xF5?";
    case TreeCommand::ClearAll:
        // "Внимание! Вся информация из базы данных будет очищена! Продолжить?"
        return "\xC2\xED\xE8\xEC\xE0\xED\xE8\xE5! \xC2\xF1\xFF \xE8\xED\xF4\xEE\xF0\xEC\xE0\xF6\xE8\xFF "
               "\xE8\xE7 \xE1\xE0\xE7\xFB \xE4\xE0\xED\xED\xFB\xF5 \xE1\xF3\xE4\xE5\xF2 "
               "\xEE\xF7\xE8\xF9\xE5\xED\xE0! \xCF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC?";
    case TreeCommand::DeleteAll:
        // "Внимание! Вся информация из базы данных будет удалена! Продолжить?"
        return "\xC2\xED\xE8\xEC\xE0\xED\xE8\xE5! \xC2\xF1\xFF \xE8\xED\xF4\xEE\xF0\xEC\xE0\xF6\xE8\xFF "
               "\xE8\xE7 \xE1\xE0\xE7\xFB \xE4\xE0\xED\xED\xFB\xF5 \xE1\xF3\xE4\xE5\xF2 "
               "\xF3\xE4\xE0\xEB\xE5\xED\xE0! \xCF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC?";
    }
    throw std::invalid_argument("unknown tree command");
}

TreeCommandPlan treeCommandPlan(const ArchiveTree& tree, TreeCommand command,
                                std::optional<std::size_t> node) {
    TreeCommandPlan plan;
    switch (command) {
    case TreeCommand::ClearAll:
        plan.statements = {"DELETE FROM Data;"};
        plan.chunked = {DataDeletion{}};
        return plan;
    case TreeCommand::DeleteAll:
        plan.statements = {"DELETE FROM Data;",     "DELETE FROM Channel;", "DELETE FROM Device;",
                           "DELETE FROM Com_Port;", "DELETE FROM Port;",    "DELETE FROM Computer;"};
        plan.chunked = {DataDeletion{}};
        return plan;
    case TreeCommand::ClearNode:
    case TreeCommand::DeleteNode:
        break;
    }
    if (!node) {
        return plan;
    }
    const TreeNode& focused = tree.node(*node);
    const std::string id = std::to_string(focused.id);

    if (command == TreeCommand::ClearNode) {
        if (focused.level == NodeLevel::Channel) {
            addData(plan, focused.id);
        }
        for (std::size_t d : tree.descendants(*node)) {
            if (tree.node(d).level == NodeLevel::Channel) {
                addData(plan, tree.node(d).id);
            }
        }
        return plan;
    }

    switch (focused.level) {
    case NodeLevel::Computer:
        plan.statements.push_back("DELETE FROM Computer WHERE Computer_ID = " + id);
        plan.statements.push_back("DELETE FROM Port WHERE Computer_ID = " + id);
        break;
    case NodeLevel::Port:
        plan.statements.push_back("DELETE FROM Port WHERE Port_ID = " + id);
        addPortSettings(plan.statements, focused.id);
        break;
    case NodeLevel::Device:
        plan.statements.push_back("DELETE FROM Device WHERE Device_ID = " + id);
        plan.statements.push_back(channelsOf(focused.id));
        break;
    case NodeLevel::Channel:
        plan.statements.push_back("DELETE FROM Channel WHERE Channel_ID = " + id);
        addData(plan, focused.id);
        closeChannel(plan, focused, *node);
        return plan;
    }
    for (std::size_t d : tree.descendants(*node)) {
        const TreeNode& below = tree.node(d);
        switch (below.level) {
        case NodeLevel::Computer:
            break;
        case NodeLevel::Port:
            addPortSettings(plan.statements, below.id);
            break;
        case NodeLevel::Device:
            plan.statements.push_back(channelsOf(below.id));
            break;
        case NodeLevel::Channel:
            addData(plan, below.id);
            closeChannel(plan, below, d);
            break;
        }
    }
    return plan;
}

} // namespace korvana

namespace korvana {

TreeCommandRun runTreeCommandPlan(SharedConnection& connection, const TreeCommandPlan& plan,
                                  const ChunkedDeleteOptions& options) {
    TreeCommandRun run;
    ChunkedDeleteOptions each = options;
    const bool channels = std::any_of(plan.chunked.begin(), plan.chunked.end(),
                                      [](const DataDeletion& d) { return d.channelId.has_value(); });
    if (channels && !each.channelTimeIndex && !(options.stop != nullptr && options.stop->load())) {
        each.channelTimeIndex = hasChannelTimeIndex(connection); // once for all the channels
    }
    // An overview counts rows that are about to go: it is dropped before the first chunk (so that
    // nothing reads it while the rows go) and again after the last one (a build started meanwhile
    // by another viewer counted some of them). The next open builds it anew.
    const auto dropOverviews = [&](const DataDeletion& deletion) {
        if (deletion.channelId) {
            invalidateChannelOverview(connection, *deletion.channelId);
        } else {
            invalidateAllOverviews(connection);
        }
    };
    for (const DataDeletion& deletion : plan.chunked) {
        if (options.stop != nullptr && options.stop->load()) {
            run.stopped = true;
            return run;
        }
        dropOverviews(deletion);
        const std::uint64_t before = run.deleted;
        each.progress = [&](std::uint64_t deleted) {
            if (options.progress) {
                options.progress(before + deleted);
            }
        };
        const ChunkedDeleteResult result = deleteDataInChunks(connection, deletion, each);
        run.deleted += result.deleted;
        dropOverviews(deletion);
        if (result.stopped) {
            run.stopped = true;
            return run;
        }
    }
    runStatementList(connection, plan.statements);
    return run;
}

} // namespace korvana
