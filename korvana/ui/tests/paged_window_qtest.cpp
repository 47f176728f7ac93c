// A channel window over a channel larger than it reads whole: the table covers the whole channel,
// shows the rows of any place it is scrolled to (the first, the middle, the last) as the server
// orders them, with rows of equal seconds across page boundaries; refresh appends only newer rows
// and keeps the scroll position; a filter pages through the rows it keeps and its cancel brings the
// whole channel back.
#include <QDir>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <limits>

#include "print/print_dialog.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

constexpr int kRows = 3000;

// Saves a picture of `widget` as DIR/<name>.png when KORVANA_UI_SCREENSHOTS=DIR is set (as the
// screenshots of screenshots_qtest.cpp; run under a virtual display).
void saveScreenshot(QWidget& widget, const char* name) {
    const QByteArray dir = qgetenv("KORVANA_UI_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    const QString path =
        QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

class PagedWindow : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        // Small pages and a small cache, so that 3000 rows are many pages and many cache runs.
        adjustOptions_ = [](TfrmMain::Options& options) {
            options.allRowsLimit = 500;
            options.pagedRows = ChannelRowsOptions{50, 200, 300, 4096};
        };
    }
    // The temperature channel: kRows rows, three in each second from 2024-03-01 08:00:00, inserted in
    // an order that runs against the time; Value = the row's place in the time order.
    TfrmChild* openLarge() {
        const DemoIds ids = fillDemo(0);
        channel_ = ids.temperature;
        sql("INSERT INTO Data (Channel_ID, DateTime, Value, Status) SELECT " + std::to_string(channel_) +
            ", '2024-03-01 08:00:00' + INTERVAL (p DIV 3) SECOND, p, 0 FROM (SELECT (seq * 7919) % " +
            std::to_string(kRows) + " AS p FROM seq_0_to_" + std::to_string(kRows - 1) +
            ") s ORDER BY p % 5, p DESC");
        sql("CREATE INDEX data_channel_time ON Data (CHANNEL_ID, DateTime)");
        openWindow();
        // Shown, so that the table paints and asks for the rows it shows as it does on a screen.
        window().resize(1000, 700);
        window().show();
        loadTree();
        return tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    }
    // The values of the channel's rows in the server's order (as the table shows them).
    std::vector<QString> serverOrder(const std::string& condition = "") {
        const auto result =
            server().query("SELECT Value FROM Data WHERE Channel_ID = " + std::to_string(channel_) +
                               condition + " ORDER BY DateTime, DATA_ID",
                           database());
        std::vector<QString> values;
        for (std::size_t r = 0; r < result.rowCount(); ++r)
            values.push_back(QString::number(static_cast<long long>(result.number(r, 0))));
        return values;
    }
    template <class Condition> static bool waitUntil(Condition condition) {
        for (int i = 0; i < 4000 && !condition(); ++i)
            QTest::qWait(5);
        return condition();
    }
    static bool exactCount(TfrmChild* w) {
        return w->model()->paged() && w->model()->pagedView()->totalExact;
    }
    // Scrolls the table so that `row` is the first visible row, as a drag of the scroll bar does, and
    // waits until the table holds it.
    static void scrollTo(TfrmChild* w, int row) {
        QScrollBar* bar = w->measurementTable()->verticalScrollBar();
        // The view lays out a new row count a moment after the model has it: its scroll bar covers
        // the rows then (before, the value would be cut to the old end).
        const int rowCount = w->measurementTable()->model()->rowCount();
        ASSERT_TRUE(waitUntil([&] {
            return bar->maximum() >= row || bar->maximum() + bar->pageStep() >= rowCount;
        })) << "scroll bar end "
            << bar->maximum() << " for " << rowCount << " rows";
        bar->setValue(row);
        ASSERT_TRUE(waitUntil([&] { return w->model()->rowAt(row) != nullptr; })) << "row " << row;
    }
    // The rows from `row` on that the table shows (at most `rows`) against the server's order, once
    // the table holds them.
    static void expectRows(TfrmChild* w, int row, int rows, const std::vector<QString>& order) {
        QTableView* view = w->measurementTable();
        const QAbstractItemModel& table = *view->model();
        const int lastShown = view->rowAt(view->viewport()->height() - 1);
        const int last = std::min(
            {row + rows - 1, table.rowCount() - 1, lastShown < 0 ? table.rowCount() - 1 : lastShown});
        ASSERT_GE(last, row);
        for (int r = row; r <= last; ++r) {
            ASSERT_TRUE(waitUntil([&] { return w->model()->rowAt(r) != nullptr; })) << "row " << r;
            ASSERT_EQ(table.index(r, 2).data().toString(), order.at(static_cast<std::size_t>(r)))
                << "row " << r;
        }
    }

    int channel_ = 0;
};

