// korvana_window_bench [ROWS] [--load-all] [--runs N]
//
// Fills one channel of a fresh archive on a private MariaDB server with ROWS rows (default 10^6, one
// every 5 s, a tenth as many rows of another channel between them; INSERT ... SELECT from the
// server's sequence tables, then the index on data (CHANNEL_ID, DateTime)), opens the viewer's main
// window (offscreen), loads the tree and, N times (default 3): ticks the channel and measures, through
// the window, its table model and its workers,
//   - open: from the tick to the first screen of rows in the table;
//   - drag to the middle and to the end: from setting the table's scroll bar to the rows being shown
//     (the table paints, asks for the rows, the worker reads them, the view comes back), first while
//     the count is still an estimate, then once it is exact;
//   - the time the exact count takes in the background;
//   - the growth of the process's resident memory from before the tick to the end (VmRSS) and of its
//     peak (VmHWM, reset through /proc/self/clear_refs);
// then unticks it. With --load-all the window reads every row as a small channel does (the limit
// above the channel's size), for comparison.
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/archive_index.h"
#include "common/cp1251.h"
#include "common/operator_prompt.h"
#include "common/qt/qt_ui_dispatcher.h"
#include "testsupport/mariadb_server.h"
#include "ui/MDIChild.h"
#include "ui/MDIMain.h"
#include "ui/network_tree_model.h"

namespace {

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

void resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

// Runs the event loop until `done` holds; the milliseconds it took (-1 after 120 s).
template <class Done> double waitMs(Done done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 120000)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    void print(const char* what) const {
        if (values.empty())
            return;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        std::printf("  %-52s best %9.1f ms   median %9.1f ms\n", what, v.front(), v[v.size() / 2]);
    }
};

const char* const kTables[] = {
    "CREATE TABLE computer (COMPUTER_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, Name CHAR(100), IP "
    "CHAR(17), Mask CHAR(17))",
    "CREATE TABLE port (PORT_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, COMPUTER_ID INT(10) NOT NULL, "
    "Name CHAR(255), Type CHAR(100))",
    "CREATE TABLE com_port (COM_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, PORT_ID INT(10) NOT NULL, "
    "Number INT(2), BaudRate INT(7))",
    "CREATE TABLE device (DEVICE_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, COM_ID INT(10) NOT NULL, "
    "Name CHAR(100), Type INT(2), Address CHAR(100))",
    "CREATE TABLE channel (CHANNEL_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, DEVICE_ID INT(10) NOT "
    "NULL, Name CHAR(100), Number INT(3))",
    "CREATE TABLE data (DATA_ID INT(100) NOT NULL PRIMARY KEY AUTO_INCREMENT, CHANNEL_ID INT(10) NOT NULL, "
    "DateTime DATETIME, Value DECIMAL(15,8), Status INT(3))",
};

} // namespace

