/*
 * Saves the configuration tree into an INI section and rebuilds the tree from it. Writing walks
 * the tree under its lock and gives each node a running number; reading replays those numbers in
 * two passes. readRecords rebuilds the nodes through TreeOperations. readExpandedFlags then walks
 * the same keys again and matches each key to a node by its position. File errors and record
 * faults come back as operator text, converted from UTF-8 to code page 1251.
 */
#include "model/project_file.h"

#include <cstdint>
#include <mutex>
#include <optional>

#include "common/cp1251.h"
#include "common/number_text.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/dev_u.h"
#include "model/net_u.h"
#include "model/node_records.h"

namespace brennik {
namespace {

// "Ошибка"
constexpr const char* errorCaption = "\xCE\xF8\xE8\xE1\xEA\xE0";
// "Конфигурация сети содержит более 65536 узлов и не может быть сохранена в файл проекта."
constexpr const char* tooManyNodes =
    "\xCA\xEE\xED\xF4\xE8\xE3\xF3\xF0\xE0\xF6\xE8\xFF \xF1\xE5\xF2\xE8 \xF1\xEE\xE4\xE5\xF0\xE6\xE8\xF2 "
    "\xE1\xEE\xEB\xE5\xE5 65536 \xF3\xE7\xEB\xEE\xE2 \xE8 \xED\xE5 \xEC\xEE\xE6\xE5\xF2 \xE1\xFB\xF2\xFC "
    "\xF1\xEE\xF5\xF0\xE0\xED\xE5\xED\xE0 \xE2 \xF4\xE0\xE9\xEB \xEF\xF0\xEE\xE5\xEA\xF2\xE0.";
// "Не удалось прочитать файл проекта ", followed by the file's name and the reason
constexpr const char* cannotRead =
    "\xCD\xE5 \xF3\xE4\xE0\xEB\xEE\xF1\xFC \xEF\xF0\xEE\xF7\xE8\xF2\xE0\xF2\xFC "
    "\xF4\xE0\xE9\xEB \xEF\xF0\xEE\xE5\xEA\xF2\xE0 ";
// "Не удалось записать файл проекта ", followed by the file's name and the reason
constexpr const char* cannotWrite = "\xCD\xE5 \xF3\xE4\xE0\xEB\xEE\xF1\xFC \xE7\xE0\xEF\xE8\xF1\xE0\xF2\xFC "
                                    "\xF4\xE0\xE9\xEB \xEF\xF0\xEE\xE5\xEA\xF2\xE0 ";

// "Ошибка в файле проекта: значение "<value>" поля <field> записи <key> не является целым числом.
//  Чтение конфигурации сети прервано."
std::string faultText(const RecordFault& fault, const std::string& key) {
    // Caps the quoted value in the message: a 100-character value shows its first 64 characters
    // followed by "...".
    constexpr std::size_t shownValue = 64;
    std::string value = fault.value.substr(0, shownValue);
    if (fault.value.size() > shownValue)
        value += "...";
    return "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2 \xF4\xE0\xE9\xEB\xE5 \xEF\xF0\xEE\xE5\xEA\xF2\xE0: "
           "\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5 \"" +
           value + "\" \xEF\xEE\xEB\xFF " + fault.field + " \xE7\xE0\xEF\xE8\xF1\xE8 " + key +
           " \xED\xE5 \xFF\xE2\xEB\xFF\xE5\xF2\xF1\xFF \xF6\xE5\xEB\xFB\xEC \xF7\xE8\xF1\xEB\xEE\xEC. "
           "\xD7\xF2\xE5\xED\xE8\xE5 \xEA\xEE\xED\xF4\xE8\xE3\xF3\xF0\xE0\xF6\xE8\xE8 \xF1\xE5\xF2\xE8 "
           "\xEF\xF0\xE5\xF0\xE2\xE0\xED\xEE.";
}

// recordKey(2, 17) gives "2Item17", a device record numbered 17.
std::string recordKey(int level, std::uint32_t n) {
    return std::to_string(level) + "Item" + std::to_string(n);
}

// The enumerators, cast to int, give the level digit of a key, from 0 for a computer to 3 for a
// channel. Falling back one level is a decrement of that cast.
enum class State { Computer, Port, Device, Channel };

// The highest number a key can carry.
constexpr std::uint32_t lastNumber = maxProjectNodes - 1;

// First pass: the records. Returns the fault text when a read ends with an error.
std::optional<std::string> readRecords(TreeOperations& ops, const common::IniFile& ini) {
    ConfigTree& tree = ops.tree();
    ConfigNode* computer = nullptr;
    ConfigNode* port = nullptr;
    ConfigNode* device = nullptr;
    State state = State::Computer;
    std::uint32_t n = 0;
    // Each step either reads a key (n grows) or falls back one level; the computer level ends.
    while (n <= lastNumber) {
        const int level = static_cast<int>(state);
        const std::string key = recordKey(level, n);
        const std::optional<std::string> record = ini.value(projectSection, key);
        if (!record) {
            // The loop ends here, or when the number passes lastNumber. Every fallback lowers the
            // level, so it cannot stall.
            if (state == State::Computer)
                return {};
            state = static_cast<State>(level - 1);
            continue;
        }
        std::optional<RecordFault> fault;
        ConfigNode* node = nullptr;
        // Only the computer and channel cases keep readRecord's fault. A found key moves the state
        // one level down, except at a channel, where the next key is first tried as another
        // channel.
        switch (state) {
        case State::Computer:
            node = computer = ops.addComputer(nullptr);
            if (node)
                fault = readRecord(*record, node->net());
            state = State::Port;
            break;
        case State::Port:
            node = port = ops.addPort(computer);
            if (node)
                readRecord(*record, node->com());
            state = State::Device;
            break;
        case State::Device:
            node = device = ops.addDevice(port);
            if (node)
                readRecord(*record, node->dev());
            state = State::Channel;
            break;
        case State::Channel:
            node = ops.addChannel(device);
            if (node)
                fault = readRecord(*record, node->chan());
            break;
        }
        if (node) {
            refreshNodeText(tree, *node);
            const std::uint8_t checked = level == LevelComputer ? node->net().Checked
                                         : level == LevelPort   ? node->com().Checked
                                         : level == LevelDevice ? node->dev().Checked
                                                                : node->chan().Checked;
            // The check state is set on the node even when its record has just faulted, so that
            // node stays in the tree like those before it.
            tree.setCheckState(*node, checkStateOf(checked));
        }
        if (fault)
            return faultText(*fault, key);
        ++n;
    }
    return {};
}

// Second pass: the expanded flags, matched to the nodes in the order the first pass made them.
void readExpandedFlags(ConfigTree& tree, const common::IniFile& ini) {
    // current[L] is the node last matched at level L. nextChild[L] is the row of the next node to
    // match at level L, under current[L-1] (for a computer, among the roots). A new parent resets
    // its children's counter to 0.
    ConfigNode* current[4] = {nullptr, nullptr, nullptr, nullptr};
    std::size_t nextChild[4] = {0, 0, 0, 0}; // next node to match at each level
    State state = State::Computer;
    std::uint32_t n = 0;
    while (n <= lastNumber) {
        const int level = static_cast<int>(state);
        const std::optional<std::string> value = ini.value(projectSection, recordKey(level, n) + "Expanded");
        if (!value) {
            if (state == State::Computer)
                return;
            // Forgetting the node on the way up makes a later key of this level look under its new
            // parent.
            current[level] = nullptr;
            state = static_cast<State>(level - 1);
            continue;
        }
        ConfigNode* node = nullptr;
        if (level == LevelComputer)
            node = tree.root(nextChild[0]++);
        else if (current[level - 1])
            node = current[level - 1]->child(nextChild[level]++);
        if (node) {
            const auto number = common::parseInteger(*value);
            // "1" or "7" expands the node; "0" or a value that is not an integer collapses it.
            tree.setExpanded(*node, number && *number != 0);
        }
        if (level < LevelChannel) {
            current[level] = node;
            nextChild[level + 1] = 0;
            state = static_cast<State>(level + 1);
        }
        ++n;
    }
}

} // namespace

ProjectWriteResult writeProject(const ConfigTree& tree, common::IniFile& ini) {
    // The lock covers the count and the whole walk, so the tree cannot change between the
    // numbering and the writing.
    std::lock_guard<ConfigTree::Lock> lock(tree.lock());
    // The count is checked before the section is erased, so a refused tree leaves the INI as it
    // was. 65536 nodes use numbers 0 to 65535, exactly up to lastNumber.
    if (tree.nodeCount() > maxProjectNodes)
        return {false, tooManyNodes};
    ini.eraseSection(projectSection);
    std::uint32_t n = 0;
    tree.forEach([&](const ConfigNode& node) {
        const std::string key = recordKey(node.level(), n++);
        ini.writeString(projectSection, key, recordOfNode(node));
        ini.writeBool(projectSection, key + "Expanded", node.expanded());
    });
    return {true, {}};
}

ProjectWriteResult writeProject(const ConfigTree& tree, const std::string& path) {
    common::IniFile ini;
    std::string error;
    // A failed load with an empty error text does not stop the write. It goes on into the empty
    // INI, which save then creates.
    if (!ini.load(path, error) && !error.empty())
        return {false, cannotRead + common::utf8ToCp1251(error)};
    ProjectWriteResult result = writeProject(tree, ini);
    if (!result.ok)
        return result;
    // The INI is saved only after the section was built in memory, so a refused tree never touches
    // the file.
    if (!ini.save(path, 0644, error))
        return {false, cannotWrite + common::utf8ToCp1251(error)};
    return result;
}

ProjectReadResult readProject(TreeOperations& ops, const common::IniFile& ini) {
    ConfigTree& tree = ops.tree();
    std::optional<std::string> fault;
    {
        // The lock and the update bracket are released on every path out of this block, the early
        // return included.
        std::lock_guard<ConfigTree::Lock> lock(tree.lock());
        TreeUpdate update(tree);
        tree.clear();
        // Without the first computer key the file holds no configuration, and the cleared tree
        // gets a fresh computer instead.
        if (!ini.hasKey(projectSection, "0Item0")) {
            ops.freshComputer();
            return {ProjectRead::NoConfiguration, {}};
        }
        fault = readRecords(ops, ini);
        // After a record fault the expanded flags are not read. The nodes made so far keep their
        // default expansion.
        if (!fault)
            readExpandedFlags(tree, ini);
    }
    if (fault) {
        // Shown after the tree lock is released: the message waits for the operator.
        ops.prompt().error(errorCaption, *fault);
        return {ProjectRead::Error, *fault};
    }
    return {ProjectRead::Loaded, {}};
}

ProjectReadResult readProject(TreeOperations& ops, const std::string& path) {
    common::IniFile ini;
    std::string error;
    if (!ini.load(path, error) && !error.empty()) {
        // An unreadable file is read as an empty INI, so the tree still gets a fresh computer and
        // the outcome is NoConfiguration. The message carries the reason.
        ProjectReadResult result = readProject(ops, common::IniFile());
        result.message = cannotRead + common::utf8ToCp1251(error);
        return result;
    }
    return readProject(ops, ini);
}

} // namespace brennik
