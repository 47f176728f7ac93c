// TfrmMain: the collector's only top-level window. It owns the configuration (tree, notification
// bus, tree operations), the settings record, the project commands and the collection control;
// hosts the network tree window in its client area; carries the main menu, the status bar with
// its four panes and the tray icon; and decides whether the program may exit.
//
// Start-up (constructor, then startUp()): "." as decimal separator; caption and tray hint
// "Brennik v1.32"; the tree window with its property panels; project state 2; a fresh tree; the
// settings file (which may open the last project) and the window's memory of the last run (place,
// size, splitter, the file dialogs' folder: logic/window_memory.h); the access level announced;
// collection started when AutoRun is on and a project is open. Node pictures follow PictShow at
// start-up and after every project read.
//
// Exit (closeEvent): refused with a warning and a beep while a one-off exchange or collection
// runs (or the registration job of a start); a modified project asks whether to save it
// (Yes/No/Cancel); then the settings file is written and the window closes.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "archive/settings_u.h"
#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "common/ui_dispatcher.h"
#include "logic/collection_control.h"
#include "logic/prjfunc_u.h"
#include "model/config_tree.h"
#include "model/itemslib_u.h"
#include "windows/collector_context.h"

class QLabel;
class QMenu;
class QSystemTrayIcon;

namespace brennik::ui {

class HelpWindow;
class TfrmNetTree;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        std::string programDir;    // ends with '/': new projects and the open dialog's folder
        std::string settingsPath;  // the settings file
        std::string executableDir; // ends with '/': where the help file is looked for
        common::UiDispatcher* ui = nullptr;
        common::OperatorPrompt* prompt = nullptr;
        FileChooser* files = nullptr;
        // Replacements of the window's own dialogs (tests). Empty: the help window, the settings
        // dialog TfrmDBSet and the About box TfrmAbout.
        // Opens the help: "" for its topics window, else a named topic ("page0").
        std::function<void(const std::string& topic)> openHelp;
        // Shows the settings dialog modally for the record (returns after it has closed).
        std::function<void(TCollectorSettings& settings, QWidget* parent)> showSettingsDialog;
        // Shows the About box modally.
        std::function<void(QWidget* parent)> showAbout;
        TreeOperations::HostReader hostReader = readLocalHost;
        // Called once the window has closed for good (after the exit rules and the settings file):
        // the program ends then, and only then. Other top-level windows (the help window, which has
        // no parent) closing while this one is hidden to the tray end nothing.
        std::function<void()> closed;
    };

    explicit TfrmMain(Options options, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Start-up steps after the window exists: fresh tree, settings, access level, AutoRun.
    void startUp();

    // The menu handler's commands.
    void projectNew();
    void projectOpen();
    void projectSave();
    void projectSaveAs();
    void projectClose();
    void showSettings();
    void showAbout();
    void showHelp();
    // Opens the help window on a topic ("" for its contents).
    void openHelp(const std::string& topic);

    TfrmNetTree* netTree() const { return netTree_; }
    ConfigTree& tree() { return tree_; }
    TreeOperations& ops() { return ops_; }
    common::NotificationBus& bus() { return bus_; }
    TCollectorSettings& settings() { return settings_; }
    ProjectCommands& project() { return *project_; }
    CollectionControl& collection() { return *collection_; }
    QMenu* trayMenu() const { return trayMenu_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // The status bar's panes: clock, project state, exchange state, message. Assistive tools read
    // each as the text it shows; what it is ("Время", "Состояние проекта", "Состояние обмена",
    // "Сообщение") is its accessible description.
    QLabel* clockPane() const { return clock_; }
    QLabel* projectPane() const { return projectText_; }
    QLabel* exchangePane() const { return exchangeText_; }
    QLabel* messagePane() const { return message_; }

    // Writes the settings file as at exit (the window's geometry, the tree pane's width), then the
    // window's memory after it.
    bool writeSettings();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void createMenus();
    void createStatusBar();
    void createTray();
    void readSettings();
    void applyAccess();
    void refreshCaption();
    void refreshStatus();
    bool mayClose();

    Options options_;
    common::NotificationBus bus_;
    ConfigTree tree_;
    TreeOperations ops_;
    CollectorContext context_;
    TCollectorSettings settings_;
    std::unique_ptr<CollectionControl> collection_;
    std::unique_ptr<ProjectCommands> project_;
    TfrmNetTree* netTree_ = nullptr;
    QLabel* clock_ = nullptr;
    QLabel* projectGlyph_ = nullptr;
    QLabel* projectText_ = nullptr;
    QLabel* exchangeGlyph_ = nullptr;
    QLabel* exchangeText_ = nullptr;
    QLabel* message_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QPointer<HelpWindow> help_;
    bool closing_ = false;
};

} // namespace brennik::ui