int main(int argc, char** argv) {
    long rows = 1000000;
    int runs = 3;
    bool loadAll = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--load-all")
            loadAll = true;
        else if (!a.empty() && a[0] != '-')
            rows = std::atol(a.c_str());
        else {
            std::fprintf(stderr, "usage: korvana_window_bench [ROWS] [--load-all] [--runs N]\n");
            return 2;
        }
    }
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    try {
        testsupport::MariaDbServer server;
        server.start();
        const std::string database = "window_bench";
        server.createDatabase(database);
        for (const char* table : kTables)
            server.runSql(table, database);
        server.runSql("INSERT INTO computer (Name, IP, Mask) VALUES ('PC', '127.0.0.1', '255.0.0.0')",
                      database);
        server.runSql("INSERT INTO port (COMPUTER_ID, Name, Type) VALUES (1, 'COM1', 'RS-232')", database);
        server.runSql("INSERT INTO com_port (PORT_ID, Number, BaudRate) VALUES (1, 1, 9600)", database);
        server.runSql("INSERT INTO device (COM_ID, Name, Type, Address) VALUES (1, 'Dev', 1, '1')", database);
        server.runSql("INSERT INTO channel (DEVICE_ID, Name, Number) VALUES (1, 'Big', 0), (1, 'Other', 1)",
                      database);
        std::printf("filling channel 1 with %ld rows (and %ld rows of channel 2 between them)...\n", rows,
                    rows / 10);
        std::fflush(stdout);
        QElapsedTimer fill;
        fill.start();
        const long chunk = 1000000;
        const long total = rows * 11 / 10;
        for (long from = 0; from < total; from += chunk) {
            const long to = std::min(total, from + chunk);
            server.runSql(
                "INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT IF(seq % 11 = 0, 2, 1), "
                "'2020-01-01 00:00:00' + INTERVAL (seq - seq DIV 11) * 5 SECOND, (seq % 100000) / 7, "
                "-(seq % 3) FROM seq_" +
                    std::to_string(from + 1) + "_to_" + std::to_string(to),
                database);
        }
        server.runSql(common::kArchiveDataIndexStatement, database);
        server.runSql("ANALYZE TABLE data", database);
        std::printf("filled and indexed in %.1f s\n", static_cast<double>(fill.elapsed()) / 1000.0);

        QTemporaryDir home;
        const std::string settings = home.path().toStdString() + "/Korvana.ini";
        {
            QFile file(QString::fromStdString(settings));
            file.open(QIODevice::WriteOnly);
            const std::string text = "[DataBase]\r\nIP=127.0.0.1\r\nName=" + database +
                                     "\r\nUser=" + server.user() + "\r\nPassword=" + server.password() +
                                     "\r\nPort=" + std::to_string(server.port()) + "\r\n";
            file.write(text.data(), static_cast<qint64>(text.size()));
        }
        common::qt::QtUiDispatcher ui;
        common::ScriptedOperator prompt{common::Answer::Yes};
        korvana::ui::TfrmMain::Options options;
        options.settingsPath = settings;
        options.programDir = home.path().toStdString() + "/";
        options.executableDir = options.programDir;
        options.ui = &ui;
        options.prompt = &prompt;
        options.openHelp = [](const std::string&) {};
        options.showAbout = [](QWidget*) {};
        if (loadAll)
            options.allRowsLimit = static_cast<std::size_t>(rows) + 1;
        korvana::ui::TfrmMain window(options);
        window.startUp();
        window.resize(1200, 800);
        window.show();
        QSignalSpy built(&window, &korvana::ui::TfrmMain::treeBuilt);
        window.loadTree();
        if (!built.wait(60000)) {
            std::fprintf(stderr, "the tree did not load\n");
            return 1;
        }
        korvana::ui::NetworkTreeModel& tree = *window.treeModel();
        std::size_t node = 0;
        for (std::size_t i = 0; i < tree.tree().size(); ++i)
            if (tree.tree().node(i).level == korvana::NodeLevel::Channel && tree.tree().node(i).id == 1)
                node = i;

        Figures open, middleEstimated, endEstimated, countTime, middleExact, endExact, back;
        double rssMb = 0, peakMb = 0;
        long channelCount = 0;
        for (int r = 0; r < runs; ++r) {
            resetPeak();
            const long rssBefore = statusKb("VmRSS");
            const long peakBefore = statusKb("VmHWM");
            QSignalSpy applied(&window, &korvana::ui::TfrmMain::dataApplied);
            QElapsedTimer t;
            t.start();
            tree.setData(tree.indexOf(node), Qt::Checked, Qt::CheckStateRole);
            korvana::ui::TfrmChild* w = window.findChildByKey(static_cast<int>(node));
            const double shown = waitMs([&] { return applied.count() > 0; });
            (void)shown;
            QCoreApplication::processEvents();
            open.add(static_cast<double>(t.nsecsElapsed()) / 1e6);
            QTableView* table = w->measurementTable();
            korvana::ui::MeasurementModel* model = w->model();
            // A drag of the scroll bar that covers the channel (the channel's own one when the table
            // holds a window of its rows) to channel row `row`, until the rows shown are held.
            auto dragTo = [&](std::int64_t row) {
                QScrollBar* bar =
                    w->channelScrollBar()->isVisible() ? w->channelScrollBar() : table->verticalScrollBar();
                QElapsedTimer d;
                d.start();
                bar->setValue(static_cast<int>(std::min<std::int64_t>(row, bar->maximum())));
                const double ms = waitMs([&] {
                    const int top = table->rowAt(0);
                    const int bottom = table->rowAt(table->viewport()->height() - 2);
                    return top >= 0 && model->rowAt(top) != nullptr && bottom >= 0 &&
                           model->rowAt(bottom) != nullptr;
                });
                return ms < 0 ? ms : static_cast<double>(d.nsecsElapsed()) / 1e6;
            };
            const bool paged = model->paged();
            if (paged && !model->pagedView()->totalExact) {
                middleEstimated.add(dragTo(model->channelRows() / 2));
                endEstimated.add(dragTo(model->channelRows()));
                back.add(dragTo(0));
            }
            QElapsedTimer c;
            c.start();
            if (paged) {
                waitMs([&] { return model->pagedView()->totalExact; });
                countTime.add(static_cast<double>(c.nsecsElapsed()) / 1e6);
            }
            channelCount = static_cast<long>(model->channelRows());
            middleExact.add(dragTo(model->channelRows() / 2));
            endExact.add(dragTo(model->channelRows()));
            rssMb = std::max(rssMb, static_cast<double>(statusKb("VmRSS") - rssBefore) / 1024.0);
            peakMb = std::max(
                peakMb, static_cast<double>(statusKb("VmHWM") - std::min(peakBefore, rssBefore)) / 1024.0);
            tree.setData(tree.indexOf(node), Qt::Unchecked, Qt::CheckStateRole);
            window.waitForWorkers();
        }
        std::printf("\nchannel window over %ld rows (%s), %d runs:\n", channelCount,
                    loadAll ? "every row read" : "paged", runs);
        open.print("tick to the first screen of rows");
        middleEstimated.print("drag to the middle (count still an estimate)");
        endEstimated.print("drag to the end (count still an estimate)");
        back.print("drag back to the first row");
        countTime.print("exact count in the background");
        middleExact.print("drag to the middle (exact count)");
        endExact.print("drag to the end (exact count)");
        std::printf("  memory growth of the process: resident %.1f MB, peak %.1f MB\n", rssMb, peakMb);
        window.close();
        window.waitForWorkers();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvana_window_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
