/*
 * Translates QPainter calls into metafile records appended to records_, remembering the selected
 * pen, brush and font so that equal ones are not created again. Each draw call first runs
 * prepare(), which stops once the size limit has been hit and otherwise emits any clip change.
 * Shapes are then mapped through the transform to 16-bit device pixels, thinned and cut to record
 * limits, and each record must pass room() before append(). Clip changes and end() restore the
 * saved context, after which releaseAll() deletes the objects and forgets the text colour and fill
 * mode, so they are set again.
 */
#include "picture/wmf_engine.h"

#include "common/cp1251.h"
#include "picture/wmf_records.h"

#include <QFontInfo>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QTextItem>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvana::picture {

namespace {

constexpr int kPsSolid = 0, kPsDash = 1, kPsDot = 2, kPsDashDot = 3, kPsDashDotDot = 4, kPsNull = 5;
constexpr int kBsSolid = 0, kBsNull = 1;
constexpr std::uint16_t kAlternate = 1, kWinding = 2;
// Room kept below the size limit for the object and clip records of one drawing call, the closing
// records and the headers.
constexpr qint64 kSlackBytes = 4096;

constexpr std::uint8_t kVariableSwiss = 0x22, kVariableRoman = 0x12, kFixedModern = 0x31;
constexpr std::uint16_t kTransparent = 1;
constexpr std::uint16_t kTaBaseline = 24;

QByteArray restoreDc() {
    return wmf::Record(wmf::kRestoreDc).i16(-1).finish();
}

// Custom dash patterns and any other style fall back to solid.
int penStyle(Qt::PenStyle s) {
    switch (s) {
    case Qt::NoPen:
        return kPsNull;
    case Qt::DashLine:
        return kPsDash;
    case Qt::DotLine:
        return kPsDot;
    case Qt::DashDotLine:
        return kPsDashDot;
    case Qt::DashDotDotLine:
        return kPsDashDotDot;
    default:
        return kPsSolid;
    }
}

// Drops repeated points and the inner points of straight runs: a chart of 10^6 samples becomes a
// line of at most a few points per pixel column without changing what is drawn.
std::vector<QPoint> thin(const std::vector<QPoint>& in) {
    // With a=(0,0), b=(1,0) and p=(2,0), cross is 0 and dot is 1, so b is replaced by p. With
    // p=(0,0) instead, dot is -1 and b stays, which keeps the turn where a line doubles back. Only
    // consecutive duplicates are dropped.
    std::vector<QPoint> out;
    out.reserve(in.size());
    for (const QPoint& p : in) {
        if (!out.empty() && out.back() == p)
            continue;
        if (out.size() >= 2) {
            const QPoint a = out[out.size() - 2];
            const QPoint b = out.back();
            const qint64 cross =
                qint64(b.x() - a.x()) * (p.y() - b.y()) - qint64(b.y() - a.y()) * (p.x() - b.x());
            const qint64 dot =
                qint64(b.x() - a.x()) * (p.x() - b.x()) + qint64(b.y() - a.y()) * (p.y() - b.y());
            if (cross == 0 && dot > 0) { // b lies on the way from a to p
                out.back() = p;
                continue;
            }
        }
        out.push_back(p);
    }
    return out;
}

} // namespace

WmfEngine::WmfEngine(QSize size, int dpi, qint64 maxBytes)
    : QPaintEngine(QPaintEngine::AllFeatures), dpi_(dpi), maxBytes_(maxBytes) {
    // Saved before any object is selected: restoring it selects none of ours.
    saveContext();
    // These select a null pen and a null brush, taking slots 0 and 1, which keeps the covering
    // rectangle invisible.
    usePen(false);
    useBrush(false);
    append(wmf::box(wmf::kRectangle, QRect(QPoint(0, 0), size)));
}

// Builds what end() would emit without changing any state, so bytes() gives a closed file while
// painting is still active; objects are deleted after the restore, once none of them is selected.
QByteArray WmfEngine::closingRecords() const {
    QByteArray out;
    if (saved_)
        out.append(restoreDc());
    for (const Selected* s : {&pen_, &brush_, &font_})
        if (s->slot >= 0)
            out.append(wmf::Record(wmf::kDeleteObject).u16(std::uint16_t(s->slot)).finish());
    return out;
}

