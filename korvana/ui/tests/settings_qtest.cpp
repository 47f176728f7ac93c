// The settings file "Korvana.ini" as the main window reads it at start-up and writes it at exit,
// the connection dialog, the About box, the menus and the toolbar.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>

#include "ui/about.h"
#include "ui/fDBSettings.h"
#include "ui/viewer_app.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

// A fixture of its own with nothing added to ViewerTest, so that the settings tests sit in a group
// of their own.
class ViewerSettings : public ViewerTest {};

TEST_F(ViewerSettings, ReadAtStartIntoThePanelAndTheConnection) {
    // The file uses CRLF line ends throughout. Save=1 makes Left and Top apply to the window's
    // position, and Load=0 leaves the project alone. FilterData and FilterType are the indexes of
    // the two filter combo boxes. The search text goes through cp() and must come back as the same
    // Cyrillic text in the editor.
    writeSettingsFile(
        "[Main]\r\nSave=1\r\nLeft=150\r\nTop=120\r\nLoad=0\r\n" + connectionSection() +
        "[DataWork]\r\nFilterData=1\r\nFilterType=3\r\nFilterDate=2024-02-10\r\nFilterTime=11:12:13\r\n"
        "FilterDate1=2024-01-01\r\nFilterTime1=00:00:01\r\nFilterDate2=2024-01-31\r\n"
        "FilterTime2=23:59:59\r\nFilterValue=2.5\r\nSearchText=" +
        cp("абв") + "\r\nRarePeriod=4\r\nRefreshPeriod=00:05:00\r\n");
    // Everything is read while the window opens. The checks that follow only inspect the widgets
    // and never act on them.
    openWindow();
    EXPECT_EQ(window().pos(), QPoint(150, 120));
    TDataWorkPanel& p = panel();
    // FilterData=1 selects index 1 of the first filter combo box, and FilterType=3 selects index 3
    // of the second.
    EXPECT_EQ(p.cbFilter1()->currentIndex(), 1);
    EXPECT_EQ(p.cbFilter2()->currentIndex(), 3);
    // The layout rule ran for the field read: no "[ ]" for "значение", the value editor shown.
    EXPECT_EQ(p.cbFilter2()->count(), 5);
    // The value editor is visible because field 3 is selected. The layout rule for that field ran
    // at start-up, not only when the combo box changes.
    EXPECT_FALSE(p.edFilterValue()->isHidden());
    EXPECT_EQ(p.edFilterDate()->date(), QDate(2024, 2, 10));
    EXPECT_EQ(p.edFilterTime()->time(), QTime(11, 12, 13));
    // Only the second pair of the range is checked. FilterDate1 and FilterTime1 are in the file
    // but are not asserted here.
    EXPECT_EQ(p.edFilterDate2()->date(), QDate(2024, 1, 31));
    EXPECT_EQ(p.edFilterTime2()->time(), QTime(23, 59, 59));
    EXPECT_EQ(p.edFilterValue()->text(), QStringLiteral("2.5"));
    EXPECT_EQ(p.edSearch()->text(), QStringLiteral("абв"));
    // RarePeriod=4 becomes index 4 of cbRare, and RefreshPeriod=00:05:00 becomes a five-minute
    // refresh time.
    EXPECT_EQ(p.cbRare()->currentIndex(), 4);
    EXPECT_EQ(p.edRefresh()->time(), QTime(0, 5, 0));
    // connectionSection() supplies the [Connection] values. The database name and the test
    // server's port must reach the connection's settings without the connection being opened.
    EXPECT_EQ(window().connection().connectionSettings().database, database());
    EXPECT_EQ(window().connection().connectionSettings().port, server().port());
    // Nothing touched the database yet.
    EXPECT_FALSE(window().connection().isOpen());
}

