// The viewer's main window on a fresh archive database of the private MariaDB server, with a
// settings file in a temporary program directory that points at it, the real UI dispatcher and a
// scripted operator. The archive is filled and read back through the administrator's connection,
// never through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp1251.h"
#include "common/operator_prompt.h"
#include "common/qt/qt_ui_dispatcher.h"
#include "core/civil_time.h"
#include "core/tests/archive_fixture.h"
#include "testsupport/mariadb_environment.h"
#include "ui/MDIChild.h"
#include "ui/MDIMain.h"
#include "ui/data_panel.h"
#include "ui/network_tree_model.h"

namespace korvana::ui::testing {

// Keeping the registration's result in an inline constant runs the call once for the whole test
// program, however many files include this header.
inline const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

// cp1251 bytes of a UTF-8 literal.
inline std::string cp(std::string_view utf8) {
    return common::utf8ToCp1251(utf8);
}

// The demo-like network: one computer, two COM ports, three devices, six channels.
struct DemoIds {
    // These hold row ids from lastId() and stay zero until fillDemo() sets them. com1 and com2 are
    // Port ids, not COM_IDs; comOf() converts them for addDevice().
    int computer = 0;
    int com1 = 0, com2 = 0;
    int thermometer = 0, manometer = 0, counter = 0;
    int temperature = 0, humidity = 0, pressure = 0, flow = 0, level = 0, voltage = 0;
};

class ViewerTest : public ::testing::Test {
protected:
    static testsupport::MariaDbServer& server() { return testsupport::MariaDbEnvironment::server(); }

    // Each test gets its own database, named from the suite and test names. Any character that is
    // not alphanumeric becomes an underscore, and letters are lowercased. For example, suite
    // ViewerTest with test OpensTree gives "kvui_viewertest_openstree".
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        database_ = "kvui_";
        for (char c : std::string(info->test_suite_name()) + "_" + info->name())
            database_ +=
                std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
        // 64 characters is MariaDB's limit for a database name.
        database_ = database_.substr(0, 64);
        // The database is dropped first, so a copy left by an aborted earlier run cannot make the
        // create fail.
        server().dropDatabaseIfExists(database_);
        server().createDatabase(database_);
        for (std::string_view statement : korvana::testing::kArchiveTables)
            server().runSql(statement, database_);
        // The administrator's connection opens only after the tables exist. fillDemo(), count()
        // and comOf() all go through it.
        admin_.emplace(server().adminParams(database_));
        // A fresh settings file is written for every test. A test that needs other settings
        // overwrites it before openWindow().
        writeSettingsFile(connectionSection());
    }

    // The window closes first, so its workers stop before the database they may still query is
    // dropped. The admin connection closes before the drop for the same reason.
    void TearDown() override {
        closeWindow();
        admin_.reset();
        server().dropDatabaseIfExists(database_);
    }

