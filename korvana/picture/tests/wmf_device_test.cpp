#include "libwmf_svg.h"
#include "picture/wmf_device.h"
#include "wmf_test_reader.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace korvana::picture {
namespace {

using testing::readWmf;
using testing::renderWithLibwmf;
using testing::SvgContent;
using testing::WmfFile;

constexpr std::uint16_t kPolyline = 0x0325, kRectangle = 0x041B, kTextOut = 0x0521, kCreateFont = 0x02FB,
                        kCreatePen = 0x02FA, kSelect = 0x012D, kStretchDib = 0x0F43, kEllipse = 0x0418,
                        kSaveDc = 0x001E, kRestoreDc = 0x0127, kIntersectClip = 0x0416;

// The points of a small chart line in picture pixels.
std::vector<QPointF> chartLine() {
    std::vector<QPointF> points;
    for (int i = 0; i <= 30; ++i)
        points.emplace_back(50 + 10 * i, 150 - 80 * std::sin(i / 5.0));
    return points;
}

// True when `written` runs through the rounded `expected` points in order, any point left out lying
// exactly on the straight piece between its written neighbours.
bool followsLine(const std::vector<QPoint>& written, const std::vector<QPointF>& expected) {
    if (written.empty() || written.front() != expected.front().toPoint())
        return false;
    std::size_t w = 0;
    for (std::size_t i = 1; i < expected.size(); ++i) {
        const QPoint e = expected[i].toPoint();
        if (e == written[w]) // rounded onto the same pixel
            continue;
        if (w + 1 < written.size() && written[w + 1] == e) {
            ++w;
            continue;
        }
        if (w + 1 >= written.size())
            return false;
        const QPoint a = written[w], b = written[w + 1];
        if ((b.x() - a.x()) * (e.y() - a.y()) != (b.y() - a.y()) * (e.x() - a.x()))
            return false;
    }
    return w + 1 == written.size();
}

void drawChart(QPaintDevice& device) {
    QPainter p(&device);
    p.fillRect(QRect(0, 0, 400, 300), Qt::white);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(40, 20, 340, 240));
    p.setPen(QPen(Qt::red, 2));
    const std::vector<QPointF> line = chartLine();
    p.drawPolyline(line.data(), int(line.size()));
    p.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    p.setFont(font);
    p.drawText(QPointF(60, 285), QStringLiteral("Pressure"));
    p.drawText(QPointF(200, 285), QStringLiteral("Канал 1"));
}

TEST(WmfDevice, ChartIsAWellFormedPlaceableMetafile) {
    WmfDevice device(QSize(400, 300));
    drawChart(device);
    EXPECT_TRUE(device.complete());
    const WmfFile f = readWmf(device.bytes());
    ASSERT_EQ(f.problem, "");
    EXPECT_EQ(QRect(QPoint(f.left, f.top), QPoint(f.right, f.bottom)), QRect(QPoint(0, 0), QPoint(400, 300)));
    EXPECT_EQ(f.unitsPerInch, 96);
    EXPECT_EQ(f.created, f.deleted);
    EXPECT_EQ(f.objectCount, f.maxLiveObjects);

    // The red line with its points where the painter put them (inner points of straight runs may
    // be left out).
    const auto lines = f.polylines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(followsLine(lines[0], chartLine()));
    // The pen selected before it is red and two pixels wide.
    bool redPen = false;
    for (const auto* pen : f.all(kCreatePen))
        redPen |= pen->u16(1) == 2 && pen->params.mid(6, 3) == QByteArray("\xff\x00\x00", 3);
    EXPECT_TRUE(redPen);

    const auto rects = f.all(kRectangle);
    ASSERT_FALSE(rects.empty());
    const auto* frame = rects.back();
    // Left, top, right, bottom: the pen runs along x = 40..380 and y = 20..260 as on screen, and
    // the record's right and bottom edge are exclusive.
    EXPECT_EQ((std::array{frame->i16(3), frame->i16(2), frame->i16(1), frame->i16(0)}),
              (std::array{40, 20, 381, 261}));

    // Texts in code page 1251 at their baseline points, with a Cyrillic font.
    const auto texts = f.all(kTextOut);
    ASSERT_EQ(texts.size(), 2u);
    const auto* cyrillic = texts[1];
    const int length = cyrillic->u16(0);
    EXPECT_EQ(cyrillic->params.mid(2, length), QByteArray("\xca\xe0\xed\xe0\xeb 1"));
    const int after = 1 + (length + 1) / 2;
    EXPECT_EQ(QPoint(cyrillic->i16(after + 1), cyrillic->i16(after)), QPoint(200, 285));
    const auto fonts = f.all(kCreateFont);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0]->i16(0), -14);
    EXPECT_EQ(std::uint8_t(fonts[0]->params[13]), 204);  // RUSSIAN_CHARSET
    EXPECT_EQ(std::uint8_t(fonts[0]->params[17]), 0x22); // a proportional sans serif face
    EXPECT_TRUE(fonts[0]->params.mid(18).startsWith("DejaVu Sans"));
}

