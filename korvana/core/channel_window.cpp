/*
 * Supplies the fixed texts of a channel window as cp1251 byte strings, each held in a
 * function-local static array and returned by reference. summaryHeadValues() builds the first
 * summary values from the channel's path in the archive tree.
 */
#include "core/channel_window.h"

#include <stdexcept>

namespace korvana {

const std::array<std::string, kSummaryRowCount>& summaryLabels() {
    // The function-local static is built once, on the first call, and lives until the program
    // ends, so the returned reference stays valid.
    static const std::array<std::string, kSummaryRowCount> labels = {
        // " Сеть"
        " \xD1\xE5\xF2\xFC",
        // " Компьютер"
        " \xCA\xEE\xEC\xEF\xFC\xFE\xF2\xE5\xF0",
        // " COM-порт"
        " COM-\xEF\xEE\xF0\xF2",
        // " Прибор"
        " \xCF\xF0\xE8\xE1\xEE\xF0",
        // " Сетевой адрес прибора"
        " \xD1\xE5\xF2\xE5\xE2\xEE\xE9 \xE0\xE4\xF0\xE5\xF1 \xEF\xF0\xE8\xE1\xEE\xF0\xE0",
        // " Канал"
        " \xCA\xE0\xED\xE0\xEB",
        // " Адрес канала"
        " \xC0\xE4\xF0\xE5\xF1 \xEA\xE0\xED\xE0\xEB\xE0",
        // " Время первого измерения"
        " \xC2\xF0\xE5\xEC\xFF \xEF\xE5\xF0\xE2\xEE\xE3\xEE \xE8\xE7\xEC\xE5\xF0\xE5\xED\xE8\xFF",
        // " Время последнего измерения"
        " \xC2\xF0\xE5\xEC\xFF \xEF\xEE\xF1\xEB\xE5\xE4\xED\xE5\xE3\xEE \xE8\xE7\xEC\xE5\xF0\xE5\xED\xE8\xFF",
        // " Минимальное измеренное значение"
        " \xCC\xE8\xED\xE8\xEC\xE0\xEB\xFC\xED\xEE\xE5 \xE8\xE7\xEC\xE5\xF0\xE5\xED\xED\xEE\xE5 "
        "\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5",
        // " Максимальное измеренное значение"
        " \xCC\xE0\xEA\xF1\xE8\xEC\xE0\xEB\xFC\xED\xEE\xE5 \xE8\xE7\xEC\xE5\xF0\xE5\xED\xED\xEE\xE5 "
        "\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5",
        // " Кол-во измерений"
        " \xCA\xEE\xEB-\xE2\xEE \xE8\xE7\xEC\xE5\xF0\xE5\xED\xE8\xE9",
    };
    return labels;
}

std::array<std::string, 7> summaryHeadValues(const ArchiveTree& tree, std::size_t channelIndex) {
    // Only a path of exactly four nodes whose target node is a channel is accepted; any other node
    // throws before anything is read.
    const std::vector<std::size_t> path = tree.pathTo(channelIndex);
    if (path.size() != 4 || tree.node(channelIndex).level != NodeLevel::Channel) {
        throw std::invalid_argument("node " + std::to_string(channelIndex) + " is not a channel");
    }
    const TreeNode& channel = tree.node(path[3]);
    // Values follow the path from its first node down, and the fourth node supplies the address,
    // caption and number. The leading network name is a constant, the same for every channel.
    return {
        "Norvath Network",
        tree.node(path[0]).caption,
        tree.node(path[1]).caption,
        tree.node(path[2]).caption,
        std::to_string(channel.deviceAddress),
        channel.caption,
        std::to_string(channel.channelNumber),
    };
}

const std::array<std::string, 3>& measurementHeaders() {
    // Only the first entry differs from measurementFieldLabels(); the second and third byte
    // strings are the same.
    static const std::array<std::string, 3> headers = {
        // "Время"
        "\xC2\xF0\xE5\xEC\xFF",
        // "Значение"
        "\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5",
        // "Код ошибки"
        "\xCA\xEE\xE4 \xEE\xF8\xE8\xE1\xEA\xE8",
    };
    return headers;
}

const std::array<std::string, 3>& measurementFieldLabels() {
    static const std::array<std::string, 3> labels = {
        // "Дата/Время"
        "\xC4\xE0\xF2\xE0/\xC2\xF0\xE5\xEC\xFF",
        // "Значение"
        "\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5",
        // "Код ошибки"
        "\xCA\xEE\xE4 \xEE\xF8\xE8\xE1\xEA\xE8",
    };
    return labels;
}

const std::array<std::string, 4>& channelPageCaptions() {
    // The order of the entries is the window's page order.
    static const std::array<std::string, 4> captions = {
        // "Общие данные"
        "\xCE\xE1\xF9\xE8\xE5 \xE4\xE0\xED\xED\xFB\xE5",
        // "Измерение"
        "\xC8\xE7\xEC\xE5\xF0\xE5\xED\xE8\xE5",
        // "Визуализация"
        "\xC2\xE8\xE7\xF3\xE0\xEB\xE8\xE7\xE0\xF6\xE8\xFF",
        // "Админ"
        "\xC0\xE4\xEC\xE8\xED",
    };
    return captions;
}

} // namespace korvana