TEST_F(PagedWindow, TheTableCoversTheChannelAndShowsAnyPlaceInTheServersOrder) {
    TfrmChild* w = openLarge();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->model()->paged());
    const std::vector<QString> order = serverOrder();
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kRows));
    // The first screen at once: the first rows.
    expectRows(w, 0, 40, order);
    EXPECT_EQ(w->measurementTable()->model()->index(0, 1).data().toString(),
              QStringLiteral("01.03.2024 08:00:00"));
    EXPECT_LE(w->rows()->size(), 200u) << "a bounded run of rows is held";

    // The count completes in the background: the scroll bar covers every row.
    ASSERT_TRUE(waitUntil([&] { return exactCount(w); }));
    EXPECT_EQ(w->measurementTable()->model()->rowCount(), kRows);
    EXPECT_EQ(w->summaryTable()->item(11, 1)->text(), QString::number(kRows));

    // A row not held shows a grey mark and is asked for.
    const QModelIndex far = w->model()->index(2500, 1);
    EXPECT_EQ(far.data().toString(), QStringLiteral("…"));
    EXPECT_EQ(w->model()->index(2500, 2).data().toString(), QString());

    // Dragged far: the rows not read yet show their grey marks until the worker's rows come.
    w->measurementTable()->verticalScrollBar()->setValue(2000);
    saveScreenshot(window(), "paged_window_dragged");
    scrollTo(w, 2000);
    expectRows(w, 2000, 30, order);
    saveScreenshot(window(), "paged_window_rows");

    for (const int row : {1500, 1501, 2950, 20, 999, 49, 50, 2970}) {
        SCOPED_TRACE(row);
        scrollTo(w, row);
        expectRows(w, row, 30, order);
        EXPECT_LE(w->rows()->size(), 200u);
    }
    // The last row.
    w->measurementTable()->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return w->model()->rowAt(kRows - 1) != nullptr; }));
    expectRows(w, kRows - 1, 1, order);
    // Scrolling on a row at a time from the middle.
    scrollTo(w, 1200);
    for (int row = 1200; row < 1500; row += 7)
        scrollTo(w, row);
    expectRows(w, 1490, 30, order);
}

TEST_F(PagedWindow, RefreshAppendsOnlyTheNewerRowsAndKeepsTheScrollPosition) {
    TfrmChild* w = openLarge();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([&] { return exactCount(w); }));
    scrollTo(w, 1000);
    const int position = w->measurementTable()->verticalScrollBar()->value();
    // 60 newer rows (two in the last row's second), and one older row written now.
    sql("INSERT INTO Data (Channel_ID, DateTime, Value, Status) SELECT " + std::to_string(channel_) +
        ", '2024-03-01 08:16:39' + INTERVAL (seq DIV 3) SECOND, " + std::to_string(kRows) +
        " + seq, 0 FROM seq_0_to_59");
    QSignalSpy refreshed(&window(), &TfrmMain::refreshFinished);
    window().startRefreshData(w->WindowKey);
    ASSERT_TRUE(refreshed.count() > 0 || refreshed.wait(20000));
    EXPECT_EQ(w->measurementTable()->model()->rowCount(), kRows + 60);
    EXPECT_EQ(w->measurementTable()->verticalScrollBar()->value(), position);
    const std::vector<QString> order = serverOrder();
    expectRows(w, 1000, 30, order);
    w->measurementTable()->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return w->model()->rowAt(kRows + 59) != nullptr; }));
    expectRows(w, kRows + 40, 20, order);
}

