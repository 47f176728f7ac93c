// The headless collector with a real archive: the private MariaDB server of this test binary and the
// instrument simulator on pseudo-terminals.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "app/headless_u.h"
#include "app_fixture.h"
#include "archive/spool_archive_u.h"
#include "common/date_text.h"
#include "common/ini_file.h"
#include "common/lock_check.h"
#include "model/polling_u.h"
#include "testsupport/watchdog.h"
#include "zavrel.h"

using namespace std::chrono_literals;
using namespace brennik;
using namespace brennik::app;
using namespace brennik::app_test;

namespace {

const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

std::string readAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

// A HeadlessCollector running on a thread of its own, which is its UI thread.
class CollectorRun {
public:
    explicit CollectorRun(CommandLine commandLine)
        : out_(std::tmpfile()), err_(std::tmpfile()), collector_(std::move(commandLine), out_, err_),
          thread_([this] { status_ = collector_.run(stop_); }) {}
    ~CollectorRun() {
        finish();
        std::fclose(out_);
        std::fclose(err_);
    }
    // Requests the stop and waits for the end; the exit status.
    int finish() {
        stop_.request();
        if (thread_.joinable())
            thread_.join();
        return status_;
    }
    const HeadlessCollector& collector() const { return collector_; }
    std::string out() { return readAll(out_); }
    std::string err() { return readAll(err_); }

    struct Totals {
        std::uint64_t reads = 0, stored = 0, notStored = 0;
    };
    Totals totals() const {
        Totals t;
        for (const ChannelTally& c : collector_.tallies()) {
            t.reads += c.reads;
            t.stored += c.stored;
            t.notStored += c.notStored;
        }
        return t;
    }

private:
    std::FILE* out_;
    std::FILE* err_;
    StopRequest stop_;
    HeadlessCollector collector_;
    int status_ = -1;
    std::thread thread_;
};

class HeadlessArchive : public CollectorTest {
protected:
    CommandLine collectLine(const std::string& project, const std::string& settings) {
        CommandLine cl;
        cl.mode = CommandLine::Mode::Collect;
        cl.project = project;
        cl.settingsPath = settings;
        cl.yes = true;
        return cl;
    }
};

TEST_F(HeadlessArchive, RegistersTheNetworkArchivesEveryReadWithItsStatusAndStopsOnRequest) {
    createArchive();
    auto sim = standardSimulator();
    CollectorRun run(collectLine(standardProject(1), writeSettings(true)));
    ASSERT_TRUE(eventually([&] {
        const auto tallies = run.collector().tallies();
        if (tallies.size() != 3)
            return false;
        for (const ChannelTally& t : tallies)
            if (t.stored < 2)
                return false;
        return true;
    })) << run.err();
    EXPECT_TRUE(run.collector().collecting());
    ASSERT_EQ(run.finish(), ExitOk) << run.err();
    EXPECT_FALSE(run.collector().collecting());

    EXPECT_EQ(count("SELECT COUNT(*) FROM computer"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM port"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM com_port"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM device"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM channel"), 3);
    const CollectorRun::Totals totals = run.totals();
    EXPECT_EQ(totals.notStored, 0u);
    EXPECT_EQ(dataRows(), static_cast<std::int64_t>(totals.stored));

    // Per channel, what the archive holds agrees with what the collector counted.
    const common::MySqlResult rows = server().query(
        "SELECT c.Number, d.Address, COUNT(*) AS n, MIN(t.Status) AS lo, MAX(t.Status) AS hi, "
        "MAX(t.Value) AS top FROM data t JOIN channel c ON c.CHANNEL_ID = t.CHANNEL_ID "
        "JOIN device d ON d.DEVICE_ID = c.DEVICE_ID GROUP BY c.CHANNEL_ID ORDER BY d.Address DESC, "
        "c.Number",
        database);
    ASSERT_EQ(rows.rowCount(), 3u);
    std::map<std::pair<int, int>, ChannelTally> tallies;
    for (const ChannelTally& t : run.collector().tallies())
        tallies[{t.address, t.number}] = t;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        const auto key =
            std::make_pair(static_cast<int>(rows.integer(r, 1)), static_cast<int>(rows.integer(r, 0)));
        EXPECT_EQ(rows.integer(r, 2), static_cast<std::int64_t>(tallies[key].stored));
    }
    // HV 860 at 3: channel 0 answers 300.25, channel 1 the device error 2 and keeps its value 0.
    EXPECT_EQ(rows.integer(0, 3), 0);
    EXPECT_DOUBLE_EQ(rows.row(0).number("top"), 300.25);
    EXPECT_EQ(rows.integer(1, 3), -1002);
    EXPECT_EQ(rows.integer(1, 4), -1002);
    EXPECT_DOUBLE_EQ(rows.row(1).number("top"), 0);
    // ZF 73 at 1: the ramp counts 0, 1, 2, ... one per read.
    EXPECT_EQ(rows.integer(2, 4), 0);
    EXPECT_DOUBLE_EQ(rows.row(2).number("top"), static_cast<double>(rows.integer(2, 2) - 1));

