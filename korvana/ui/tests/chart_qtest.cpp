// The channel chart and the chart toolbar: the buttons, the toggles that a new window reads and
// that the panel shows, zooming, scrolling and the mouse, the 3D view, the pictures read back by
// independent readers (QImageReader, libwmf's wmf2svg), the overwrite question and printing.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include "chart/chart_output.h"
#include "chart/chart_series.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

using Button = TfrmMain::VisButton;
using chart::AxisRange;

int countPixels(const QImage& image, const std::function<bool(QColor)>& test) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}
bool isRed(QColor c) {
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
bool isWhite(QColor c) {
    return c.red() == 255 && c.green() == 255 && c.blue() == 255;
}

class Chart : public ViewerTest {
protected:
    // The main window shown with the temperature channel's window open on its chart page.
    // The first four channels' rows are good reads (status 0), so the line runs through all of them.
    TfrmChild* openTemperature(int rows = 25) {
        const DemoIds ids = fillDemo(0);
        for (int channel : {ids.temperature, ids.humidity, ids.pressure, ids.flow})
            addRows(channel, rows, [](int) { return 0; });
        openWindow();
        window().resize(1100, 760);
        window().show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window()));
        loadTree();
        TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
        if (w)
            w->pages()->setCurrentIndex(TfrmChild::kChartPage);
        return w;
    }
    void press(Button b) { window().visAction(b)->trigger(); }
    bool down(Button b) { return window().visAction(b)->isChecked(); }
    // The points' times: 2024-03-01 08:00:00 plus one minute per row.
    static double firstTime() { return static_cast<double>(civilSeconds({2024, 3, 1}, {8, 0, 0})); }

    // A save through the toolbar, the dialog answered with `path` and the type `typeIndex`.
    void saveAs(const QString& path, int typeIndex) {
        window().saveFileDialog().setChooser(
            [&](QWidget*, const QString& title, const QString&,
                const std::vector<SaveFileType>& types) -> std::optional<SaveFileChoice> {
                EXPECT_EQ(title, QStringLiteral("Сохранение графика в файл"));
                EXPECT_EQ(types.size(), 2u);
                if (types.size() == 2) {
                    EXPECT_EQ(types[0].description, QStringLiteral("Файлы Windows BMP (*.bmp)"));
                    EXPECT_EQ(types[1].description, QStringLiteral("Windows Meta File (*.wmf)"));
                }
                return SaveFileChoice{path, typeIndex};
            });
        press(Button::Save);
    }
    QString file(const char* name) const { return home_.filePath(QString::fromLatin1(name)); }
};

