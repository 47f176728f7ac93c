// The paint engine behind WmfDevice: turns QPainter calls into metafile records in device pixels
// (one logical unit is one pixel of the picture).
//
// Clipping is kept as a rectangle (the bounding box of a clip path that is not a rectangle): the
// device context is saved once at the start, and a new clip restores it, re-creates the objects and
// intersects the new rectangle. Records stop at `maxBytes`; what comes after is left out and
// complete() turns false, so a picture never grows past what the file's size fields can state.
#pragma once

#include <QBrush>
#include <QByteArray>
#include <QFont>
#include <QPaintEngine>
#include <QPen>
#include <QSize>
#include <QTransform>

#include <cstdint>
#include <optional>
#include <vector>

namespace korvana::picture {

class WmfEngine final : public QPaintEngine {
public:
    // Starts with an invisible rectangle over the whole picture, so that players that measure the
    // drawing (rather than reading the placeable header) see the picture's full size.
    WmfEngine(QSize size, int dpi, qint64 maxBytes);

    bool begin(QPaintDevice* device) override;
    bool end() override;
    void updateState(const QPaintEngineState& state) override;
    void drawPath(const QPainterPath& path) override;
    void drawPolygon(const QPointF* points, int pointCount, PolygonDrawMode mode) override;
    void drawRects(const QRectF* rects, int rectCount) override;
    void drawEllipse(const QRectF& r) override;
    void drawTextItem(const QPointF& p, const QTextItem& textItem) override;
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override;
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                   Qt::ImageConversionFlags flags) override;
    Type type() const override { return QPaintEngine::User; }

    // Records drawn so far (without headers and end record), the largest record and the size of
    // the object table they need.
    const QByteArray& records() const { return records_; }
    std::uint32_t maxRecordWords() const { return maxRecordWords_; }
    int objectTableSize() const { return int(slots_.size()); }
    // The saved context restored and the objects still alive deleted (painting not ended yet).
    QByteArray closingRecords() const;
    // False when drawing was left out because the picture reached its size limit.
    bool complete() const { return !overflowed_; }

private:
    struct Selected {
        int slot = -1;
        QByteArray key; // the creation record; equal records need no new object
    };

    bool prepare(); // before each drawing: false when over the size limit; applies the clip
    bool room(qsizetype bytes);
    void applyClip();
    void saveContext();
    void updateClip(const QPainterPath& path, Qt::ClipOperation op);
    void append(const QByteArray& record);
    int createObject(const QByteArray& record);
    void select(Selected& current, const QByteArray& creation);
    void releaseAll();
    void usePen(bool strokes);
    void useBrush(bool fills);
    void emitPolyline(const std::vector<QPoint>& points);
    void emitPolygon(std::vector<QPoint> points, Qt::FillRule rule);
    std::vector<QPoint> devicePoints(const QPointF* points, int count, bool closed) const;
    void drawImageRecord(const QRectF& r, const QImage& image, const QRectF& sr);

    int dpi_;
    qint64 maxBytes_;
    bool overflowed_ = false;
    bool saved_ = false; // a SaveDC is outstanding
    QByteArray records_;
    std::uint32_t maxRecordWords_ = 0;
    std::vector<bool> slots_;
    Selected pen_;
    Selected brush_;
    Selected font_;
    std::optional<QRgb> textColor_;
    int polyFillMode_ = 0;
    QPen statePen_;
    QBrush stateBrush_;
    QFont stateFont_;
    QTransform transform_;
    std::optional<QRectF> clip_; // in device pixels; empty: no clip set
    bool clipEnabled_ = true;
    std::optional<QRect> emittedClip_;
};

} // namespace korvana::picture
