// Cutting the chart's line to the plot rectangle.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "chart/polyline_clip.h"

namespace korvana::chart {
namespace {

// A minimal point type with only x(), y() and a (double, double) constructor, enough for
// clipPolyline to read points and build cut ones without Qt.
struct Pt {
    Pt(double x, double y) : x_(x), y_(y) {}
    double x() const { return x_; }
    double y() const { return y_; }
    double x_, y_;
};

// Each run is written as [(x,y)...] with coordinates truncated to int, so cut points such as
// (10,50) compare as plain text; no runs give an empty string.
std::string text(const std::vector<std::vector<Pt>>& runs) {
    std::string out;
    for (const auto& run : runs) {
        out += "[";
        for (const Pt& p : run)
            out += "(" + std::to_string(static_cast<int>(p.x())) + "," +
                   std::to_string(static_cast<int>(p.y())) + ")";
        out += "]";
    }
    return out;
}

struct ClipCase {
    std::string name;
    std::vector<Pt> points;
    std::string want;
};

class PolylineClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(PolylineClip, KeepsOnlyThePiecesInsideTheBox) {
    // The box spans (0,0) to (100,50). The segment from (10,10) to (10,90) is cut at y = 50, which
    // gives the first run in LeavingAndComingBack its end at (10,50).
    const ClipBox box{0, 0, 100, 50};
    EXPECT_EQ(text(clipPolyline(GetParam().points, box)), GetParam().want);
}

// Both segments touching a NaN point count as gaps, so AGapEndsTheRun keeps only the runs before
// and after it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, PolylineClip,
    ::testing::Values(
        ClipCase{"WhollyInsideIsOneRun", {{10, 10}, {20, 40}, {90, 5}}, "[(10,10)(20,40)(90,5)]"},
        ClipCase{"EdgesCountAsInside", {{0, 0}, {100, 50}}, "[(0,0)(100,50)]"},
        ClipCase{"LeavingAndComingBackGivesTwoRuns",
                 {{10, 10}, {10, 90}, {20, 90}, {20, 10}},
                 "[(10,10)(10,50)][(20,50)(20,10)]"},
        ClipCase{"ASegmentCrossingTheWholeBoxIsCutAtBothEnds", {{-50, 25}, {150, 25}}, "[(0,25)(100,25)]"},
        ClipCase{"WhollyOutsideGivesNothing", {{-10, -10}, {-20, 80}, {200, 80}}, ""},
        ClipCase{"AGapEndsTheRun",
                 {{10, 10}, {20, 20}, {kNaN, kNaN}, {30, 30}, {40, 40}},
                 "[(10,10)(20,20)][(30,30)(40,40)]"},
        ClipCase{"ASinglePointDrawsNothing", {{10, 10}}, ""}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

} // namespace
} // namespace korvana::chart
