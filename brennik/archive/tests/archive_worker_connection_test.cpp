// The archive inserts of real port workers (TPolling) against the private MariaDB server: each
// worker keeps one connection of its own for its inserts, closes it when collection stops, and gets
// a new one when the server has gone away and come back.
//
// The ports name no existing line, so every read fails at once (the port is not open) and every
// failed read is archived like any other; the channels have period 0, so each step reads one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/dblib_u.h"
#include "common/notification_bus.h"
#include "common/ui_dispatcher.h"
#include "dblib_fixture.h"
#include "model/polling_u.h"
#include "testsupport/mariadb_environment.h"

namespace brennik::testing {
namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

// Records prompts from several threads.
class SharedOperator : public common::OperatorPrompt {
public:
    common::Answer ask(const std::string&, const std::string&, common::Buttons, common::Answer) override {
        return common::Answer::Cancel;
    }
    void message(const std::string& caption, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(caption + "|" + text);
    }
    std::vector<std::string> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

class ArchiveWorkerConnectionTest : public ArchiveTest {
protected:
    // `ports` ports named after lines that do not exist, one device with two channels each, all
    // checked with period `period` (seconds); registered in the test's archive.
    void build(int ports, std::int32_t period = 0) {
        ConfigNode& pc = net.addComputer("WORKER-PC", "10.0.0.1", "255.0.0.0");
        for (int p = 0; p < ports; ++p) {
            ConfigNode& port = net.addPort(pc, "COM" + std::to_string(240 + p), 9600);
            ConfigNode& device = net.addDevice(port, "D", 1, 1);
            for (std::uint16_t number : {0, 1}) {
                ConfigNode& channel = net.addChannel(device, "H" + std::to_string(number), number);
                channel.chan().Checked = 1;
                channel.chan().setPeriod(period);
            }
        }
        RecordingOperator op;
        ASSERT_TRUE(registerNetwork(net.tree, params(), op));
    }

    // Collection over the tree with archiving on; `parallel`: a poll lock per port.
    struct Collection {
        Collection(ArchiveWorkerConnectionTest& test, bool parallel)
            : bus(ui),
              polling(test.net.tree, bus,
                      ArchiveHooks{[] { return true; },
                                   [&test, this](const ChannelReading& reading) {
                                       const int stored = archiveChannelRead(reading, test.params(), op);
                                       (stored == 1 ? this->stored : notStored)++;
                                       return stored;
                                   }}) {
            polling.setParallelPorts(parallel);
            polling.setReopenPorts(false);
            polling.preparePorts();
            polling.startWorkers();
        }
        ~Collection() { stop(); }
        // Serves the UI thread until `until` holds (up to a minute); whether it did.
        bool waitFor(const std::function<bool()>& until) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!until()) {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                ui.runUntil(until, std::chrono::milliseconds(20));
            }
            return true;
        }
        void stop() {
            if (polling.running())
                polling.stopWorkers([this] { ui.processEvents(); });
            ui.processEvents();
        }

        common::EventLoopDispatcher ui;
        common::NotificationBus bus;
        SharedOperator op;
        std::atomic<int> stored{0};
        std::atomic<int> notStored{0};
        TPolling polling;
    };

    // The connections of the test user since `mark` that inserted into table data, with the
    // channel identifiers each inserted.
    std::map<int, std::vector<std::string>> insertsByConnection(std::size_t mark) const {
        const std::string insert = "INSERT INTO Data (Channel_ID, DateTime, Value, Status) VALUES (";
        std::map<int, std::vector<std::string>> byConnection;
        for (const auto& entry : server().generalLogEntries(mark))
            if (entry.command == "Query" && entry.argument.rfind(insert, 0) == 0)
                byConnection[entry.connection].push_back(entry.argument.substr(
                    insert.size(), entry.argument.find(',', insert.size()) - insert.size()));
        return byConnection;
    }

    Network net;
};

