// Collection throughput: two COM ports of the instrument simulator, two devices with two channels
// each per port, every channel with period 0 (always due), for a few seconds per variant:
//   archiving off; archiving on over TCP (127.0.0.1); archiving on over the unix socket.
// Prints reads per second and stored rows per second (and checks the rows in table data).
//
//   brennik_collect_bench [SECONDS per variant, default 5] [--baud N (line-speed emulation)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_schema.h"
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

// One collection of `seconds` over a fresh tree of the two simulated ports.
Figures collect(double seconds, const ArchiveConnectionParams* archive, common::OperatorPrompt& prompt) {
    common::EventLoopDispatcher ui;
    common::NotificationBus bus(ui);
    ConfigTree tree;
    TreeOperations ops(tree, bus, prompt, [] { return LocalHost{"BENCH", "192.0.2.1"}; });
    ops.newTree();
    for (const char* name : {"COM3", "COM4"}) {
        ConfigNode& port = *ops.addPort(tree.root(0));
        port.com().PortName = name;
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
                                  [&](TChan& channel) {
                                      const auto begin = Clock::now();
                                      const int stored = archiveChannelRead(channel, *archive, prompt);
                                      const double took =
                                          std::chrono::duration<double>(Clock::now() - begin).count();
                                      std::lock_guard<std::mutex> g(m);
                                      f.insertSeconds += took;
                                      return stored;
                                  }});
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

void report(const char* variant, const Figures& f, std::int64_t rowsInTable) {
    std::printf("%-28s %8.0f reads/s", variant, f.reads / f.seconds);
    if (rowsInTable >= 0)
        std::printf("  %8.0f rows/s  (%llu rows stored, %lld in table data; %.2f ms per insert)",
                    f.stored / f.seconds, static_cast<unsigned long long>(f.stored),
                    static_cast<long long>(rowsInTable), f.reads ? 1000 * f.insertSeconds / f.reads : 0.0);
    if (f.failed)
        std::printf("  %llu failed reads", static_cast<unsigned long long>(f.failed));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    std::string baud;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--baud" && i + 1 < argc)
            baud = argv[++i];
        else
            seconds = std::atof(argv[i]);
    }
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [SECONDS] [--baud N]\n", argv[0]);
        return 2;
    }
    try {
        testsupport::TempFolder ports;
        ::setenv("ZAVREL_PORTS_DIR", ports.path().c_str(), 1);
        std::vector<std::string> simArgs;
        if (!baud.empty())
            simArgs = {"--baud", baud};
        for (const char* name : {"COM3", "COM4"})
            for (const std::string& a : {std::string("--port"), std::string(name), std::string("--device"),
                                         std::string("1:3"), std::string("--device"), std::string("1:4")})
                simArgs.push_back(a);
        // The simulator's verbose log would grow without end; it is kept in a temporary folder.
        testsupport::SimulatorProcess simulator(ZAVREL_SIM_PATH, ports.path(), simArgs,
                                                testsupport::SimulatorOptions{.verbose = true});

        testsupport::MariaDbServer server;
        // The client library reads the socket path once, when it starts: set it before any connection.
        ::setenv("MYSQL_UNIX_PORT", server.socketPath().c_str(), 1);
        server.start();
        server.createDatabase("bench");
        for (std::string_view statement : kArchiveTableStatements)
            server.runSql(statement, "bench");
        common::ConsoleOperator prompt(common::Answer::Ok, stderr);

        std::printf(
            "Collection throughput: 2 ports x 2 devices x 2 channels, period 0, %.0f s per variant%s\n",
            seconds, baud.empty() ? ", no line-speed emulation" : (", line speed " + baud + " baud").c_str());
        std::printf("(each port worker pauses 10 ms between steps, so a port makes at most 100 reads/s)\n");
        report("archiving off", collect(seconds, nullptr, prompt), -1);

        const ArchiveConnectionParams tcp{server.host(), "bench", server.user(), server.password(),
                                          static_cast<std::uint16_t>(server.port())};
        const Figures overTcp = collect(seconds, &tcp, prompt);
        const std::int64_t afterTcp = server.query("SELECT COUNT(*) FROM data", "bench").integer(0, 0);
        report("archiving on, TCP", overTcp, afterTcp);

        const ArchiveConnectionParams socket{"localhost", "bench", server.user(), server.password(), 0};
        const Figures overSocket = collect(seconds, &socket, prompt);
        const std::int64_t afterSocket = server.query("SELECT COUNT(*) FROM data", "bench").integer(0, 0);
        report("archiving on, unix socket", overSocket, afterSocket - afterTcp);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