    // The [DataBase] section that reaches the test database.
    std::string connectionSection(const std::string& password = {}) const {
        // Lines end in CRLF. An empty argument uses the server's real password, and a non-empty
        // one lets a test write a different password into the file.
        return "[DataBase]\r\nIP=127.0.0.1\r\nName=" + database_ + "\r\nUser=" + server().user() +
               "\r\nPassword=" + (password.empty() ? server().password() : password) +
               "\r\nPort=" + std::to_string(server().port()) + "\r\n";
    }
    std::string settingsPath() const { return (home_.path() + QStringLiteral("/Korvana.ini")).toStdString(); }
    void writeSettingsFile(const std::string& text) {
        QFile file(QString::fromStdString(settingsPath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    std::string readSettingsFile() const {
        QFile file(QString::fromStdString(settingsPath()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().toStdString();
    }

    // Creates the main window and runs its start-up.
    TfrmMain& openWindow() {
        TfrmMain::Options options;
        options.settingsPath = settingsPath();
        // The program directory and the executable directory are both the temporary directory,
        // with a trailing slash.
        options.programDir = home_.path().toStdString() + "/";
        options.executableDir = options.programDir;
        options.ui = &ui_;
        options.prompt = &prompt_;
        // The clock is fixed at 2024-03-15 10:20:30, so any text that depends on the time is the
        // same on every run.
        options.now = [] { return civilSeconds({2024, 3, 15}, {10, 20, 30}); };
        // Help and About are recorded here instead of being shown, so tests can count and inspect
        // them.
        options.openHelp = [this](const std::string& topic) { helpTopics_.push_back(topic); };
        options.showAbout = [this](QWidget*) { ++aboutShown_; };
        options.progressEvery = progressEvery_;
        // The test's hook runs last, so it can replace any of the options set above.
        if (adjustOptions_)
            adjustOptions_(options); // a test's own hooks (printer, dialogs)
        window_ = std::make_unique<TfrmMain>(options);
        window_->startUp();
        return *window_;
    }
    // The order matters. waitForWorkers() pumps events so that results already posted still reach
    // the window before it is destroyed. The final processEvents() runs deferred events left
    // behind by the destruction.
    void closeWindow() {
        if (!window_)
            return;
        window_->close();
        window_->waitForWorkers();
        window_.reset();
        QCoreApplication::processEvents();
    }
    TfrmMain& window() { return *window_; }
    TDataWorkPanel& panel() { return *window_->panel(); }
    NetworkTreeModel& model() { return *window_->treeModel(); }

    // Loads the tree and waits until it is built.
    void loadTree() {
        // The spy is created before the load starts, so the signal posted back from the worker is
        // caught.
        QSignalSpy built(window_.get(), &TfrmMain::treeBuilt);
        window_->loadTree();
        ASSERT_TRUE(built.wait(20000));
    }

    // The absolute index of the node whose captions from the computer down are `path` (UTF-8).
    int nodeOf(const std::vector<std::string>& path) const {
        const ArchiveTree& tree = window_->treeModel()->tree();
        const std::vector<std::size_t>* level = &tree.roots();
        std::size_t found = 0;
        for (const std::string& name : path) {
            bool hit = false;
            for (std::size_t i : *level)
                if (tree.node(i).caption == common::utf8ToCp1251(name)) {
                    found = i;
                    hit = true;
                    break;
                }
            if (!hit)
                return -1;
            level = &tree.node(found).children;
        }
        return static_cast<int>(found);
    }

    // Ticks (or unticks) a channel node as the user does, and for a tick waits for its data.
    TfrmChild* tick(int node) {
        QSignalSpy loaded(window_.get(), &TfrmMain::dataApplied);
        const QModelIndex index = model().indexOf(static_cast<std::size_t>(node));
        EXPECT_TRUE(model().setData(index, Qt::Checked, Qt::CheckStateRole));
        // The signal may already have arrived while setData() ran, and then no wait is needed.
        // Otherwise the wait allows up to 20 seconds.
        EXPECT_TRUE(loaded.count() > 0 || loaded.wait(20000));
        return window_->findChildByKey(node);
    }
    // Unticking does not wait, because no data load follows it.
    void untick(int node) {
        const QModelIndex index = model().indexOf(static_cast<std::size_t>(node));
        EXPECT_TRUE(model().setData(index, Qt::Unchecked, Qt::CheckStateRole));
    }

    // Fills the demo-like network (with `rowsPerChannel` measurements in each of the first four
    // channels) and returns its row ids.
    DemoIds fillDemo(int rowsPerChannel = 0) {
        DemoIds ids;
        sql("INSERT INTO Computer (Name, IP, Mask) VALUES ('" + cp("Цех-1") +
            "', '192.168.0.10', '255.255.255.0')");
        ids.computer = lastId();
        ids.com1 = addPort(ids.computer, "COM1", 1);
        ids.com2 = addPort(ids.computer, "COM2", 2);
        // Devices refer to Com_Port's COM_ID, not to the Port id returned by addPort(), hence the
        // lookup.
        ids.thermometer = addDevice(comOf(ids.com1), "Термометр", "1");
        ids.manometer = addDevice(comOf(ids.com1), "Манометр", "2");
        ids.counter = addDevice(comOf(ids.com2), "Счётчик", "46");
        ids.temperature = addChannel(ids.thermometer, "Температура", 0);
        ids.humidity = addChannel(ids.thermometer, "Влажность", 1);
        ids.pressure = addChannel(ids.manometer, "Давление", 0);
        ids.flow = addChannel(ids.manometer, "Расход", 1);
        ids.level = addChannel(ids.counter, "Уровень", 0);
        ids.voltage = addChannel(ids.counter, "Напряжение", 1);
        for (int channel : {ids.temperature, ids.humidity, ids.pressure, ids.flow})
            addRows(channel, rowsPerChannel);
        return ids;
    }
    // Each port is two rows: a Port row and a Com_Port row holding its number at 9600 baud. The
    // Port id is returned.
    int addPort(int computer, const std::string& name, int number) {
        sql("INSERT INTO Port (Computer_ID, Name, Type) VALUES (" + std::to_string(computer) + ", '" + name +
            "', 'RS-232')");
        const int port = lastId();
        sql("INSERT INTO Com_Port (Port_ID, Number, BaudRate) VALUES (" + std::to_string(port) + ", " +
            std::to_string(number) + ", 9600)");
        return port;
    }
    int comOf(int port) {
        return static_cast<int>(
            admin_->query("SELECT COM_ID FROM Com_Port WHERE Port_ID = " + std::to_string(port))
                .integer(0, 0));
    }
    int addDevice(int com, const std::string& name, const std::string& address) {
        sql("INSERT INTO Device (Com_ID, Name, Type, Address) VALUES (" + std::to_string(com) + ", '" +
            cp(name) + "', 1, '" + address + "')");
        return lastId();
    }
    int addChannel(int device, const std::string& name, int number) {
        sql("INSERT INTO Channel (Device_ID, Name, Number) VALUES (" + std::to_string(device) + ", '" +
            cp(name) + "', " + std::to_string(number) + ")");
        return lastId();
    }
    // `count` rows one minute apart from 2024-03-01 08:00:00, values 10, 10.5, 11, ..., status i % 3
    // (or status(i)).
    void addRows(
        int channel, int count, const std::function<int(int)>& status = [](int i) { return i % 3; }) {
        std::string values;
        for (int i = 0; i < count; ++i) {
            if (!values.empty())
                values += ", ";
            const std::string moment = sqlDateTimeText(civilSeconds({2024, 3, 1}, {8, 0, 0}) + 60 * i);
            values += "(" + std::to_string(channel) + ", '" + moment + "', " + std::to_string(10 + 0.5 * i) +
                      ", " + std::to_string(status(i)) + ")";
        }
        if (!values.empty())
            sql("INSERT INTO Data (Channel_ID, DateTime, Value, Status) VALUES " + values);
    }
    // This is the id from the last INSERT on the admin connection, so it must be read right after
    // the matching sql() call.
    int lastId() { return static_cast<int>(admin_->lastInsertId()); }

    void sql(const std::string& statement) { admin_->execute(statement); }
    std::int64_t count(const std::string& query) { return admin_->query(query).integer(0, 0); }
    // Take a mark before an action, then pass it to statementsSince() to see which statements
    // reached the server after that point.
    std::size_t logMark() const { return server().generalLogMark(); }
    std::vector<std::string> statementsSince(std::size_t mark) const { return server().readGeneralLog(mark); }
    const std::string& database() const { return database_; }

    // The prompts the program has shown, as UTF-8 texts.
    std::vector<std::string> promptTexts() const {
        std::vector<std::string> texts;
        // The program stores prompts in cp1251, so each one is converted for comparison with UTF-8
        // literals.
        for (const auto& p : prompt_.prompts())
            texts.push_back(common::cp1251ToUtf8(p.text));
        return texts;
    }

    QTemporaryDir home_;
    common::qt::QtUiDispatcher ui_;
    // The scripted operator answers Yes unless a test scripts otherwise.
    common::ScriptedOperator prompt_{common::Answer::Yes};
    std::vector<std::string> helpTopics_;
    int aboutShown_ = 0;
    // This is the number of rows between progress reports. A test lowers it before openWindow() to
    // see progress on small channels.
    std::size_t progressEvery_ = 50000;
    std::function<void(TfrmMain::Options&)> adjustOptions_;
    // Declared last, the window is destroyed first, while ui_ and prompt_, whose addresses it was
    // given, still exist.
    std::unique_ptr<TfrmMain> window_;

private:
    std::string database_;
    // The connection is optional so that SetUp() can open it once the database exists and
    // TearDown() can close it before the drop.
    std::optional<common::MySqlConnection> admin_;
};

} // namespace korvana::ui::testing