TEST_F(Chart, TheToolbarHasThirteenButtonsInOrderAndIsEnabledWhileAChannelWindowIsOpen) {
    fillDemo(5);
    openWindow();
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    QToolBar* bar = window().chartToolBar();
    const QStringList expected = {"Сжать график по оси X",
                                  "Сжать график по оси Y",
                                  "Растянуть график по оси Y",
                                  "Растянуть график по оси X",
                                  "-",
                                  "Сдвинуть график влево",
                                  "Сдвинуть график вниз",
                                  "Сдвинуть график вверх",
                                  "Сдвинуть график вправо",
                                  "-",
                                  "Автоматическое маштабирование по оси X",
                                  "Автоматическое маштабирование по оси Y",
                                  "-",
                                  "Объемное изображение",
                                  "Печать графика",
                                  "Сохранение графика в файл"};
    QStringList shown;
    for (QAction* a : bar->actions()) {
        shown << (a->isSeparator() ? QStringLiteral("-") : a->toolTip());
        if (a->isSeparator())
            continue;
        EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
        EXPECT_FALSE(a->icon().pixmap(24, 24).isNull());
        QWidget* button = bar->widgetForAction(a);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->accessibleName(), a->toolTip());
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(window().visAction(Button::ZoomOutX)->objectName(), QStringLiteral("btnVisZoomOutX"));
    EXPECT_EQ(window().visAction(Button::View3D)->objectName(), QStringLiteral("btnVis3D"));
    for (Button toggle : {Button::AutoX, Button::AutoY, Button::View3D})
        EXPECT_TRUE(window().visAction(toggle)->isCheckable());
    EXPECT_FALSE(window().visAction(Button::Print)->isCheckable());

    // Shown in the top bar but disabled without a window (the buttons then do nothing); the first
    // window enables it and the work area stays where it was.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_EQ(window().toolBarArea(bar), Qt::TopToolBarArea);
    loadTree();
    const QRect area = window().mdiArea()->geometry();
    const QRect tree = window().treeView()->geometry();
    const int node = nodeOf({"Цех-1", "COM1", "Термометр", "Температура"});
    TfrmChild* w = tick(node);
    ASSERT_NE(w, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(window().mdiArea()->geometry(), area);
    EXPECT_EQ(window().treeView()->geometry(), tree);
    untick(node);
    QTRY_VERIFY(!bar->isEnabled());
    EXPECT_TRUE(bar->isVisible());
    prompt_.clear();
    press(Button::Save);
    press(Button::Print);
    press(Button::ZoomInX);
    EXPECT_TRUE(prompt_.prompts().empty());
}

TEST_F(Chart, ANewWindowReadsTheTogglesAndTheActiveWindowsChartShowsInThem) {
    TfrmChild* first = openTemperature();
    ASSERT_NE(first, nullptr);
    // At start both axes are automatic and 3D is off: the first window shows its points.
    EXPECT_TRUE(down(Button::AutoX) && down(Button::AutoY) && !down(Button::View3D));
    EXPECT_EQ(first->chart()->view().x.range(), (AxisRange{firstTime(), firstTime() + 24 * 60}));
    EXPECT_EQ(first->chart()->view().y.range(), chart::valueAxisFit({10, 22}));

    // Both automatic buttons up and 3D down: the next window's axes are manual at 0..0, in 3D.
    press(Button::AutoX);
    press(Button::AutoY);
    press(Button::View3D);
    EXPECT_EQ(first->chart()->view().toggles(), (chart::ChartToggles{false, false, true}));
    EXPECT_EQ(first->chart()->view().x.range(), (AxisRange{firstTime(), firstTime() + 24 * 60}));
    TfrmChild* second = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Влажность"}));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->chart()->view().toggles(), (chart::ChartToggles{false, false, true}));
    EXPECT_EQ(second->chart()->view().x.range(), (AxisRange{0, 0}));
    EXPECT_EQ(second->chart()->view().y.range(), (AxisRange{0, 0}));
    EXPECT_EQ(second->chart()->pointCount(), 25);

    // Automatic Y on the second window only: it fits at once.
    press(Button::AutoY);
    EXPECT_EQ(second->chart()->view().y.range(), chart::valueAxisFit({10, 22}));
    EXPECT_EQ(second->chart()->view().toggles(), (chart::ChartToggles{false, true, true}));
    press(Button::View3D);
    EXPECT_FALSE(second->chart()->view().view3D);

    // Selecting the first window's node loads the panel from it, toggles included; and back.
    window().treeView()->setCurrentIndex(model().indexOf(static_cast<std::size_t>(first->WindowKey)));
    EXPECT_EQ(window().activeChild(), first);
    EXPECT_EQ(window().chartToggles(), (chart::ChartToggles{false, false, true}));
    window().treeView()->setCurrentIndex(model().indexOf(static_cast<std::size_t>(second->WindowKey)));
    EXPECT_EQ(window().chartToggles(), (chart::ChartToggles{false, true, false}));

    // A window made active without the tree (a click into it, the Windows menu) shows its toggles
    // too, so the next press acts on what the operator sees.
    window().mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
    ASSERT_EQ(window().activeChild(), first);
    EXPECT_EQ(window().chartToggles(), (chart::ChartToggles{false, false, true}));
    press(Button::AutoX);
    EXPECT_TRUE(first->chart()->view().x.automatic());
    EXPECT_FALSE(second->chart()->view().x.automatic());
}

TEST_F(Chart, ZoomAndScrollButtonsReleaseTheirAxisAndStepByAThirtieth) {
    TfrmChild* w = openTemperature();
    ASSERT_NE(w, nullptr);
    chart::ChannelChart& c = *w->chart();
    const double t0 = firstTime();
    const double sx = 24 * 60 / 30.0;

    press(Button::ZoomInX);
    EXPECT_FALSE(down(Button::AutoX));
    EXPECT_TRUE(down(Button::AutoY));
    EXPECT_FALSE(c.view().x.automatic());
    EXPECT_DOUBLE_EQ(w->XStep, sx);
    EXPECT_EQ(c.view().x.range(), (AxisRange{t0, t0 + 24 * 60 - sx}));
    // The axis shows the chart's range.
    EXPECT_DOUBLE_EQ(c.xAxis->range().lower, t0);
    EXPECT_DOUBLE_EQ(c.xAxis->range().upper, t0 + 24 * 60 - sx);

    // The values 10 to 22, shown with the automatic margin above and below.
    const AxisRange y = chart::valueAxisFit({10, 22});
    EXPECT_EQ(c.view().y.range(), y);
    const double sy = y.width() / 30.0;
    press(Button::Up);
    EXPECT_FALSE(down(Button::AutoY));
    EXPECT_DOUBLE_EQ(w->YStep, sy);
    EXPECT_DOUBLE_EQ(c.view().y.range().minimum, y.minimum - sy);
    EXPECT_DOUBLE_EQ(c.view().y.range().maximum, y.maximum - sy);
    press(Button::ZoomOutY);
    EXPECT_DOUBLE_EQ(c.view().y.range().minimum, y.minimum - 2 * sy);
    EXPECT_DOUBLE_EQ(c.view().y.range().maximum, y.maximum);

    // Scrolling left stops at the earliest point: half a step after it, the range starts at it.
    // Step 20: the first scroll ends half a step after the earliest point, the second at it.
    c.setManualRanges(AxisRange{t0 + 30, t0 + 630}, std::nullopt);
    press(Button::Left);
    EXPECT_EQ(c.view().x.range(), (AxisRange{t0 + 10, t0 + 610}));
    press(Button::Left);
    EXPECT_EQ(c.view().x.range(), (AxisRange{t0, t0 + 600}));
    press(Button::Left);
    EXPECT_EQ(c.view().x.range(), (AxisRange{t0, t0 + 600}));
    press(Button::Right);
    EXPECT_EQ(c.view().x.range(), (AxisRange{t0 + 20, t0 + 620}));

    // Automatic again: the points' range comes back.
    press(Button::AutoX);
    EXPECT_TRUE(c.view().x.automatic());
    EXPECT_EQ(c.view().x.range(), (AxisRange{t0, t0 + 24 * 60}));
}

TEST_F(Chart, AReloadFitsOnlyTheAutomaticAxes) {
    TfrmChild* w = openTemperature(10);
    ASSERT_NE(w, nullptr);
    press(Button::ZoomOutY); // Y manual, a step wider than its automatic range
    const AxisRange y = w->chart()->view().y.range();
    addRows(w->ChannelId, 20); // the same ten rows again and ten more, up to 08:19 and 19.5
    QSignalSpy refreshed(&window(), &TfrmMain::refreshFinished);
    window().startRefreshData(w->WindowKey);
    ASSERT_TRUE(refreshed.count() > 0 || refreshed.wait(20000));
    EXPECT_EQ(w->chart()->pointCount(), 30);
    EXPECT_EQ(w->chart()->view().x.range(), (AxisRange{firstTime(), firstTime() + 19 * 60}));
    EXPECT_EQ(w->chart()->view().y.range(), y);
}

TEST_F(Chart, TheMouseZoomsIntoARectangleUndoesItAndPans) {
    TfrmChild* w = openTemperature();
    ASSERT_NE(w, nullptr);
    chart::ChannelChart& c = *w->chart();
    c.replot();
    const QRect plot = c.axisRect()->rect();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), c.mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&c, &e);
    };
    auto drag = [&](QPoint from, QPoint to, Qt::MouseButton button) {
        send(QEvent::MouseButtonPress, from, button, button);
        send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
        send(QEvent::MouseMove, to, Qt::NoButton, button);
        send(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    };
    const QPoint a = plot.topLeft() + QPoint(plot.width() / 4, plot.height() / 4);
    const QPoint b = plot.topLeft() + QPoint(plot.width() * 3 / 4, plot.height() * 3 / 4);
    const double x0 = c.xAxis->pixelToCoord(a.x()), x1 = c.xAxis->pixelToCoord(b.x());
    drag(a, b, Qt::LeftButton);
    EXPECT_EQ(c.view().toggles(), (chart::ChartToggles{false, false, false}));
    EXPECT_NEAR(c.view().x.range().minimum, x0, 60);
    EXPECT_NEAR(c.view().x.range().maximum, x1, 60);
    EXPECT_LT(c.view().y.range().width(), 12.0);
    // The toolbar follows the active window's chart.
    EXPECT_FALSE(down(Button::AutoX));
    EXPECT_FALSE(down(Button::AutoY));

    // Dragging with the right button moves both ranges by the drag's distance.
    const AxisRange before = c.view().x.range();
    const double perPixel = (c.xAxis->range().upper - c.xAxis->range().lower) / plot.width();
    drag(plot.center(), plot.center() + QPoint(-50, 0), Qt::RightButton);
    EXPECT_NEAR(c.view().x.range().minimum, before.minimum + 50 * perPixel, perPixel);
    EXPECT_NEAR(c.view().x.range().width(), before.width(), 1e-6);

    // A rectangle towards the upper left undoes the zoom.
    drag(b, a, Qt::LeftButton);
    EXPECT_EQ(c.view().toggles(), (chart::ChartToggles{true, true, false}));
    EXPECT_EQ(c.view().x.range(), (AxisRange{firstTime(), firstTime() + 24 * 60}));
    EXPECT_TRUE(down(Button::AutoX) && down(Button::AutoY));
}