TEST(WmfDevice, LibwmfRendersTheChart) {
    WmfDevice device(QSize(400, 300));
    drawChart(device);
    const SvgContent svg = renderWithLibwmf(device.bytes());
    ASSERT_TRUE(svg.rendered) << svg.problem.toStdString();
    ASSERT_EQ(svg.polylines.size(), 1u);
    // Every rendered vertex is near a point of the chart line (one check for all of them, so a
    // wrong line gives one failure, not one per vertex), and the line's ends are there.
    const std::vector<QPointF> expected = chartLine();
    const auto& rendered = svg.polylines[0];
    ASSERT_GE(rendered.size(), 20u);
    const auto nearLine = [&](const QPointF& r) {
        const QPointF p = svg.toPicture(r, 400, 300);
        return std::any_of(expected.begin(), expected.end(),
                           [&](const QPointF& e) { return (e - p).manhattanLength() < 2.0; });
    };
    const auto stray = std::find_if_not(rendered.begin(), rendered.end(), nearLine);
    EXPECT_TRUE(stray == rendered.end()) << "vertex off the line: " << stray->x() << "," << stray->y();
    EXPECT_LT((svg.toPicture(rendered.front(), 400, 300) - expected.front()).manhattanLength(), 2.0);
    EXPECT_LT((svg.toPicture(rendered.back(), 400, 300) - expected.back()).manhattanLength(), 2.0);
    EXPECT_GE(svg.rects, 1);
    EXPECT_EQ(svg.texts, (QStringList{"Pressure", "????? 1"}));
    EXPECT_EQ(svg.width, 400);
    EXPECT_EQ(svg.height, 300);
}

TEST(WmfDevice, WorldTransformIsAppliedToPoints) {
    WmfDevice device(QSize(200, 200));
    {
        QPainter p(&device);
        p.translate(10, 20);
        p.scale(2, 3);
        p.setPen(QPen(Qt::red, 0));
        const QPointF line[] = {{0, 0}, {10, 0}, {10, 10}};
        p.drawPolyline(line, 3);
    }
    const WmfFile f = readWmf(device.bytes());
    ASSERT_EQ(f.problem, "");
    const auto lines = f.polylines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (std::vector<QPoint>{{10, 20}, {30, 20}, {30, 50}}));
}

TEST(WmfDevice, ObjectSlotsAreReusedAcrossManyPens) {
    WmfDevice device(QSize(300, 300));
    {
        QPainter p(&device);
        for (int i = 0; i < 2000; ++i) {
            p.setPen(QPen(QColor::fromHsv(i % 360, 255, 255), 1 + i % 3));
            p.setBrush(QColor::fromHsv((i * 7) % 360, 200, 200));
            p.drawRect(QRect(i % 250, i % 200, 40, 30));
            p.drawLine(0, i % 300, 299, (i * 3) % 300);
        }
    }
    const WmfFile f = readWmf(device.bytes());
    ASSERT_EQ(f.problem, "");
    EXPECT_EQ(f.created, f.deleted);
    EXPECT_GT(f.created, 2000);
    EXPECT_LE(f.objectCount, 4); // at most a pen and a brush, each briefly next to its successor
    EXPECT_EQ(f.all(kRectangle).size(), 2001u); // with the invisible frame of the picture
}

struct LongLineCase {
    const char* name;
    std::vector<QPointF> (*points)();
    std::size_t minRecords; // pieces the written line needs at least
};

