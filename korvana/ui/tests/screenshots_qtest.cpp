// The viewer as a person sees it: the demo-like archive's tree, two channel windows tiled side by
// side (a table and a chart), the filter page with its range row, the connection dialog, the About
// box, the help window, the chart in 2D, in 3D and zoomed with its toolbar, and the print settings
// dialog with its preview. With KORVANA_UI_SCREENSHOTS=DIR set, the pictures are saved there as PNG
// files (run under a virtual display: xvfb-run -a -s "-screen 0 1280x900x24").
#include <QDir>
#include <QHelpContentModel>
#include <QHelpEngine>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeView>
#include <cmath>
#include <qcustomplot.h>

#include "common/qt/help_window.h"
#include "print/print_dialog.h"
#include "ui/about.h"
#include "ui/fDBSettings.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

// Saves a picture of `widget` as DIR/<name>.png when KORVANA_UI_SCREENSHOTS=DIR is set.
void saveScreenshot(QWidget& widget, const char* name) {
    const QByteArray dir = qgetenv("KORVANA_UI_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    // Let queued layouts and chart replots run before the picture is taken.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QString path =
        QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

class Screenshots : public ViewerTest {
protected:
    // A day of readings every ten minutes: a temperature that follows the day, a pressure with noise.
    void addCurve(int channel, int count, double base, double swing, double period) {
        std::string values;
        for (int i = 0; i < count; ++i) {
            if (!values.empty())
                values += ", ";
            const double value = base + swing * std::sin(i / period) + 0.15 * std::sin(i * 1.7);
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", value);
            values += "(" + std::to_string(channel) + ", '" +
                      sqlDateTimeText(civilSeconds({2024, 3, 1}, {0, 0, 0}) + 600 * i) + "', " + text + ", " +
                      (i % 37 == 36 ? "3" : "0") + ")";
        }
        sql("INSERT INTO Data (Channel_ID, DateTime, Value, Status) VALUES " + values);
    }
};

TEST_F(Screenshots, TheViewerWithTwoChannelWindowsTiledTheFilterPanelAndItsDialogs) {
    const DemoIds ids = fillDemo(0);
    addCurve(ids.temperature, 144, 21.5, 3.0, 23.0);
    addCurve(ids.pressure, 144, 101.3, 0.8, 9.0);
    addCurve(ids.humidity, 60, 45, 5, 7);
    openWindow();
    window().resize(1280, 860);
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    loadTree();
    ASSERT_EQ(model().rowCount(), 1);

    TfrmChild* temperature = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    TfrmChild* pressure = tick(nodeOf({"Цех-1", "COM1", "Манометр", "Давление"}));
    ASSERT_TRUE(temperature && pressure);
    pressure->pages()->setCurrentIndex(TfrmChild::kChartPage);
    window().treeView()->setCurrentIndex(model().indexOf(static_cast<std::size_t>(temperature->WindowKey)));

    // The filter page with a time range (the panel grows), then the windows side by side.
    panel().setCurrentIndex(TDataWorkPanel::kFilterPage);
    panel().cbFilter1()->setCurrentIndex(0);
    panel().cbFilter2()->setCurrentIndex(5);
    ASSERT_FALSE(panel().rangeRow()->isHidden());
    QCoreApplication::processEvents();
    window().actTileVertical()->trigger();

    auto* a = qobject_cast<QMdiSubWindow*>(temperature->parentWidget());
    auto* b = qobject_cast<QMdiSubWindow*>(pressure->parentWidget());
    EXPECT_TRUE(a->isVisible() && b->isVisible());
    EXPECT_FALSE(a->geometry().intersects(b->geometry()));
    EXPECT_EQ(a->geometry().height(), window().mdiArea()->viewport()->height());
    EXPECT_EQ(temperature->measurementTable()->model()->rowCount(), 144);
    EXPECT_EQ(pressure->chart()->graph(0)->dataCount(), 144);
    EXPECT_EQ(window().statusText(), QStringLiteral("Загрузка данных из БД успешно завершена"));
    saveScreenshot(window(), "korvana_main_tiled");

    // The search page, and one window's summary and administration pages.
    panel().setCurrentIndex(TDataWorkPanel::kSearchPage);
    temperature->pages()->setCurrentIndex(TfrmChild::kSummaryPage);
    pressure->pages()->setCurrentIndex(TfrmChild::kAdminPage);
    QSignalSpy index(&window(), &TfrmMain::indexStateShown);
    ASSERT_TRUE(index.count() > 0 || index.wait(20000));
    EXPECT_EQ(temperature->summaryTable()->item(11, 1)->text(), QStringLiteral("144"));
    saveScreenshot(window(), "korvana_summary_admin");

    // The refresh page with one window maximized.
    panel().setCurrentIndex(TDataWorkPanel::kRefreshPage);
    temperature->pages()->setCurrentIndex(TfrmChild::kMeasurementPage);
    a->showMaximized();
    saveScreenshot(window(), "korvana_main_maximized");

    TViewerSettings settings = window().settings();
    settings.Password = "secret";
    TfrmDBSettings dialog(settings, prompt_, home_.path().toStdString() + "/", &window());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.shownText(3), QString(6, QChar(0x25CF)));
    saveScreenshot(dialog, "korvana_connection_dialog");
    dialog.close();

    TfrmAbout about(&window());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    saveScreenshot(about, "korvana_about");
    about.close();
}

TEST_F(Screenshots, TheHelpWindow) {
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    common::qt::HelpWindow help(
        {QStringLiteral("Справка - Korvana v1.31"), QStringLiteral("korvana-help.qhc")}, nullptr,
        cache.path());
    ASSERT_TRUE(help.open(QStringLiteral(KORVANA_QCH_PATH))) << help.errorString().toStdString();
    help.resize(1000, 680);
    help.showContents();
    ASSERT_TRUE(help.showTopic(QStringLiteral("filter")));
    QHelpContentModel* contents = help.engine()->contentModel();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !contents->isCreatingContents() && contents->rowCount() > 0; }, 10000));
    EXPECT_EQ(help.browser()->documentTitle(), QStringLiteral("Фильтрация"));
    saveScreenshot(help, "korvana_help");
}