TEST_F(PagedWindow, AFilterPagesThroughItsRowsAndItsCancelBringsTheWholeChannelBack) {
    TfrmChild* w = openLarge();
    ASSERT_NE(w, nullptr);
    panel().cbFilter1()->setCurrentIndex(1); // значение
    panel().cbFilter2()->setCurrentIndex(0); // >
    panel().edFilterValue()->setText(QStringLiteral("1000"));
    QSignalSpy filtered(&window(), &TfrmMain::filterFinished);
    QTest::mouseClick(panel().btnFilter(), Qt::LeftButton);
    ASSERT_TRUE(filtered.count() > 0 || filtered.wait(20000));
    EXPECT_EQ(w->condition(), "Value > (1000)");
    EXPECT_TRUE(panel().btnFilterCancel()->isEnabled());
    const std::vector<QString> kept = serverOrder(" AND Value > 1000");
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(kRows - 1001));
    ASSERT_TRUE(waitUntil([&] { return exactCount(w); }));
    EXPECT_EQ(w->measurementTable()->model()->rowCount(), kRows - 1001);
    expectRows(w, 0, 30, kept);
    for (const int row : {1000, kRows - 1002}) {
        scrollTo(w, row);
        expectRows(w, row, 1, kept);
    }

    QSignalSpy reloaded(&window(), &TfrmMain::dataApplied);
    QTest::mouseClick(panel().btnFilterCancel(), Qt::LeftButton);
    ASSERT_TRUE(reloaded.count() > 0 || reloaded.wait(20000));
    EXPECT_FALSE(w->FilterActive);
    const std::vector<QString> order = serverOrder();
    expectRows(w, 0, 30, order);
    ASSERT_TRUE(waitUntil([&] { return exactCount(w); }));
    EXPECT_EQ(w->measurementTable()->model()->rowCount(), kRows);
    // While the count ran, the table may have asked for the rows at the scroll position it kept from
    // the filtered table: those were placed by time, and such a run stays an estimate while it moves.
    // From the channel's start a jump to a counted row is exact.
    scrollTo(w, 0);
    scrollTo(w, 2000);
    ASSERT_TRUE(waitUntil([&] { return w->model()->pagedView()->positionExact; }));
    expectRows(w, 2000, 30, order);
}

TEST_F(PagedWindow, SearchRunsForwardThroughThePagesAndSearchNextContinuesFromTheFoundRow) {
    TfrmChild* w = openLarge();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([&] { return exactCount(w); }));
    const std::vector<QString> order = serverOrder();
    std::vector<int> expected; // rows whose value text contains "250", in the server's order
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i].contains(QStringLiteral("250")))
            expected.push_back(static_cast<int>(i));
    ASSERT_GE(expected.size(), 4u);
    panel().cbSearch01()->setCurrentIndex(0); // =
    panel().cbSearch02()->setCurrentIndex(1); // значение
    panel().edSearch()->setText(QStringLiteral("250"));
    QSignalSpy finished(&window(), &TfrmMain::searchFinished);
    QTest::mouseClick(panel().btnSearch(), Qt::LeftButton);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
    std::vector<int> found{w->measurementTable()->currentIndex().row()};
    EXPECT_EQ(w->measurementTable()->currentIndex().column(), 2);
    EXPECT_TRUE(w->measurementTable()->selectionModel()->isRowSelected(found.back(), {}));
    EXPECT_EQ(w->model()->index(found.back(), 2).data().toString(),
              order.at(static_cast<std::size_t>(found.back())));
    for (std::size_t i = 1; i < expected.size(); ++i) {
        finished.clear();
        QTest::mouseClick(panel().btnSearchNext(), Qt::LeftButton);
        ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
        found.push_back(w->measurementTable()->currentIndex().row());
    }
    EXPECT_EQ(found, expected);
    // Nothing further: the last found row stays the current one.
    finished.clear();
    QTest::mouseClick(panel().btnSearchNext(), Qt::LeftButton);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
    EXPECT_EQ(w->measurementTable()->currentIndex().row(), expected.back());
}

TEST_F(PagedWindow, TheChannelsScrollBarMovesTheTablesWindowOfRowsOverTheChannel) {
    adjustOptions_ = [](TfrmMain::Options& options) {
        options.allRowsLimit = 500;
        options.pagedRows = ChannelRowsOptions{50, 200, 300, 4096};
        options.tableWindowRows = 1000;
    };
    TfrmChild* w = openLarge();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([&] { return exactCount(w); }));
    const std::vector<QString> order = serverOrder();
    EXPECT_EQ(w->model()->rowCount(), 1000);
    ASSERT_TRUE(w->channelScrollBar()->isVisible());
    QTableView* table = w->measurementTable();
    for (const int row : {2500, 1500, 2900, 0}) {
        SCOPED_TRACE(row);
        w->channelScrollBar()->setValue(row);
        const int top = table->rowAt(0);
        ASSERT_EQ(w->model()->offset() + top, row);
        ASSERT_TRUE(waitUntil([&] { return w->model()->rowAt(top) != nullptr; }));
        for (int t = top; t < top + 10; ++t) {
            ASSERT_TRUE(waitUntil([&] { return w->model()->rowAt(t) != nullptr; }));
            EXPECT_EQ(table->model()->index(t, 2).data().toString(),
                      order.at(static_cast<std::size_t>(w->model()->offset() + t)));
        }
    }
    w->channelScrollBar()->setValue(2500);
    ASSERT_TRUE(waitUntil([&] { return w->model()->rowAt(table->rowAt(0)) != nullptr; }));
    saveScreenshot(window(), "paged_window_channel_bar");
    // A search finds a row beyond the table's window: the window moves to it.
    panel().cbSearch01()->setCurrentIndex(0);
    panel().cbSearch02()->setCurrentIndex(1);
    panel().edSearch()->setText(order.at(2700));
    QSignalSpy finished(&window(), &TfrmMain::searchFinished);
    QTest::mouseClick(panel().btnSearch(), Qt::LeftButton);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
    const std::int64_t found = w->model()->offset() + table->currentIndex().row();
    EXPECT_TRUE(order.at(static_cast<std::size_t>(found)).contains(order.at(2700)));
    EXPECT_LE(found, 2700);
}