    const std::string out = run.out();
    EXPECT_NE(out.find("Collection ran"), std::string::npos) << out;
    EXPECT_NE(out.find("Температура"), std::string::npos);
    EXPECT_EQ(run.err().find("Ошибка"), std::string::npos) << run.err();
}

TEST_F(HeadlessArchive, TheDatabaseServerStoppedAndStartedAgainDuringCollection) {
    createArchive();
    auto sim = standardSimulator();
    CollectorRun run(collectLine(standardProject(1), writeSettings(true)));
    ASSERT_TRUE(eventually([&] { return run.totals().stored >= 3; })) << run.err();

    server().stop();
    ASSERT_TRUE(eventually([&] { return run.totals().notStored >= 3; })) << "the errors are reported";
    const std::uint64_t readsWhileDown = run.totals().reads;
    ASSERT_TRUE(eventually([&] { return run.totals().reads >= readsWhileDown + 3; })) << "collection goes on";
    EXPECT_TRUE(run.collector().collecting());

    server().start();
    const std::uint64_t storedBefore = run.totals().stored;
    ASSERT_TRUE(eventually([&] { return run.totals().stored >= storedBefore + 3; })) << "archiving resumes";
    ASSERT_EQ(run.finish(), ExitOk);

    const CollectorRun::Totals totals = run.totals();
    EXPECT_EQ(dataRows(), static_cast<std::int64_t>(totals.stored))
        << "failed inserts are not kept for later";
    EXPECT_EQ(totals.stored + totals.notStored, totals.reads);
    const std::string err = run.err();
    EXPECT_NE(err.find("[Brennik v1.32]\nОшибка работы с базой данных!\n"), std::string::npos) << err;
    EXPECT_NE(run.out().find(std::to_string(totals.notStored) + " not stored"), std::string::npos)
        << run.out();
}

// Settings with the test's archive, SaveToDB=1, Spool=1 and ParallelPorts as given.
std::string withSpool(const std::string& settingsPath, bool parallelPorts) {
    common::IniFile ini;
    EXPECT_TRUE(ini.load(settingsPath));
    ini.writeBool("DataBase", "Spool", true);
    ini.writeBool("Main", "ParallelPorts", parallelPorts);
    EXPECT_TRUE(ini.save(settingsPath, 0600));
    return settingsPath;
}

