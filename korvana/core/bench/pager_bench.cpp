// korvana_pager_bench [ROWS] [--runs N] [--no-load-all]
//
// Fills channel 5 of a fresh archive on a private MariaDB server with ROWS rows (default 10^6, one
// every 5 s; a tenth as many rows of channel 6 lie between them) with INSERT ... SELECT from the
// server's sequence tables, adds the index on data (CHANNEL_ID, DateTime), and then measures, best
// and median of N runs (default 5):
//   - the page source (ChannelPager, pages of 500 rows, ChannelRowCache of at most 20000 rows):
//     the first page, the channel's extent (row count, first and last rows), a seek to the middle
//     moment (two pages), the exact row index there (a count over the index), the last page, one
//     page on after the seek, and 100 pages scrolled forward from the start; the cache's bytes and
//     the growth of this process's peak resident memory (VmHWM, reset through /proc/self/clear_refs)
//     over all of it;
//   - next to it, unless --no-load-all: opening the channel as the window does today, every row
//     through fetchChannelData, with its time and peak memory growth.
// The plans (EXPLAIN) of the page statements are printed once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/archive_index.h"
#include "core/channel_data.h"
#include "core/channel_pager.h"
#include "core/shared_connection.h"
#include "testsupport/mariadb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the number after "Field:" in /proc/self/status, in kB, or -1 when no line starts with
// that prefix; the colon keeps one field name from matching a longer one that starts with it.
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

// On Linux, writing 5 to /proc/self/clear_refs resets VmHWM to the current resident size; the
// stream state is false when the file cannot be opened or written.
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// Wall time of `work` on the steady clock, in seconds.
double seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Timings of one step over all runs. runs is at least 1 and each run adds one value, so values is
// never empty when printed; the median takes the upper middle, e.g. index 2 of 4 values.
struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double best() const { return *std::min_element(values.begin(), values.end()); }
    double median() const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

void print(const char* what, const Figures& f) {
    std::printf("  %-44s best %9.2f ms   median %9.2f ms\n", what, f.best() * 1000, f.median() * 1000);
}

} // namespace

