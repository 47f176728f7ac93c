// Shared pieces of the collector window tests: a main window made as the program makes it, with
// scripted message boxes and file dialogs, a program directory and a settings file of its own.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "archive/settings_u.h"
#include "common/cp1251.h"
#include "common/operator_prompt.h"
#include "logic/prjfunc_u.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/dev_u.h"
#include "model/project_file.h"
#include "qt/qt_ui_dispatcher.h"
#include "testsupport/simulator_process.h"
#include "windows/config_tree_model.h"
#include "windows/main_u.h"
#include "windows/nettree_u.h"

namespace brennik::ui::test {

inline std::string cp(std::string_view utf8) {
    return common::utf8ToCp1251(utf8);
}

// File dialogs answered from a script: each call takes the next answer (nullopt: cancelled).
class ScriptedFiles : public FileChooser {
public:
    std::deque<std::optional<std::string>> opens;
    std::deque<std::optional<std::string>> saves;
    int openCalls = 0;
    int saveCalls = 0;

    std::vector<std::string> openFolders; // the folder each dialog started in
    std::vector<std::string> saveFolders;

    std::optional<std::string> chooseProjectToOpen(const std::string& folder) override {
        ++openCalls;
        openFolders.push_back(folder);
        return take(opens);
    }
    std::optional<std::string> chooseProjectToSave(const std::string& folder) override {
        ++saveCalls;
        saveFolders.push_back(folder);
        return take(saves);
    }

private:
    static std::optional<std::string> take(std::deque<std::optional<std::string>>& answers) {
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class CollectorWindowTest : public ::testing::Test {
protected:
    std::string dir() const { return folder.path().string() + "/"; }
    std::string settingsPath() const { return dir() + "Brennik.ini"; }

    void writeFile(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A settings file from "Key=Value" lines per section.
    void writeSettingsFile(const std::string& mainLines, const std::string& dbLines = {}) {
        writeFile(settingsPath(), "[Main]\r\n" + mainLines + "[DataBase]\r\n" + dbLines);
    }

    // A project file with one computer, COM1 with a device and two channels, all checked.
    std::string writeProjectFile(const std::string& name = "plant.net", int period = 1) {
        common::EventLoopDispatcher loop;
        common::NotificationBus bus(loop);
        common::ScriptedOperator quiet;
        ConfigTree tree;
        TreeOperations ops(tree, bus, quiet, [] { return LocalHost{"STATION", "192.0.2.1"}; });
        ops.newTree();
        ConfigNode& port = *ops.addPort(tree.root(0));
        port.com().PortName = "COM1";
        refreshNodeText(tree, port);
        ConfigNode& dev = *ops.addDevice(&port);
        dev.dev().DeviceType = 1;
        dev.dev().Address = 3;
        dev.dev().Name = cp("Котёл");
        refreshNodeText(tree, dev);
        ops.bringInStep(dev);
        for (int number : {0, 1}) {
            ConfigNode& chan = *ops.addChannel(&dev);
            chan.chan().Number = static_cast<std::uint16_t>(number);
            chan.chan().Period = period;
            chan.chan().Name = cp(number == 0 ? "Температура" : "Давление");
            refreshNodeText(tree, chan);
        }
        ops.clickCheckBox(*tree.root(0));
        const std::string path = dir() + name;
        const ProjectWriteResult written = writeProject(tree, path);
        EXPECT_TRUE(written.ok) << written.error;
        return path;
    }

    // Makes the main window and runs its start-up.
    TfrmMain& makeWindow(bool startUp = true) {
        TfrmMain::Options options;
        options.programDir = dir();
        options.settingsPath = settingsPath();
        options.ui = &ui;
        options.prompt = &prompt;
        options.files = &files;
        options.openHelp = [this](const std::string& topic) { helpTopics.push_back(topic); };
        options.showAbout = [this](QWidget*) { ++aboutShown; };
        options.showSettingsDialog = [this](TCollectorSettings& s, QWidget*) {
            if (settingsDialog)
                settingsDialog(s);
        };
        options.hostReader = [] { return LocalHost{"STATION", "192.0.2.1"}; };
        window = std::make_unique<TfrmMain>(options);
        if (startUp)
            window->startUp();
        return *window;
    }

    // Closes the window as its close box does; true when it closed.
    bool closeWindow() { return window->close(); }

    const TfrmNetTree::Actions& actions() const { return window->netTree()->actions(); }
    std::string caption() const { return window->windowTitle().toStdString(); }
    std::string message() const { return window->messagePane()->text().toStdString(); }
    std::string projectPane() const { return window->projectPane()->text().toStdString(); }
    std::string exchangePane() const { return window->exchangePane()->text().toStdString(); }
    int projectState() const { return window->netTree()->state().project; }

    // The prompts shown so far, as UTF-8 texts.
    std::vector<std::string> promptTexts() const {
        std::vector<std::string> texts;
        for (const auto& p : prompt.prompts())
            texts.push_back(common::cp1251ToUtf8(p.text));
        return texts;
    }

    // Lets posted work (tree changes of workers, measurements) reach the widgets.
    void processEvents() {
        QApplication::processEvents();
        ui.drain();
    }

    testsupport::TempFolder folder{"brennik_ui"};
    QtUiDispatcher ui;
    common::ScriptedOperator prompt{common::Answer::Cancel};
    ScriptedFiles files;
    std::vector<std::string> helpTopics;
    int aboutShown = 0;
    std::function<void(TCollectorSettings&)> settingsDialog;
    std::unique_ptr<TfrmMain> window;
};

} // namespace brennik::ui::test