TEST_F(Chart, ThreeDShowsWhiteSideWallsAndARibbonBehindTheLine) {
    TfrmChild* w = openTemperature();
    ASSERT_NE(w, nullptr);
    chart::ChannelChart& c = *w->chart();
    c.replot();
    const QImage flat = c.grab().toImage();
    EXPECT_EQ(c.depth(), 0);
    press(Button::View3D);
    EXPECT_TRUE(c.view().view3D);
    c.replot();
    const QImage deep = c.grab().toImage();
    EXPECT_GT(c.depth(), 0);
    // In 2D everything behind the line is the info colour; in 3D the left and bottom walls are white
    // and the ribbon covers far more red than the line.
    EXPECT_LT(countPixels(flat, isWhite), 50);
    EXPECT_GT(countPixels(deep, isWhite), 20 * c.axisRect()->rect().height());
    EXPECT_GT(countPixels(deep, isRed), 3 * countPixels(flat, isRed));
    press(Button::View3D);
    EXPECT_FALSE(c.view().view3D);
    EXPECT_EQ(c.depth(), 0);
}

TEST_F(Chart, SavesABitmapAtItsScreenSizeAndAMetafileByTheChosenType) {
    TfrmChild* w = openTemperature();
    ASSERT_NE(w, nullptr);
    const QSize size = w->chart()->size();
    ASSERT_GT(size.width(), 300);

    // The type decides the format, whatever the extension.
    const QString bmp = file("chart.wmf");
    saveAs(bmp, 0);
    QImageReader reader(bmp);
    EXPECT_EQ(reader.format(), QByteArray("bmp"));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), size);
    EXPECT_GT(countPixels(image, isRed), size.width() / 2);

    const QString wmf = file("chart.bmp");
    saveAs(wmf, 1);
    QFile f(wmf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GT(bytes.size(), 22);
    EXPECT_EQ(bytes.left(4), QByteArray::fromHex("d7cdc69a")); // placeable metafile key
    f.close();
    EXPECT_TRUE(prompt_.prompts().empty());

    // libwmf draws it back: the chart's line is a red polyline (wmf2svg names the colours it knows:
    // "red", "lightyellow").
    const QString svg = file("chart.svg");
    QProcess wmf2svg;
    wmf2svg.start(QStringLiteral("/usr/bin/wmf2svg"), {QStringLiteral("-o"), svg, wmf});
    ASSERT_TRUE(wmf2svg.waitForFinished(60000));
    ASSERT_EQ(wmf2svg.exitCode(), 0) << wmf2svg.readAllStandardError().toStdString();
    QFile s(svg);
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(s.readAll());
    const QRegularExpression redPolyline(
        QStringLiteral(
            "<polyline[^>]*stroke:\\s*(rgb\\(\\s*255\\s*,\\s*0\\s*,\\s*0\\s*\\)|#ff0000|red(?![a-z]))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression redPolylineAfter(
        QStringLiteral("stroke:\\s*(rgb\\(\\s*255\\s*,\\s*0\\s*,\\s*0\\s*\\)|#ff0000|red(?![a-z]))[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    EXPECT_TRUE(text.contains(redPolyline) ||
                (text.contains(QStringLiteral("<polyline")) && text.contains(redPolylineAfter)))
        << text.left(3000).toStdString();
}

TEST_F(Chart, AnsweringNoToTheOverwriteQuestionLeavesTheFileUntouched) {
    TfrmChild* w = openTemperature();
    ASSERT_NE(w, nullptr);
    const QString path = file("old.bmp");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    prompt_.script({common::Answer::No});
    saveAs(path, 0);
    const auto prompts = prompt_.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].caption, "Warning");
    EXPECT_EQ(common::cp1251ToUtf8(prompts[0].text), "Файл уже существует. Перезаписать?");
    EXPECT_EQ(prompts[0].buttons, common::Buttons::YesNo);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    f.close();

    // Yes replaces it.
    prompt_.script({common::Answer::Yes});
    saveAs(path, 0);
    EXPECT_EQ(QImageReader(path).format(), QByteArray("bmp"));
}

