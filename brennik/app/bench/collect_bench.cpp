// Collection throughput over 1, 2, 4 and 8 lines of the instrument simulator with line-speed
// emulation (default 9600 baud), two devices with two channels each per line, every channel with
// period 0 (always due), archiving on over the unix socket of a private MariaDB, each line count
// with one poll lock for the whole process (ParallelPorts=0) and with a poll lock per port
// (ParallelPorts=1).
//
// Beside the reads per second it prints the lines' summed ceiling: a port worker cannot read
// faster than one exchange's line time (request and answer bytes, 10 bits each at the line's baud
// rate, taken from the simulator's log of the run) plus its 10 ms pause per read. It also checks
// that table data holds every row the run stored.
//
// The archive inserts are measured with each port worker keeping one connection (the program's
// way) and, for comparison, with one connection per value (--connections per-value,per-worker;
// default: both), under the server's settings of innodb_flush_log_at_trx_commit given by --flush
// (e.g. 1,2; default: the server's own). "ms/insert" is the mean time of one archive insert.
//
// --servers single,cluster (default: single) runs every variant against each archive in turn: the
// private single server (over its unix socket, as a collector on the server itself) and a private
// three-node Galera cluster (testsupport::GaleraCluster; the collector writes to node 1 over TCP,
// and every commit is certified by all three nodes before it returns). "single-tcp" is the single
// server over TCP, the fair comparison for the cluster. --flush applies to every node.
//
//   brennik_collect_bench [SECONDS per variant, default 5] [--baud N] [--lines 1,2,4,8]
//                         [--no-archive] [--connections per-value,per-worker] [--flush 1,2]
//                         [--parallel shared,own] [--servers single,single-tcp,cluster]
//
// The figures of the archive comparison (values per second of one collector at 1, 8 and 32 fast
// lines, per-value cost with a connection per value and kept, one server and the cluster):
//   brennik_collect_bench 5 --baud 115200 --lines 1,8,32 --parallel own --flush 2
//                         --servers single,single-tcp,cluster
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_schema.h"
#include "archive/archive_statements.h"
#include "archive/dblib_u.h"
#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "common/ui_dispatcher.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/config_tree.h"
#include "model/dev_u.h"
#include "model/itemslib_u.h"
#include "model/polling_u.h"
#include "model/thcycle_u.h"
#include "testsupport/galera_cluster.h"
#include "testsupport/mariadb_server.h"
#include "testsupport/simulator_process.h"

using namespace brennik;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
    std::uint64_t reads = 0;
    std::uint64_t stored = 0;
    std::uint64_t failed = 0;
    double seconds = 0;
    double insertSeconds = 0; // time spent in the archive inserts
};

std::string portName(int line) {
    return "COM" + std::to_string(3 + line);
}

// One collection of `seconds` over a fresh tree of `lines` simulated ports.
Figures collect(double seconds, int lines, bool parallel, const ArchiveConnectionParams* archive,
                common::OperatorPrompt& prompt) {
    common::EventLoopDispatcher ui;
    common::NotificationBus bus(ui);
    ConfigTree tree;
    TreeOperations ops(tree, bus, prompt, [] { return LocalHost{"BENCH", "192.0.2.1"}; });
    ops.newTree();
    for (int line = 0; line < lines; ++line) {
        ConfigNode& port = *ops.addPort(tree.root(0));
        port.com().PortName = portName(line);
        ops.bringInStep(port);
        for (int address : {3, 4}) {
            ConfigNode& device = *ops.addDevice(&port);
            device.dev().DeviceType = 1;
            device.dev().Address = static_cast<std::uint8_t>(address);
            ops.bringInStep(device);
            for (int number : {0, 1}) {
                ConfigNode& channel = *ops.addChannel(&device);
                channel.chan().Number = static_cast<std::uint16_t>(number);
                channel.chan().Period = 0;
                ops.setChecked(channel, CheckState::Checked);
            }
        }
    }
    if (archive && !registerNetwork(tree, *archive, prompt))
        throw std::runtime_error("registration failed");

    Figures f;
    std::mutex m;
    TPolling polling(tree, bus,
                     ArchiveHooks{[archive] { return archive != nullptr; },
                                  [&](const ChannelReading& channel) {
                                      const auto begin = Clock::now();
                                      const int stored = archiveChannelRead(channel, *archive, prompt);
                                      const double took =
                                          std::chrono::duration<double>(Clock::now() - begin).count();
                                      std::lock_guard<std::mutex> g(m);
                                      f.insertSeconds += took;
                                      return stored;
                                  }});
    polling.setParallelPorts(parallel);
    polling.onRead([&](const TChan& channel, const ConfigNode&, int archived) {
        std::lock_guard<std::mutex> g(m);
        ++f.reads;
        f.stored += archived == 1;
        f.failed += channel.LastResult != 0;
    });
    polling.preparePorts();
    const auto start = Clock::now();
    polling.startWorkers();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end)
        ui.runUntil([&] { return Clock::now() >= end; }, std::chrono::milliseconds(50));
    polling.stopWorkers([&] { ui.processEvents(); });
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ui.processEvents();
    return f;
}