TEST_F(Screenshots, TheChartIn2DIn3DAndZoomedAndThePrintSettingsDialog) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(home_.filePath(QStringLiteral("unused.pdf")));
    int dialogs = 0;
    adjustOptions_ = [&](TfrmMain::Options& options) {
        options.printer = &printer;
        options.runPrintDialog = [&](print::TPrintSettingsDialog& dialog) {
            ++dialogs;
            dialog.resize(dialog.sizeHint().expandedTo(QSize(900, 600)));
            dialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            saveScreenshot(dialog, "korvana_print_settings");
            return false; // cancelled: nothing printed
        };
    };
    const DemoIds ids = fillDemo(0);
    addCurve(ids.temperature, 288, 21.5, 3.0, 23.0);
    openWindow();
    window().resize(1280, 860);
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    loadTree();
    TfrmChild* temperature = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(temperature, nullptr);
    qobject_cast<QMdiSubWindow*>(temperature->parentWidget())->showMaximized();
    temperature->pages()->setCurrentIndex(TfrmChild::kChartPage);
    ASSERT_EQ(temperature->chart()->pointCount(), 288);
    saveScreenshot(window(), "korvana_chart_2d");

    using Button = TfrmMain::VisButton;
    window().visAction(Button::View3D)->trigger();
    EXPECT_TRUE(temperature->chart()->view().view3D);
    EXPECT_GT(temperature->chart()->depth(), 0);
    saveScreenshot(window(), "korvana_chart_3d");

    window().visAction(Button::View3D)->trigger();
    for (int i = 0; i < 12; ++i)
        window().visAction(Button::ZoomInX)->trigger();
    window().visAction(Button::ZoomInY)->trigger();
    EXPECT_FALSE(window().visAction(Button::AutoX)->isChecked());
    EXPECT_FALSE(window().visAction(Button::AutoY)->isChecked());
    saveScreenshot(window(), "korvana_chart_zoomed");

    temperature->pages()->setCurrentIndex(TfrmChild::kMeasurementPage);
    window().printData();
    EXPECT_EQ(dialogs, 1);
}

} // namespace
} // namespace korvana::ui::testing