TEST_F(ViewerSettings, AMissingFileGivesTheDefaultsAndIsCreatedAtExit) {
    // With no file at all, every value comes from the program's defaults, and closing must create
    // the file.
    QFile::remove(QString::fromStdString(settingsPath()));
    openWindow();
    EXPECT_EQ(panel().cbFilter1()->currentIndex(), 0);
    EXPECT_EQ(panel().cbFilter2()->currentIndex(), 0);
    // Dates and times default to the moment of the start.
    EXPECT_EQ(panel().edFilterDate()->date(), QDate(2024, 3, 15));
    EXPECT_EQ(panel().edFilterTime()->time(), QTime(10, 20, 30));
    // The refresh period defaults to thirty minutes, and it is written back at exit as 00:30:00.
    EXPECT_EQ(panel().edRefresh()->time(), QTime(0, 30, 0));
    EXPECT_EQ(panel().edFilterValue()->text(), QStringLiteral("0"));
    closeWindow();
    const std::string file = readSettingsFile();
    // Save=0 is followed directly by Load=0. With Save off, no Left or Top is written between
    // them, which the last check confirms.
    EXPECT_NE(file.find("[Main]\r\nSave=0\r\nLoad=0\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("RefreshPeriod=00:30:00"), std::string::npos) << file;
    EXPECT_EQ(file.find("Left="), std::string::npos);
}

TEST_F(ViewerSettings, WrittenAtExitWithThePanelsStateKeepingDefaultAndOtherSections) {
    // Stray is an unknown [Main] key. Default and OwnKey sit in the connection section, and
    // [TablePrintSettings] is a section the viewer does not write. Project=old.prj is present so
    // that its emptying at exit can be checked.
    writeSettingsFile("[Main]\r\nSave=1\r\nLeft=150\r\nTop=120\r\nLoad=1\r\nProject=old.prj\r\nStray=1\r\n" +
                      connectionSection() + "Default=x|h|d|u|p|1|\r\nOwnKey=kept\r\n" +
                      "[TablePrintSettings]\r\nCentered=N\r\n");
    openWindow();
    // Moving the window to (210, 160) must show up as Left=210 and Top=160, because Save=1.
    window().move(210, 160);
    // Index 2 of the first filter combo box is written as FilterData=2.
    panel().cbFilter1()->setCurrentIndex(2);
    panel().edFilterValue()->setText(QStringLiteral("-3.25"));
    panel().edSearch()->setText(QStringLiteral("12"));
    // A refresh time of 1:02:03 is written as RefreshPeriod=01:02:03, with a two-digit hour.
    panel().edRefresh()->setTime(QTime(1, 2, 3));
    closeWindow();
    const std::string file = readSettingsFile();
    // [Main] is written anew: the stray key has gone, Project is written empty because Load is on.
    EXPECT_NE(file.find("[Main]\r\nSave=1\r\nLeft=210\r\nTop=160\r\nLoad=1\r\nProject=\r\n"),
              std::string::npos)
        << file;
    EXPECT_EQ(file.find("Stray"), std::string::npos);
    // The connection section's extra keys survive the rewrite, as does the foreign section, which
    // is kept byte for byte.
    EXPECT_NE(file.find("Default=x|h|d|u|p|1|\r\n"), std::string::npos);
    EXPECT_NE(file.find("OwnKey=kept\r\n"), std::string::npos);
    EXPECT_NE(file.find("[TablePrintSettings]\r\nCentered=N\r\n"), std::string::npos);
    EXPECT_NE(file.find("FilterData=2\r\n"), std::string::npos);
    EXPECT_NE(file.find("FilterValue=-3.25\r\n"), std::string::npos);
    EXPECT_NE(file.find("SearchText=12\r\n"), std::string::npos);
    EXPECT_NE(file.find("RefreshPeriod=01:02:03\r\n"), std::string::npos);
    // The database name is written back from the connection settings under Name.
    EXPECT_NE(file.find("Name=" + database() + "\r\n"), std::string::npos);
}

TEST_F(ViewerSettings, ClosingTheProgramClosesEveryChannelWindowFirst) {
    fillDemo(2);
    openWindow();
    loadTree();
    const int node = nodeOf({"Цех-1", "COM1", "Термометр", "Температура"});
    // Ticking the node opens its channel window, which has a cancel flag for its work.
    TfrmChild* w = tick(node);
    ASSERT_NE(w, nullptr);
    // The flag is taken before the close, because afterwards childWindows() is empty and w can no
    // longer be used to reach it.
    const auto cancel = w->cancelFlag();
    window().close();
    // Closing the main window must raise the child's cancel flag, untick its node in the tree and
    // leave no child windows.
    EXPECT_TRUE(cancel->load());
    EXPECT_FALSE(model().isTicked(static_cast<std::size_t>(node)));
    EXPECT_TRUE(window().childWindows().isEmpty());
}

// --- the connection dialog -------------------------------------------------------------------------

class ConnectionDialog : public ::testing::Test {
protected:
    TViewerSettings settings_ = [] {
        TViewerSettings s;
        s.IP = "db.local";
        s.Name = "archive";
        s.User = "viewer";
        s.Password = "s3cret";
        s.Port = 3307;
        s.Default = "preset|10.0.0.1|arch2|op|pw2|3308|";
        s.File = "old.bd";
        return s;
    }();
    // The scripted operator answers every message box with Ok and records each prompt, so a test
    // can check which prompts were shown.
    common::ScriptedOperator prompt_{common::Answer::Ok};
};

TEST_F(ConnectionDialog, ShowsTheValuesWithThePasswordMasked) {
    TfrmDBSettings dialog(settings_, prompt_, "/tmp/");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Параметры соединения с БД"));
    QStringList labels, values;
    // The grid has five rows. Column 0 holds a read-only label and column 1 the editable value.
    for (int row = 0; row < 5; ++row) {
        labels << dialog.grid()->item(row, 0)->text();
        // cell() returns the stored text, and shownText() returns what is painted. For the
        // password the two differ.
        values << dialog.cell(row);
        EXPECT_FALSE(dialog.grid()->item(row, 0)->flags().testFlag(Qt::ItemIsEditable));
        EXPECT_TRUE(dialog.grid()->item(row, 1)->flags().testFlag(Qt::ItemIsEditable));
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral(" IP адрес сервера"), QStringLiteral(" Имя базы данных"),
                                   QStringLiteral(" Имя пользователя"), QStringLiteral(" Пароль"),
                                   QStringLiteral(" Порт БД")}));
    EXPECT_EQ(values,
              (QStringList{QStringLiteral("db.local"), QStringLiteral("archive"), QStringLiteral("viewer"),
                           QStringLiteral("s3cret"), QStringLiteral("3307")}));
    EXPECT_EQ(dialog.shownText(0), QStringLiteral("db.local"));
    // The six-character password "s3cret" is painted as six U+25CF dots, one dot per character.
    EXPECT_EQ(dialog.shownText(3), QString(6, QChar(0x25CF)));
    EXPECT_TRUE(dialog.grid()->horizontalHeader()->isHidden());

    // The password's editor masks what is typed.
    dialog.show();
    // The editor may come back from indexWidget() or not. When it does not, the fallback takes the
    // last visible QLineEdit among the grid's children.
    dialog.grid()->edit(dialog.grid()->model()->index(3, 1));
    auto* editor = qobject_cast<QLineEdit*>(dialog.grid()->indexWidget(dialog.grid()->model()->index(3, 1)));
    if (!editor)
        for (QLineEdit* line : dialog.grid()->findChildren<QLineEdit*>())
            if (line->isVisible())
                editor = line;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);

    // The two groups for a local database are never shown.
    EXPECT_TRUE(dialog.typeGroup()->isHidden());
    EXPECT_TRUE(dialog.localGroup()->isHidden());
    EXPECT_TRUE(dialog.rbRemote()->isChecked());
    EXPECT_EQ(dialog.edFile()->text(), QStringLiteral("old.bd"));
}