// The mean milliseconds of one archive insert in a tight loop of `count` on this thread, over a
// new connection each (`perValue`) or over one connection: the server's and the client's own cost,
// without the waits of collection (a worker wakes the server once per read).
double tightInsertMs(const ArchiveConnectionParams& params, int count, bool perValue) {
    std::optional<common::MySqlConnection> kept;
    const auto begin = Clock::now();
    for (int i = 0; i < count; ++i) {
        std::optional<common::MySqlConnection> own;
        common::MySqlConnection& db = perValue ? own.emplace(archiveMySqlParams(params))
                                               : (kept ? *kept : kept.emplace(archiveMySqlParams(params)));
        const ArchiveStatements sql([&db](std::string_view text) { return db.escape(text); });
        db.execute(sql.dataInsert(1, common::Clock::now(), 0.5 * i, 0));
    }
    return 1000 * std::chrono::duration<double>(Clock::now() - begin).count() / count;
}

// Bytes of a text as the simulator's log prints it ("\r", "\\", "\xHH" are one byte each).
std::size_t loggedBytes(const std::string& shown) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < shown.size(); ++i, ++n)
        if (shown[i] == '\\' && i + 1 < shown.size())
            i += shown[i + 1] == 'x' ? 3 : 1;
    return n;
}

// The mean bytes on the line per exchange in the simulator's log: the request (with the 0xFF the
// library sends before it) and the answer.
double bytesPerExchange(const std::string& log) {
    std::istringstream lines(log);
    std::string line;
    std::size_t bytes = 0, requests = 0;
    while (std::getline(lines, line)) {
        const auto arrow = line.find(" <- ");
        const auto answer = line.find(" -> ");
        const auto at = arrow != std::string::npos ? arrow : answer;
        if (at == std::string::npos || line.find("  (") != std::string::npos)
            continue; // skipped bytes, ignored requests, late answers
        bytes += loggedBytes(line.substr(at + 4));
        if (arrow != std::string::npos) {
            ++requests;
            bytes += 1;
        }
    }
    return requests ? static_cast<double>(bytes) / static_cast<double>(requests) : 0.0;
}

