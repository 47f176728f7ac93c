// brennik_ui_screens: pictures of the collector's windows for people to look at (not a test).
//
//   brennik_ui_screens --settings FILE --out DIR [--search-last N]
//
// Starts the program's main window on the settings file (which should open a project and start
// collecting: Load=1, AutoRun=1), waits for measured values, and saves PNG pictures into DIR: the
// main window while it collects, the property panel of each level, a device search in progress on
// the first COM port (addresses 0..N, then "Отмена"), the settings dialog, the help window and the
// About box. Run it under a virtual display (xvfb-run) with the instrument simulator behind the
// project's ports, as scripts/screenshots does.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QSpinBox>
#include <QTreeView>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "panels/property_panel.h"
#include "qt/qt_file_chooser.h"
#include "qt/qt_operator_prompt.h"
#include "qt/qt_ui_dispatcher.h"
#include "windows/config_tree_model.h"
#include "windows/fabout_u.h"
#include "windows/fdbset_u.h"
#include "windows/help_window.h"
#include "windows/main_u.h"
#include "windows/nettree_u.h"

using namespace brennik;
using namespace brennik::ui;

namespace {

// Runs the event loop until `done` holds or `ms` milliseconds have passed; whether it holds.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

void save(QWidget* widget, const QString& dir, const char* name) {
    waitFor([] { return false; }, 300); // let the window paint
    const QString path = dir + QLatin1Char('/') + QString::fromLatin1(name);
    if (!widget->grab().save(path))
        std::fprintf(stderr, "brennik_ui_screens: cannot write %s\n", path.toLocal8Bit().constData());
    else
        std::printf("%s\n", path.toLocal8Bit().constData());
}

// The first node of `level` in tree order, as a model index.
QModelIndex firstOfLevel(ConfigTreeModel& model, const QModelIndex& parent, int level) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex i = model.index(row, 0, parent);
        if (model.nodeLevel(i) == level)
            return i;
        const QModelIndex below = firstOfLevel(model, i, level);
        if (below.isValid())
            return below;
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString settingsPath, outDir;
    int searchLast = 40;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--settings"))
            settingsPath = args[i + 1];
        else if (args[i] == QLatin1String("--out"))
            outDir = args[i + 1];
        else if (args[i] == QLatin1String("--search-last"))
            searchLast = args[i + 1].toInt();
    }
    if (settingsPath.isEmpty() || outDir.isEmpty()) {
        std::fprintf(stderr, "usage: brennik_ui_screens --settings FILE --out DIR [--search-last N]\n");
        return 2;
    }
    QDir().mkpath(outDir);
    const std::string settingsDir =
        std::filesystem::path(settingsPath.toStdString()).parent_path().string() + "/";

    QtUiDispatcher ui;
    QtOperatorPrompt prompt(ui);
    QtFileChooser files(settingsDir);
    TfrmMain::Options options;
    options.programDir = settingsDir;
    options.settingsPath = settingsPath.toStdString();
    options.executableDir = BRENNIK_PROGRAM_DIR "/"; // the help file lies beside the program
    options.ui = &ui;
    options.prompt = &prompt;
    options.files = &files;
    TfrmMain window(options);
    prompt.setMainWindow(&window);
    window.startUp();
    window.resize(1000, 620);
    window.show();
    TfrmNetTree& tree = *window.netTree();
    ConfigTreeModel& model = *tree.model();
    tree.treeView()->expandAll();

    // Values arriving while it collects.
    const QModelIndex channel = firstOfLevel(model, {}, LevelChannel);
    waitFor(
        [&] {
            return channel.isValid() &&
                   !model.data(model.index(channel.row(), 1, channel.parent())).toString().isEmpty();
        },
        30000);
    waitFor([] { return false; }, 3000);
    tree.treeView()->setCurrentIndex(channel);
    save(&window, outDir, "brennik-main-collecting.png");

    const char* panelNames[] = {"brennik-panel-computer.png", "brennik-panel-port.png",
                                "brennik-panel-device.png", "brennik-panel-channel.png"};
    for (int level = LevelComputer; level <= LevelChannel; ++level) {
        const QModelIndex node = firstOfLevel(model, {}, level);
        if (!node.isValid())
            continue;
        tree.treeView()->setCurrentIndex(node);
        save(&window, outDir, panelNames[level]);
    }

    tree.stopCollection();

    // A device search in progress on the first COM port.
    const QModelIndex port = firstOfLevel(model, {}, LevelPort);
    tree.treeView()->setCurrentIndex(port);
    if (PropertyPanel* panel = tree.visiblePanel()) {
        auto* first = panel->findChild<QSpinBox*>(QStringLiteral("SE1"));
        auto* last = panel->findChild<QSpinBox*>(QStringLiteral("SE2"));
        auto* start = panel->findChild<QAbstractButton*>(QStringLiteral("Button2"));
        auto* cancel = panel->findChild<QAbstractButton*>(QStringLiteral("Button3"));
        auto* gauge = panel->findChild<QProgressBar*>(QStringLiteral("Gauge1"));
        if (first && last && start && cancel && gauge) {
            first->setValue(0);
            last->setValue(searchLast);
            start->click();
            waitFor([&] { return gauge->isVisible() && gauge->value() >= 4; }, 30000);
            save(&window, outDir, "brennik-device-search.png");
            cancel->click();
            waitFor([&] { return tree.state().exchange == 0; }, 60000);
            tree.treeView()->expandAll();
            save(&window, outDir, "brennik-device-search-done.png");
        }
    }

    {
        TCollectorSettings settings = window.settings();
        CollectorContext context{window.tree(), window.ops(), window.bus(), prompt, ui, settingsDir};
        TfrmDBSet dialog(
            context, settings, [](bool) {}, [] {}, &window);
        dialog.show();
        save(&dialog, outDir, "brennik-settings-dialog.png");
    }
    {
        HelpWindow help;
        help.resize(980, 640);
        if (help.open(helpFilePath(QString::fromStdString(options.executableDir)))) {
            help.show();
            help.showTopic(QStringLiteral("page0"));
            save(&help, outDir, "brennik-help.png");
        } else {
            std::fprintf(stderr, "brennik_ui_screens: %s\n", help.errorString().toLocal8Bit().constData());
        }
    }
    {
        TfrmAbout about(&window);
        about.show();
        save(&about, outDir, "brennik-about.png");
    }
    return 0;
}