// After an end(), saved_ is false, so a new begin() saves a fresh context. The clip is cleared for
// the new painter, while emittedClip_ still tracks what is in effect.
bool WmfEngine::begin(QPaintDevice*) {
    if (!saved_)
        saveContext();
    clip_.reset();
    clipEnabled_ = true;
    setActive(true);
    return true;
}

bool WmfEngine::end() {
    if (saved_) { // deselects our objects, so they can be deleted
        append(restoreDc());
        saved_ = false;
    }
    // emittedClip_ is cleared next because the restore has removed the clip that was intersected.
    releaseAll();
    emittedClip_.reset();
    setActive(false);
    return true;
}

void WmfEngine::updateState(const QPaintEngineState& state) {
    const DirtyFlags flags = state.state();
    if (flags & DirtyPen)
        statePen_ = state.pen();
    if (flags & DirtyBrush)
        stateBrush_ = state.brush();
    if (flags & DirtyFont)
        stateFont_ = state.font();
    // The transform first: a clip is given in the coordinates of the transform set with it.
    if (flags & DirtyTransform)
        transform_ = state.transform();
    if (flags & DirtyClipPath)
        updateClip(state.clipPath(), state.clipOperation());
    if (flags & DirtyClipRegion) {
        QPainterPath path;
        path.addRect(QRectF(state.clipRegion().boundingRect()));
        updateClip(path, state.clipOperation());
    }
    if (flags & DirtyClipEnabled)
        clipEnabled_ = state.isClipEnabled();
}

// Keeps the clip's bounding box in device pixels, using the transform in effect now. An
// intersection narrows an existing clip, while a replacement (or an intersection with no earlier
// clip) sets it outright: (0,0,100,100) intersected with (50,50,100,100) leaves (50,50,50,50).
void WmfEngine::updateClip(const QPainterPath& path, Qt::ClipOperation op) {
    if (op == Qt::NoClip) {
        clip_.reset();
        return;
    }
    const QRectF r = transform_.mapRect(path.boundingRect());
    if (op == Qt::IntersectClip && clip_)
        clip_ = clip_->intersected(r);
    else
        clip_ = r;
}

void WmfEngine::applyClip() {
    std::optional<QRect> wanted;
    if (clipEnabled_ && clip_) {
        const QRectF& c = *clip_;
        // The clip is rounded outward to whole pixels, and right and bottom become QRect's
        // inclusive edges, so 10.5 to 20.2 gives left 10 and right 20.
        wanted =
            QRect(QPoint(wmf::clamp16(std::floor(c.left())), wmf::clamp16(std::floor(c.top()))),
                  QPoint(wmf::clamp16(std::ceil(c.right())) - 1, wmf::clamp16(std::ceil(c.bottom())) - 1));
    }
    if (wanted == emittedClip_)
        return;
    if (emittedClip_ && saved_) {
        // A clip can only be narrowed: go back to the saved context, which has none of our objects
        // selected, and make new objects when they are next used.
        append(restoreDc());
        releaseAll();
        saveContext();
    }
    // A clip that was switched off or removed needs only the restore above; a new one is
    // intersected with the current context.
    if (wanted)
        append(wmf::box(wmf::kIntersectClipRect, *wanted));
    emittedClip_ = wanted;
}

bool WmfEngine::prepare() {
    if (overflowed_)
        return false;
    applyClip();
    return true;
}

// Overflow is sticky: once one record is refused, every later call fails, even for a smaller
// record, so nothing is drawn after a gap. A record passes only while the existing records, the
// new record and kSlackBytes together stay within maxBytes_.
bool WmfEngine::room(qsizetype bytes) {
    if (overflowed_ || records_.size() + qint64(bytes) + kSlackBytes > maxBytes_)
        overflowed_ = true;
    return !overflowed_;
}

void WmfEngine::saveContext() {
    append(wmf::Record(wmf::kSaveDc).finish());
    // The text modes again: libwmf's player does not carry them over a SaveDC (and a restored
    // context has them from before the save anyway).
    append(wmf::Record(wmf::kSetBkMode).u16(kTransparent).finish());
    append(wmf::Record(wmf::kSetTextAlign).u16(kTaBaseline).finish());
    saved_ = true;
}

void WmfEngine::append(const QByteArray& record) {
    records_.append(record);
    // Records are whole 16-bit words, so size / 2 is exact; the maximum feeds the header's
    // largest-record field.
    maxRecordWords_ = std::max<std::uint32_t>(maxRecordWords_, std::uint32_t(record.size() / 2));
}