std::size_t linesWith(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The ramp channel of the standard line-up (ZF 73 at address 1 on COM4): its values in the order
// of the rows, and whether their times never go back.
struct RampRows {
    std::vector<std::int64_t> values;
    bool timesInOrder = true;
};

class HeadlessSpool : public HeadlessArchive {
protected:
    RampRows rampRows() {
        RampRows r;
        const common::MySqlResult rows = server().query(
            "SELECT t.Value, t.DateTime FROM data t JOIN channel c ON c.CHANNEL_ID = t.CHANNEL_ID "
            "JOIN device d ON d.DEVICE_ID = c.DEVICE_ID WHERE d.Address = 1 ORDER BY t.DATA_ID",
            database);
        std::string last;
        for (std::size_t i = 0; i < rows.rowCount(); ++i) {
            r.values.push_back(static_cast<std::int64_t>(rows.row(i).number(0)));
            const std::string time(rows.text(i, 1));
            r.timesInOrder = r.timesInOrder && time >= last;
            last = time;
        }
        return r;
    }
    // Brings the server back when the test ends, whatever happened.
    struct ServerBack {
        ~ServerBack() { testsupport::MariaDbEnvironment::server().start(); }
    };
};

TEST_F(HeadlessSpool, EveryValueReadWhileTheServerIsAwayIsArchivedOnceWithItsOwnTime) {
    createArchive();
    auto sim = standardSimulator();
    const std::string settings = withSpool(writeSettings(true), true);
    CollectorRun run(collectLine(standardProject(0), settings));
    ASSERT_TRUE(eventually([&] { return run.totals().stored >= 10; })) << run.err();

    std::uint64_t readsWhileDown = 0;
    std::string upAt;
    {
        ServerBack back;
        server().stop();
        ASSERT_TRUE(eventually([&] {
            std::uint64_t spooled = 0;
            for (const ChannelTally& t : run.collector().tallies())
                spooled += t.spooled;
            return spooled >= 30;
        }));
        readsWhileDown = run.totals().reads;
        upAt = common::sqlDateTimeText(common::Clock::now());
    }
    // Rows are stored in read order, so once the archive holds more rows than there were reads
    // before the server came back, every value read during the outage has been delivered.
    ASSERT_TRUE(eventually([&] { return dataRows() >= static_cast<std::int64_t>(readsWhileDown) + 20; }))
        << run.err();
    ASSERT_EQ(run.finish(), ExitOk) << run.err();

    // What the stop left in the spool goes to the archive with the next run's spool.
    {
        SpoolArchiver next(spoolFilePath(settings), 1 << 20, [this] { return archiveParams(); }, {});
        ASSERT_TRUE(next.waitUntilDelivered(60s));
    }
    const CollectorRun::Totals totals = run.totals();
    std::uint64_t spooled = 0;
    for (const ChannelTally& t : run.collector().tallies())
        spooled += t.spooled;
    std::printf("outage: %llu values read (%llu kept in the spool), %lld rows in the archive\n",
                static_cast<unsigned long long>(totals.reads), static_cast<unsigned long long>(spooled),
                static_cast<long long>(dataRows()));
    EXPECT_EQ(totals.notStored, 0u);
    EXPECT_EQ(dataRows(), static_cast<std::int64_t>(totals.reads)) << "every read once, none lost";

    // The ramp counts one per read: its rows hold 0, 1, 2, ... each once, in read order.
    const RampRows ramp = rampRows();
    std::uint64_t rampReads = 0;
    for (const ChannelTally& t : run.collector().tallies())
        if (t.address == 1)
            rampReads = t.reads;
    ASSERT_EQ(ramp.values.size(), rampReads);
    for (std::size_t i = 0; i < ramp.values.size(); ++i)
        ASSERT_EQ(ramp.values[i], static_cast<std::int64_t>(i)) << "row " << i;
    EXPECT_TRUE(ramp.timesInOrder);
    // The values of the outage carry the time of their read, not of their delivery.
    EXPECT_GE(count("SELECT COUNT(*) FROM data WHERE DateTime <= '" + upAt + "'"),
              static_cast<std::int64_t>(readsWhileDown));

    const std::string err = run.err();
    EXPECT_EQ(linesWith(err, "Нет связи с базой данных"), 1u) << err;
    EXPECT_EQ(linesWith(err, "Связь с базой данных восстановлена"), 1u) << err;
    EXPECT_EQ(err.find("Ошибка работы с базой данных!"), std::string::npos)
        << "no message per value: " << err;
    EXPECT_NE(run.out().find("kept in the spool"), std::string::npos) << run.out();
    EXPECT_NE(run.out().find("the ports poll in parallel"), std::string::npos) << run.out();
}

TEST_F(HeadlessSpool, TheCollectorKilledDuringAnOutageDeliversItsSpoolWhenStartedAgain) {
    createArchive();
    auto sim = standardSimulator();
    const std::string settings = withSpool(writeSettings(true), false);
    const std::string project = standardProject(0);
    const std::vector<std::string> args{"--collect", project, "--settings", settings, "--yes"};
    const std::string spool = spoolFilePath(settings);

    std::size_t answered = 0; // ramp values the simulator sent to the first run
    {
        ServerBack back;
        BrennikProcess first(args);
        ASSERT_TRUE(eventually([&] { return !first.running() || dataRows() >= 10; })) << first.err();
        server().stop();
        ASSERT_TRUE(eventually([&] {
            std::error_code ec;
            return std::filesystem::file_size(spool, ec) >= Spool::kHeaderBytes + 20 * Spool::kRecordBytes;
        })) << first.err();
        first.signal(SIGKILL);
        EXPECT_EQ(first.wait(), 128 + SIGKILL);
        answered = linesWith(sim->log(), "COM4 -> ");
    }
    BrennikProcess second(args);
    // The second run's own reads continue the ramp at `answered`: once a few of them are in, the
    // spool (which goes first) has been delivered.
    ASSERT_TRUE(eventually([&] {
        const RampRows r = rampRows();
        return !second.running() || std::count_if(r.values.begin(), r.values.end(), [&](std::int64_t v) {
                                        return v >= static_cast<std::int64_t>(answered);
                                    }) >= 5;
    })) << second.err();
    second.signal(SIGTERM);
    ASSERT_EQ(second.wait(), ExitOk) << second.err();
    EXPECT_NE(second.err().find("содержит значения"), std::string::npos) << second.err();

    // Every ramp value of the first run is there once, in order; only the read under way at the
    // kill (the last answer) may be missing, since it had not reached the spool yet.
    const RampRows ramp = rampRows();
    EXPECT_TRUE(ramp.timesInOrder);
    std::size_t firstRun = 0;
    while (firstRun < ramp.values.size() && ramp.values[firstRun] < static_cast<std::int64_t>(answered))
        ++firstRun;
    std::printf("kill: %zu ramp values answered to the killed run, %zu of them in the archive\n", answered,
                firstRun);
    ASSERT_GE(firstRun + 1, answered);
    for (std::size_t i = 0; i < ramp.values.size(); ++i) {
        const std::int64_t expected = i < firstRun ? static_cast<std::int64_t>(i)
                                                   : static_cast<std::int64_t>(answered + (i - firstRun));
        ASSERT_EQ(ramp.values[i], expected) << "row " << i;
    }
}

// An operator who keeps a message open until the test closes it.
class HoldingOperator : public common::OperatorPrompt {
public:
    common::Answer ask(const std::string&, const std::string&, common::Buttons, common::Answer) override {
        return common::Answer::Ok;
    }
    void message(const std::string& caption, const std::string& text) override {
        const int held = common::lockcheck::heldCount();
        std::unique_lock<std::mutex> g(m_);
        locksHeld_.push_back(held);
        captions_.push_back(caption);
        texts_.push_back(text);
        cv_.notify_all();
        cv_.wait(g, [this] { return closed_; });
    }
    bool waitShown() {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, 60s, [this] { return !texts_.empty(); });
    }
    void close() {
        std::lock_guard<std::mutex> g(m_);
        closed_ = true;
        cv_.notify_all();
    }
    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> g(m_);
        return texts_;
    }
    std::vector<std::string> captions() {
        std::lock_guard<std::mutex> g(m_);
        return captions_;
    }
    // Ranked locks the showing thread held, per message.
    std::vector<int> locksHeld() {
        std::lock_guard<std::mutex> g(m_);
        return locksHeld_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> captions_, texts_;
    std::vector<int> locksHeld_;
    bool closed_ = false;
};

