// korvana_scale_bench [ROWS] [--pixels N] [--no-raw]
//
// A channel window's summary and chart at archive scale. Fills channel 5 of a fresh archive on a
// private MariaDB server with ROWS rows (default 10^6), one a second from 2020-01-01 with every 50th
// a failed read, and a tenth as many rows of channel 6 between them, by INSERT ... SELECT from the
// server's sequence tables in statements of 10^6 rows, then adds the index on data (CHANNEL_ID,
// DateTime); prints the time and the disk use. The server's buffer pool is raised to 1 GB and its
// general log switched off (a plant's server is not a test server). Then prints side by side:
//   - the summary: plain aggregates (no overview) and from the overview (with its extension);
//   - the overview's build (time, chunks, its rows and size);
//   - the whole-range chart at N pixel columns (default 1500) and a zoom to one day and to one
//     week in the middle, from the overview and from the raw rows (--no-raw leaves the whole-range
//     raw reduction out: about a minute at 10^8 rows);
//   - the growth of this process's peak resident memory over all of it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/archive_index.h"
#include "core/channel_overview.h"
#include "core/shared_connection.h"
#include "testsupport/mariadb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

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

double seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double directoryMb(const std::filesystem::path& folder) {
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!error && it->is_regular_file(error)) {
            bytes += it->file_size(error);
        }
    }
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void line(const char* what, double withOverview, double without, const std::string& note = {}) {
    std::printf("  %-40s %12.1f ms %14s %s\n", what, withOverview * 1000,
                without < 0 ? "-"
                            : (std::to_string(static_cast<long long>(without * 1000 + 0.5)) + " ms").c_str(),
                note.c_str());
}

} // namespace

