// A QCustomPlot chart as the viewer saves it: drawn through QCustomPlot::toPainter onto a WmfDevice,
// then read back by our record reader, rendered by libwmf's wmf2svg and, where LibreOffice (with
// Draw) is installed, rendered to a PNG by LibreOffice.
#include "common/cp1251.h"
#include "libwmf_svg.h"
#include "picture/wmf_device.h"
#include "wmf_test_reader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace korvana::picture {
namespace {

using testing::readWmf;
using testing::renderWithLibwmf;
using testing::SvgContent;
using testing::WmfFile;
using testing::WmfRecord;

constexpr std::uint16_t kPolyline = 0x0325, kRectangle = 0x041B, kTextOut = 0x0521, kCreateFont = 0x02FB,
                        kCreatePen = 0x02FA, kCreateBrush = 0x02FC, kIntersectClip = 0x0416;
constexpr int kWidth = 640, kHeight = 400;
const QColor kBackground(255, 255, 224);

// Two days of minute samples of a wave between 60 and 140, shown from 50 to 130 so that its peaks
// run out of the axis rectangle and must be clipped. The shown time range ends between ticks:
// QCustomPlot leaves out tick labels that would stick out of the picture.
void setUpChart(QCustomPlot& plot) {
    plot.resize(kWidth, kHeight);
    plot.setBackground(kBackground);
    QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
    ticker->setDateTimeFormat(QStringLiteral("dd.MM hh:mm"));
    ticker->setDateTimeSpec(Qt::UTC);
    plot.xAxis->setTicker(ticker);
    plot.xAxis->setLabel(QStringLiteral("Время"));
    plot.yAxis->setLabel(QStringLiteral("Давление, кПа"));
    QCPGraph* graph = plot.addGraph();
    graph->setPen(QPen(Qt::red, 2));
    const double start = QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    QVector<double> keys, values;
    for (int i = -12 * 60; i < 36 * 60; ++i) {
        keys << start + 60.0 * i;
        values << 100 + 40 * std::sin(i / 150.0);
    }
    graph->setData(keys, values, true);
    const double margin = 3 * 3600 + 600;
    plot.xAxis->setRange(start - margin, start + 86400 + margin);
    plot.yAxis->setRange(50, 130);
}

QByteArray chartMetafile(QCustomPlot& plot) {
    WmfDevice device(QSize(kWidth, kHeight));
    {
        QCPPainter painter(&device);
        plot.toPainter(&painter, kWidth, kHeight);
    }
    EXPECT_TRUE(device.complete());
    return device.bytes();
}

QString cp1251(const QByteArray& bytes) {
    return QString::fromStdString(
        common::cp1251ToUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

struct Text {
    QString text;
    QPoint at;      // baseline start
    int height = 0; // of the font it was drawn with (character height, pixels)
    int escapement = 0;
};

// The texts of the file with their positions and the font selected for each.
std::vector<Text> textsOf(const WmfFile& f) {
    std::vector<Text> out;
    const WmfRecord* font = nullptr;
    for (const WmfRecord& r : f.records) {
        if (r.function == kCreateFont)
            font = &r; // a font is selected right after it is created
        if (r.function != kTextOut)
            continue;
        const int length = r.u16(0);
        const int after = 1 + (length + 1) / 2;
        out.push_back({cp1251(r.params.mid(2, length)), QPoint(r.i16(after + 1), r.i16(after)),
                       font ? -font->i16(0) : 0, font ? font->i16(2) : 0});
    }
    return out;
}

const Text* findText(const std::vector<Text>& texts, const QString& s) {
    const auto it = std::find_if(texts.begin(), texts.end(), [&](const Text& t) { return t.text == s; });
    return it == texts.end() ? nullptr : &*it;
}

class ChartMetafile : public ::testing::Test {
protected:
    void SetUp() override {
        setUpChart(plot);
        bytes = chartMetafile(plot);
        file = readWmf(bytes);
        ASSERT_EQ(file.problem, "");
        axes = plot.axisRect()->rect();
    }
    QCustomPlot plot;
    QByteArray bytes;
    WmfFile file;
    QRect axes;
};

TEST_F(ChartMetafile, HasTheBackgroundTheClippedRedLineAndTheLabels) {
    EXPECT_EQ(file.created, file.deleted);
    EXPECT_EQ(QRect(QPoint(file.left, file.top), QPoint(file.right, file.bottom)),
              QRect(QPoint(0, 0), QPoint(kWidth, kHeight)));

    // The background: a light yellow brush and a rectangle over the whole picture.
    const auto brushes = file.all(kCreateBrush);
    EXPECT_TRUE(std::any_of(brushes.begin(), brushes.end(), [](const WmfRecord* b) {
        return b->u16(0) == 0 && b->params.mid(2, 3) == QByteArray("\xff\xff\xe0", 3);
    }));
    const auto rects = file.all(kRectangle);
    EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [](const WmfRecord* r) {
        return r->i16(3) == 0 && r->i16(2) == 0 && r->i16(1) == kWidth && r->i16(0) == kHeight;
    }));

    // The red line: drawn with a red pen two pixels wide while the clip is the axis rectangle; it
    // runs beyond that rectangle's top (the wave's peaks), so the clip matters.
    std::optional<QRect> clip;
    bool redPen = false;
    std::vector<QPoint> line;
    for (const WmfRecord& r : file.records) {
        if (r.function == kIntersectClip)
            clip = QRect(QPoint(r.i16(3), r.i16(2)), QPoint(r.i16(1) - 1, r.i16(0) - 1));
        if (r.function == kCreatePen) // selected right after its creation
            redPen = r.u16(1) == 2 && r.params.mid(6, 3) == QByteArray("\xff\x00\x00", 3);
        if (r.function == kPolyline && redPen) {
            ASSERT_TRUE(clip.has_value());
            EXPECT_LE(std::abs(clip->left() - axes.left()) + std::abs(clip->top() - axes.top()) +
                          std::abs(clip->right() - axes.right()) + std::abs(clip->bottom() - axes.bottom()),
                      4)
                << "clip " << clip->left() << "," << clip->top() << "," << clip->right() << ","
                << clip->bottom();
            for (int i = 0; i < r.u16(0); ++i)
                line.emplace_back(r.i16(1 + 2 * i), r.i16(2 + 2 * i));
        }
    }
    ASSERT_GE(line.size(), 100u);
    const auto [low, high] =
        std::minmax_element(line.begin(), line.end(), [](QPoint a, QPoint b) { return a.y() < b.y(); });
    EXPECT_LT(low->y(), axes.top());     // above the axis rectangle: clipped away by players
    EXPECT_LT(high->y(), axes.bottom()); // the wave's lows stay inside
    EXPECT_GE(
        std::min_element(line.begin(), line.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); })->x(),
        axes.left() - 1);

    // Every tick label at its place: the key axis's below the axis rectangle, the value axis's on
    // its left, in the tick label font's size; the axis titles, the value axis's turned upwards.
    const std::vector<Text> texts = textsOf(file);
    const int tickHeight = qRound(plot.xAxis->tickLabelFont().pointSizeF() * 96 / 72);
    ASSERT_GE(plot.xAxis->tickVectorLabels().size(), 3);
    ASSERT_GE(plot.yAxis->tickVectorLabels().size(), 3);
    for (const QString& label : plot.xAxis->tickVectorLabels()) {
        const Text* t = findText(texts, label);
        ASSERT_NE(t, nullptr) << label.toStdString();
        EXPECT_GT(t->at.y(), axes.bottom()) << label.toStdString();
        EXPECT_EQ(t->height, tickHeight) << label.toStdString();
        EXPECT_EQ(t->escapement, 0);
    }
    for (const QString& label : plot.yAxis->tickVectorLabels()) {
        const Text* t = findText(texts, label);
        ASSERT_NE(t, nullptr) << label.toStdString();
        EXPECT_LT(t->at.x(), axes.left()) << label.toStdString();
        EXPECT_EQ(t->height, tickHeight) << label.toStdString();
    }
    const Text* keyTitle = findText(texts, QStringLiteral("Время"));
    ASSERT_NE(keyTitle, nullptr);
    EXPECT_GT(keyTitle->at.y(), axes.bottom() + tickHeight);
    EXPECT_EQ(keyTitle->escapement, 0);
    const Text* valueTitle = findText(texts, QStringLiteral("Давление, кПа"));
    ASSERT_NE(valueTitle, nullptr);
    EXPECT_EQ(valueTitle->escapement, 900);
    EXPECT_LT(valueTitle->at.x(), axes.left() - tickHeight);
    EXPECT_GT(valueTitle->at.y(), axes.center().y()); // it starts low and runs upwards
}