int main(int argc, char** argv) {
    long rows = 1000000;
    int runs = 5;
    bool loadAll = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            // max keeps at least one run; a non-numeric count reads as 0 and becomes 1.
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--no-load-all") {
            loadAll = false;
        } else if (!a.empty() && a[0] != '-') {
            rows = std::atol(a.c_str());
        } else {
            std::fprintf(stderr, "usage: korvana_pager_bench [ROWS] [--runs N] [--no-load-all]\n");
            return 2;
        }
    }
    try {
        testsupport::MariaDbServer server;
        server.start();
        const std::string database = "pager_bench";
        server.createDatabase(database);
        server.runSql(
            "CREATE TABLE data (DATA_ID INT(100) NOT NULL PRIMARY KEY AUTO_INCREMENT, CHANNEL_ID INT(10) "
            "NOT NULL, DateTime DATETIME, Value DECIMAL(15,8), Status INT(3))",
            database);
        std::printf("filling channel 5 with %ld rows (and %ld rows of channel 6 between them)...\n", rows,
                    rows / 10);
        std::fflush(stdout);
        const auto fillStart = Clock::now();
        const long chunk = 1000000;
        // Each sequence value becomes one row: multiples of 11 go to channel 6, the rest to
        // channel 5. So 1,000,000 requested rows give 1,100,000 values and 1,000,000 rows of
        // channel 5.
        const long total = rows * 11 / 10;
        // Inserts in batches of a million values from MariaDB's seq_FROM_to_TO sequence tables.
        // The time (seq - seq DIV 11) * 5 s keeps channel 5 exactly 5 s apart: seq 10 and 12 map
        // to steps 10 and 11, while the channel 6 row at seq 11 shares step 10.
        for (long from = 0; from < total; from += chunk) {
            const long to = std::min(total, from + chunk);
            server.runSql(
                "INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT IF(seq % 11 = 0, 6, 5), "
                "'2020-01-01 00:00:00' + INTERVAL (seq - seq DIV 11) * 5 SECOND, (seq % 100000) / 7, "
                "-(seq % 3) FROM seq_" +
                    std::to_string(from + 1) + "_to_" + std::to_string(to),
                database);
        }
        const double fill = std::chrono::duration<double>(Clock::now() - fillStart).count();
        const auto indexStart = Clock::now();
        // The index is added after the fill, so its build time is reported on its own.
        server.runSql(common::kArchiveDataIndexStatement, database);
        const double indexing = std::chrono::duration<double>(Clock::now() - indexStart).count();
        const long channelRows =
            server.query("SELECT COUNT(*) FROM data WHERE CHANNEL_ID = 5", database).integer(0, 0);
        std::printf("filled in %.1f s, index added in %.1f s: channel 5 holds %ld rows\n", fill, indexing,
                    channelRows);

        korvana::SharedConnection connection;
        connection.applyConnectionSettings(server.socketParams(database));
        const korvana::ChannelPager pager(connection, 5);
        const korvana::ChannelExtent extent = pager.extent();
        // Halfway between the channel's first moment and its last row's time; for a million rows 5
        // s apart that is about 2,500,000 s after the first.
        const korvana::CivilSeconds middle =
            *extent.firstMoment + (extent.last->time - *extent.firstMoment) / 2;

        std::printf("\nplans of the page statements:\n");
        const korvana::RowKey middleKey{korvana::RowKey::Time::Moment, middle, 0};
        for (const auto& [name, sql] : std::vector<std::pair<const char*, std::string>>{
                 {"first",
                  korvana::pageStatementText(5, "", korvana::PageDirection::Forward, std::nullopt, 501)},
                 {"after",
                  korvana::pageStatementText(5, "", korvana::PageDirection::Forward, middleKey, 501)},
                 {"before",
                  korvana::pageStatementText(5, "", korvana::PageDirection::Backward, middleKey, 501)},
                 {"last",
                  korvana::pageStatementText(5, "", korvana::PageDirection::Backward, std::nullopt, 501)},
                 {"moment", korvana::momentPageStatementText(5, "", middle, 501)}}) {
            // Each plan's first row is reported, with its type, key, rows and Extra columns looked
            // up by name.
            const auto plan = server.query("EXPLAIN " + sql, database);
            std::printf("  %-7s type %-6s key %-18s rows %-9s %s\n", name,
                        std::string(plan.text(0, plan.columnIndex("type"))).c_str(),
                        std::string(plan.text(0, plan.columnIndex("key"))).c_str(),
                        std::string(plan.text(0, plan.columnIndex("rows"))).c_str(),
                        std::string(plan.text(0, plan.columnIndex("Extra"))).c_str());
        }

        Figures first, extentTime, seekMiddle, exactIndex, pageOn, seekEnd, scroll, cold;
        std::size_t cacheBytes = 0, cacheRows = 0;
        double pagerPeakMb = 0;
        std::int64_t middleIndex = 0;
        for (int r = 0; r < runs; ++r) {
            // After a reset, the baseline is the current resident size; without one, it is the
            // peak so far, so only growth beyond earlier peaks counts.
            const bool reset = resetPeak();
            const long before = statusKb(reset ? "VmRSS" : "VmHWM");
            // A new cache in each run, so no pages carry over from an earlier run.
            korvana::ChannelRowCache cache(pager, {500, 20000});
            // Closing here makes the first openAtStart reopen the connection, and that time goes
            // into `cold`; the second call measures the same page on the open connection.
            connection.close();
            cold.add(seconds([&] { cache.openAtStart(); })); // includes opening the connection
            first.add(seconds([&] { cache.openAtStart(); }));
            korvana::ChannelExtent e;
            extentTime.add(seconds([&] { e = pager.extent(); }));
            // The cache gets the extent before the seek and the index lookup that follow.
            cache.setExtent(e);
            seekMiddle.add(seconds([&] { cache.seekMoment(middle); }));
            exactIndex.add(seconds([&] { cache.resolveIndex(); }));
            // Absolute row index of the middle moment, read after resolveIndex has run.
            middleIndex = cache.firstIndex() + static_cast<std::int64_t>(cache.momentRow());
            pageOn.add(seconds([&] { cache.extendForward(); }));
            seekEnd.add(seconds([&] { cache.openAtEnd(); }));
            // Returns to the start untimed, so the 100 timed pages scroll forward from row 0 after
            // the jump to the end.
            cache.openAtStart();
            scroll.add(seconds([&] {
                for (int p = 0; p < 100; ++p) {
                    cache.extendForward();
                }
            }));
            // Taken from the last run, after 100 pages of 500 rows against a cap of 20000 rows.
            cacheBytes = cache.memoryBytes();
            cacheRows = cache.size();
            // The largest growth over all runs.
            pagerPeakMb = std::max(pagerPeakMb, static_cast<double>(statusKb("VmHWM") - before) / 1024.0);
        }
        std::printf("\npage source, pages of 500 rows, cache of at most 20000 rows (%d runs):\n", runs);
        print("first page, connection opened anew", cold);
        print("first page", first);
        print("extent (row count, first and last rows)", extentTime);
        print("seek to the middle moment (two pages)", seekMiddle);
        print("exact row index there (count)", exactIndex);
        print("one page on after the seek", pageOn);
        print("seek to the end (last page)", seekEnd);
        print("100 pages scrolled forward from the start", scroll);
        std::printf("  middle moment %s is row %lld of %lld\n", korvana::sqlDateTimeText(middle).c_str(),
                    static_cast<long long>(middleIndex), static_cast<long long>(extent.count));
        std::printf(
            "  cache after scrolling: %zu rows, %.1f kB; peak memory growth of the whole run %.1f MB\n",
            cacheRows, static_cast<double>(cacheBytes) / 1024.0, pagerPeakMb);

        if (loadAll) {
            Figures load;
            double peakMb = 0;
            std::size_t loaded = 0;
            // At most three runs, since each one reads every row of the channel.
            for (int r = 0; r < std::min(runs, 3); ++r) {
                const bool reset = resetPeak();
                const long before = statusKb(reset ? "VmRSS" : "VmHWM");
                load.add(seconds([&] {
                    // The row count kept is the one from the last run.
                    loaded = korvana::fetchChannelData(connection, korvana::channelQueryText(5)).rows.size();
                }));
                peakMb = std::max(peakMb, static_cast<double>(statusKb("VmHWM") - before) / 1024.0);
            }
            std::printf("\nload-all path (fetchChannelData, %d runs):\n", std::min(runs, 3));
            print("every row of the channel", load);
            std::printf("  %zu rows; peak memory growth %.1f MB\n", loaded, peakMb);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvana_pager_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