TEST_F(ArchiveWorkerConnectionTest, EachPortWorkerInsertsOverOneConnectionClosedWhenCollectionStops) {
    constexpr int kPorts = 3;
    build(kPorts);
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "a poll lock per port" : "one poll lock");
        const std::int64_t rowsBefore = count("data");
        const std::size_t mark = server().generalLogMark();
        {
            Collection collection(*this, parallel);
            ASSERT_TRUE(collection.waitFor([&] { return collection.stored >= 20 * kPorts; }));
            collection.stop();
            EXPECT_EQ(collection.notStored, 0);
            EXPECT_TRUE(collection.op.messages().empty());
            EXPECT_EQ(count("data") - rowsBefore, collection.stored.load());
        }
        const auto byConnection = insertsByConnection(mark);
        EXPECT_EQ(byConnection.size(), static_cast<std::size_t>(kPorts)) << "one connection per port worker";
        // The channels of each port are inserted over that port's connection only.
        std::set<std::string> channelsSeen;
        for (const auto& [connection, channelIds] : byConnection) {
            const std::set<std::string> channels(channelIds.begin(), channelIds.end());
            EXPECT_EQ(channels.size(), 2u) << "connection " << connection;
            for (const std::string& channel : channels)
                EXPECT_TRUE(channelsSeen.insert(channel).second) << channel << " on two connections";
        }
        EXPECT_TRUE(testUserConnectionsClosed()) << "the stop closes the workers' connections";
    }
}

TEST_F(ArchiveWorkerConnectionTest, AServerThatGoesAwayAndComesBackGivesMessagesThenNewConnections) {
    build(1);
    RestartAtEnd restart(server());
    Collection collection(*this, false);
    ASSERT_TRUE(collection.waitFor([&] { return collection.stored >= 10; }));

    server().stop();
    ASSERT_TRUE(collection.waitFor([&] { return collection.notStored >= 3; }));
    const auto messages = collection.op.messages();
    ASSERT_FALSE(messages.empty());
    for (const std::string& m : messages)
        EXPECT_EQ(m.rfind(kCaption + "|" + databaseErrorPrefix(), 0), 0u) << m;

    const std::size_t mark = server().generalLogMark();
    server().start();
    const int storedBefore = collection.stored;
    ASSERT_TRUE(collection.waitFor([&] { return collection.stored >= storedBefore + 10; }))
        << "archiving resumes over a new connection";
    collection.stop();
    EXPECT_EQ(count("data"), collection.stored.load()) << "failed inserts are not kept";
    // After the restart the worker inserts over one new connection again, not one per value.
    EXPECT_EQ(insertsByConnection(mark).size(), 1u);
    EXPECT_TRUE(testUserConnectionsClosed());
}

TEST_F(ArchiveWorkerConnectionTest, AnInsertRefusedByTheServerGivesTheMessageAndTheNextOneIsStored) {
    build(1);
    Collection collection(*this, false);
    ASSERT_TRUE(collection.waitFor([&] { return collection.stored >= 5; }));
    // The table gone: the server refuses the inserts (the connection itself stays good).
    connect().execute("RENAME TABLE data TO data_away");
    ASSERT_TRUE(collection.waitFor([&] { return collection.notStored >= 2; }));
    connect().execute("RENAME TABLE data_away TO data");
    const int storedBefore = collection.stored;
    ASSERT_TRUE(collection.waitFor([&] { return collection.stored >= storedBefore + 5; }));
    collection.stop();

    const auto messages = collection.op.messages();
    ASSERT_FALSE(messages.empty());
    for (const std::string& m : messages) {
        EXPECT_EQ(m.rfind(kCaption + "|" + databaseErrorPrefix(), 0), 0u) << m;
        EXPECT_NE(m.find("data"), std::string::npos) << "the server's own text: " << m;
    }
    EXPECT_EQ(count("data"), collection.stored.load());
    EXPECT_TRUE(testUserConnectionsClosed());
}

TEST_F(ArchiveWorkerConnectionTest, AConnectionDroppedByTheServerBetweenInsertsIsReplacedWithoutAMessage) {
    build(1, 1); // two inserts a second, so the connection is idle when it is dropped
    Collection collection(*this, false);
    ASSERT_TRUE(collection.waitFor([&] { return collection.stored >= 2; }));
    const std::size_t mark = server().generalLogMark();
    const auto idle = server().query("SELECT ID FROM information_schema.PROCESSLIST WHERE USER='" +
                                     server().user() + "' AND COMMAND='Sleep'");
    ASSERT_EQ(idle.rowCount(), 1u) << "the worker's connection, idle between its inserts";
    server().runSql("KILL " + std::string(idle.text(0, 0)));
    const int storedBefore = collection.stored;
    ASSERT_TRUE(collection.waitFor([&] { return collection.stored >= storedBefore + 4; }));
    collection.stop();

    EXPECT_EQ(collection.notStored, 0);
    EXPECT_TRUE(collection.op.messages().empty());
    EXPECT_EQ(count("data"), collection.stored.load());
    EXPECT_EQ(insertsByConnection(mark).size(), 1u) << "one new connection after the dropped one";
    EXPECT_TRUE(testUserConnectionsClosed());
}

} // namespace
} // namespace brennik::testing
