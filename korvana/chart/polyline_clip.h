// Cutting a polyline to a rectangle by geometry, so that a drawing stays inside the plot on every
// paint device, also on those that keep no clipping (the metafile) or that clamp far coordinates.
// No Qt: any container of points (size(), operator[]) whose point type has x(), y() and a
// (double, double) constructor.
//
// Rules: each segment is cut with the Liang-Barsky test; the pieces inside (edges included) form
// runs of connected points; a segment wholly outside ends the current run; a point with a NaN
// coordinate is a gap in the line and also ends the run. Runs of one point are dropped.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace korvana::chart {

struct ClipBox {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

namespace detail {

// Narrows [t0, t1] by one edge test; false when the segment lies wholly outside that edge.
inline bool clipTest(double p, double q, double& t0, double& t1) {
    if (p == 0)
        return q >= 0;
    const double r = q / p;
    if (p < 0) {
        if (r > t1)
            return false;
        if (r > t0)
            t0 = r;
    } else {
        if (r < t0)
            return false;
        if (r < t1)
            t1 = r;
    }
    return true;
}

} // namespace detail

template <class Points> auto clipPolyline(const Points& points, const ClipBox& box) {
    using P = std::remove_cvref_t<decltype(points[0])>;
    std::vector<std::vector<P>> runs;
    std::vector<P> run;
    bool open = false; // the run ends at the unclipped end of the previous segment
    auto finish = [&] {
        if (run.size() > 1)
            runs.push_back(std::move(run));
        run.clear();
        open = false;
    };
    const std::size_t n = static_cast<std::size_t>(points.size());
    for (std::size_t i = 1; i < n; ++i) {
        const P& a = points[i - 1];
        const P& b = points[i];
        const double ax = a.x(), ay = a.y(), bx = b.x(), by = b.y();
        if (std::isnan(ax) || std::isnan(ay) || std::isnan(bx) || std::isnan(by)) {
            finish();
            continue;
        }
        const double dx = bx - ax, dy = by - ay;
        double t0 = 0, t1 = 1;
        if (!detail::clipTest(-dx, ax - box.left, t0, t1) || !detail::clipTest(dx, box.right - ax, t0, t1) ||
            !detail::clipTest(-dy, ay - box.top, t0, t1) || !detail::clipTest(dy, box.bottom - ay, t0, t1)) {
            finish();
            continue;
        }
        if (!(open && t0 == 0)) {
            finish();
            run.emplace_back(ax + t0 * dx, ay + t0 * dy);
        }
        run.emplace_back(ax + t1 * dx, ay + t1 * dy);
        open = t1 == 1;
        if (!open)
            finish();
    }
    finish();
    return runs;
}

} // namespace korvana::chart