bool portIsFree(const char* name) {
    ZvHandle probe = EX_CreateCOM();
    const std::int32_t opened = EX_OpenCOM(probe, name);
    if (opened == 0)
        EX_CloseCOM(probe);
    EX_FreeCOM(&probe);
    return opened == 0;
}

TEST_F(HeadlessArchive, StopWaitsWhileAWorkerShowsADatabaseErrorThenAllEndAndThePortsClose) {
    auto sim = standardSimulator();
    standardProject(0);
    ArchiveConnectionParams params = archiveParams();
    params.database = "brennik_no_such_archive"; // every insert fails
    HoldingOperator operatorPrompt;
    TPolling polling(tree, bus,
                     ArchiveHooks{[] { return true; },
                                  [&](const ChannelReading& channel) {
                                      return archiveChannelRead(channel, params, operatorPrompt);
                                  }});
    std::mutex readsMutex;
    std::vector<std::string> readPorts;
    polling.onRead([&](const TChan& channel, const ConfigNode&, int archived) {
        EXPECT_EQ(archived, 0);
        std::lock_guard<std::mutex> g(readsMutex);
        readPorts.push_back(channel.PortName.str());
    });
    polling.preparePorts();
    polling.startWorkers();
    ASSERT_TRUE(operatorPrompt.waitShown());
    std::size_t readsAtMessage;
    {
        std::lock_guard<std::mutex> g(readsMutex);
        readsAtMessage = readPorts.size();
    }

    int pumps = 0;
    const auto failures = polling.stopWorkers([&] {
        ui.processEvents();
        if (++pumps == 3)
            operatorPrompt.close();
    });
    EXPECT_GE(pumps, 3) << "the stop waited for the message";
    EXPECT_TRUE(failures.empty());
    {
        std::lock_guard<std::mutex> g(readsMutex);
        EXPECT_GT(readPorts.size(), readsAtMessage) << "the read that showed the message was finished";
    }
    for (const ConfigNode* port : {tree.root(0)->child(0), tree.root(0)->child(1)})
        EXPECT_TRUE(port->com().Worker->ended());
    EXPECT_TRUE(portIsFree("COM3"));
    EXPECT_TRUE(portIsFree("COM4"));
    ASSERT_FALSE(operatorPrompt.texts().empty());
    for (int held : operatorPrompt.locksHeld())
        EXPECT_EQ(held, 0) << "a worker waits for the operator only without its locks";
    EXPECT_EQ(operatorPrompt.captions()[0], "Brennik v1.32");
    EXPECT_EQ(operatorPrompt.texts()[0].rfind(cp("Ошибка работы с базой данных!\r"), 0), 0u)
        << common::cp1251ToUtf8(operatorPrompt.texts()[0]);
}

