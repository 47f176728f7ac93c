// The collector's main window: start-up from the settings file, project commands, exit rules,
// the settings written at exit, the status panes.
#include "collector_window_fixture.h"

#include <QIcon>

#include "common/ini_file.h"

namespace brennik::ui::test {
namespace {

using common::Answer;

using MainWindow = CollectorWindowTest;

// Tests the collector's main window through the shared fixture. Each test may write a settings
// file and a project file, builds the window with makeWindow, drives project commands and then
// reads back the caption, the panes, the action states and the prompts that were recorded. File
// dialogs are scripted through the files.opens and files.saves queues, where std::nullopt is a
// cancelled dialog, and message boxes through prompt.script with one answer per question. Closing
// the window writes the settings file and a new window reads it, so tests that build several
// windows reset the window and delete the file between rounds.
TEST_F(MainWindow, StartsWithoutSettingsFileWithNoProjectAtFullAccess) {
    TfrmMain& w = makeWindow();
    EXPECT_EQ(caption(), "Brennik v1.32");
    EXPECT_EQ(projectPane(), "Нет открытого проекта");
    EXPECT_EQ(exchangePane(), "нет обмена");
    EXPECT_FALSE(w.netTree()->projectShown());
    // Without a settings file the tree starts at access level 1 and with collection 0, so a
    // missing file gives full access and no running collection.
    EXPECT_EQ(w.netTree()->state().access, 1);
    EXPECT_EQ(w.netTree()->state().collection, 0);
    EXPECT_TRUE(actions().New->isEnabled());
    EXPECT_TRUE(actions().Open->isEnabled());
    // Save, Close and Run stay disabled until a project exists.
    EXPECT_FALSE(actions().Save->isEnabled());
    EXPECT_FALSE(actions().Close->isEnabled());
    EXPECT_FALSE(actions().Run->isEnabled());
    // Start-up with no settings file asks nothing.
    EXPECT_TRUE(prompt.prompts().empty());
    // The running clock "h:nn:ss".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d$"))
                    .match(w.clockPane()->text())
                    .hasMatch())
        << w.clockPane()->text().toStdString();
}

// The cases differ in one input each from the first case, so each failure points at a single rule:
// Load must be on and the named file must exist.
TEST_F(MainWindow, StartUpOpensTheLastProjectOnlyWhenLoadIsOnAndTheFileExists) {
    struct Case {
        const char* name;
        bool load;
        bool fileExists;
        bool opened;
    };
    const Case cases[] = {
        {"load, file present", true, true, true},
        {"load, file missing", true, false, false},
        {"no load, file present", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The missing case names a file in the test folder that is never written.
        const std::string project = c.fileExists ? writeProjectFile() : dir() + "missing.net";
        // AutoRun=0 keeps collection from starting while the window is checked.
        writeSettingsFile(std::string("Load=") + (c.load ? "1" : "0") +
                          "\r\nAutoRun=0\r\nProject=" + project + "\r\n");
        TfrmMain& w = makeWindow();
        EXPECT_EQ(w.netTree()->projectShown(), c.opened);
        EXPECT_EQ(caption(), c.opened ? "Brennik v1.32 - plant.net" : "Brennik v1.32");
        EXPECT_EQ(projectState(), c.opened ? ProjectSaved : ProjectNone);
        EXPECT_EQ(projectPane(), c.opened ? "Текущий проект сохранен" : "Нет открытого проекта");
        if (c.opened) {
            EXPECT_EQ(message(), "Открыт проект - plant.net");
            EXPECT_EQ(w.tree().nodeCount(), 5u); // computer, port, device, two channels
        }
        EXPECT_TRUE(prompt.prompts().empty());
        // The window is destroyed and the settings file removed so the next case starts only from
        // its own settings line.
        window.reset();
        std::filesystem::remove(settingsPath());
    }
}

TEST_F(MainWindow, UserLevelFromTheSettingsHidesTheEditCommands) {
    // AccessState=0 with AccessOn=1 gives access level 0, the user level.
    writeSettingsFile("AccessOn=1\r\nAccessState=0\r\n");
    TfrmMain& w = makeWindow();
    EXPECT_EQ(w.netTree()->state().access, 0);
    // A project is made first, so the edit commands are checked while there is a tree to edit.
    w.projectNew();
    for (QAction* edit : {actions().ComAdd, actions().ComDel, actions().DevAdd, actions().DevDel,
                          actions().ChanAdd, actions().ChanDel})
        EXPECT_FALSE(edit->isVisible()) << edit->objectName().toStdString();
    // At this level the tree also gets no popup menu.
    EXPECT_FALSE(w.netTree()->popupAttached());
}

// A new project is named noname.prj, counts as modified from the start, and keeps prompting for a
// file name on each save until a real name is given.
TEST_F(MainWindow, NewProjectIsModifiedAndSavingAsksForAFileUntilOneIsChosen) {
    TfrmMain& w = makeWindow();
    w.projectNew();
    EXPECT_EQ(caption(), "Brennik v1.32 - noname.prj");
    EXPECT_EQ(message(), "Открыт проект - noname.prj");
    EXPECT_EQ(projectState(), ProjectModified);
    EXPECT_EQ(projectPane(), "Текущий проект изменен");
    EXPECT_TRUE(actions().Save->isEnabled());
    EXPECT_TRUE(w.netTree()->projectShown());

    // Cancelled: nothing saved, nothing changed.
    files.saves.push_back(std::nullopt);
    // Each save that needs a dialog takes one entry from files.saves and adds one to saveCalls.
    w.projectSave();
    EXPECT_EQ(files.saveCalls, 1);
    EXPECT_EQ(caption(), "Brennik v1.32 - noname.prj");
    EXPECT_EQ(projectState(), ProjectModified);

    // A file named like the new project (any letter case) in the program directory asks again next time.
    files.saves.push_back(dir() + "NoName.PRJ");
    w.projectSave();
    EXPECT_EQ(projectState(), ProjectSaved);
    // Once saved, both Save and SaveAs are disabled until the next change.
    EXPECT_FALSE(actions().Save->isEnabled());
    EXPECT_FALSE(actions().SaveAs->isEnabled());
    w.ops().addPortToSelection(); // nothing selected: adds nothing but marks the project modified
    ASSERT_EQ(projectState(), ProjectModified);
    // Because the previous save kept the default name, this save shows the dialog again: saveCalls
    // goes from 1 to 2 to 3.
    files.saves.push_back(dir() + "first.net");
    w.projectSave();
    EXPECT_EQ(files.saveCalls, 3);
    EXPECT_EQ(caption(), "Brennik v1.32 - first.net");
    EXPECT_EQ(message(), "Текущий проект сохранен - first.net");
    // The save actually writes the file on disk, not only the window state.
    EXPECT_TRUE(std::filesystem::exists(dir() + "first.net"));

    // Saving to a named project writes without a dialog.
    w.ops().addPortToSelection();
    w.projectSave();
    // saveCalls stays at 3, so no dialog was shown.
    EXPECT_EQ(files.saveCalls, 3);
    EXPECT_EQ(projectState(), ProjectSaved);
}

TEST_F(MainWindow, SaveThatCannotWriteReportsTheFailureAndKeepsTheProjectModified) {
    TfrmMain& w = makeWindow();
    w.projectNew();
    // The folder in this path does not exist, so the write fails before any file is made.
    files.saves.push_back(dir() + "no-such-folder/plant.net");
    w.projectSave();
    // A failed save changes neither the state nor the caption's file name.
    EXPECT_EQ(projectState(), ProjectModified);
    EXPECT_EQ(caption(), "Brennik v1.32 - noname.prj");
    ASSERT_EQ(prompt.prompts().size(), 1u);
    // The reason in Russian, naming the file.
    EXPECT_EQ(promptTexts()[0],
              "Проект не сохранен: Не удалось записать файл проекта " + dir() +
                  "no-such-folder/plant.net: не удалось создать временный файл в его папке: "
                  "нет такого файла или папки");
    // The failure is shown as an error box.
    EXPECT_EQ(prompt.prompts()[0].icon, common::Icon::Error);
}

TEST_F(MainWindow, OpenAndCloseFollowTheDialogAndTheSaveQuestion) {
    const std::string project = writeProjectFile();
    TfrmMain& w = makeWindow();

    // Close with no project open changes nothing, not even the message pane.
    w.projectClose();
    EXPECT_EQ(message(), "");
    EXPECT_TRUE(prompt.prompts().empty());

    // A cancelled open dialog leaves no project.
    files.opens.push_back(std::nullopt);
    w.projectOpen();
    EXPECT_EQ(projectState(), ProjectNone);

    files.opens.push_back(project);
    // Pictures are switched on by hand first, so the check shows that opening resets them from
    // PictShow, which is off here because there is no settings file.
    w.netTree()->setPicturesShown(true);
    w.projectOpen();
    EXPECT_EQ(caption(), "Brennik v1.32 - plant.net");
    EXPECT_FALSE(w.netTree()->picturesShown()); // opening switches the pictures off

    struct Case {
        Answer answer;
        bool closed;
        bool saved;
    };
    // The answers run in this order: Cancel leaves the project open for the next round, while No
    // and Yes close it, so the next round opens it again.
    for (const Case c :
         {Case{Answer::Cancel, false, false}, Case{Answer::No, true, false}, Case{Answer::Yes, true, true}}) {
        SCOPED_TRACE(common::answerName(c.answer));
        if (projectState() == ProjectNone) {
            files.opens.push_back(project);
            w.projectOpen();
        }
        w.ops().addPortToSelection(); // modified
        // Earlier prompts are dropped, so index 0 is the save question of this round.
        prompt.clear();
        prompt.script({c.answer});
        // The real project text is kept so it can be put back after the round.
        const std::string saved = readFile(project);
        writeFile(project, "stale"); // a save writes the file anew
        w.projectClose();
        ASSERT_EQ(prompt.prompts().size(), 1u);
        EXPECT_EQ(promptTexts()[0], "Текущий проект был изменен. Сохранить?");
        EXPECT_EQ(prompt.prompts()[0].buttons, common::Buttons::YesNoCancel);
        EXPECT_EQ(prompt.prompts()[0].icon, common::Icon::Warning);
        EXPECT_EQ(projectState() == ProjectNone, c.closed);
        if (c.closed) {
            EXPECT_EQ(caption(), "Brennik v1.32");
            EXPECT_EQ(message(), "Проект plant.net закрыт");
            EXPECT_FALSE(w.netTree()->projectShown());
        }
        // Any content other than "stale" means the close wrote the project, which happens only for
        // Yes.
        EXPECT_EQ(readFile(project) != "stale", c.saved);
        // The real text is restored so that the reopen in the next round reads a valid project.
        writeFile(project, saved);
    }
}

TEST_F(MainWindow, NewProjectDiscardsChangesWithoutAsking) {
    TfrmMain& w = makeWindow();
    w.projectNew();
    w.ops().addPortToSelection();
    // The second New replaces the changed project without a question; the replacement is again a
    // modified noname project.
    w.projectNew();
    EXPECT_TRUE(prompt.prompts().empty());
    EXPECT_EQ(projectState(), ProjectModified);
}

// An exchange or a collection in progress blocks closing; once it ends, closing goes through and
// writes settings.
TEST_F(MainWindow, ExitIsRefusedWhileAnExchangeOrCollectionRuns) {
    struct Case {
        common::Notification kind;
        const char* text;
    };
    const Case cases[] = {
        {common::Notification::NetConfigSingleExState,
         "Выход невозможен, программа находится в режиме обмена данными.\nДождитесь окончания обмена или "
         "прервите его для выхода из программы."},
        {common::Notification::NetConfigCycleExState,
         "Выход невозможен, программа находится в режиме сбора данных.\nДождитесь окончания обмена или "
         "прервите его для выхода из программы."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TfrmMain& w = makeWindow();
        w.show();
        // The same notification is raised with last argument 1 here and 0 further down; the first
        // blocks closing and the second allows it again.
        w.bus().raise(c.kind, 0, 1);
        EXPECT_FALSE(closeWindow());
        ASSERT_EQ(prompt.prompts().size(), 1u);
        std::string text = promptTexts()[0];
        // The window's text breaks lines with a carriage return; mapping it to '\n' lets the table
        // keep readable literals.
        std::replace(text.begin(), text.end(), '\r', '\n');
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(prompt.prompts()[0].icon, common::Icon::Warning);
        // A refused exit writes no settings file.
        EXPECT_FALSE(std::filesystem::exists(settingsPath())); // nothing written
        w.bus().raise(c.kind, 0, 0);
        EXPECT_TRUE(closeWindow());
        EXPECT_TRUE(std::filesystem::exists(settingsPath()));
        window.reset();
        prompt.clear();
        std::filesystem::remove(settingsPath());
    }
}

TEST_F(MainWindow, ExitWithAModifiedProjectAsksAndCancelKeepsTheWindowOpen) {
    struct Case {
        Answer answer;
        std::optional<std::string> dialog; // the save dialog's answer for a new project
        bool closes;
        bool saved;
    };
    const Case cases[] = {
        {Answer::Cancel, std::nullopt, false, false},
        {Answer::No, std::nullopt, true, false},
        {Answer::Yes, std::nullopt, true, false}, // Yes, then the dialog cancelled: exit without saving
        {Answer::Yes, "saved.net", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(common::answerName(c.answer)) + (c.dialog ? " + file" : ""));
        TfrmMain& w = makeWindow();
        w.show();
        w.projectNew();
        prompt.script({c.answer});
        // A dialog answer is queued in every case, even when Cancel or No never reach the dialog;
        // the queue is cleared at the end of the round.
        files.saves.push_back(c.dialog ? std::optional(dir() + *c.dialog) : std::nullopt);
        EXPECT_EQ(closeWindow(), c.closes);
        // Only the first prompt, the save question, is checked; Yes may be followed by others.
        ASSERT_GE(prompt.prompts().size(), 1u);
        EXPECT_EQ(promptTexts()[0], "Текущий проект был изменен. Сохранить?");
        EXPECT_EQ(std::filesystem::exists(settingsPath()), c.closes); // settings written on every exit
        EXPECT_EQ(std::filesystem::exists(dir() + "saved.net"), c.saved);
        window.reset();
        prompt.clear();
        files.saves.clear();
        std::filesystem::remove(settingsPath());
    }
}

TEST_F(MainWindow, SettingsAreWrittenAtExitInTheirOrderKeepingOtherDatabaseKeys) {
    const std::string project = writeProjectFile();
    // The input has an Unknown key that must be dropped from Main and an Extra key in the database
    // section that must survive, together with a pipe-separated Default value that must come back
    // as written.
    writeSettingsFile(
        "Save=1\r\nWidth=900\r\nHeight=600\r\nTreeWidth=300\r\nLoad=1\r\nAutoRun=0\r\nProject=" + project +
            "\r\nAccessOn=1\r\nAccessState=" + std::to_string(kFullAccessMarker) +
            "\r\nPictShow=1\r\nUnknown=5\r\n",
        "IP=db.example\r\nName=archive\r\nDefault=|a|b|\r\nExtra=keep\r\n");
    TfrmMain& w = makeWindow();
    w.show();
    // Width and Height from the Main keys size the window.
    EXPECT_EQ(w.width(), 900);
    EXPECT_EQ(w.height(), 600);
    EXPECT_EQ(w.netTree()->state().access, 1);
    EXPECT_EQ(caption(), "Brennik v1.32 - plant.net");
    ASSERT_TRUE(closeWindow());

    common::IniFile ini;
    ASSERT_TRUE(ini.load(settingsPath()));
    // Left and Top are written although the input lacked them, Unknown is gone, and the rest keep
    // the order shown.
    const std::vector<std::string> expected = {"Save",    "Left",      "Top",         "Width",
                                               "Height",  "TreeWidth", "Load",        "AutoRun",
                                               "Project", "AccessOn",  "AccessState", "PictShow"};
    EXPECT_EQ(ini.keys("Main"), expected);
    EXPECT_EQ(ini.readInt("Main", "Width", 0), 900);
    // Only a lower bound on the written tree width is checked, not the 300 that was read.
    EXPECT_GE(ini.readInt("Main", "TreeWidth", 0), 256);
    EXPECT_EQ(ini.readString("Main", "Project", ""), project);
    // The access marker from the input is written back unchanged.
    EXPECT_EQ(ini.readInt("Main", "AccessState", 0), kFullAccessMarker);
    EXPECT_EQ(ini.readString("DataBase", "Default", ""), "|a|b|");
    EXPECT_EQ(ini.readString("DataBase", "Extra", ""), "keep");
}

// AutoRun=1 without Load=1 starts no collection.
TEST_F(MainWindow, AutoRunWithoutLoadIsIgnoredAndWrittenBackOff) {
    writeSettingsFile("Load=0\r\nAutoRun=1\r\nAccessOn=0\r\nAccessState=7\r\n");
    TfrmMain& w = makeWindow();
    EXPECT_EQ(w.netTree()->state().collection, 0);
    ASSERT_TRUE(closeWindow());
    common::IniFile ini;
    ASSERT_TRUE(ini.load(settingsPath()));
    // AutoRun goes back to the file as 0, and with AccessOn=0 no AccessState key is written at
    // all.
    EXPECT_EQ(ini.readString("Main", "AutoRun", "?"), "0");
    EXPECT_FALSE(ini.hasKey("Main", "AccessState"));
}

TEST_F(MainWindow, SettingsDialogAnnouncesTheAccessLevelAndSwitchesPictures) {
    TfrmMain& w = makeWindow();
    w.projectNew();
    // The hook edits the settings in place of the user, as if the dialog was accepted with these
    // values.
    settingsDialog = [](TCollectorSettings& s) {
        s.AccessOn = true;
        s.Access = AccessLevel::User;
        s.PictShow = true;
    };
    actions().Settings->trigger();
    // The new access level reaches the tree at once and hides the edit commands.
    EXPECT_EQ(w.netTree()->state().access, 0);
    EXPECT_TRUE(w.netTree()->picturesShown());
    EXPECT_FALSE(actions().ComAdd->isVisible());
}

TEST_F(MainWindow, PicturesFollowPictShowAtStartUpAfterEveryOpenAndNotAfterCancel) {
    const std::string project = writeProjectFile();
    writeSettingsFile("Load=1\r\nProject=" + project + "\r\nPictShow=1\r\n");
    TfrmMain& w = makeWindow();
    TfrmNetTree& nt = *w.netTree();
    // A picture counts as shown when the first row of the tree model has a non-null decoration
    // icon.
    const auto pictureShown = [&] {
        return !nt.model()->data(nt.model()->index(0, 0), Qt::DecorationRole).value<QIcon>().isNull();
    };
    EXPECT_EQ(caption(), "Brennik v1.32 - plant.net");
    EXPECT_TRUE(nt.picturesShown()) << "at start-up";
    EXPECT_TRUE(pictureShown());

    files.opens.push_back(writeProjectFile("second.net"));
    w.projectOpen();
    EXPECT_EQ(caption(), "Brennik v1.32 - second.net");
    EXPECT_TRUE(nt.picturesShown()) << "after an open";
    EXPECT_TRUE(pictureShown());

    // The settings dialog: Cancel (nothing changed) leaves the pictures as they are; OK with
    // PictShow changed switches them.
    nt.setPicturesShown(false);
    settingsDialog = [](TCollectorSettings&) {};
    actions().Settings->trigger();
    EXPECT_FALSE(nt.picturesShown()) << "Cancel";
    // The hook turns PictShow off while the pictures are on by hand, so the change switches them
    // off.
    settingsDialog = [](TCollectorSettings& s) { s.PictShow = false; };
    nt.setPicturesShown(true);
    actions().Settings->trigger();
    EXPECT_FALSE(nt.picturesShown()) << "OK with PictShow off";
    files.opens.push_back(project);
    w.projectOpen();
    // The open uses the PictShow value stored by the dialog, not the one from start-up.
    EXPECT_FALSE(nt.picturesShown()) << "an open follows the new setting";
}

TEST_F(MainWindow, FileDialogsStartWhereTheLastProjectWasOpenedOrSavedAlsoInTheNextRun) {
    std::filesystem::create_directories(dir() + "plants/north");
    std::filesystem::create_directories(dir() + "saved");
    const std::string project = writeProjectFile("plants/north/plant.net");
    TfrmMain& w = makeWindow();
    // The open dialog starts at the program folder twice, because the first open was cancelled and
    // nothing has been opened yet; only after the successful open does it start in plants/north.
    files.opens.push_back(std::nullopt);
    w.projectOpen();
    files.opens.push_back(project);
    w.projectOpen();
    files.opens.push_back(std::nullopt);
    w.projectOpen();
    files.saves.push_back(dir() + "saved/copy.net");
    // Save As starts where the project was opened, then where it was saved.
    w.projectSaveAs();
    files.saves.push_back(std::nullopt);
    w.projectSaveAs();
    EXPECT_EQ(files.openFolders, (std::vector<std::string>{dir(), dir(), dir() + "plants/north/"}));
    EXPECT_EQ(files.saveFolders, (std::vector<std::string>{dir() + "plants/north/", dir() + "saved/"}));
    // Closing writes the last folder into the settings so the next window can start there.
    ASSERT_TRUE(closeWindow());

    // The next run starts there too; a folder that has gone gives the program directory again.
    window.reset();
    makeWindow();
    files.opens.push_back(std::nullopt);
    window->projectOpen();
    EXPECT_EQ(files.openFolders.back(), dir() + "saved/");
    window.reset();
    // The saved folder is removed, so the next window has to fall back to the program folder.
    std::filesystem::remove_all(dir() + "saved");
    makeWindow();
    files.opens.push_back(std::nullopt);
    window->projectOpen();
    EXPECT_EQ(files.openFolders.back(), dir());
}

TEST_F(MainWindow, PlaceSizeAndSplitterAreRememberedInASectionAfterTheMainKeys) {
    // Save=0 in the input; the place, size and tree width still end up in a [Window] section.
    writeSettingsFile("Save=0\r\nLoad=0\r\nPictShow=0\r\n", "IP=db.example\r\n");
    TfrmMain& w = makeWindow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.projectNew();
    // Events are processed so that the new geometry and the splitter width are applied before
    // closing reads them.
    w.setGeometry(40, 30, 720, 420);
    processEvents();
    w.netTree()->setTreeWidth(300);
    processEvents();
    EXPECT_EQ(w.netTree()->treeWidth(), 300);
    prompt.script({Answer::No}); // the new project is not saved
    ASSERT_TRUE(closeWindow());

    common::IniFile ini;
    ASSERT_TRUE(ini.load(settingsPath()));
    // No place or size keys remain in Main; AutoRun and AccessOn are written although the input
    // lacked them.
    EXPECT_EQ(ini.keys("Main"),
              (std::vector<std::string>{"Save", "Load", "AutoRun", "AccessOn", "PictShow"}));
    const std::string text = readFile(settingsPath());
    ASSERT_NE(text.find("[Window]"), std::string::npos);
    // [Window] must come after the last Main key in the file text.
    EXPECT_GT(text.find("[Window]"), text.find("PictShow=")) << "after the main keys";
    EXPECT_EQ(ini.readInt("Window", "Width", 0), 720);
    EXPECT_EQ(ini.readInt("Window", "Height", 0), 420);
    EXPECT_EQ(ini.readInt("Window", "TreeWidth", 0), 300);

    window.reset();
    TfrmMain& again = makeWindow();
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    again.projectNew();
    processEvents();
    EXPECT_EQ(again.geometry(), QRect(40, 30, 720, 420));
    // Retried until it holds, since the splitter width may be applied only after later events.
    QTRY_COMPARE(again.netTree()->treeWidth(), 300);
}

TEST_F(MainWindow, HelpAboutAndMenusReachTheirCommands) {
    TfrmMain& w = makeWindow();
    actions().Help->trigger();
    // Help opens one topic, the empty one.
    EXPECT_EQ(helpTopics, std::vector<std::string>{""});
    // About is found in the menu bar by its object name, so the menu entry itself is tested.
    QAction* about = w.menuBar()->findChild<QAction*>(QStringLiteral("miAbout"));
    ASSERT_NE(about, nullptr);
    about->trigger();
    EXPECT_EQ(aboutShown, 1);
    // Menu captions and shortcuts.
    const struct {
        QAction* action;
        const char* text;
        QKeySequence shortcut;
    } items[] = {
        {actions().New, "Новый проект", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {actions().Open, "Открыть проект", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {actions().Save, "Сохранить проект", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {actions().SaveAs, "Сохранить проект как...", QKeySequence()},
        {actions().Close, "Закрыть проект", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {actions().Exit, "Выход", QKeySequence(Qt::ALT | Qt::Key_X)},
        {actions().Run, "Начать сбор данных", QKeySequence()},
        {actions().Stop, "Остановить сбор данных", QKeySequence()},
        {actions().Settings, "Настройки программы", QKeySequence()},
        {actions().Help, "Справка", QKeySequence(Qt::Key_F10)},
    };
    for (const auto& item : items) {
        EXPECT_EQ(item.action->text().toStdString(), item.text);
        EXPECT_EQ(item.action->shortcut(), item.shortcut) << item.text;
    }
    // The tray menu: about, start, stop, exit.
    QStringList tray;
    // Separators are written as "-" so the whole tray menu can be compared as one string.
    for (QAction* a : w.trayMenu()->actions())
        tray << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(tray.join(QLatin1Char('|')).toStdString(),
              "О программе|-|Начать сбор данных|Остановить сбор данных|-|Выход");
}

TEST_F(MainWindow, SettingsThatCannotBeWrittenAtExitAreReportedAsAnError) {
    makeWindow();
    // A folder where the settings file should be: the file cannot be replaced.
    std::filesystem::remove(settingsPath());
    std::filesystem::create_directory(settingsPath());
    prompt.clear();
    closeWindow();
    ASSERT_EQ(prompt.prompts().size(), 1u);
    // rfind from position 0 tests for a prefix; the reason follows after the carriage return.
    EXPECT_EQ(promptTexts()[0].rfind("Настройки программы не сохранены:\r", 0), 0u) << promptTexts()[0];
    EXPECT_EQ(prompt.prompts()[0].icon, common::Icon::Error);
    EXPECT_EQ(prompt.prompts()[0].buttons, common::Buttons::Ok);
    // The folder is empty, so remove deletes it.
    std::filesystem::remove(settingsPath());
}

} // namespace
} // namespace brennik::ui::test
