// A placeable Windows metafile as a paint device: draw on it with QPainter, then take the file's
// bytes or save it. One logical unit of the picture is one pixel; the placeable header states the
// pixels per inch, so viewers show the picture at its on-screen size.
//
// Drawn as records: pens, solid brushes, polylines (any length: split into records that share their
// end points), polygons (at most 32767 corners, longer ones evenly thinned), rectangles, ellipses,
// text (code page 1251, baseline aligned, transparent background, turned with the painter),
// images (24-bit DIBs) and rectangular clipping (a clip path's bounding box).
// Not kept: gradients and patterns (filled with their first colour) and opacity; coordinates
// outside the 16-bit range are clamped.
//
// The file never exceeds `maxFileBytes`: drawing past it is left out, complete() turns false and
// save() refuses to write the truncated picture.
#pragma once

#include <QByteArray>
#include <QPaintDevice>
#include <QSize>
#include <QString>

#include <memory>

namespace korvana::picture {

class WmfEngine;

class WmfDevice final : public QPaintDevice {
public:
    static constexpr qint64 kDefaultMaxFileBytes = qint64(256) << 20;

    explicit WmfDevice(QSize sizePixels, int dpi = 96, qint64 maxFileBytes = kDefaultMaxFileBytes);
    ~WmfDevice() override;
    WmfDevice(const WmfDevice&) = delete;
    WmfDevice& operator=(const WmfDevice&) = delete;

    QPaintEngine* paintEngine() const override;

    QSize size() const { return size_; }
    // The complete file: placeable header, metafile header, the records drawn so far, end record.
    QByteArray bytes() const;
    // False when some drawing was left out because the file reached its size limit.
    bool complete() const;
    // Writes bytes() through a temporary file that replaces `path` only when fully written. On
    // failure (also for an incomplete picture) the target is left as it was and `error` (if
    // given) receives the reason.
    bool save(const QString& path, QString* error) const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize size_;
    int dpi_;
    std::unique_ptr<WmfEngine> engine_;
};

} // namespace korvana::picture