// The table only grows when every slot is taken, so its final size is the largest number of
// objects alive at once, which the header needs.
int WmfEngine::createObject(const QByteArray& record) {
    // A new object takes the lowest free slot of the table, as the player assigns it.
    auto free = std::find(slots_.begin(), slots_.end(), false);
    int slot;
    if (free == slots_.end()) {
        slot = int(slots_.size());
        slots_.push_back(true);
    } else {
        slot = int(free - slots_.begin());
        *free = true;
    }
    append(record);
    return slot;
}

// A creation record equal to the current key emits nothing. Otherwise the new object is created
// and selected before the old one is deleted, so the old one is never deleted while selected; for
// that moment both objects hold a slot.
void WmfEngine::select(Selected& current, const QByteArray& creation) {
    if (current.slot >= 0 && current.key == creation)
        return;
    const int slot = createObject(creation);
    append(wmf::Record(wmf::kSelectObject).u16(std::uint16_t(slot)).finish());
    if (current.slot >= 0) { // no longer selected: free its slot
        append(wmf::Record(wmf::kDeleteObject).u16(std::uint16_t(current.slot)).finish());
        slots_[std::size_t(current.slot)] = false;
    }
    current.slot = slot;
    current.key = creation;
}

// Follows a RestoreDC in applyClip() and end(). The text colour and fill mode are forgotten
// because the restore brings back their earlier values.
void WmfEngine::releaseAll() {
    for (Selected* s : {&pen_, &brush_, &font_}) {
        if (s->slot < 0)
            continue;
        append(wmf::Record(wmf::kDeleteObject).u16(std::uint16_t(s->slot)).finish());
        slots_[std::size_t(s->slot)] = false;
        *s = Selected{};
    }
    textColor_.reset();
    polyFillMode_ = 0;
}

// Non-cosmetic widths are scaled by the transform's area factor: scaling both axes by 2 gives
// determinant 4, so a 1.5 pen becomes 3 pixels. A pen whose brush is NoBrush becomes a null pen.
void WmfEngine::usePen(bool strokes) {
    const QPen& pen = statePen_;
    if (!strokes || pen.style() == Qt::NoPen || pen.brush().style() == Qt::NoBrush) {
        select(pen_, wmf::createPen(kPsNull, 0, Qt::black));
        return;
    }
    double width = pen.widthF();
    if (!pen.isCosmetic())
        width *= std::sqrt(std::abs(transform_.determinant()));
    const int w = std::max(1, int(std::lround(std::min(width, 32767.0))));
    // Dashed styles are drawn by viewers only for one-pixel pens.
    const int style = w > 1 ? kPsSolid : penStyle(pen.style());
    select(pen_, wmf::createPen(style, w, pen.color()));
}

// Gradient brushes fill with their first stop's colour; other patterned brushes use brush.color().
void WmfEngine::useBrush(bool fills) {
    const QBrush& brush = stateBrush_;
    if (!fills || brush.style() == Qt::NoBrush) {
        select(brush_, wmf::createBrush(kBsNull, Qt::black));
        return;
    }
    QColor c = brush.color();
    if (brush.gradient() && !brush.gradient()->stops().isEmpty())
        c = brush.gradient()->stops().first().second;
    select(brush_, wmf::createBrush(kBsSolid, c));
}

// Points are mapped through the current transform and clamped to 16 bits; with closed and more
// than one point, the first point is repeated at the end.
std::vector<QPoint> WmfEngine::devicePoints(const QPointF* points, int count, bool closed) const {
    std::vector<QPoint> out;
    out.reserve(std::size_t(count) + 1);
    for (int i = 0; i < count; ++i) {
        const QPointF p = transform_.map(points[i]);
        out.emplace_back(wmf::clamp16(p.x()), wmf::clamp16(p.y()));
    }
    if (closed && count > 1)
        out.push_back(out.front());
    return out;
}

void WmfEngine::emitPolyline(const std::vector<QPoint>& all) {
    const std::vector<QPoint> points = thin(all);
    if (points.size() < 2)
        return;
    usePen(true);
    // Long lines go out in pieces that share their end points, so the line stays unbroken.
    std::size_t start = 0;
    // With the per-record limit N, a line of 2N - 1 points goes out as points 0 to N-1 and then
    // N-1 to 2N-2. A refused piece drops the rest of the line.
    while (start + 1 < points.size()) {
        const std::size_t count = std::min<std::size_t>(wmf::kMaxPointsPerRecord, points.size() - start);
        const QByteArray record = wmf::poly(wmf::kPolyline, std::span(points).subspan(start, count));
        if (!room(record.size()))
            return;
        append(record);
        start += count - 1;
    }
}