TEST_F(ConnectionDialog, DefaultAndClearFillTheCellsButOnlyOkStoresThem) {
    TfrmDBSettings dialog(settings_, prompt_, "/tmp/");
    QTest::mouseClick(dialog.btnDefault(), Qt::LeftButton);
    // Default stays enabled after use, so it can be clicked again.
    EXPECT_TRUE(dialog.btnDefault()->isEnabled());
    EXPECT_EQ(dialog.cell(0), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(dialog.cell(3), QStringLiteral("pw2"));
    EXPECT_EQ(dialog.cell(4), QStringLiteral("3308"));
    // Default changes only the cells. The settings object keeps its values until OK is clicked.
    EXPECT_EQ(settings_.IP, "db.local");

    QTest::mouseClick(dialog.btnCancel(), Qt::LeftButton);
    // Cancel rejects the dialog and leaves every stored value, the port included, as it was.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(settings_.IP, "db.local");
    EXPECT_EQ(settings_.Port, 3307);

    // The second dialog starts from the settings as they were before, because the first dialog
    // stored nothing.
    TfrmDBSettings second(settings_, prompt_, "/tmp/");
    QTest::mouseClick(second.btnClear(), Qt::LeftButton);
    for (int row = 0; row < 5; ++row)
        EXPECT_TRUE(second.cell(row).isEmpty());
    QTest::mouseClick(second.btnOk(), Qt::LeftButton);
    EXPECT_EQ(second.result(), QDialog::Accepted);
    // Clear followed by OK stores empty strings, and the empty port is stored as 0. No message box
    // is shown.
    EXPECT_EQ(settings_.IP, "");
    EXPECT_EQ(settings_.Password, "");
    EXPECT_EQ(settings_.Port, 0); // an empty port: the client's default port
    EXPECT_TRUE(prompt_.prompts().empty());
}

TEST_F(ConnectionDialog, APortThatIsNoNumberKeepsTheDialogOpenWithTheOtherValuesStored) {
    TfrmDBSettings dialog(settings_, prompt_, "/tmp/");
    dialog.show();
    dialog.setCell(0, QStringLiteral("192.168.1.5"));
    // The 300-character name is stored cut to 255 characters, even though the OK click fails.
    dialog.setCell(1, QString(300, QLatin1Char('n')));
    dialog.setCell(4, QStringLiteral("33o6"));
    QTest::mouseClick(dialog.btnOk(), Qt::LeftButton);
    // "33o6" is not a number, so the dialog stays open and not accepted. A single error box with a
    // fixed English text is shown.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(prompt_.prompts().size(), 1u);
    EXPECT_EQ(prompt_.prompts()[0].text, "Cell does not contain integer value");
    EXPECT_EQ(prompt_.prompts()[0].icon, common::Icon::Error);
    // The cells are stored before the port check fails. The IP and the name change, while the port
    // keeps 3307.
    EXPECT_EQ(settings_.IP, "192.168.1.5");
    EXPECT_EQ(settings_.Name.size(), 255u);
    EXPECT_EQ(settings_.Port, 3307);

    // "-" is accepted and stored as port 0.
    dialog.setCell(4, QStringLiteral("-"));
    QTest::mouseClick(dialog.btnOk(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings_.Port, 0);
}

TEST_F(ConnectionDialog, HelpAsksForPage0AndTheMainWindowOpensTheDialogFromItsCommand) {
    TfrmDBSettings dialog(settings_, prompt_, "/tmp/");
    // The help button does not show help itself. It emits helpRequested with the topic "page0".
    QSignalSpy help(&dialog, &TfrmDBSettings::helpRequested);
    QTest::mouseClick(dialog.btnHelp(), Qt::LeftButton);
    ASSERT_EQ(help.count(), 1);
    EXPECT_EQ(help.first().first().toString(), QStringLiteral("page0"));
}

class MainWindowFrame : public ViewerTest {};

TEST_F(MainWindowFrame, TheConnectionCommandOpensTheDialogAnewAndItsValuesApplyAtTheNextLoad) {
    fillDemo(1);
    openWindow();
    // The dialog is modal: a timer answers it.
    QString title;
    // A zero timer fires only once the modal dialog's own event loop is running. trigger() returns
    // only after the lambda has clicked OK.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmDBSettings*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        // Row 3 is the password. A wrong value lets the next load show the server error.
        dialog->setCell(3, QStringLiteral("wrong"));
        QTest::mouseClick(dialog->btnOk(), Qt::LeftButton);
    });
    window().actConnection()->trigger();
    EXPECT_EQ(title, QStringLiteral("Параметры соединения с БД"));
    EXPECT_EQ(window().settings().Password, "wrong");
    // After it is closed, no TfrmDBSettings is left among the main window's children.
    EXPECT_TRUE(window().findChildren<TfrmDBSettings*>().isEmpty()); // destroyed when closed
    loadTree();
    // The new password is used at the next loadTree(), and the failed login is reported in the
    // status bar.
    EXPECT_EQ(window().statusText(), QStringLiteral("Ошибка при обращении к SQL-серверу!"));
}

