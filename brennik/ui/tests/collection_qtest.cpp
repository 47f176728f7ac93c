// Collection started and stopped from the tree window's toolbar, against the instrument simulator
// on pseudo-terminals and a private MariaDB archive.
#include "collector_window_fixture.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QTimer>
#include <cctype>
#include <chrono>

#include "archive/archive_schema.h"
#include "common/ini_file.h"
#include "panels/property_panel.h"
#include "testsupport/mariadb_environment.h"
#include "testsupport/watchdog.h"

namespace brennik::ui::test {
namespace {

// Registered during static initialization, before any test runs; server() reaches the database
// server through this environment.
const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

class Collection : public CollectorWindowTest {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        database = "brennik_ui_";
        // Each test gets its own database named after it. Letters and digits are lowercased and
        // anything else becomes '_', e.g. "AutoRunStarts" becomes "brennik_ui_autorunstarts".
        for (char c : std::string(info->name()))
            database +=
                static_cast<char>(std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '_');
        // Keeps the name within MySQL's 64-character identifier limit.
        database = database.substr(0, 60);
        // Dropping first means a database left by an earlier run never carries rows into this
        // test.
        server().dropDatabaseIfExists(database);
        server().createDatabase(database);
        for (std::string_view statement : kArchiveTableStatements)
            server().runSql(statement, database);
        ::setenv("ZAVREL_PORTS_DIR", ports().c_str(), 1);
        // Each test starts with a fresh simulator; the lost-port test later restarts it with
        // another channel source.
        simulator = std::make_unique<testsupport::SimulatorProcess>(
            ZAVREL_SIM_PATH, ports(),
            std::vector<std::string>{"--port", "COM1", "--device", "1:3", "--channel", "1:3:0=ramp(10,1)"});
    }
    void TearDown() override {
        // Collection is stopped before the window goes, so no collection is left running while the
        // window is destroyed.
        if (window && window->collection().running())
            window->netTree()->stopCollection();
        window.reset();
        // The simulator is reset after the window, so its port still exists while the window is
        // torn down.
        simulator.reset();
    }

    static testsupport::MariaDbServer& server() { return testsupport::MariaDbEnvironment::server(); }
    std::filesystem::path ports() const { return folder.path() / "ports"; }

    // Settings with the test's archive; the project opened at start-up.
    void writeArchiveSettings(bool saveToDb, const std::string& project) {
        TCollectorSettings s;
        s.IP = server().host();
        s.Name = database;
        s.User = server().user();
        s.Password = server().password();
        s.Port = static_cast<std::uint16_t>(server().port());
        s.SaveToDB = saveToDb;
        s.Load = true;
        s.Project = project;
        // An ASSERT in a void helper only leaves the helper; the calling test goes on.
        ASSERT_TRUE(writeCollectorSettings(settingsPath(), s));
    }

    std::int64_t count(const std::string& sql) {
        const common::MySqlResult r = server().query(sql, database);
        // No rows gives -1, so a failed query never satisfies the ">= 2" waits below.
        return r.empty() ? -1 : r.integer(0, 0);
    }

    // The "Измерение" cell of the first channel.
    QString measurement() {
        ConfigTreeModel& m = *window->netTree()->model();
        // The path is computer row 0, then its first port, then that port's first device.
        const QModelIndex dev = m.index(0, 0, m.index(0, 0, m.index(0, 0)));
        // Column 1 of the device's first child row holds the channel's measurement.
        return m.data(m.index(0, 1, dev)).toString();
    }

