// korvana_chart_bench [POINTS] [--runs N]
//
// A channel chart of 1200 x 700 pixels with POINTS points (default 10^6; one a second, a slow sine
// with noise, as a busy channel's archive looks) is drawn off screen:
//   - reload: the points handed to the chart (setPoints, which fits the automatic axes) and drawn;
//   - redraw after each of the toolbar's commands: zoom in X five times, scroll left and right,
//     zoom out X back, zoom Y in and out; then the same with the 3D view on;
//   - redraw after a mouse-like pan of a zoomed X range across the whole time span.
// Each figure is the median of N runs (default 5) in milliseconds, with the best run beside it.
#include <QApplication>
#include <QSharedPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "chart/channel_chart.h"

namespace {

using Clock = std::chrono::steady_clock;
using korvana::chart::ChannelChart;
using korvana::chart::ChartCommand;
using korvana::chart::ChartToggle;

QSharedPointer<QCPGraphDataContainer> makePoints(int count) {
    QVector<QCPGraphData> points;
    points.reserve(count);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.8);
    const double start = 1.7e9; // seconds since 1970
    for (int i = 0; i < count; ++i)
        points.append(QCPGraphData(start + i, 20.0 + 5.0 * std::sin(i / 3600.0) + noise(random)));
    auto container = QSharedPointer<QCPGraphDataContainer>::create();
    container->set(points, true);
    return container;
}

double milliseconds(const std::function<void()>& work) {
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Figure {
    double median = 0;
    double best = 0;
};

Figure measure(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        prepare();
        times.push_back(milliseconds(work));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

void print(const char* what, const Figure& f) {
    std::printf("  %-44s %9.1f ms  (best %.1f)\n", what, f.median, f.best);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 1000000;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            count = std::max(2, std::atoi(argv[i]));
    }

    ChannelChart chart;
    chart.resize(1200, 700);
    chart.setToggles({true, true, false});
    const auto t0 = Clock::now();
    const QSharedPointer<QCPGraphDataContainer> points = makePoints(count);
    std::printf("chart of %d points, %dx%d pixels, %d runs each (%.0f ms to make the points)\n", count,
                chart.width(), chart.height(), runs,
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count());

    for (const bool threeD : {false, true}) {
        std::printf("%s\n", threeD ? "3D view" : "2D view");
        if (chart.view().view3D != threeD)
            chart.toggle(ChartToggle::View3D);
        auto automatic = [&] { chart.setToggles({true, true, threeD}); };
        print("reload (set the points, fit, draw)", measure(runs, automatic, [&] {
                  chart.setPoints(points);
                  chart.redrawNow();
              }));
        print("redraw, whole range", measure(
                                         runs, [] {}, [&] { chart.redrawNow(); }));
        const ChartCommand steps[] = {ChartCommand::ZoomInX,     ChartCommand::ZoomInX,
                                      ChartCommand::ZoomInX,     ChartCommand::ZoomInX,
                                      ChartCommand::ZoomInX,     ChartCommand::ScrollLeft,
                                      ChartCommand::ScrollRight, ChartCommand::ZoomOutX,
                                      ChartCommand::ZoomInY,     ChartCommand::ZoomOutY};
        print("10 toolbar commands, each redrawn", measure(runs, automatic, [&] {
                  for (ChartCommand c : steps) {
                      chart.command(c);
                      chart.redrawNow();
                  }
              }));
        // A tenth of the span shown, panned across the whole span in 20 steps (as a drag does).
        print("20 pan steps of a tenth of the span", measure(runs, automatic, [&] {
                  const double first = points->constBegin()->key;
                  const double span = (points->constEnd() - 1)->key - first;
                  for (int s = 0; s < 20; ++s) {
                      const double from = first + span * 0.9 * s / 19.0;
                      chart.setManualRanges(korvana::chart::AxisRange{from, from + span / 10}, std::nullopt);
                      chart.redrawNow();
                  }
              }));
    }
    return 0;
}
