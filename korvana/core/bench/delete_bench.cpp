// korvana_delete_bench [ROWS] [--chunk N]
//
// Deleting a large channel: fills channel 5 of a fresh archive on a private MariaDB server with ROWS
// rows (default 10^6, one every 5 s; a tenth as many rows of channel 6 between them) and the index
// on data (CHANNEL_ID, DateTime), then deletes it, refilling before each way:
//   - one statement, "DELETE FROM Data WHERE Channel_ID = 5" (one transaction for every row);
//   - deleteDataInChunks, keyset by time on the index (the viewer's way with the index);
//   - deleteDataInChunks, keyset by DATA_ID on the primary key (the viewer's way without the index);
//   - "DELETE ... WHERE Channel_ID = 5 ORDER BY DateTime, DATA_ID LIMIT N" repeated (a scan that
//     starts over at the channel's first entry every time);
// and the same for the rows of channel 5 whose value matches a condition (about a tenth).
// For each: the total time, the statements, and the longest single statement.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/archive_index.h"
#include "core/data_deletion.h"
#include "core/shared_connection.h"
#include "testsupport/mariadb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 0;
    double longest = 0;
    std::size_t statements = 0;
    std::uint64_t deleted = 0;
};

void print(const char* what, const Run& r) {
    std::printf("  %-46s %8.2f s  %6zu statements  longest %8.1f ms  %9llu rows\n", what, r.seconds,
                r.statements, r.longest * 1000, static_cast<unsigned long long>(r.deleted));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    long rows = 1000000;
    std::size_t chunk = 20000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--chunk" && i + 1 < argc) {
            chunk = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (!a.empty() && a[0] != '-') {
            rows = std::atol(a.c_str());
        } else {
            std::fprintf(stderr, "usage: korvana_delete_bench [ROWS] [--chunk N]\n");
            return 2;
        }
    }
    try {
        testsupport::MariaDbServer server;
        server.start();
        const std::string database = "delete_bench";
        server.createDatabase(database);
        server.runSql(
            "CREATE TABLE data (DATA_ID INT(100) NOT NULL PRIMARY KEY AUTO_INCREMENT, CHANNEL_ID INT(10) "
            "NOT NULL, DateTime DATETIME, Value DECIMAL(15,8), Status INT(3))",
            database);
        server.runSql(common::kArchiveDataIndexStatement, database);
        const auto fill = [&] {
            server.runSql("TRUNCATE TABLE data", database);
            const long total = rows * 11 / 10;
            for (long from = 0; from < total; from += 1000000) {
                const long to = std::min(total, from + 1000000);
                server.runSql(
                    "INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT IF(seq % 11 = 0, 6, 5), "
                    "'2020-01-01 00:00:00' + INTERVAL (seq - seq DIV 11) * 5 SECOND, (seq % 100000) / 7, "
                    "-(seq % 3) FROM seq_" +
                        std::to_string(from + 1) + "_to_" + std::to_string(to),
                    database);
            }
        };
        korvana::SharedConnection connection;
        connection.applyConnectionSettings(server.socketParams(database), {30, 86400});

        const auto timed = [&](const std::function<void(Run&, Clock::time_point&)>& work) {
            fill();
            Run run;
            const auto start = Clock::now();
            Clock::time_point last = start;
            work(run, last);
            run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            return run;
        };
        const auto chunked = [&](const korvana::DataDeletion& deletion, bool byTime) {
            return timed([&](Run& run, Clock::time_point& last) {
                korvana::ChunkedDeleteOptions options;
                options.chunkRows = chunk;
                options.channelTimeIndex = byTime;
                options.progress = [&](std::uint64_t) {
                    const auto now = Clock::now();
                    run.longest = std::max(run.longest, std::chrono::duration<double>(now - last).count());
                    last = now;
                };
                const korvana::ChunkedDeleteResult result =
                    korvana::deleteDataInChunks(connection, deletion, options);
                run.statements = result.statements;
                run.deleted = result.deleted;
            });
        };
        const auto single = [&](const std::string& sql) {
            return timed([&](Run& run, Clock::time_point&) {
                const auto start = Clock::now();
                run.deleted = connection.execute(sql, {korvana::StatementKind::Change, nullptr});
                run.longest = std::chrono::duration<double>(Clock::now() - start).count();
                run.statements = 1;
            });
        };
        const auto limited = [&](const std::string& where) {
            return timed([&](Run& run, Clock::time_point&) {
                for (;;) {
                    const auto start = Clock::now();
                    const std::uint64_t n =
                        connection.execute("DELETE FROM Data WHERE " + where +
                                               " ORDER BY DateTime, DATA_ID LIMIT " + std::to_string(chunk),
                                           {korvana::StatementKind::Change, nullptr});
                    run.longest =
                        std::max(run.longest, std::chrono::duration<double>(Clock::now() - start).count());
                    ++run.statements;
                    run.deleted += n;
                    if (n < chunk) {
                        break;
                    }
                }
            });
        };

        std::printf("channel 5: %ld rows (and %ld of channel 6), chunks of %zu rows\n\n", rows, rows / 10,
                    chunk);
        std::printf("every row of the channel:\n");
        print("one statement", single("DELETE FROM Data WHERE Channel_ID = 5"));
        print("chunks, keyset by time on the index", chunked({5, ""}, true));
        print("chunks, keyset by DATA_ID", chunked({5, ""}, false));
        print("chunks, ORDER BY DateTime, DATA_ID LIMIT n", limited("Channel_ID = 5"));

        const std::string condition = "Value < (1000)";
        std::printf("\nthe rows of the channel where %s:\n", condition.c_str());
        print("one statement", single("DELETE FROM Data WHERE Channel_ID = 5 AND " + condition));
        print("chunks, keyset by time on the index", chunked({5, condition}, true));
        print("chunks, keyset by DATA_ID", chunked({5, condition}, false));
        print("chunks, ORDER BY DateTime, DATA_ID LIMIT n", limited("Channel_ID = 5 AND " + condition));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvana_delete_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
