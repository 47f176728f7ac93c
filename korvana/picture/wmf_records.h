// Record encoding of placeable Windows metafiles: the byte layout of each record this picture writes.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <span>
#include <string_view>

namespace korvana::picture::wmf {

inline constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
inline constexpr int kPlaceableHeaderBytes = 22;
inline constexpr int kHeaderWords = 9;
// A polyline or polygon record holds at most this many points (a 16-bit signed count is the safe
// reading for every viewer).
inline constexpr int kMaxPointsPerRecord = 32767;
// A text record holds at most this many characters (its count is 16-bit).
inline constexpr int kMaxTextBytes = 32767;
// The metafile header counts the file in 16-bit words with a 32-bit field; pictures are kept well
// below that (and below what players load) so no size field can wrap.
inline constexpr qint64 kMaxFileBytes = qint64(1) << 30;
// An image record holds at most this many bytes of pixels; larger images are scaled down.
inline constexpr qint64 kMaxImageBytes = qint64(64) << 20;

enum Function : std::uint16_t {
    kEof = 0x0000,
    kSaveDc = 0x001E,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetPolyFillMode = 0x0106,
    kSetTextAlign = 0x012E,
    kRestoreDc = 0x0127,
    kSelectObject = 0x012D,
    kDeleteObject = 0x01F0,
    kSetTextColor = 0x0209,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kIntersectClipRect = 0x0416,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kTextOut = 0x0521,
    kStretchDib = 0x0F43,
};

// Builds one record: size in 16-bit words, function, then the parameters added.
class Record {
public:
    explicit Record(Function function);
    Record& u16(std::uint16_t v);
    Record& i16(int v); // clamped into the signed 16-bit range
    Record& u32(std::uint32_t v);
    Record& color(const QColor& c);     // COLORREF: red, green, blue, 0
    Record& bytes(const QByteArray& b); // padded to an even length
    QByteArray finish() const;          // the record with its size filled in

private:
    Function function_;
    QByteArray params_;
};

std::int16_t clamp16(double v);

QByteArray placeableHeader(const QRect& bounds, int unitsPerInch);
QByteArray metaHeader(std::uint32_t fileWords, int objectCount, std::uint32_t maxRecordWords);

QByteArray createPen(int style, int width, const QColor& c);
QByteArray createBrush(int style, const QColor& c);
// `escapement`: the text's direction in tenths of a degree, counter-clockwise on the picture;
// `pitchAndFamily`: what a player without the face falls back to (FF_SWISS | VARIABLE_PITCH, ...).
QByteArray createFont(int height, int weight, bool italic, int escapement, std::uint8_t pitchAndFamily,
                      std::string_view faceCp1251);
QByteArray poly(Function function, std::span<const QPoint> points);
QByteArray box(Function function, const QRect& r); // rectangle, ellipse or clip; right/bottom exclusive
QByteArray textOut(const QPoint& at, const QByteArray& textCp1251); // at most kMaxTextBytes kept
// A 24-bit DIB stretched over `dest`; images above kMaxImageBytes or 32767 pixels a side are scaled
// down first.
QByteArray stretchDib(const QRect& dest, const QImage& image);

} // namespace korvana::picture::wmf