// A million samples of a slow wave: thinning leaves few points.
std::vector<QPointF> smoothMillion() {
    std::vector<QPointF> line;
    for (int i = 0; i < 1'000'000; ++i)
        line.emplace_back(10 + 980.0 * i / 999'999, 300 + 250 * std::sin(i / 997.0));
    return line;
}
// A million samples of noise over the whole height: most points stay, so the line needs many
// records (this is the drawing that once ran out of memory).
std::vector<QPointF> noisyMillion() {
    QRandomGenerator random(20240301);
    std::vector<QPointF> line;
    for (int i = 0; i < 1'000'000; ++i)
        line.emplace_back(10 + 980.0 * i / 999'999, 50 + random.bounded(500.0));
    return line;
}
// A zigzag with nothing to thin.
std::vector<QPointF> zigzag() {
    std::vector<QPointF> line;
    for (int i = 0; i < 100'000; ++i)
        line.emplace_back(i % 1000, (i / 1000) * 5 + (i % 2) * 3);
    return line;
}

class LongLine : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongLine, IsSplitIntoJoinedRecordsThatLibwmfRenders) {
    const std::vector<QPointF> line = GetParam().points();
    WmfDevice device(QSize(1000, 600));
    {
        QPainter p(&device);
        p.setPen(QPen(Qt::red, 1));
        p.drawPolyline(line.data(), int(line.size()));
    }
    ASSERT_TRUE(device.complete());
    const QByteArray bytes = device.bytes();
    // The reader checks the file size and largest record stated in the header against the records.
    const WmfFile f = readWmf(bytes);
    ASSERT_EQ(f.problem, "");
    const auto records = f.all(kPolyline);
    EXPECT_GE(records.size(), GetParam().minRecords);
    for (const auto* r : records)
        ASSERT_LE(r->u16(0), 32767);
    // The pieces join into one line through every drawn point: a point left out lies on the
    // straight piece between its written neighbours.
    const auto joined = f.polylines();
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_TRUE(followsLine(joined[0], line));
    EXPECT_EQ(joined[0].back(), line.back().toPoint());

    const SvgContent svg = renderWithLibwmf(bytes);
    ASSERT_TRUE(svg.rendered) << svg.problem.toStdString();
    ASSERT_EQ(svg.polylines.size(), records.size());
    std::size_t renderedPoints = 0;
    for (const auto& piece : svg.polylines)
        renderedPoints += piece.size();
    EXPECT_EQ(renderedPoints, joined[0].size() + records.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(WmfDevice, LongLine,
                         ::testing::Values(LongLineCase{"SmoothMillion", smoothMillion, 1},
                                           LongLineCase{"NoisyMillion", noisyMillion, 10},
                                           LongLineCase{"Zigzag", zigzag, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WmfDevice, DrawingPastTheSizeLimitIsLeftOutAndNotSaved) {
    constexpr qint64 kLimit = 1024 * 1024; // the noisy line needs about 2.6 MB
    const std::vector<QPointF> line = noisyMillion();
    WmfDevice device(QSize(1000, 600), 96, kLimit);
    {
        QPainter p(&device);
        p.setPen(QPen(Qt::red, 1));
        p.drawPolyline(line.data(), int(line.size()));
        p.drawText(QPointF(10, 20), QStringLiteral("after the line"));
    }
    EXPECT_FALSE(device.complete());
    const QByteArray bytes = device.bytes();
    EXPECT_LE(bytes.size(), kLimit);
    const WmfFile f = readWmf(bytes); // still a whole file, objects balanced
    ASSERT_EQ(f.problem, "");
    EXPECT_EQ(f.created, f.deleted);
    EXPECT_FALSE(f.all(kPolyline).empty());
    EXPECT_TRUE(f.all(kTextOut).empty());

    QTemporaryDir dir;
    const QString path = dir.filePath("chart.wmf");
    QString error;
    EXPECT_FALSE(device.save(path, &error));
    EXPECT_EQ(
        error,
        QStringLiteral("Не удалось записать файл \"%1\": рисунок слишком велик для метафайла").arg(path));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(WmfDevice, ClipRectanglesFollowThePainter) {
    WmfDevice device(QSize(300, 200));
    {
        QPainter p(&device);
        p.setPen(QPen(Qt::red, 2));
        p.translate(10, 5);
        p.setClipRect(QRectF(20, 10, 100.5, 50)); // in the translated coordinates
        p.drawLine(0, 0, 290, 190);
        p.setClipRect(QRect(0, 0, 50, 40), Qt::IntersectClip);
        p.setPen(QPen(Qt::blue, 3));
        p.drawLine(0, 190, 290, 0);
        p.setClipping(false);
        p.drawLine(0, 0, 10, 10);
    }
    const WmfFile f = readWmf(device.bytes());
    ASSERT_EQ(f.problem, "");
    EXPECT_EQ(f.created, f.deleted);
    // Each clip follows a restore of the saved context (the first save comes before any object);
    // left, top, right, bottom with right and bottom exclusive.
    std::vector<std::array<int, 4>> clips;
    std::vector<std::uint16_t> order;
    for (const auto& r : f.records) {
        if (r.function == kIntersectClip)
            clips.push_back({r.i16(3), r.i16(2), r.i16(1), r.i16(0)});
        if (r.function == kIntersectClip || r.function == kSaveDc || r.function == kRestoreDc ||
            r.function == kPolyline)
            order.push_back(r.function);
    }
    EXPECT_EQ(clips, (std::vector<std::array<int, 4>>{{30, 15, 131, 65}, {30, 15, 60, 45}}));
    EXPECT_EQ(order, (std::vector<std::uint16_t>{kSaveDc, kIntersectClip, kPolyline, kRestoreDc, kSaveDc,
                                                 kIntersectClip, kPolyline, kRestoreDc, kSaveDc, kPolyline,
                                                 kRestoreDc}));
    // After a restore the pen is created and selected again before the next line.
    int pensAfterRestore = 0;
    bool afterRestore = false;
    for (const auto& r : f.records) {
        if (r.function == kRestoreDc)
            afterRestore = true;
        if (r.function == kCreatePen && afterRestore)
            ++pensAfterRestore, afterRestore = false;
    }
    EXPECT_EQ(pensAfterRestore, 2);
}

TEST(WmfDevice, EmptyPictureIsAValidFile) {
    WmfDevice device(QSize(320, 200), 72);
    const QByteArray bytes = device.bytes();
    const WmfFile f = readWmf(bytes);
    ASSERT_EQ(f.problem, "");
    EXPECT_TRUE(device.complete());
    EXPECT_EQ(f.right, 320);
    EXPECT_EQ(f.bottom, 200);
    EXPECT_EQ(f.unitsPerInch, 72);
    // Only the invisible frame: a null pen and a null brush, deleted at the end.
    EXPECT_EQ(f.objectCount, 2);
    EXPECT_EQ(f.created, 2);
    EXPECT_EQ(f.deleted, 2);
    const SvgContent svg = renderWithLibwmf(bytes);
    ASSERT_TRUE(svg.rendered) << svg.problem.toStdString();
    EXPECT_TRUE(svg.polylines.empty());
    EXPECT_EQ(svg.width, 320);
    EXPECT_EQ(svg.height, 200);
}

TEST(WmfDevice, ImagesAndEllipsesAreRecorded) {
    WmfDevice device(QSize(100, 100));
    {
        QPainter p(&device);
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(QColor(0, 0, 255));
        p.drawImage(QRect(10, 10, 40, 30), image);
        // Wider than a record can state: scaled down to fit.
        QImage wide(40000, 2, QImage::Format_RGB32);
        wide.fill(Qt::green);
        p.drawImage(QRect(0, 90, 100, 10), wide);
        p.setBrush(Qt::green);
        p.drawEllipse(QRect(50, 50, 20, 10));
    }
    const WmfFile f = readWmf(device.bytes());
    ASSERT_EQ(f.problem, "");
    const auto dibs = f.all(kStretchDib);
    ASSERT_EQ(dibs.size(), 2u);
    // Source width and height of the wide image, and the width in its DIB header.
    EXPECT_EQ(dibs[1]->i16(4), 32767);
    EXPECT_GE(dibs[1]->i16(3), 1);
    EXPECT_EQ(dibs[1]->u16(13), 32767);
    EXPECT_EQ(QRect(dibs[0]->i16(10), dibs[0]->i16(9), dibs[0]->i16(8), dibs[0]->i16(7)),
              QRect(10, 10, 40, 30));
    // First pixel of the bottom row of the DIB (after its 40-byte header): blue in BGR order.
    EXPECT_EQ(dibs[0]->params.mid(22 + 40, 3), QByteArray("\xff\x00\x00", 3));
    EXPECT_EQ(f.all(kEllipse).size(), 1u);
    EXPECT_FALSE(f.all(kSelect).empty());
}

TEST(WmfDevice, SaveReplacesTheFileOrReportsTheError) {
    QTemporaryDir dir;
    const QString path = dir.filePath("chart.wmf");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();

    WmfDevice device(QSize(400, 300));
    drawChart(device);
    QString error;
    ASSERT_TRUE(device.save(path, &error)) << error.toStdString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), device.bytes());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chart.wmf"});

    const QString missing = dir.filePath("no-such-folder/chart.wmf");
    EXPECT_FALSE(device.save(missing, &error));
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
}

} // namespace
} // namespace korvana::picture

int main(int argc, char** argv) {
    // Test discovery runs the binary without the tests' environment; no display is ever needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