TEST_F(HeadlessArchive, CreateDatabaseCommandMakesTheSixTablesAndAsksBeforeDroppingThem) {
    server().dropDatabaseIfExists(database);
    const std::string settings = writeSettings(true);
    BrennikProcess create({"--create-database", "--settings", settings, "--yes"});
    ASSERT_EQ(create.wait(), ExitOk) << create.out() << create.err();
    EXPECT_NE(create.out().find("База данных \"" + database + "\" успешно создана!"), std::string::npos)
        << create.out();
    // The six tables and the registration lock's.
    EXPECT_EQ(count("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '" + database + "'"),
              7);
    server().runSql("INSERT INTO computer (Name) VALUES ('keep')", database);

    BrennikProcess again({"--create-database", "--settings", settings});
    EXPECT_EQ(again.wait(), ExitCreateDeclined);
    EXPECT_NE(again.out().find("уже существует!"), std::string::npos) << again.out();
    EXPECT_NE(again.out().find("-> No"), std::string::npos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM computer"), 1) << "declined: nothing dropped";

    BrennikProcess replace({"--create-database", "--settings", settings, "--yes"});
    EXPECT_EQ(replace.wait(), ExitOk);
    EXPECT_EQ(count("SELECT COUNT(*) FROM computer"), 0) << "Yes: dropped and created anew";
}

TEST_F(HeadlessArchive, TheProgramCollectsUntilSigtermAndEndsCleanly) {
    createArchive();
    auto sim = standardSimulator();
    BrennikProcess run({"--collect", standardProject(0), "--settings", writeSettings(true), "--yes"});
    ASSERT_TRUE(eventually([&] { return !run.running() || dataRows() >= 20; })) << run.err();
    ASSERT_TRUE(run.running()) << run.err();
    run.signal(SIGTERM);
    ASSERT_EQ(run.wait(), ExitOk) << run.err();
    const std::string out = run.out();
    EXPECT_NE(out.find("Stopping..."), std::string::npos);
    EXPECT_NE(out.find("Collection ran"), std::string::npos) << out;
    EXPECT_GE(dataRows(), 20);
    EXPECT_TRUE(portIsFree("COM3")) << "the program closed its ports";
}

struct QuestionCase {
    const char* name;
    bool yes;
    int status;
    const char* answer;
};

void PrintTo(const QuestionCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistrationQuestion : public HeadlessArchive, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(RegistrationQuestion, IsAnsweredOkOnlyWithYes) {
    const QuestionCase& k = GetParam();
    createArchive();
    auto sim = standardSimulator();
    const std::string project = standardProject(1);
    // The computer is known with another address: registration asks whether to replace it.
    server().runSql(
        "INSERT INTO computer (Name, IP, Mask) VALUES ('STATION1', '10.9.9.9', '255.255.255.255')", database);
    std::vector<std::string> args{"--collect", project, "--settings", writeSettings(true), "--seconds", "2"};
    if (k.yes)
        args.push_back("--yes");
    BrennikProcess run(args);
    EXPECT_EQ(run.wait(), k.status) << run.out() << run.err();
    const std::string err = run.err();
    EXPECT_NE(err.find("уже зарегистрирован в базе данных с другим IP-адресом."), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("-> ") + k.answer), std::string::npos) << err;
    const common::MySqlResult computer = server().query("SELECT IP FROM computer", database);
    ASSERT_EQ(computer.rowCount(), 1u);
    if (k.yes) {
        EXPECT_EQ(computer.text(0, 0), "192.0.2.7");
        EXPECT_GT(dataRows(), 0);
    } else {
        EXPECT_EQ(computer.text(0, 0), "10.9.9.9");
        EXPECT_EQ(dataRows(), 0);
        EXPECT_NE(err.find("collection does not start"), std::string::npos);
        EXPECT_NE(err.find("run it again with --yes"), std::string::npos) << "says how to answer OK: " << err;
        EXPECT_TRUE(sim->requests("COM3").empty()) << "no port was read";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, RegistrationQuestion,
                         ::testing::Values(QuestionCase{"RefusedWithoutYes", false, ExitRegistration,
                                                        "Cancel"},
                                           QuestionCase{"AcceptedWithYes", true, ExitOk, "OK"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Questions and messages shown the way the window shows them: on the UI thread (the test's
// dispatcher), the asking worker waiting for it. Records how many ranked locks the asking thread
// held when it asked.
class UiThreadOperator : public common::OperatorPrompt {
public:
    explicit UiThreadOperator(common::UiDispatcher& ui) : ui_(ui) {}
    common::Answer ask(const std::string&, const std::string&, common::Buttons, common::Answer) override {
        return common::Answer::Ok;
    }
    void message(const std::string& caption, const std::string& text) override {
        const int held = common::lockcheck::heldCount();
        ui_.invoke([&] {
            std::lock_guard<std::mutex> g(m_);
            shown_.push_back(Shown{caption, text, held});
        });
    }
    struct Shown {
        std::string caption, text;
        int locksHeld;
    };
    std::vector<Shown> shown() {
        std::lock_guard<std::mutex> g(m_);
        return shown_;
    }

private:
    common::UiDispatcher& ui_;
    std::mutex m_;
    std::vector<Shown> shown_;
};

} // namespace

// A port worker stuck in an archive insert (the server frozen) holds no lock that the UI thread
// takes: a tick and a period edit of that port's channels go through at once, and the database
// error that ends the insert reaches the operator without any lock held.
TEST_F(HeadlessArchive, AFrozenArchiveNeverHoldsTheUiThreadOnATickOrAPeriodEdit) {
    createArchive();
    auto sim = standardSimulator();
    standardProject(0);
    ASSERT_TRUE(registerNetwork(tree, archiveParams(), prompt));
    UiThreadOperator operatorPrompt(ui);
    std::atomic<bool> frozen{false}, insertWhileFrozen{false};
    TPolling polling(tree, bus,
                     ArchiveHooks{[] { return true; },
                                  [&](const ChannelReading& reading) {
                                      if (frozen)
                                          insertWhileFrozen = true;
                                      return archiveChannelRead(reading, archiveParams(), operatorPrompt);
                                  }});
    polling.preparePorts();
    polling.startWorkers();
    ASSERT_TRUE(ui.runUntil([&] { return dataRows() > 3; }, 60s));

    frozen = true; // an insert that begins from here on meets the frozen server
    server().freeze();
    ASSERT_TRUE(ui.runUntil([&] { return insertWhileFrozen.load(); }, 60s));
    std::this_thread::sleep_for(200ms); // the worker is inside its insert now, waiting for the server
    ConfigNode& channel = *tree.root(0)->child(0)->child(0)->child(1);
    {
        testsupport::Watchdog watchdog("a tick and a period edit while an archive insert hangs");
        std::lock_guard<ConfigTree::Lock> treeLock(tree.lock());
        ops.clickCheckBox(channel);
        tree.select(&channel);
        ops.setField(LevelChannel, 3, "7");
    }
    EXPECT_EQ(channel.chan().Checked, 0);
    EXPECT_EQ(channel.chan().Period, 7);

    // The insert fails after the client's timeout; its message is shown on the UI thread.
    ASSERT_TRUE(ui.runUntil([&] { return !operatorPrompt.shown().empty(); }, 60s));
    server().thaw();
    polling.stopWorkers([&] { ui.processEvents(); });
    for (const auto& shown : operatorPrompt.shown()) {
        EXPECT_EQ(shown.text.rfind(cp("Ошибка работы с базой данных!\r"), 0), 0u);
        EXPECT_EQ(shown.locksHeld, 0) << "the worker waited for the operator with a lock held";
    }
}

// A malformed entry among the further servers is a typing error: the run names it and ends with
// status 1 before it registers or connects; a sound list with the first server down goes on to
// the second (the private server; the first is a port where nobody listens).
TEST_F(HeadlessArchive, ServersAreCheckedAtTheStartAndAFailedFirstServerGivesWayToTheNext) {
    createArchive();
    auto sim = standardSimulator();
    const std::string project = standardProject(1);
    const std::string settings = writeSettings(true);
    auto setServers = [&](const std::string& ip, std::uint16_t port, const std::string& servers) {
        common::IniFile ini;
        ASSERT_TRUE(ini.load(settings));
        ini.writeString("DataBase", "IP", ip);
        ini.writeString("DataBase", "Port", std::to_string(port));
        ini.writeString("DataBase", "Servers", servers);
        ASSERT_TRUE(ini.save(settings, 0600));
    };

    setServers(server().host(), static_cast<std::uint16_t>(server().port()), "db2:3306,db3:x");
    const std::size_t mark = server().generalLogMark();
    {
        CollectorRun run(collectLine(project, settings));
        EXPECT_EQ(run.finish(), ExitError) << run.err();
        EXPECT_NE(run.err().find("Ошибка в файле настроек: значение \"db3:x\" ключа Servers раздела DataBase "
                                 "содержит порт, не являющийся целым числом от 1 до 65535."),
                  std::string::npos)
            << run.err();
        EXPECT_EQ(run.err().find("db2:3306"), std::string::npos) << "the sound entry is not named";
    }
    EXPECT_TRUE(server().generalLogEntries(mark).empty()) << "nothing was sent to the archive";

    // The first server: TCP port 1 of the loopback, where nobody listens (a privileged port).
    setServers("127.0.0.1", 1, server().host() + ":" + std::to_string(server().port()));
    {
        CollectorRun run(collectLine(project, settings));
        ASSERT_TRUE(eventually([&] {
            for (const ChannelTally& t : run.collector().tallies())
                if (t.stored > 0)
                    return true;
            return false;
        })) << run.err();
        EXPECT_EQ(run.finish(), ExitOk) << run.err();
    }
    EXPECT_GT(dataRows(), 0);
}

// An archive server that is down at the start is waited for, not taken for a refusal: the
// collector says so once, registers when the server answers and collects. With --no-wait it
// exits at once with a status of its own; a stop while it waits ends it with 0.
TEST_F(HeadlessArchive, AnArchiveDownAtTheStartIsWaitedForOrEndsTheRunWithItsOwnStatus) {
    createArchive();
    auto sim = standardSimulator();
    const std::string project = standardProject(1);
    const std::string settings = writeSettings(true);
    server().stop();
    struct Restart {
        ~Restart() { server().start(); }
    } restart;

    struct Case {
        bool noWait;
        bool serverComesBack;
        int status;
    };
    for (const Case c :
         {Case{true, false, ExitArchiveUnreachable}, Case{false, false, ExitOk}, Case{false, true, ExitOk}}) {
        SCOPED_TRACE(c.noWait ? "--no-wait" : c.serverComesBack ? "server comes back" : "stop while waiting");
        CommandLine line = collectLine(project, settings);
        line.noWait = c.noWait;
        CollectorRun run(line);
        if (c.noWait) {
            testsupport::Watchdog watchdog("a --no-wait run against a server that is down");
            while (run.err().find("exiting (--no-wait)") == std::string::npos)
                std::this_thread::sleep_for(20ms);
        } else {
            ASSERT_TRUE(eventually([&] {
                return run.err().find("trying again every 1..30 s") != std::string::npos;
            })) << run.err();
            std::this_thread::sleep_for(1500ms); // a failed attempt or two
            EXPECT_FALSE(run.collector().collecting());
            if (c.serverComesBack) {
                server().start();
                ASSERT_TRUE(eventually([&] {
                    for (const ChannelTally& t : run.collector().tallies())
                        if (t.stored > 0)
                            return true;
                    return false;
                })) << run.err();
            }
        }
        EXPECT_EQ(run.finish(), c.status) << run.err();
        const std::string err = run.err();
        EXPECT_EQ(err.find("The network was not registered"), std::string::npos) << err;
        if (c.serverComesBack) {
            EXPECT_NE(err.find("The archive server answers again"), std::string::npos) << err;
            EXPECT_GT(dataRows(), 0);
            server().stop();
        }
    }
}
