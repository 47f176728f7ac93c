/*
 * Encodes placeable Windows metafile pieces as little-endian byte arrays. put16 and put32 write
 * the raw integers. Record collects a record's parameters and finish() puts the size and function
 * in front of them. The free functions build the two headers and each kind of drawing record.
 * metaHeader takes the file's total word count and the largest record's word count, so a caller
 * can only build it once every record exists; the pieces are then joined with the placeable header
 * first and the meta header second.
 */
#include "picture/wmf_records.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace korvana::picture::wmf {

namespace {

// Low byte first, so 0x0300 becomes the bytes 00 03.
void put16(QByteArray& out, std::uint16_t v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

// Low word first, so kPlaceableKey 0x9AC6CDD7 is written as D7 CD C6 9A.
void put32(QByteArray& out, std::uint32_t v) {
    put16(out, std::uint16_t(v & 0xFFFF));
    put16(out, std::uint16_t(v >> 16));
}

} // namespace

// A NaN or infinite value becomes 0. Other values are clamped to the int16 range and then rounded
// half away from zero: 40000.4 gives 32767 and -1.5 gives -2.
std::int16_t clamp16(double v) {
    if (!std::isfinite(v))
        return 0;
    return std::int16_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

Record::Record(Function function) : function_(function) {}

Record& Record::u16(std::uint16_t v) {
    put16(params_, v);
    return *this;
}

// The value is clamped first and then reinterpreted as unsigned, so -1 is written as FF FF and
// 70000 as 32767.
Record& Record::i16(int v) {
    put16(params_, std::uint16_t(std::clamp(v, -32768, 32767)));
    return *this;
}

Record& Record::u32(std::uint32_t v) {
    put32(params_, v);
    return *this;
}

// toRgb converts colours held in other specs, such as HSV, before the components are read. Alpha
// is dropped, and the fourth byte is always 0.
Record& Record::color(const QColor& c) {
    const QColor rgb = c.toRgb();
    params_.append(char(rgb.red()));
    params_.append(char(rgb.green()));
    params_.append(char(rgb.blue()));
    params_.append(char(0));
    return *this;
}

// The padding keeps params_ at an even length, which finish() needs because it halves that length.
// Every other appender adds 2 or 4 bytes.
Record& Record::bytes(const QByteArray& b) {
    params_.append(b);
    if (b.size() % 2 != 0)
        params_.append(char(0));
    return *this;
}

QByteArray Record::finish() const {
    QByteArray out;
    out.reserve(6 + params_.size());
    // Size in 16-bit words: 3 words for the size field and the function, plus the parameters. For
    // example, 8 parameter bytes give 7 words, which is 14 bytes in all.
    put32(out, std::uint32_t(3 + params_.size() / 2));
    put16(out, function_);
    out.append(params_);
    return out;
}

// Produces 22 bytes: key, handle, the bounds as left, top, right and bottom, units per inch, a
// reserved 32-bit zero, then the checksum.
QByteArray placeableHeader(const QRect& bounds, int unitsPerInch) {
    QByteArray out;
    put32(out, kPlaceableKey);
    put16(out, 0); // handle, zero in files
    put16(out, std::uint16_t(clamp16(bounds.left())));
    put16(out, std::uint16_t(clamp16(bounds.top())));
    // Right and bottom are left+width and top+height, the exclusive edges. QRect(0,0,100,50) is
    // written as 0,0,100,50.
    put16(out, std::uint16_t(clamp16(bounds.left() + bounds.width())));
    put16(out, std::uint16_t(clamp16(bounds.top() + bounds.height())));
    put16(out, std::uint16_t(unitsPerInch));
    put32(out, 0);
    std::uint16_t checksum = 0;
    // The checksum is the XOR of the 10 little-endian words written so far, covering bytes 0 to
    // 19.
    for (int i = 0; i < 10; ++i)
        checksum ^= std::uint16_t(std::uint8_t(out[2 * i]) | (std::uint8_t(out[2 * i + 1]) << 8));
    put16(out, checksum);
    return out;
}

// Writes 9 words (18 bytes), matching kHeaderWords: type, header size, version 0x0300, file size
// in words, object count, largest record in words, and a trailing 0.
QByteArray metaHeader(std::uint32_t fileWords, int objectCount, std::uint32_t maxRecordWords) {
    QByteArray out;
    put16(out, 1); // memory metafile
    put16(out, kHeaderWords);
    put16(out, 0x0300);
    put32(out, fileWords);
    put16(out, std::uint16_t(objectCount));
    put32(out, maxRecordWords);
    put16(out, 0);
    return out;
}

// The pen width goes in as the x of a point whose y is 0.
QByteArray createPen(int style, int width, const QColor& c) {
    return Record(kCreatePenIndirect).u16(std::uint16_t(style)).i16(width).i16(0).color(c).finish();
}

// The trailing 0 is the hatch field.
QByteArray createBrush(int style, const QColor& c) {
    return Record(kCreateBrushIndirect).u16(std::uint16_t(style)).color(c).u16(0).finish();
}

QByteArray createFont(int height, int weight, bool italic, int escapement, std::uint8_t pitchAndFamily,
                      std::string_view faceCp1251) {
    // The face is cut to 31 bytes and zero-filled to 32, so a terminating zero always remains.
    QByteArray face(faceCp1251.data(), qsizetype(std::min<std::size_t>(faceCp1251.size(), 31)));
    face.append(QByteArray(32 - face.size(), '\0'));
    Record r(kCreateFontIndirect);
    // A negative height asks for the character height rather than the cell height. Escapement and
    // orientation get the same angle.
    r.i16(-height).i16(0).i16(escapement).i16(escapement).i16(weight);
    QByteArray flags;
    flags.append(char(italic ? 1 : 0));
    flags.append(char(0));   // underline
    flags.append(char(0));   // strike-out
    flags.append(char(204)); // RUSSIAN_CHARSET: the text bytes are code page 1251
    flags.append(char(0));   // output precision
    flags.append(char(0));   // clip precision
    flags.append(char(4));   // ANTIALIASED_QUALITY
    flags.append(char(pitchAndFamily));
    r.bytes(flags).bytes(face);
    return r.finish();
}

QByteArray poly(Function function, std::span<const QPoint> points) {
    Record r(function);
    // The point count is stored as 16 bits, so callers must keep the span within
    // kMaxPointsPerRecord.
    r.u16(std::uint16_t(points.size()));
    for (const QPoint& p : points)
        r.i16(p.x()).i16(p.y());
    return r.finish();
}

QByteArray box(Function function, const QRect& r) {
    // Parameters are written in reverse order. QRect(10,20,30,40) gives bottom 60, right 40, top
    // 20, left 10.
    return Record(function)
        .i16(r.top() + r.height())
        .i16(r.left() + r.width())
        .i16(r.top())
        .i16(r.left())
        .finish();
}

QByteArray textOut(const QPoint& at, const QByteArray& textCp1251) {
    // Odd-length text gets a pad byte from bytes(). The coordinates follow the text, y first.
    const QByteArray text = textCp1251.left(kMaxTextBytes);
    return Record(kTextOut).u16(std::uint16_t(text.size())).bytes(text).i16(at.y()).i16(at.x()).finish();
}

QByteArray stretchDib(const QRect& dest, const QImage& source) {
    QImage image = source.convertToFormat(QImage::Format_RGB888);
    // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to 16.
    const auto pixelBytes = [](QSize s) { return (qint64(s.width()) * 3 + 3) / 4 * 4 * s.height(); };
    QSize size = image.size();
    if (size.width() > 32767 || size.height() > 32767)
        size = size.scaled(32767, 32767, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (pixelBytes(size) > kMaxImageBytes) {
        // The square root is used because the pixel bytes scale with both sides. An image 4 times
        // over the limit has each side halved.
        const double factor = std::sqrt(double(kMaxImageBytes) / double(pixelBytes(size)));
        size = QSize(std::max(1, int(size.width() * factor)), std::max(1, int(size.height() * factor)));
    }
    if (size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int w = image.width();
    const int h = image.height();
    const qsizetype stride = (qsizetype(w) * 3 + 3) / 4 * 4;
    QByteArray dib;
    dib.reserve(40 + stride * h);
    put32(dib, 40);
    put32(dib, std::uint32_t(w));
    put32(dib, std::uint32_t(h)); // positive: rows bottom-up
    put16(dib, 1);
    put16(dib, 24);
    put32(dib, 0); // BI_RGB
    put32(dib, std::uint32_t(stride * h));
    put32(dib, 3780); // 96 dpi in pixels per metre
    put32(dib, 3780);
    put32(dib, 0);
    put32(dib, 0);
    // Rows are written from the bottom up to match the positive height in the header. RGB888 is
    // reordered to BGR.
    for (int y = h - 1; y >= 0; --y) {
        const uchar* line = image.constScanLine(y);
        QByteArray row(stride, '\0');
        for (int x = 0; x < w; ++x) { // BGR order in a DIB
            row[3 * x] = char(line[3 * x + 2]);
            row[3 * x + 1] = char(line[3 * x + 1]);
            row[3 * x + 2] = char(line[3 * x]);
        }
        dib.append(row);
    }
    // Parameters are reversed: raster op, colour usage, source size and origin, destination size
    // and origin, then the DIB itself.
    return Record(kStretchDib)
        .u32(0x00CC0020u) // SRCCOPY
        .u16(0)           // DIB_RGB_COLORS
        .i16(h)
        .i16(w)
        .i16(0)
        .i16(0)
        .i16(dest.height())
        .i16(dest.width())
        .i16(dest.top())
        .i16(dest.left())
        .bytes(dib)
        .finish();
}

} // namespace korvana::picture::wmf