int main(int argc, char** argv) {
    long rows = 1000000;
    int pixels = 1500;
    bool raw = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pixels" && i + 1 < argc) {
            pixels = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--no-raw") {
            raw = false;
        } else if (!a.empty() && a[0] != '-') {
            rows = std::atol(a.c_str());
        } else {
            std::fprintf(stderr, "usage: korvana_scale_bench [ROWS] [--pixels N] [--no-raw]\n");
            return 2;
        }
    }
    try {
        testsupport::MariaDbServer server;
        server.start();
        server.runSql("SET GLOBAL general_log = 0");
        server.runSql("SET GLOBAL innodb_buffer_pool_size = 1073741824");
        const std::string database = "scale_bench";
        server.createDatabase(database);
        server.runSql(
            "CREATE TABLE data (DATA_ID INT(100) NOT NULL PRIMARY KEY AUTO_INCREMENT, CHANNEL_ID INT(10) "
            "NOT NULL, DateTime DATETIME, Value DECIMAL(15,8), Status INT(3))",
            database);
        std::printf("filling channel 5 with %ld rows, one a second (and %ld rows of channel 6)...\n", rows,
                    rows / 10);
        std::fflush(stdout);
        const double fill = seconds([&] {
            const long chunk = 1000000;
            const long total = rows * 11 / 10;
            for (long from = 0; from < total; from += chunk) {
                const long to = std::min(total, from + chunk);
                server.runSql(
                    "INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT IF(seq % 11 = 0, 6, 5), "
                    "'2020-01-01 00:00:00' + INTERVAL (seq - seq DIV 11) SECOND, "
                    "ROUND(50 + 40 * SIN(seq / 7919) + (seq % 1000) / 100, 2), "
                    "IF(seq % 50 = 0, -14, 0) FROM seq_" +
                        std::to_string(from + 1) + "_to_" + std::to_string(to),
                    database);
            }
        });
        const double indexing = seconds([&] { server.runSql(common::kArchiveDataIndexStatement, database); });
        std::printf("filled in %.1f s, index added in %.1f s; server data folder %.0f MB\n", fill, indexing,
                    directoryMb(server.dataDirectory()));

        korvana::SharedConnection connection;
        connection.applyConnectionSettings(server.socketParams(database), {600, 3600});
        const long before = statusKb("VmHWM");

        korvana::ChannelSummary plain;
        const double plainTime = seconds([&] { plain = korvana::plainSummary(connection, 5); });
        std::printf("channel 5: %zu rows from %s to %s\n", plain.count,
                    korvana::sqlDateTimeText(plain.first.value_or(0)).c_str(),
                    korvana::sqlDateTimeText(plain.last.value_or(0)).c_str());
        const korvana::CivilSeconds first = plain.first.value_or(0), last = plain.last.value_or(0);
        const korvana::CivilSeconds middle = first + (last - first) / 2;

        // Without the overview.
        korvana::CurveOptions rawOnly;
        rawOnly.useOverview = false;
        double wholeRaw = -1, dayRaw = -1, weekRaw = -1;
        std::size_t points = 0;
        if (raw) {
            wholeRaw = seconds([&] {
                points = korvana::reducedCurve(connection, 5, first, last, pixels, rawOnly).points.size();
            });
        }
        dayRaw =
            seconds([&] { korvana::reducedCurve(connection, 5, middle, middle + 86400, pixels, rawOnly); });
        weekRaw = seconds(
            [&] { korvana::reducedCurve(connection, 5, middle, middle + 7 * 86400, pixels, rawOnly); });

        // The overview.
        int chunks = 0;
        korvana::OverviewBuildOptions build;
        double lastShare = 0;
        build.progress = [&](double share) {
            ++chunks;
            if (share - lastShare >= 0.1 || share >= 1.0) {
                std::printf("    overview %3.0f %%\n", share * 100);
                std::fflush(stdout);
                lastShare = share;
            }
        };
        const double buildTime = seconds([&] { korvana::buildOverview(connection, 5, build); });
        const long overviewRows =
            server.query("SELECT COUNT(*) FROM data_overview WHERE CHANNEL_ID = 5", database).integer(0, 0);
        const auto size =
            server.query("SELECT (DATA_LENGTH + INDEX_LENGTH) / 1048576 FROM information_schema.tables "
                         "WHERE table_schema = 'scale_bench' AND table_name = 'data_overview'",
                         database);
        // A few rows written after the build, one with an old time: the summary adds them.
        server.runSql(
            "INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) VALUES (5, '2019-12-31 23:00:00', "
            "-5, 0), (5, NOW(), 500, 0)",
            database);
        std::optional<korvana::ChannelSummary> summary;
        const double extendTime = seconds([&] { korvana::extendOverview(connection, 5); });
        const double summaryTime = seconds([&] { summary = korvana::overviewSummary(connection, 5); });
        std::size_t overviewPoints = 0;
        const double wholeOverview = seconds([&] {
            overviewPoints = korvana::reducedCurve(connection, 5, first, last, pixels).points.size();
        });
        const double dayOverview =
            seconds([&] { korvana::reducedCurve(connection, 5, middle, middle + 86400, pixels); });
        const double weekOverview =
            seconds([&] { korvana::reducedCurve(connection, 5, middle, middle + 7 * 86400, pixels); });
        const long after = statusKb("VmHWM");

        std::printf("\n%ld rows, %d pixel columns              with overview   without\n", rows, pixels);
        line("summary ready", summaryTime, plainTime,
             summary ? "(" + std::to_string(summary->count) + " rows, 2 written after the build)" : "(none)");
        line("overview extended by the rows after it", extendTime, -1);
        line("overview build", buildTime, -1,
             "(" + std::to_string(chunks) + " chunks, " + std::to_string(overviewRows) + " buckets, " +
                 std::string(size.text(0, 0)) + " MB)");
        line("whole-range chart", wholeOverview, wholeRaw,
             "(" + std::to_string(overviewPoints) + " points; raw " + std::to_string(points) + ")");
        line("zoom to a day", dayOverview, dayRaw);
        line("zoom to a week", weekOverview, weekRaw);
        std::printf("  peak memory growth of this process: %.1f MB; server data folder %.0f MB\n",
                    static_cast<double>(after - before) / 1024.0, directoryMb(server.dataDirectory()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvana_scale_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
