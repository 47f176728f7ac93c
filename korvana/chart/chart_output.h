// The chart on paper and in files.
//
// - printChart: on the given printer, in landscape, the chart laid out at its size on the screen
//   and stretched over the printable page less a margin of 1 % of the page on each side (so it
//   fills the page whatever its proportions on the screen, and its texts keep the size they have
//   on the screen relative to the chart); the printer's previous orientation is restored
//   afterwards.
// - saveChartBitmap: a Windows bitmap (.bmp) of the chart at its size on the screen.
// - saveChartMetafile: a placeable Windows metafile (.wmf) of the chart at its size on the screen.
// The files are written whole or not at all (a failed write leaves an existing file as it was).
// Each returns false with a reason in `error` when it fails (a printer that cannot start: "Не
// удалось начать печать: " and the reason of print::printerStartProblem).
#pragma once

#include <QString>

class QPrinter;

namespace korvana::chart {

class ChannelChart;

// The margin around the printed chart, as a fraction of the page's width and height.
inline constexpr double kPrintMargin = 0.01;

bool printChart(ChannelChart& chart, QPrinter& printer, QString* error);
bool saveChartBitmap(ChannelChart& chart, const QString& path, QString* error);
bool saveChartMetafile(ChannelChart& chart, const QString& path, QString* error);

} // namespace korvana::chart
