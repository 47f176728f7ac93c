// The viewer with a further server in [DataBase] Servers: the archive server stops while a channel
// window is open; the window stays open with its rows, and the next window's load is served by the
// further server without a message.
#include <QSignalSpy>
#include <QTableWidget>
#include <memory>

#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

class Failover : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        if (!further_) {
            further_ = std::make_unique<testsupport::MariaDbServer>();
            further_->start();
        }
    }
    void TearDown() override {
        closeWindow();
        if (!server().isRunning())
            server().start(); // the binary's server, for the tests after this one
        further_->dropDatabaseIfExists(database());
        ViewerTest::TearDown();
    }
    static void TearDownTestSuite() { further_.reset(); }

    // The test database with every row, copied to the further server.
    void copyArchive() {
        further_->dropDatabaseIfExists(database());
        further_->createDatabase(database());
        for (std::string_view statement : korvana::testing::kArchiveTables)
            further_->runSql(statement, database());
        for (const char* table : {"computer", "port", "com_port", "device", "channel", "data"}) {
            const common::MySqlResult rows =
                server().query(std::string("SELECT * FROM ") + table, database());
            for (std::size_t r = 0; r < rows.rowCount(); ++r) {
                std::string values;
                for (std::size_t c = 0; c < rows.columnCount(); ++c) {
                    values += c == 0 ? "" : ", ";
                    values +=
                        rows.isNull(r, c) ? std::string("NULL") : "'" + std::string(rows.text(r, c)) + "'";
                }
                // Texts of the fixture hold no quotes; the server reads them back as they were.
                further_->runSql(std::string("INSERT INTO ") + table + " VALUES (" + values + ")",
                                 database());
            }
        }
    }

    static std::unique_ptr<testsupport::MariaDbServer> further_;
};

std::unique_ptr<testsupport::MariaDbServer> Failover::further_;

TEST_F(Failover, AChannelWindowStaysOpenAndTheNextLoadComesFromTheFurtherServer) {
    const DemoIds ids = fillDemo(20);
    copyArchive();
    // Told apart: the further server's humidity rows carry other values.
    further_->runSql("UPDATE data SET Value = Value + 1000 WHERE Channel_ID = " +
                         std::to_string(ids.humidity),
                     database());
    writeSettingsFile(connectionSection() + "Servers=127.0.0.1:" + std::to_string(further_->port()) + "\r\n");
    openWindow();
    loadTree();
    TfrmChild* first = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->model()->rowCount(), 20);

    server().stop();
    prompt_.clear();
    TfrmChild* second = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Влажность"}));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(prompt_.prompts().empty()) << promptTexts().front();
    EXPECT_EQ(second->model()->rowCount(), 20);
    // The rows came from the further server (its values differ from the stopped one's).
    const QString value = second->model()->data(second->model()->index(0, 2)).toString();
    EXPECT_TRUE(value.toDouble() >= 1000) << value.toStdString();
    // The first window is still open with its rows.
    EXPECT_EQ(window().childWindows().size(), 2);
    EXPECT_EQ(first->model()->rowCount(), 20);
}

TEST_F(Failover, MalformedServersAreNamedAtStartUp) {
    writeSettingsFile(connectionSection() + "Servers=db2, :3306,db3:3306\r\n");
    openWindow();
    const auto texts = promptTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0],
              "Ошибка в файле настроек: значение \"db2\" ключа Servers раздела DataBase не имеет вида "
              "адрес:порт (не указан порт). Сервер пропущен.\r"
              "Ошибка в файле настроек: значение \":3306\" ключа Servers раздела DataBase не имеет вида "
              "адрес:порт (не указан адрес). Сервер пропущен.");
    EXPECT_EQ(prompt_.prompts()[0].icon, common::Icon::Error);
}

TEST_F(Failover, APagedWindowsSummaryComesFromTheFurtherServerToo) {
    // Windows of large channels read their summary and chart on connections of their own: those fail
    // over to the same further servers.
    adjustOptions_ = [](TfrmMain::Options& options) { options.allRowsLimit = 50; };
    const DemoIds ids = fillDemo(200);
    copyArchive();
    further_->runSql("UPDATE data SET Value = Value + 1000 WHERE Channel_ID = " +
                         std::to_string(ids.humidity),
                     database());
    writeSettingsFile(connectionSection() + "Servers=127.0.0.1:" + std::to_string(further_->port()) + "\r\n");
    openWindow();
    QSignalSpy summaries(&window(), &TfrmMain::channelSummaryShown);
    loadTree();
    TfrmChild* first = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->pagedChannel());
    ASSERT_TRUE(summaries.count() > 0 || summaries.wait(20000));
    summaries.clear();

    server().stop();
    prompt_.clear();
    TfrmChild* second = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Влажность"}));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->pagedChannel());
    ASSERT_TRUE(summaries.count() > 0 || summaries.wait(20000)) << "no summary after the server stopped";
    EXPECT_TRUE(prompt_.prompts().empty()) << promptTexts().front();
    // Row 9: the smallest value, from the further server's rows.
    const QString minimum = second->summaryTable()->item(9, 1)->text();
    EXPECT_GE(minimum.toDouble(), 1000) << minimum.toStdString();
    EXPECT_EQ(second->summaryTable()->item(11, 1)->text(), QStringLiteral("200"));
}

} // namespace
} // namespace korvana::ui::testing