TEST_F(Chart, PrintsInLandscapeOnTheCurrentPrinterAndRestoresItsOrientation) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = home_.filePath(QStringLiteral("chart.pdf"));
    printer.setOutputFileName(pdf);
    printer.setPageOrientation(QPageLayout::Portrait);
    fillDemo(25);
    adjustOptions_ = [&printer](TfrmMain::Options& options) { options.printer = &printer; };
    openWindow();
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    loadTree();
    TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(w, nullptr);
    // The chart's page was never shown: it is printed at the size it would have.
    press(Button::Print);
    EXPECT_TRUE(prompt_.prompts().empty());
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // One page, wider than high.
    const QRegularExpression mediaBox(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    const QRegularExpressionMatch m = mediaBox.match(QString::fromLatin1(bytes));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_GT(m.captured(1).toDouble(), m.captured(2).toDouble());
    closeWindow(); // before the printer goes
}

TEST_F(Chart, AFailedReadIsAGapInTheLineAndNotAZeroValue) {
    // Thirty reads a minute apart, 20 to 24.35; reads 10 to 19 failed: the archive keeps 0 with the
    // device's error code, as the collector stores them.
    const DemoIds ids = fillDemo(0);
    std::string values;
    for (int i = 0; i < 30; ++i) {
        const bool failed = i >= 10 && i <= 19;
        values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(ids.temperature) + ", '" +
                  sqlDateTimeText(civilSeconds({2024, 3, 1}, {8, 0, 0}) + 60 * i) + "', " +
                  (failed ? std::string("0") : std::to_string(20 + 0.15 * i)) + ", " +
                  (failed ? "-1021" : "0") + ")";
    }
    sql("INSERT INTO Data (Channel_ID, DateTime, Value, Status) VALUES " + values);
    openWindow();
    window().resize(1100, 760);
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    loadTree();
    TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(w, nullptr);
    w->pages()->setCurrentIndex(TfrmChild::kChartPage);
    chart::ChannelChart& c = *w->chart();
    c.replot();
    EXPECT_EQ(c.pointCount(), 30);

    // The value axis fits the measured values only: nothing pulls it down to 0.
    EXPECT_EQ(c.view().y.range(), chart::valueAxisFit({20, 20 + 0.15 * 29}));

    // No red between the last good read before the failures and the first one after them; red on
    // both sides.
    const QImage image = c.grab().toImage();
    const QRect plot = c.axisRect()->rect();
    const auto x = [&](int row) {
        return static_cast<int>(std::lround(c.xAxis->coordToPixel(firstTime() + 60 * row)));
    };
    const auto redIn = [&](int from, int to) {
        int n = 0;
        for (int px = from; px <= to; ++px)
            for (int py = plot.top(); py <= plot.bottom(); ++py)
                n += isRed(image.pixelColor(px, py)) ? 1 : 0;
        return n;
    };
    ASSERT_GT(x(20) - x(9), 40);
    EXPECT_EQ(redIn(x(9) + 2, x(20) - 2), 0);
    EXPECT_GT(redIn(x(0), x(9)), 0);
    EXPECT_GT(redIn(x(20), x(29)), 0);

    // The table keeps the stored value beside the error code, greyed, with the reason as hint.
    const QAbstractItemModel& table = *w->measurementTable()->model();
    const QModelIndex failedValue = table.index(12, kValueColumn);
    EXPECT_EQ(failedValue.data().toString(), QStringLiteral("0"));
    EXPECT_EQ(table.index(12, kStatusColumn).data().toString(), QStringLiteral("-1021"));
    EXPECT_EQ(failedValue.data(Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128));
    EXPECT_EQ(failedValue.data(Qt::ToolTipRole).toString(),
              QStringLiteral("Чтение не удалось (код ошибки -1021): значение не измерено"));
    EXPECT_FALSE(table.index(3, kValueColumn).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(table.index(3, kValueColumn).data(Qt::ToolTipRole).isValid());
}

TEST_F(Chart, TheAutomaticValueAxisKeepsTheCurveAndTheRibbonOffTheFrame) {
    TfrmChild* w = openTemperature(); // values 10 to 22
    ASSERT_NE(w, nullptr);
    chart::ChannelChart& c = *w->chart();
    c.replot();
    const QRect plot = c.axisRect()->rect();
    // 2D: the highest and the lowest value lie inside the frame, a margin away from it.
    EXPECT_GT(c.yAxis->coordToPixel(22), plot.top() + 4);
    EXPECT_LT(c.yAxis->coordToPixel(10), plot.bottom() - 4);

    // 3D: the ribbon's top lies below the back wall's top edge, on the screen and in the saved
    // bitmap.
    press(Button::View3D);
    c.replot();
    const int depth = c.depth();
    ASSERT_GT(depth, 0);
    const auto topRed = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (isRed(image.pixelColor(x, y)))
                    return y;
        return -1;
    };
    const int wallTop = c.axisRect()->rect().top() - depth;
    const int onScreen = topRed(c.grab().toImage());
    EXPECT_GT(onScreen, wallTop + 4) << "wall top " << wallTop;
    const QString bmp = file("ribbon.bmp");
    saveAs(bmp, 0);
    const QImage saved(bmp);
    ASSERT_FALSE(saved.isNull());
    EXPECT_GT(topRed(saved), wallTop + 4);
}