TEST_F(PagedWindow, PrintingPrintsTheRowsTheWindowHolds) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const QString path = out.filePath(QStringLiteral("paged.pdf"));
    printer.setOutputFileName(path);
    adjustOptions_ = [&printer](TfrmMain::Options& options) {
        options.allRowsLimit = 500;
        options.pagedRows = ChannelRowsOptions{50, 200, 300, 4096};
        options.printer = &printer;
        options.systemPrinters = [] { return QStringList{}; };
        options.defaultPrinter = [] { return QString(); };
        options.runPrintDialog = [](print::TPrintSettingsDialog&) { return true; };
    };
    TfrmChild* w = openLarge();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([&] { return exactCount(w); }));
    const std::vector<QString> order = serverOrder();
    const std::size_t held = w->rows()->size();
    ASSERT_GT(held, 0u);
    window().printData();
    window().waitForWorkers(); // a paged channel prints on a worker
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    ASSERT_TRUE(tool.waitForFinished(60000)) << "pdftotext (package poppler-utils) did not run";
    const QString text = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("01.03.2024 08:00:00")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("08:00:") +
        QString::number(static_cast<int>(held - 1) / 3 % 60).rightJustified(2, QLatin1Char('0'))))
        << "the last row held";
    EXPECT_FALSE(text.contains(QStringLiteral("…"))) << "no row that is not held";
    closeWindow(); // before the printer goes
}

// 110 million rows: the table holds a window of them (its header's memory stays bounded) and the
// channel's scroll bar covers them all; dragged to its end it shows the last row, and scrolling the
// table near its window's edge moves the window on.
TEST(PagedTable, AHundredAndTenMillionRowsAreCoveredByTheChannelsScrollBar) {
    TfrmChild w;
    w.resize(800, 500);
    w.show();
    QTableView* table = w.measurementTable();
    constexpr std::int64_t kTotal = 110'000'000;
    auto view = std::make_shared<ChannelRowsView>();
    view->total = kTotal;
    view->totalExact = true;
    view->first = kTotal - 100;
    auto rows = std::make_shared<std::vector<MeasurementRow>>(100);
    for (int i = 0; i < 100; ++i)
        (*rows)[static_cast<std::size_t>(i)].value = i;
    view->rows = rows;
    view->endReached = true;
    w.showPagedRows(view, true, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.model()->rowCount(), w.model()->windowRows());
    ASSERT_TRUE(w.channelScrollBar()->isVisible());
    EXPECT_FALSE(table->verticalScrollBar()->isVisible());
    QScrollBar* bar = w.channelScrollBar();
    EXPECT_EQ(bar->maximum() + bar->pageStep(), kTotal);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    const int lastShown = table->rowAt(table->viewport()->height() - 2);
    ASSERT_GE(lastShown, 0);
    EXPECT_EQ(w.model()->offset() + lastShown, kTotal - 1);
    EXPECT_EQ(table->model()->index(lastShown, 2).data().toString(), QStringLiteral("99"));
    // The middle, then a step of the table's own near its window's start: the window moves on and the
    // channel's scroll bar follows.
    bar->setValue(static_cast<int>(kTotal / 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.model()->offset() + table->rowAt(0), kTotal / 2);
    table->verticalScrollBar()->setValue(10);
    EXPECT_EQ(w.model()->offset() + table->verticalScrollBar()->value(), bar->value());
    EXPECT_GT(table->verticalScrollBar()->value(), 10);
    // A row selected outside the window: the window moves to it.
    w.selectChannelRow(1234, 2);
    EXPECT_EQ(w.model()->offset() + table->currentIndex().row(), 1234);
    EXPECT_TRUE(w.model()->index(table->currentIndex().row(), 0).data().toString() == QStringLiteral("▶"));
}

} // namespace
} // namespace korvana::ui::testing