TEST_F(MainWindowFrame, AboutBoxShowsNameAndVersion) {
    TfrmAbout about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("О Программе..."));
    EXPECT_EQ(about.programName()->text(), QStringLiteral("Korvana"));
    EXPECT_EQ(about.version()->text(), QStringLiteral("version 1.31"));
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("btnOk"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("Ok"));
    about.show();
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());

    openWindow();
    window().actAbout()->trigger();
    // The About command and the Help command are observed through the fixture's aboutShown_ and
    // helpTopics_. Help records one empty topic.
    EXPECT_EQ(aboutShown_, 1);
    window().actHelp()->trigger();
    EXPECT_EQ(helpTopics_, std::vector<std::string>{""});
    EXPECT_EQ(window().actHelp()->shortcut(), QKeySequence(Qt::Key_F10));
}

TEST_F(MainWindowFrame, TheStartUpSpeaksRussianInQtsDialogsAndLeavesTheTitlesAsTheyAre) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    const QString oldName = QCoreApplication::applicationName();
    // A null translator means Qt's Russian translation file was not found.
    QTranslator* texts = startViewerApplication(*app);
    ASSERT_NE(texts, nullptr) << "qtbase_ru.qm not found (package qt6-translations-l10n)";
    // Qt's own file dialog, its overwrite question and the editors' context menus.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Сохранить как"));
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Paste"), QStringLiteral("В&ставить"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Korvana"));
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.31"));
    // No display name of its own (Qt then reports the application's name): the window system
    // appends nothing to "Korvana v1.31" or "О Программе...".
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    // The translator is removed, deleted and the application name restored, so later tests see the
    // application as it was.
    QCoreApplication::removeTranslator(texts);
    delete texts;
    QCoreApplication::setApplicationName(oldName);
}