// An archive to measure against: its connection parameters and an administrator's statements on
// every server of it (a cluster: on every node).
struct Target {
    std::string name;
    ArchiveConnectionParams params;
    std::function<void(const std::string&)> runEverywhere;
    std::function<std::int64_t(const std::string&)> number; // first field of a query on the first server
};

} // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    int baud = 9600;
    std::vector<int> lineCounts{1, 2, 4, 8};
    bool archiving = true;
    std::vector<ArchiveConnections> connectionModes{ArchiveConnections::PerValue,
                                                    ArchiveConnections::PerWorker};
    std::vector<std::string> flushSettings{""}; // "": the server's own
    std::vector<bool> pollLocks{false, true};
    std::vector<std::string> serverKinds{"single"};
    bool usageError = false;
    const auto items = [](const char* text) {
        std::vector<std::string> out;
        std::istringstream list(text);
        std::string item;
        while (std::getline(list, item, ','))
            out.push_back(item);
        return out;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--baud" && i + 1 < argc) {
            baud = std::atoi(argv[++i]);
        } else if (a == "--lines" && i + 1 < argc) {
            lineCounts.clear();
            for (const std::string& item : items(argv[++i]))
                lineCounts.push_back(std::atoi(item.c_str()));
        } else if (a == "--connections" && i + 1 < argc) {
            connectionModes.clear();
            for (const std::string& item : items(argv[++i])) {
                if (item == "per-value")
                    connectionModes.push_back(ArchiveConnections::PerValue);
                else if (item == "per-worker")
                    connectionModes.push_back(ArchiveConnections::PerWorker);
                else
                    usageError = true;
            }
        } else if (a == "--flush" && i + 1 < argc) {
            flushSettings = items(argv[++i]);
            for (const std::string& item : flushSettings)
                usageError = usageError || (item != "0" && item != "1" && item != "2");
        } else if (a == "--parallel" && i + 1 < argc) {
            pollLocks.clear();
            for (const std::string& item : items(argv[++i])) {
                if (item == "shared" || item == "own")
                    pollLocks.push_back(item == "own");
                else
                    usageError = true;
            }
        } else if (a == "--servers" && i + 1 < argc) {
            serverKinds = items(argv[++i]);
            for (const std::string& item : serverKinds)
                usageError = usageError || (item != "single" && item != "single-tcp" && item != "cluster");
        } else if (a == "--no-archive") {
            archiving = false;
        } else {
            seconds = std::atof(argv[i]);
        }
    }
    if (!archiving)
        connectionModes = {ArchiveConnections::PerWorker};
    if (seconds <= 0 || baud <= 0 || lineCounts.empty() || connectionModes.empty() || pollLocks.empty() ||
        serverKinds.empty() || usageError) {
        std::fprintf(stderr,
                     "usage: %s [SECONDS] [--baud N] [--lines 1,2,4,8] [--no-archive] "
                     "[--connections per-value,per-worker] [--flush 1,2] [--parallel shared,own] "
                     "[--servers single,single-tcp,cluster]\n",
                     argv[0]);
        return 2;
    }
    try {
        testsupport::TempFolder ports;
        ::setenv("ZAVREL_PORTS_DIR", ports.path().c_str(), 1);

        // The archives, made before the first connection: the client library reads the socket path
        // (MYSQL_UNIX_PORT) once, when it starts.
        std::unique_ptr<testsupport::MariaDbServer> server;
        std::unique_ptr<testsupport::GaleraCluster> cluster;
        std::vector<Target> targets;
        for (const std::string& kind : serverKinds) {
            if ((kind == "single" || kind == "single-tcp") && !server) {
                server = std::make_unique<testsupport::MariaDbServer>();
                ::setenv("MYSQL_UNIX_PORT", server->socketPath().c_str(), 1);
                server->start();
                // The private server logs every statement for the tests; an archive server does not.
                server->runSql("SET GLOBAL general_log=0");
                server->createDatabase("bench");
                for (std::string_view statement : kArchiveTableStatements)
                    server->runSql(statement, "bench");
            }
            if (kind == "cluster") {
                const std::string provider = testsupport::GaleraCluster::providerPath();
                if (provider.empty())
                    throw std::runtime_error(
                        "the Galera library is not installed (scripts/setup installs galera-4)");
                cluster = std::make_unique<testsupport::GaleraCluster>(3, provider);
                std::fprintf(stderr, "starting a three-node Galera cluster in %s...\n",
                             cluster->folder().c_str());
                cluster->start();
                cluster->createDatabase(0, "bench");
                for (std::string_view statement : kArchiveTableStatements)
                    cluster->runSql(0, statement, "bench");
            }
        }
        for (const std::string& kind : serverKinds) {
            Target t;
            t.name = kind;
            t.params.database = "bench";
            if (kind == "cluster") {
                testsupport::GaleraCluster& c = *cluster;
                t.params.host = c.host();
                t.params.port = static_cast<std::uint16_t>(c.port(0));
                t.params.user = c.user();
                t.params.password = c.password();
                t.runEverywhere = [&c](const std::string& sql) {
                    for (int n = 0; n < c.size(); ++n)
                        c.runSql(n, sql);
                };
                t.number = [&c](const std::string& sql) { return c.query(0, sql, "bench").integer(0, 0); };
            } else {
                testsupport::MariaDbServer& one = *server;
                t.params.host = kind == "single" ? "localhost" : one.host();
                t.params.port = kind == "single" ? 0 : static_cast<std::uint16_t>(one.port());
                t.params.user = one.user();
                t.params.password = one.password();
                t.runEverywhere = [&one](const std::string& sql) { one.runSql(sql); };
                t.number = [&one](const std::string& sql) { return one.query(sql, "bench").integer(0, 0); };
            }
            targets.push_back(std::move(t));
        }
        common::ConsoleOperator prompt(common::Answer::Ok, stderr);

        std::printf(
            "Collection throughput: lines at %d baud, 2 devices x 2 channels per line, period 0, %.0f s "
            "per variant, archiving %s\n",
            baud, seconds,
            archiving ? "on (single: unix socket; single-tcp, cluster: TCP to the server / node 1; "
                        "general query log off)"
                      : "off");
        std::printf("ceiling per line: 1 / (line time of one exchange + %lld ms pause)\n\n",
                    static_cast<long long>(TThreadCycle::pause.count()));
        const auto setFlush = [](const Target& t, const std::string& flush) {
            if (!flush.empty())
                t.runEverywhere("SET GLOBAL innodb_flush_log_at_trx_commit=" + flush);
            return std::to_string(t.number("SELECT @@GLOBAL.innodb_flush_log_at_trx_commit"));
        };
        if (archiving) {
            std::printf("tight loop of 2000 inserts on one thread, ms per insert:\n");
            for (const Target& t : targets)
                for (const std::string& flush : flushSettings) {
                    const std::string shown = setFlush(t, flush);
                    const double perValue = tightInsertMs(t.params, 2000, true);
                    const double kept = tightInsertMs(t.params, 2000, false);
                    std::printf("  %-10s flush %s: connection per value %.3f, one connection %.3f\n",
                                t.name.c_str(), shown.c_str(), perValue, kept);
                }
            std::printf("\n");
        }
        std::printf("%-10s %5s  %-13s %-10s %5s %9s %9s %7s %10s %9s %9s\n", "server", "lines", "poll lock",
                    "connection", "flush", "reads/s", "ceiling", "share", "ms/insert", "stored/s", "rows ok");
        for (const Target& t : targets) {
            for (const std::string& flush : flushSettings)
                for (ArchiveConnections mode : connectionModes)
                    for (int lines : lineCounts) {
                        for (bool parallel : pollLocks) {
                            const std::string flushShown = archiving ? setFlush(t, flush) : "-";
                            setArchiveConnections(mode);
                            std::vector<std::string> simArgs{"--baud", std::to_string(baud)};
                            for (int line = 0; line < lines; ++line)
                                for (const std::string& a :
                                     {std::string("--port"), portName(line), std::string("--device"),
                                      std::string("1:3"), std::string("--device"), std::string("1:4")})
                                    simArgs.push_back(a);
                            // The simulator's log (kept in a temporary folder) gives the bytes per exchange.
                            testsupport::SimulatorProcess simulator(
                                ZAVREL_SIM_PATH, ports.path(), simArgs,
                                testsupport::SimulatorOptions{.verbose = true});
                            const std::int64_t before = archiving ? t.number("SELECT COUNT(*) FROM data") : 0;
                            const Figures f =
                                collect(seconds, lines, parallel, archiving ? &t.params : nullptr, prompt);
                            const std::int64_t after = archiving ? t.number("SELECT COUNT(*) FROM data") : 0;
                            const double lineTime = bytesPerExchange(simulator.log()) * 10.0 / baud;
                            const double ceiling =
                                lines /
                                (lineTime + std::chrono::duration<double>(TThreadCycle::pause).count());
                            const double rate = f.reads / f.seconds;
                            std::printf("%-10s %5d  %-13s %-10s %5s %9.1f %9.1f %6.0f%% %10.3f %9.1f %9s",
                                        archiving ? t.name.c_str() : "-", lines,
                                        parallel ? "one per port" : "one shared",
                                        !archiving                             ? "-"
                                        : mode == ArchiveConnections::PerValue ? "per value"
                                                                               : "per worker",
                                        flushShown.c_str(), rate, ceiling, 100.0 * rate / ceiling,
                                        f.reads ? 1000 * f.insertSeconds / f.reads : 0.0,
                                        f.stored / f.seconds,
                                        !archiving                                              ? "-"
                                        : after - before == static_cast<std::int64_t>(f.stored) ? "yes"
                                                                                                : "NO");
                            if (f.failed)
                                std::printf("  %llu failed reads", static_cast<unsigned long long>(f.failed));
                            std::printf("\n");
                            std::fflush(stdout);
                        }
                    }
            if (!archiving)
                break; // the same figures for every archive
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