void WmfEngine::emitPolygon(std::vector<QPoint> points, Qt::FillRule rule) {
    points = thin(points);
    if (points.size() < 3)
        return;
    if (points.size() > std::size_t(wmf::kMaxPointsPerRecord)) {
        // A polygon cannot be split; keep an even selection of its corners.
        std::vector<QPoint> reduced;
        reduced.reserve(wmf::kMaxPointsPerRecord);
        // Kept corner i is points[i * (n - 1) / (N - 1)], so i = 0 and i = N - 1 give the first
        // and last corners, and the rest are spread evenly between them.
        for (int i = 0; i < wmf::kMaxPointsPerRecord; ++i)
            reduced.push_back(points[std::size_t(i) * (points.size() - 1) / (wmf::kMaxPointsPerRecord - 1)]);
        points = std::move(reduced);
    }
    const int mode = rule == Qt::WindingFill ? kWinding : kAlternate;
    // The fill mode record goes out only on a change; polyFillMode_ is 0 at start and after
    // releaseAll(), which matches neither mode, so the next polygon sets it.
    if (mode != polyFillMode_) {
        append(wmf::Record(wmf::kSetPolyFillMode).u16(std::uint16_t(mode)).finish());
        polyFillMode_ = mode;
    }
    usePen(true);
    useBrush(true);
    const QByteArray record = wmf::poly(wmf::kPolygon, points);
    if (room(record.size()))
        append(record);
}

