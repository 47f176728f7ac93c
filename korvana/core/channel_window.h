// channel_window: what a channel window (TfrmChild) shows that does not depend on widgets: its
// caption, the labels and first seven values of its summary table, the measurement table's
// headers. Texts are cp1251.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "core/archive_tree.h"

namespace korvana {

inline constexpr std::size_t kSummaryRowCount = 12;

// Column 1 of the summary table, rows 0 to 11: " Сеть", " Компьютер", " COM-порт", " Прибор",
// " Сетевой адрес прибора", " Канал", " Адрес канала", " Время первого измерения",
// " Время последнего измерения", " Минимальное измеренное значение",
// " Максимальное измеренное значение", " Кол-во измерений".
const std::array<std::string, kSummaryRowCount>& summaryLabels();

// Column 2, rows 0 to 6, for the channel node `channelIndex`: "Norvath Network", the captions of
// the computer, port and device nodes, the device address in decimal, the channel's caption, the
// channel number in decimal. Throws std::invalid_argument for a node that is not a channel.
std::array<std::string, 7> summaryHeadValues(const ArchiveTree& tree, std::size_t channelIndex);

// The measurement table's headers, columns 1 to 3: "Время", "Значение", "Код ошибки"; and the
// display labels of the three result fields after a load: "Дата/Время", "Значение", "Код ошибки".
const std::array<std::string, 3>& measurementHeaders();
const std::array<std::string, 3>& measurementFieldLabels();

// The window's pages, in order: "Общие данные", "Измерение", "Визуализация", "Админ".
const std::array<std::string, 4>& channelPageCaptions();

} // namespace korvana
