/*
 * Wraps WmfEngine as a QPaintDevice: QPainter draws through paintEngine(), and metric() reports
 * the pixel size and dpi so that text is laid out at the picture's resolution. bytes() assembles
 * the file around the engine's records. It can be called before painting ends, because it appends
 * the engine's closing records itself. save() writes those bytes only when the picture is
 * complete.
 */
#include "picture/wmf_device.h"

#include "picture/wmf_engine.h"
#include "picture/wmf_records.h"

#include <QSaveFile>

#include <algorithm>

namespace korvana::picture {

namespace {

constexpr std::uint16_t kMmAnisotropic = 8;

} // namespace

// Size and dpi are clamped to 1..32767 so they fit signed 16-bit header fields, and the byte limit
// to 0..wmf::kMaxFileBytes.
WmfDevice::WmfDevice(QSize sizePixels, int dpi, qint64 maxFileBytes)
    : size_(std::clamp(sizePixels.width(), 1, 32767), std::clamp(sizePixels.height(), 1, 32767)),
      dpi_(std::clamp(dpi, 1, 32767)),
      engine_(std::make_unique<WmfEngine>(size_, dpi_,
                                          std::clamp<qint64>(maxFileBytes, 0, wmf::kMaxFileBytes))) {}

WmfDevice::~WmfDevice() = default;

QPaintEngine* WmfDevice::paintEngine() const {
    return engine_.get();
}

int WmfDevice::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth:
        return size_.width();
    case PdmHeight:
        return size_.height();
    // Millimetres come from pixels and dpi: 960 pixels at 96 dpi give 254.
    case PdmWidthMM:
        return qRound(size_.width() * 25.4 / dpi_);
    case PdmHeightMM:
        return qRound(size_.height() * 25.4 / dpi_);
    case PdmNumColors:
        return 0x7FFFFFFF;
    case PdmDepth:
        return 24;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return dpi_;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    default:
        return QPaintDevice::metric(metric);
    }
}

QByteArray WmfDevice::bytes() const {
    QByteArray setup;
    setup.append(wmf::Record(wmf::kSetMapMode).u16(kMmAnisotropic).finish());
    setup.append(wmf::Record(wmf::kSetWindowOrg).i16(0).i16(0).finish());
    // The window extent spans the whole picture at one logical unit per pixel, with height given
    // before width.
    setup.append(wmf::Record(wmf::kSetWindowExt).i16(size_.height()).i16(size_.width()).finish());
    const QByteArray eof = wmf::Record(wmf::kEof).finish();
    const QByteArray records = engine_->records() + engine_->closingRecords();

    // This counts every byte after the placeable header; halved, it becomes the header's size
    // field in words.
    const qsizetype bodyBytes = wmf::kHeaderWords * 2 + setup.size() + records.size() + eof.size();
    // The engine does not see these setup records; 5 words is the largest of them, with 3 header
    // words plus two coordinates.
    const std::uint32_t maxRecord = std::max<std::uint32_t>(engine_->maxRecordWords(), 5);
    QByteArray out;
    out.reserve(wmf::kPlaceableHeaderBytes + bodyBytes);
    out.append(wmf::placeableHeader(QRect(QPoint(0, 0), size_), dpi_));
    out.append(wmf::metaHeader(std::uint32_t(bodyBytes / 2), engine_->objectTableSize(), maxRecord));
    out.append(setup);
    out.append(records);
    out.append(eof);
    return out;
}

bool WmfDevice::complete() const {
    return engine_->complete();
}

bool WmfDevice::save(const QString& path, QString* error) const {
    if (!complete()) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл \"%1\": рисунок слишком велик для метафайла")
                         .arg(path);
        return false;
    }
    // QSaveFile writes to a temporary file, and commit() replaces path only after every byte has
    // been written.
    const QByteArray data = bytes();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace korvana::picture