    std::string database;
    std::unique_ptr<testsupport::SimulatorProcess> simulator;
};

TEST_F(Collection, StartedFromTheToolbarShowsValuesArchivesThemAndRefusesExit) {
    writeArchiveSettings(true, writeProjectFile());
    TfrmMain& w = makeWindow();
    w.show();
    // The caption carries the name of the project file loaded at start-up.
    ASSERT_EQ(caption(), "Brennik v1.32 - plant.net");
    ASSERT_TRUE(actions().Run->isEnabled());

    actions().Run->trigger();
    // Start completes inside trigger(); no waiting is needed before the check.
    ASSERT_TRUE(w.collection().running());
    EXPECT_EQ(w.netTree()->state().collection, 1);
    EXPECT_FALSE(actions().Run->isEnabled());
    EXPECT_TRUE(actions().Stop->isEnabled());
    EXPECT_EQ(exchangePane(), "есть обмен");
    // gtest evaluates the streamed message only on failure, so front() is read only when prompts
    // is non-empty.
    EXPECT_TRUE(prompt.prompts().empty()) << promptTexts().front();

    // Values reach the "Измерение" column and the archive.
    QTRY_VERIFY_WITH_TIMEOUT(!measurement().isEmpty() && measurement() != QStringLiteral("-"), 60000);
    bool ok = false;
    measurement().toDouble(&ok);
    EXPECT_TRUE(ok) << measurement().toStdString();
    // At least two rows are required, so a single write is not enough.
    QTRY_VERIFY_WITH_TIMEOUT(count("SELECT COUNT(*) FROM data WHERE Status = 0") >= 2, 60000);

    // No exit while collecting.
    EXPECT_FALSE(closeWindow());
    ASSERT_FALSE(promptTexts().empty());
    // rfind(text, 0) == 0 tests that the last prompt starts with that text.
    EXPECT_EQ(promptTexts().back().rfind("Выход невозможен, программа находится в режиме сбора данных.", 0),
              0u);

    actions().Stop->trigger();
    EXPECT_FALSE(w.collection().running());
    EXPECT_EQ(w.netTree()->state().collection, 0);
    EXPECT_TRUE(actions().Run->isEnabled());
    EXPECT_FALSE(actions().Stop->isEnabled());
    EXPECT_EQ(exchangePane(), "нет обмена");
    // Taking a snapshot after Stop and comparing it again after processEvents shows that no late
    // write lands once collection has stopped.
    const std::int64_t rows = count("SELECT COUNT(*) FROM data");
    // The computer is registered exactly once under its name.
    EXPECT_EQ(count("SELECT COUNT(*) FROM computer WHERE Name = 'STATION'"), 1);
    processEvents();
    EXPECT_EQ(count("SELECT COUNT(*) FROM data"), rows); // nothing more after the stop
    EXPECT_TRUE(closeWindow());
}

TEST_F(Collection, WithTheSpoolAnOutageShowsInTheStatusBarInsteadOfAMessageBoxPerValue) {
    writeArchiveSettings(true, writeProjectFile());
    {
        common::IniFile ini;
        ASSERT_TRUE(ini.load(settingsPath()));
        // The spool is switched on in the INI file before the window is made, since the window
        // reads the settings when it is created.
        ini.writeBool("DataBase", "Spool", true);
        ASSERT_TRUE(ini.save(settingsPath()));
    }
    TfrmMain& w = makeWindow();
    w.show();
    actions().Run->trigger();
    ASSERT_TRUE(w.collection().running());
    ASSERT_NE(w.collection().spool(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(count("SELECT COUNT(*) FROM data") >= 2, 60000);

    struct ServerBack {
        // Restarts the server however the block below is left, including a failed wait, so later
        // tests find it running.
        ~ServerBack() { testsupport::MariaDbEnvironment::server().start(); }
    };
    {
        ServerBack back;
        server().stop();
        QTRY_VERIFY_WITH_TIMEOUT(
            w.messagePane()->text().startsWith(QStringLiteral("Нет связи с базой данных")), 60000);
        // Three or more values waiting in the spool show that values keep queueing rather than
        // failing one by one.
        QTRY_VERIFY_WITH_TIMEOUT(w.collection().spool()->status().waiting >= 3, 60000);
        EXPECT_TRUE(prompt.prompts().empty()) << "no message box: " << promptTexts().front();
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        w.messagePane()->text().startsWith(QStringLiteral("Связь с базой данных восстановлена")), 60000);
    // After the reconnect every queued value must be delivered: at least three, with none lost or
    // dropped.
    ASSERT_TRUE(w.collection().spool()->waitUntilDelivered(std::chrono::seconds(60)));
    const SpoolStatus st = w.collection().spool()->status();
    EXPECT_GE(st.delivered, 3u);
    EXPECT_EQ(st.lost + st.dropped, 0u);
    actions().Stop->trigger();
    EXPECT_FALSE(w.collection().running());
    EXPECT_TRUE(prompt.prompts().empty());
}

TEST_F(Collection, ALostPortAndItsReturnShowInTheMessagePaneWithoutAMessageBox) {
    // No archiving here, so only the port's loss and return can produce messages.
    writeArchiveSettings(false, writeProjectFile());
    TfrmMain& w = makeWindow();
    w.show();
    actions().Run->trigger();
    ASSERT_TRUE(w.collection().running());
    QTRY_VERIFY_WITH_TIMEOUT(!measurement().isEmpty() && measurement() != QStringLiteral("-"), 60000);

    // Destroying the process removes its pseudo-terminal and the COM1 link under the running
    // collection.
    simulator.reset(); // the line goes away: its pseudo-terminal and the link COM1
    QTRY_VERIFY_WITH_TIMEOUT(w.messagePane()->text().startsWith(QStringLiteral("Порт COM1 недоступен (код ")),
                             60000);
    EXPECT_TRUE(w.messagePane()->text().endsWith(QStringLiteral("открывает его заново каждые 1..30 с")))
        << w.messagePane()->text().toStdString();
    // The restarted simulator uses another channel source, so the "42" awaited below can only come
    // from the new process.
    simulator = std::make_unique<testsupport::SimulatorProcess>(
        ZAVREL_SIM_PATH, ports(),
        std::vector<std::string>{"--port", "COM1", "--device", "1:3", "--channel", "1:3:0=const(42)"});
    QTRY_COMPARE_WITH_TIMEOUT(w.messagePane()->text(), QStringLiteral("Порт COM1 снова открыт"), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(measurement(), QStringLiteral("42"), 60000);
    EXPECT_TRUE(prompt.prompts().empty()) << promptTexts().front();
    actions().Stop->trigger();
    EXPECT_FALSE(w.collection().running());
}

TEST_F(Collection, RegistrationAnsweredCancelLeavesCollectionStopped) {
    // The archive knows the computer with another address: registration asks whether to change it.
    server().runSql("INSERT INTO computer (Name, IP, Mask) VALUES ('STATION', '10.9.9.9', '255.255.255.255')",
                    database);
    writeArchiveSettings(true, writeProjectFile());
    TfrmMain& w = makeWindow();
    // The answer is scripted before Run, because the question is asked inside trigger().
    prompt.script({common::Answer::Cancel});
    actions().Run->trigger();
    ASSERT_EQ(prompt.prompts().size(), 1u);
    EXPECT_EQ(prompt.prompts()[0].buttons, common::Buttons::OkCancel);
    EXPECT_FALSE(w.collection().running());
    EXPECT_TRUE(actions().Run->isEnabled());
    EXPECT_FALSE(actions().Stop->isEnabled());
    EXPECT_TRUE(w.netTree()->treeView()->isEnabled());
    // Cancel must leave the archive without data rows as well as leaving collection stopped.
    EXPECT_EQ(count("SELECT COUNT(*) FROM data"), 0);
}

TEST_F(Collection, WhileTheRegistrationWaitsForTheArchiveNoCommandCanChangeOrFreeANode) {
    writeArchiveSettings(true, writeProjectFile());
    TfrmMain& w = makeWindow();
    w.show();
    processEvents();
    QTreeView* view = w.netTree()->treeView();
    // The selection ends on the first device, the node the probe later tries to delete.
    view->setCurrentIndex(view->model()->index(0, 0, view->model()->index(0, 0, view->model()->index(0, 0))));
    processEvents();
    ASSERT_NE(w.tree().selected(), nullptr);
    ASSERT_EQ(w.tree().selected()->level(), LevelDevice);
    const ConfigNode* device = w.tree().selected();

    // Another client holds the device table: the registration waits there, in the middle of its walk.
    common::MySqlConnection holder(server().adminParams(database));
    // A WRITE lock held by another connection blocks the registration when it reaches the device
    // table.
    holder.execute("LOCK TABLES device WRITE");
    const TfrmNetTree::Actions& a = actions();
    std::vector<std::string> enabledDuringRegistration;
    bool sawRegistration = false;
    // The timer can only fire while trigger() below is in progress if the start keeps the event
    // loop running during registration.
    QTimer probe;
    probe.setInterval(50);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // A server thread in a metadata-lock state is taken as the registration stuck at the
        // locked table.
        const common::MySqlResult waiting = server().query(
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE LIKE '%metadata lock%'");
        if (waiting.empty() || waiting.integer(0, 0) == 0)
            return;
        // Stopping first makes the body run once, even though it triggers more UI work below.
        probe.stop();
        sawRegistration = true;
        for (QAction* action :
             {a.New, a.Open, a.Close, a.Run, a.ComAdd, a.ComDel, a.DevAdd, a.DevDel, a.ChanAdd, a.ChanDel})
            if (action->isEnabled())
                enabledDuringRegistration.push_back(action->objectName().toStdString());
        if (view->isEnabled())
            enabledDuringRegistration.push_back("tree");
        // Only visible, enabled edits, spin boxes and buttons of an enabled panel count as
        // something the operator could change.
        if (PropertyPanel* panel = w.netTree()->visiblePanel())
            for (QWidget* control : panel->findChildren<QWidget*>())
                if ((qobject_cast<QLineEdit*>(control) || qobject_cast<QAbstractSpinBox*>(control) ||
                     qobject_cast<QAbstractButton*>(control)) &&
                    control->isVisibleTo(panel) && control->isEnabledTo(panel) && panel->isEnabled())
                    enabledDuringRegistration.push_back("panel's " + control->objectName().toStdString());
        // What the operator tried in the case that freed the node under the registration.
        prompt.script({common::Answer::Yes});
        a.DevDel->trigger();
        holder.execute("UNLOCK TABLES");
    });
    probe.start();
    {
        // The watchdog turns a start that never returns into a failure instead of a hang.
        testsupport::Watchdog watchdog("a start whose registration waits for a locked table");
        a.Run->trigger();
    }
    probe.stop();
    // Unlocking again covers a probe that never fired, so the lock is not held past the test.
    holder.execute("UNLOCK TABLES");
    EXPECT_TRUE(sawRegistration) << "the registration never waited for the locked table";
    EXPECT_TRUE(enabledDuringRegistration.empty())
        << "enabled while registering: " << ::testing::PrintToString(enabledDuringRegistration);
    EXPECT_TRUE(w.collection().running()) << (promptTexts().empty() ? "" : promptTexts().back());
    // The same node pointer after the start shows that the device was neither freed nor replaced.
    EXPECT_EQ(w.tree().selected(), device) << "the device survived the registration";
    EXPECT_EQ(count("SELECT COUNT(*) FROM device"), 1);
    w.netTree()->stopCollection();
}

TEST_F(Collection, AutoRunStartsCollectionAtStartUpWithoutArchiving) {
    const std::string project = writeProjectFile();
    writeArchiveSettings(false, project);
    {
        common::IniFile ini;
        ASSERT_TRUE(ini.load(settingsPath()));
        // AutoRun is set in the INI file before the window is made, since the start happens inside
        // makeWindow().
        ini.writeBool("Main", "AutoRun", true);
        ASSERT_TRUE(ini.save(settingsPath()));
    }
    TfrmMain& w = makeWindow();
    // Collection runs straight after makeWindow(), with no toolbar action and without showing the
    // window.
    EXPECT_TRUE(w.collection().running());
    EXPECT_EQ(caption(), "Brennik v1.32 - plant.net");
    QTRY_VERIFY_WITH_TIMEOUT(!measurement().isEmpty() && measurement() != QStringLiteral("-"), 60000);
    // With archiving off, values reach the tree but the data table stays empty.
    EXPECT_EQ(count("SELECT COUNT(*) FROM data"), 0);
    w.netTree()->stopCollection();
    EXPECT_FALSE(w.collection().running());
}

} // namespace
} // namespace brennik::ui::test