TEST_F(MainWindowFrame, MenusToolbarAndStatusBarAsTheProgramDefinesThem) {
    openWindow();
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Korvana v1.31"));
    QStringList menus;
    for (QAction* a : window().menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{QStringLiteral("Файл"), QStringLiteral("Вид"), QStringLiteral("Окна"),
                                  QStringLiteral("Настройки"), QStringLiteral("Помощь")}));
    // Separators are listed as "-" so that their positions are compared along with the texts.
    auto entries = [](QMenu* menu) {
        QStringList list;
        for (QAction* a : menu->actions())
            list << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return list;
    };
    const QList<QAction*> top = window().menuBar()->actions();
    EXPECT_EQ(entries(top[0]->menu()),
              (QStringList{QStringLiteral("Загрузить дерево сети"), QStringLiteral("-"),
                           QStringLiteral("Печать..."), QStringLiteral("-"),
                           QStringLiteral("Экспорт данных в Excel"), QStringLiteral("-"),
                           QStringLiteral("Выход")}));
    EXPECT_EQ(entries(top[1]->menu()),
              (QStringList{QStringLiteral("Панель инструментов"), QStringLiteral("Панель обработки данных"),
                           QStringLiteral("Панель визуализации"), QStringLiteral("Строка состояния")}));
    // Only the first four entries of the Windows menu are compared.
    EXPECT_EQ(entries(top[2]->menu()).mid(0, 4),
              (QStringList{QStringLiteral("Каскад"), QStringLiteral("По горизонтали"),
                           QStringLiteral("По вертикали"), QStringLiteral("Минимизировать")}));
    EXPECT_EQ(entries(top[3]->menu()), QStringList{QStringLiteral("Параметры соединения")});
    EXPECT_EQ(entries(top[4]->menu()), (QStringList{QStringLiteral("Справка"), QStringLiteral("-"),
                                                    QStringLiteral("О Программе...")}));
    EXPECT_EQ(window().actLoadTree()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(window().actExit()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));

    QStringList hints;
    for (QAction* a : window().mainToolBar()->actions())
        hints << (a->isSeparator() ? QStringLiteral("-") : a->toolTip());
    // Tooltips of commands with a shortcut carry it in parentheses, such as "Выход (Alt+X)".
    EXPECT_EQ(hints, (QStringList{QStringLiteral("Загрузить дерево сети (Ctrl+O)"), QStringLiteral("-"),
                                  QStringLiteral("Каскад"), QStringLiteral("По горизонтали"),
                                  QStringLiteral("По вертикали"), QStringLiteral("-"),
                                  QStringLiteral("Печать данных"), QStringLiteral("Экспорт данных в Excel"),
                                  QStringLiteral("-"), QStringLiteral("Параметры соединения"),
                                  QStringLiteral("Справка (F10)"), QStringLiteral("-"),
                                  QStringLiteral("Выход (Alt+X)")}));

    // View entries follow their bars.
    EXPECT_TRUE(window().actViewToolbar()->isChecked());
    // The toolbar's entry is unchecked as soon as it is triggered.
    window().actViewToolbar()->trigger();
    EXPECT_TRUE(window().mainToolBar()->isHidden());
    EXPECT_FALSE(window().actViewToolbar()->isChecked());
    window().actViewStatus()->trigger();
    EXPECT_TRUE(window().statusBar()->isHidden());
    window().appIdle();
    // The status bar's entry catches up only after appIdle() runs, not at the trigger.
    EXPECT_FALSE(window().actViewStatus()->isChecked());
    // "Панель обработки данных" shows and hides the filter page's controls, not the panel.
    EXPECT_TRUE(window().actViewPanel()->isChecked());
    EXPECT_FALSE(panel().filterControls()->isHidden());
    window().actViewPanel()->trigger();
    EXPECT_TRUE(panel().filterControls()->isHidden());
    EXPECT_FALSE(window().panelToolBar()->isHidden());
    EXPECT_FALSE(window().actViewPanel()->isChecked());
    // On the search page the search editor stays visible while the filter controls are hidden.
    panel().setCurrentIndex(TDataWorkPanel::kSearchPage);
    EXPECT_FALSE(panel().edSearch()->isHidden()); // the other pages keep their controls
    // A second trigger shows the filter controls again and checks the entry.
    window().actViewPanel()->trigger();
    EXPECT_FALSE(panel().filterControls()->isHidden());
    EXPECT_TRUE(window().actViewPanel()->isChecked());

    // The clock shows h:nn:ss; the status pane is aligned right.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d$"))
                    .match(window().clockPane()->text())
                    .hasMatch())
        << window().clockPane()->text().toStdString();
    EXPECT_TRUE(window().statusPane()->alignment().testFlag(Qt::AlignRight));
}