void WmfEngine::drawPolygon(const QPointF* points, int pointCount, PolygonDrawMode mode) {
    if (pointCount <= 0 || !prepare())
        return;
    if (mode == PolylineMode) {
        emitPolyline(devicePoints(points, pointCount, false));
        return;
    }
    std::vector<QPoint> device = devicePoints(points, pointCount, false);
    if (stateBrush_.style() == Qt::NoBrush) { // outline only: a closed polyline has no point limit
        device.push_back(device.front());
        emitPolyline(device);
        return;
    }
    // Convex and odd-even polygons both fill with the alternate rule; only WindingMode fills with
    // the winding rule.
    emitPolygon(std::move(device), mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
}

void WmfEngine::drawPath(const QPainterPath& path) {
    if (!prepare())
        return;
    const bool fills = stateBrush_.style() != Qt::NoBrush;
    // toSubpathPolygons flattens curves. A closed subpath with a filling brush becomes a polygon.
    // Every other subpath becomes a polyline, and a closed one keeps its closing segment because
    // its last point repeats the first.
    for (const QPolygonF& polygon : path.toSubpathPolygons()) {
        if (polygon.size() < 2)
            continue;
        const bool closed = polygon.isClosed();
        if (closed && fills) {
            emitPolygon(devicePoints(polygon.constData(), int(polygon.size()), false), path.fillRule());
        } else {
            emitPolyline(devicePoints(polygon.constData(), int(polygon.size()), false));
        }
    }
}

void WmfEngine::drawRects(const QRectF* rects, int rectCount) {
    if (!prepare())
        return;
    // Translation and scaling keep a rectangle axis-aligned; rotation or shear sends it through
    // drawPolygon as four corners.
    const bool axisAligned = transform_.type() <= QTransform::TxScale;
    for (int i = 0; i < rectCount; ++i) {
        if (!axisAligned) {
            const QPolygonF polygon(rects[i]);
            drawPolygon(polygon.constData(), int(polygon.size()), OddEvenMode);
            continue;
        }
        const QRectF d = transform_.mapRect(rects[i]);
        usePen(true);
        useBrush(true);
        // Viewers leave out the right and bottom edge; the pen runs along the rectangle's border.
        const bool stroked = statePen_.style() != Qt::NoPen;
        const QRect r(QPoint(wmf::clamp16(d.left()), wmf::clamp16(d.top())),
                      QPoint(wmf::clamp16(d.right()) + (stroked ? 0 : -1),
                             wmf::clamp16(d.bottom()) + (stroked ? 0 : -1)));
        const QByteArray record = wmf::box(wmf::kRectangle, r);
        // A refused rectangle ends the loop; the remaining ones would also be refused, since
        // overflow is sticky.
        if (!room(record.size()))
            return;
        append(record);
    }
}

void WmfEngine::drawEllipse(const QRectF& rect) {
    if (!prepare())
        return;
    // Under rotation or shear the ellipse is not axis-aligned, so it goes out as a flattened path.
    if (transform_.type() > QTransform::TxScale) {
        QPainterPath path;
        path.addEllipse(rect);
        drawPath(path);
        return;
    }
    const QRectF d = transform_.mapRect(rect);
    usePen(true);
    useBrush(true);
    const QByteArray record =
        wmf::box(wmf::kEllipse, QRect(QPoint(wmf::clamp16(d.left()), wmf::clamp16(d.top())),
                                      QPoint(wmf::clamp16(d.right()), wmf::clamp16(d.bottom()))));
    if (room(record.size()))
        append(record);
}

void WmfEngine::drawTextItem(const QPointF& p, const QTextItem& textItem) {
    const QString text = textItem.text();
    if (text.isEmpty() || !prepare())
        return;
    const QFont font = textItem.font();
    // A 12 point font at 96 dpi gives 16 pixels; the height is then scaled like a pen width.
    double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi_ / 72.0;
    pixels *= std::sqrt(std::abs(transform_.determinant()));
    const int height = std::max(1, int(std::lround(std::min(pixels, 32767.0))));
    // Turned text (an axis title) keeps its direction: the picture's y axis points down, so a
    // clockwise angle of the transform is a negative escapement.
    const double degrees = std::atan2(transform_.m12(), transform_.m11()) * 180.0 / std::numbers::pi;
    // Escapement is in tenths of degrees: rotate(-90) gives m11 0 and m12 -1, so atan2 gives -90
    // degrees and escapement 900, with text reading upward. The remainder keeps the value within
    // ±3599.
    const int escapement = int(std::lround(-degrees * 10.0)) % 3600;
    // The face Qt laid the text out with, and the kind of face a player without it should take.
    const QFontInfo info(font);
    const std::uint8_t pitchAndFamily = info.fixedPitch()                  ? kFixedModern
                                        : info.styleHint() == QFont::Serif ? kVariableRoman
                                                                           : kVariableSwiss;
    // Weights from Bold up are written as 700 and lighter ones as 400. The creation record
    // includes height, angle and face, so changing any of them creates a new font, while repeated
    // text reuses the selected one.
    select(font_, wmf::createFont(height, font.weight() >= QFont::Bold ? 700 : 400, font.italic(), escapement,
                                  pitchAndFamily, common::utf8ToCp1251(info.family().toStdString())));
    const QRgb color = statePen_.color().rgb();
    // Text takes the pen's colour; the record goes out only when it differs from the last one
    // emitted.
    if (textColor_ != color) {
        append(wmf::Record(wmf::kSetTextColor).color(statePen_.color()).finish());
        textColor_ = color;
    }
    const QPointF d = transform_.map(p);
    // Text is converted to code page 1251 bytes, and the position is the baseline start, matching
    // the alignment set in saveContext().
    const std::string bytes = common::utf8ToCp1251(text.toStdString());
    const QByteArray record = wmf::textOut(QPoint(wmf::clamp16(d.x()), wmf::clamp16(d.y())),
                                           QByteArray(bytes.data(), qsizetype(bytes.size())));
    if (room(record.size()))
        append(record);
}

void WmfEngine::drawImageRecord(const QRectF& r, const QImage& image, const QRectF& sr) {
    if (image.isNull() || !prepare())
        return;
    // toAlignedRect rounds the source rectangle outward to whole pixels; a null copy draws
    // nothing.
    const QImage part = image.copy(sr.toAlignedRect());
    if (part.isNull())
        return;
    // Only the mapped bounding rectangle is used, so a rotated image is drawn upright over that
    // box.
    const QRectF d = transform_.mapRect(r);
    const QByteArray record = wmf::stretchDib(QRect(QPoint(wmf::clamp16(d.left()), wmf::clamp16(d.top())),
                                                    QSize(wmf::clamp16(d.width()), wmf::clamp16(d.height()))),
                                              part);
    if (room(record.size()))
        append(record);
}

void WmfEngine::drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) {
    drawImageRecord(r, pm.toImage(), sr);
}

void WmfEngine::drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) {
    drawImageRecord(r, image, sr);
}

} // namespace korvana::picture
