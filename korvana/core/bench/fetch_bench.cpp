// korvana_fetch_bench [ROWS] [--index] [--runs N]
//
// Fills channel 5 of a fresh archive on a private MariaDB server with ROWS rows (default 10^6; a
// tenth as many rows of channel 6 lie between them), optionally adds the index on data (CHANNEL_ID,
// DateTime), and then opens the channel N times (default 3) in turn
//   - through the viewer's fetch (fetchChannelData over the shared connection), measuring the
//     wall time and the growth of this process's peak resident memory (VmHWM, reset before each
//     run through /proc/self/clear_refs);
//   - through the mariadb command-line client (--batch --skip-column-names, output to /dev/null),
//     measuring the wall time of the child process and its peak resident memory (ru_maxrss).
// Both reach the server over its unix socket. The best and the median run of each are printed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/archive_index.h"
#include "core/channel_data.h"
#include "core/shared_connection.h"
#include "testsupport/mariadb_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kTables[] = {
    "CREATE TABLE data (DATA_ID INT(100) NOT NULL PRIMARY KEY AUTO_INCREMENT, CHANNEL_ID INT(10) NOT NULL, "
    "DateTime DATETIME, Value DECIMAL(15,8), Status INT(3))",
};

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

// Resets VmHWM to the current resident size; false where the kernel does not allow it.
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

struct Run {
    double seconds = 0;
    double peakMb = 0;
    std::size_t rows = 0;
};

Run viewerRun(korvana::SharedConnection& connection, const std::string& sql, std::size_t reserveRows = 0) {
    const bool reset = resetPeak();
    const long before = statusKb(reset ? "VmRSS" : "VmHWM");
    const auto start = Clock::now();
    korvana::FetchOptions options;
    options.reserveRows = reserveRows;
    korvana::FetchResult result = korvana::fetchChannelData(connection, sql, options);
    const auto end = Clock::now();
    const long peak = statusKb("VmHWM");
    Run run;
    run.seconds = std::chrono::duration<double>(end - start).count();
    run.peakMb = static_cast<double>(peak - before) / 1024.0;
    run.rows = result.rows.size();
    return run;
}

Run clientRun(const testsupport::MariaDbServer& server, const std::string& database, const std::string& sql) {
    const std::vector<std::string> args = {
        "/usr/bin/mariadb",
        "--no-defaults",
        "--batch",
        "--skip-column-names",
        "--socket=" + server.socketPath(),
        "--user=" + server.user(),
        "--password=" + server.password(),
        "--default-character-set=cp1251",
        database,
        "-e",
        sql,
    };
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start /usr/bin/mariadb");
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the mariadb client failed");
    }
    const auto end = Clock::now();
    Run run;
    run.seconds = std::chrono::duration<double>(end - start).count();
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    long rows = 1000000;
    bool index = false;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--index") {
            index = true;
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (!a.empty() && a[0] != '-') {
            rows = std::atol(a.c_str());
        } else {
            std::fprintf(stderr, "usage: korvana_fetch_bench [ROWS] [--index] [--runs N]\n");
            return 2;
        }
    }
    try {
        testsupport::MariaDbServer server;
        server.start();
        const std::string database = "fetch_bench";
        server.createDatabase(database);
        for (const char* statement : kTables) {
            server.runSql(statement, database);
        }
        std::printf("filling channel 5 with %ld rows (and %ld rows of channel 6 between them)...\n", rows,
                    rows / 10);
        std::fflush(stdout);
        const auto fillStart = Clock::now();
        const long chunk = 1000000;
        for (long from = 0; from < rows; from += chunk) {
            const long to = std::min(rows, from + chunk);
            server.runSql(
                "INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT IF(seq % 11 = 0, 6, 5), "
                "'2020-01-01 00:00:00' + INTERVAL seq * 5 SECOND, (seq % 100000) / 7, -(seq % 3) FROM "
                "seq_" +
                    std::to_string(from * 11 / 10 + 1) + "_to_" + std::to_string(to * 11 / 10),
                database);
        }
        if (index) {
            server.runSql(common::kArchiveDataIndexStatement, database);
        }
        const long channelRows =
            server.query("SELECT COUNT(*) FROM data WHERE CHANNEL_ID = 5", database).integer(0, 0);
        std::printf("filled in %.1f s: channel 5 holds %ld rows, table data %s the index\n",
                    std::chrono::duration<double>(Clock::now() - fillStart).count(), channelRows,
                    index ? "has" : "lacks");

        korvana::SharedConnection connection;
        connection.applyConnectionSettings(server.socketParams(database));
        const std::string sql = korvana::channelQueryText(5);
        // One warm-up of each, so that both find the server's caches alike.
        viewerRun(connection, sql);
        clientRun(server, database, sql);

        std::vector<double> viewerTimes, viewerMem, reloadTimes, reloadMem, clientTimes, clientMem;
        std::size_t fetched = 0;
        for (int r = 0; r < runs; ++r) {
            const Run v = viewerRun(connection, sql);
            // A refresh knows the row count of the window's last load and reserves room for it.
            const Run again = viewerRun(connection, sql, v.rows);
            const Run c = clientRun(server, database, sql);
            fetched = v.rows;
            reloadTimes.push_back(again.seconds);
            reloadMem.push_back(again.peakMb);
            viewerTimes.push_back(v.seconds);
            viewerMem.push_back(v.peakMb);
            clientTimes.push_back(c.seconds);
            clientMem.push_back(c.peakMb);
            std::printf(
                "run %d: viewer %.3f s, +%.1f MB peak | refresh %.3f s, +%.1f MB peak | mariadb client "
                "%.3f s, %.1f MB peak\n",
                r + 1, v.seconds, v.peakMb, again.seconds, again.peakMb, c.seconds, c.peakMb);
        }
        const double vBest = *std::min_element(viewerTimes.begin(), viewerTimes.end());
        const double cBest = *std::min_element(clientTimes.begin(), clientTimes.end());
        std::printf("\nrows fetched by the viewer: %zu (%zu bytes each)\n", fetched,
                    sizeof(korvana::MeasurementRow));
        std::printf("viewer fetch:   best %.3f s, median %.3f s, peak memory growth %.1f MB (median)\n",
                    vBest, median(viewerTimes), median(viewerMem));
        std::printf(
            "mariadb client: best %.3f s, median %.3f s, peak memory %.1f MB (median, whole process)\n",
            cBest, median(clientTimes), median(clientMem));
        std::printf("viewer / client time: %.2f (best), %.2f (median)\n", vBest / cBest,
                    median(viewerTimes) / median(clientTimes));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvana_fetch_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