// The words pdftotext finds on the first page, with their boxes (points, origin at the top left).
struct PdfWords {
    double width = 0, height = 0;
    struct Word {
        QString text;
        QRectF box;
    };
    std::vector<Word> words;
};

PdfWords pdfWords(const QString& path) {
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                QStringLiteral("1"), path, QStringLiteral("-")});
    EXPECT_TRUE(tool.waitForFinished(60000)) << "pdftotext (package poppler-utils) did not run";
    const QString html = QString::fromUtf8(tool.readAllStandardOutput());
    PdfWords result;
    const auto page =
        QRegularExpression(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"")).match(html);
    if (page.hasMatch()) {
        result.width = page.captured(1).toDouble();
        result.height = page.captured(2).toDouble();
    }
    auto it =
        QRegularExpression(QStringLiteral("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
                                          "yMax=\"([-0-9.]+)\">([^<]*)</word>"))
            .globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        result.words.push_back(
            {m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                   QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return result;
}

TEST_F(Chart, PrintedTextsKeepTheSizeTheyHaveOnTheScreenRelativeToTheChartInsideThePage) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const QString pdf = home_.filePath(QStringLiteral("texts.pdf"));
    printer.setOutputFileName(pdf);
    adjustOptions_ = [&printer](TfrmMain::Options& options) { options.printer = &printer; };
    TfrmChild* w = openTemperature();
    ASSERT_NE(w, nullptr);
    chart::ChannelChart& c = *w->chart();
    c.replot();
    // On the screen: the tick labels' height as a share of the chart's height.
    const double screenShare =
        QFontMetricsF(c.yAxis->tickLabelFont()).height() / static_cast<double>(c.height());

    press(Button::Print);
    EXPECT_TRUE(prompt_.prompts().empty());
    const PdfWords read = pdfWords(pdf);
    ASSERT_GT(read.height, 0);
    EXPECT_GT(read.width, read.height); // landscape
    // The tick labels of both axes: values and dates.
    ASSERT_GE(read.words.size(), 6u);
    bool value = false, date = false;
    for (const PdfWords::Word& word : read.words) {
        SCOPED_TRACE(word.text.toStdString());
        value = value || QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)?$")).match(word.text).hasMatch();
        date = date || word.text.contains(QStringLiteral("01.03.24"));
        EXPECT_GE(word.box.left(), 0);
        EXPECT_GE(word.box.top(), 0);
        EXPECT_LE(word.box.right(), read.width);
        EXPECT_LE(word.box.bottom(), read.height);
        // The word takes the share of the printed chart that the text takes of the chart on the
        // screen (within the difference of the two ways of measuring a text's height).
        const double share = word.box.height() / (read.height * (1 - 2 * chart::kPrintMargin));
        EXPECT_LT(share, 1.5 * screenShare) << word.box.height() << " pt";
        EXPECT_GT(share, screenShare / 1.5) << word.box.height() << " pt";
        EXPECT_LT(word.box.height(), read.height / 20);
    }
    EXPECT_TRUE(value);
    EXPECT_TRUE(date);
    double low = read.height, high = 0;
    for (const PdfWords::Word& word : read.words) {
        low = std::min(low, word.box.height());
        high = std::max(high, word.box.height());
    }
    std::printf("chart print: %zu words %.1f to %.1f pt high on a %.0f x %.0f pt page; on the screen the "
                "labels take %.2f %% of the chart's height\n",
                read.words.size(), low, high, read.width, read.height, 100 * screenShare);
    closeWindow(); // before the printer goes
}

} // namespace
} // namespace korvana::ui::testing