TEST_F(MainWindowFrame, EveryControlHasAnAccessibleName) {
    fillDemo(2);
    openWindow();
    // The window is shown and a channel window opened before the walk, so their widgets are among
    // those checked.
    window().show();
    loadTree();
    ASSERT_NE(tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"})), nullptr);
    TViewerSettings settings;
    TfrmDBSettings dialog(settings, prompt_, "/tmp/");
    TfrmAbout about;
    int checked = 0;
    for (QWidget* root : std::initializer_list<QWidget*>{&window(), &dialog, &about})
        for (QWidget* w : root->findChildren<QWidget*>()) {
            // Parts Qt builds inside its own controls.
            QWidget* parent = w->parentWidget();
            // Children that Qt builds inside tab bars, spin boxes, combo boxes, item views, line
            // edits and MDI frames are skipped, as are objects named with the qt_ prefix.
            if (qobject_cast<QTabBar*>(parent) || qobject_cast<QAbstractSpinBox*>(parent) ||
                qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractItemView*>(parent) ||
                qobject_cast<QLineEdit*>(parent) || w->inherits("QToolBarExtension") ||
                w->inherits("QMdiSubWindow") || parent->inherits("QMdiSubWindow") ||
                parent->inherits("QComboBoxPrivateContainer") ||
                w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            // Only interactive widgets, toolbars and group boxes must have a name. Labels and
            // plain containers are not checked.
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTabWidget*>(w) ||
                qobject_cast<QToolBar*>(w) || qobject_cast<QGroupBox*>(w)) {
                EXPECT_FALSE(w->accessibleName().isEmpty())
                    << w->metaObject()->className() << " " << w->objectName().toStdString() << " "
                    << (qobject_cast<QAbstractButton*>(w)
                            ? qobject_cast<QAbstractButton*>(w)->text().toStdString()
                            : std::string());
                ++checked;
            }
        }
    // More than 40 checked widgets guards against a walk that passes because it found almost
    // nothing.
    EXPECT_GT(checked, 40);
}

TEST(ViewerCommandLineTest, OwnOptionsQtOptionsAndMistakes) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string settings;
        bool loadTree;
        bool help;
    };
    // Qt's own options, such as -platform, -reverse and --style=Fusion, pass through, and the own
    // options are still read among them. A missing or empty --settings value, an unknown option
    // and a bare argument each fail.
    const Case cases[] = {
        {{}, true, "", false, false},
        {{"--settings", "/tmp/a.ini", "--load-tree"}, true, "/tmp/a.ini", true, false},
        {{"--settings=/tmp/b.ini"}, true, "/tmp/b.ini", false, false},
        {{"-platform", "offscreen", "--load-tree", "-reverse", "--style=Fusion"}, true, "", true, false},
        {{"--help"}, true, "", false, true},
        {{"--settings"}, false, "", false, false},
        {{"--settings="}, false, "", false, false},
        {{"--bogus"}, false, "", false, false},
        {{"extra"}, false, "", false, false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto line = parseViewerCommandLine(c.args, error);
        // The first argument identifies the failing case in the message.
        ASSERT_EQ(line.has_value(), c.ok) << (c.args.empty() ? "" : c.args.front());
        if (!c.ok) {
            // Every rejected command line must come with an error text.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(line->settingsPath, c.settings);
        EXPECT_EQ(line->loadTree, c.loadTree);
        EXPECT_EQ(line->help, c.help);
    }
}

} // namespace
} // namespace korvana::ui::testing