TEST_F(ChartMetafile, LibwmfDrawsTheRedLineAndTheTickLabels) {
    const SvgContent svg = renderWithLibwmf(bytes);
    ASSERT_TRUE(svg.rendered) << svg.problem.toStdString();
    ASSERT_FALSE(svg.polylines.empty());
    std::size_t points = 0;
    for (const auto& piece : svg.polylines) {
        points += piece.size();
        for (const QPointF& p : piece) {
            const QPointF q = svg.toPicture(p, kWidth, kHeight);
            EXPECT_TRUE(q.x() > axes.left() - 2 && q.x() < axes.right() + 2) << q.x();
        }
    }
    EXPECT_GE(points, 100u);
    for (const QString& label : plot.xAxis->tickVectorLabels() + plot.yAxis->tickVectorLabels())
        EXPECT_TRUE(svg.texts.contains(label)) << label.toStdString();
    // libwmf writes the code page 1251 bytes as they are: the Cyrillic title comes out as one mark
    // per letter.
    EXPECT_TRUE(svg.texts.contains(QStringLiteral("?????")));
}

// The PNG that LibreOffice renders, or nothing (with the reason) when it cannot be had here.
std::optional<QImage> renderWithLibreOffice(const QByteArray& wmf, QString* skipReason) {
    if (!QFile::exists(QStringLiteral(SOFFICE_PROGRAM))) {
        *skipReason = "LibreOffice (soffice) is not installed: the chart is not rendered by LibreOffice";
        return std::nullopt;
    }
    if (!QFile::exists(QStringLiteral("/usr/lib/libreoffice/program/libsdlo.so"))) {
        *skipReason = "LibreOffice Draw is not installed: soffice cannot open metafiles";
        return std::nullopt;
    }
    QTemporaryDir dir;
    const QString in = dir.filePath("chart.wmf");
    QFile file(in);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wmf);
    file.close();
    QProcess soffice;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.filePath("home"));
    soffice.setProcessEnvironment(env);
    soffice.start(QStringLiteral(SOFFICE_PROGRAM),
                  {"--headless", "-env:UserInstallation=file://" + dir.filePath("profile"), "--convert-to",
                   "png", "--outdir", dir.path(), in});
    EXPECT_TRUE(soffice.waitForFinished(300000));
    const QString out = dir.filePath("chart.png");
    QImage image(out);
    EXPECT_FALSE(image.isNull()) << "soffice: " << soffice.readAllStandardOutput().toStdString()
                                 << soffice.readAllStandardError().toStdString();
    if (qEnvironmentVariableIsSet("KORVANA_PICTURE_KEEP_PNG")) // to look at the picture
        QFile::copy(out, qEnvironmentVariable("KORVANA_PICTURE_KEEP_PNG"));
    return image;
}

TEST_F(ChartMetafile, LibreOfficeDrawsTheChartInsideItsBackground) {
    QString skipReason;
    const std::optional<QImage> png = renderWithLibreOffice(bytes, &skipReason);
    if (!png)
        GTEST_SKIP() << skipReason.toStdString();
    ASSERT_FALSE(png->isNull());
    const QImage image = png->convertToFormat(QImage::Format_RGB32);
    // Bounding boxes of the background, the red line and the dark marks (axes, ticks, texts).
    QRect background, red, dark;
    int redCount = 0, darkCount = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            if (r > 245 && g > 245 && b > 205 && b < 235)
                background |= QRect(x, y, 1, 1);
            if (r > 200 && g < 80 && b < 80)
                red |= QRect(x, y, 1, 1), ++redCount;
            if (r < 90 && g < 90 && b < 90)
                dark |= QRect(x, y, 1, 1), ++darkCount;
        }
    }
    ASSERT_FALSE(background.isEmpty());
    // The picture keeps its proportions.
    EXPECT_NEAR(double(background.width()) / background.height(), double(kWidth) / kHeight, 0.05);
    EXPECT_GT(redCount, 300);
    EXPECT_GT(darkCount, 300);
    EXPECT_TRUE(background.contains(red)) << "red line outside the chart";
    EXPECT_TRUE(background.contains(dark)) << "marks outside the chart";
    // The line is clipped to the axis rectangle: nothing red above or left of it.
    const double scale = double(background.width()) / kWidth;
    EXPECT_GE(red.top(), background.top() + axes.top() * scale - 2);
    EXPECT_GE(red.left(), background.left() + axes.left() * scale - 2);
    EXPECT_LE(red.right(), background.left() + (axes.right() + 1) * scale + 2);
}

} // namespace
} // namespace korvana::picture
