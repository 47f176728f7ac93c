// korvana_channel_export_bench [ROWS] [FOLDER] [--print N]
//
// The export of a channel too large for its window, as the viewer runs it on its worker: rows read
// from a private MariaDB server a page at a time (ChannelExportTable: the count up to the last row,
// then keyset pages of 5000 rows in the table's order) and written to .xls (sheets of 65,536 rows
// through the scratch file), .xlsx and .csv. Channel 5 gets 2 * ROWS rows (default ROWS = 10^6, one
// every 5 s, a tenth as many rows of channel 6 between them) and the index on data (CHANNEL_ID,
// DateTime); the filter "Value < 7142.8571" keeps about half of them, ROWS rows. Printed for each
// format, whole channel and filtered: the time of the count, the total time, rows per second, the
// file's size and the growth of this process's peak resident memory (VmHWM, reset through
// /proc/self/clear_refs before each export). Then the table print of the first PRINT rows of the
// filter (default 10^5; --print N) to a PDF file as a paged window's print runs it (rows read twice
// in order, pages painted as they come): time, pages, file size and peak memory growth.
#include <QGuiApplication>
#include <QPrinter>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/archive_index.h"
#include "core/data_filter.h"
#include "core/measurement.h"
#include "core/shared_connection.h"
#include "export/table_export.h"
#include "print/table_printer.h"
#include "testsupport/mariadb_server.h"
#include "ui/measurement_export.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first `limit` rows of a channel read from the archive, as the paged window's print reads them.
class PrintRows final : public korvana::print::PrintTableSource {
public:
    PrintRows(const korvana::ui::ChannelExportTable& rows, std::size_t limit) : rows_(rows), limit_(limit) {}
    int rowCount() const override { return static_cast<int>(std::min(rows_.rowCount(), limit_)); }
    int columnCount() const override { return 3; }
    QString headerText(int column) const override {
        return QString::fromUtf8(column == 0 ? "Время" : column == 1 ? "Значение" : "Код ошибки");
    }
    QString cellText(int row, int column) const override {
        return QString::fromStdString(
            korvana::measurementCellText(rows_.row(static_cast<std::size_t>(row)), column + 1));
    }
    Qt::Alignment alignment(int column) const override {
        return column == 0 ? Qt::AlignLeft : Qt::AlignRight;
    }

private:
    const korvana::ui::ChannelExportTable& rows_;
    std::size_t limit_;
};

} // namespace

int main(int argc, char** argv) {
    long rows = 1000000;
    fs::path folder = fs::temp_directory_path();
    std::size_t printRows = 100000;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--print" && i + 1 < argc)
            printRows = std::strtoull(argv[++i], nullptr, 10);
        else if (positional++ == 0)
            rows = std::atol(a.c_str());
        else
            folder = a;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        testsupport::MariaDbServer server;
        server.start();
        const std::string database = "export_bench";
        server.createDatabase(database);
        server.runSql(
            "CREATE TABLE data (DATA_ID INT(100) NOT NULL PRIMARY KEY AUTO_INCREMENT, CHANNEL_ID INT(10) "
            "NOT NULL, DateTime DATETIME, Value DECIMAL(15,8), Status INT(3))",
            database);
        const long channelRows = 2 * rows;
        std::printf("filling channel 5 with %ld rows (and %ld rows of channel 6 between them)...\n",
                    channelRows, channelRows / 10);
        std::fflush(stdout);
        const auto fillStart = Clock::now();
        const long total = channelRows * 11 / 10;
        for (long from = 0; from < total; from += 1000000) {
            const long to = std::min(total, from + 1000000);
            server.runSql(
                "INSERT INTO data (CHANNEL_ID, DateTime, Value, Status) SELECT IF(seq % 11 = 0, 6, 5), "
                "'2020-01-01 00:00:00' + INTERVAL (seq - seq DIV 11) * 5 SECOND, (seq % 100000) / 7, "
                "-(seq % 3) FROM seq_" +
                    std::to_string(from + 1) + "_to_" + std::to_string(to),
                database);
        }
        server.runSql(common::kArchiveDataIndexStatement, database);
        std::printf("filled and indexed in %.1f s\n\n", since(fillStart));

        korvana::SharedConnection connection;
        connection.applyConnectionSettings(server.socketParams(database));
        korvana::FilterSettings half;
        half.fieldIndex = static_cast<int>(korvana::FilterField::Value);
        half.operatorIndex = static_cast<int>(korvana::FilterOperator::Less);
        half.value = 7142.8571;

        const struct {
            const char* name;
            korvana::xls::TableFileFormat format;
            const char* extension;
        } formats[] = {{".xls", korvana::xls::TableFileFormat::Xls, ".xls"},
                       {".xlsx", korvana::xls::TableFileFormat::Xlsx, ".xlsx"},
                       {".csv ;", korvana::xls::TableFileFormat::CsvSemicolon, ".csv"}};
        std::printf("  %-7s %-9s %9s %9s %10s %9s %11s %9s\n", "format", "rows", "rows", "count s", "total s",
                    "rows/s", "file MB", "peak +MB");
        for (const auto& f : formats)
            for (const bool filtered : {false, true}) {
                const fs::path file =
                    folder / ("korvana_channel_export_bench_" + std::to_string(::getpid()) + f.extension);
                const bool reset = resetPeak();
                const long before = statusKb(reset ? "VmRSS" : "VmHWM");
                const std::atomic<bool> cancel{false};
                const auto start = Clock::now();
                korvana::ui::ChannelExportTable table(
                    connection, 5, filtered ? std::optional<korvana::FilterSettings>(half) : std::nullopt,
                    &cancel);
                table.open();
                const double counted = since(start);
                korvana::xls::exportTableAs(f.format, file,
                                            {std::string(), {"Время", "Значение", "Код"}, table});
                const double seconds = since(start);
                const long peak = statusKb("VmHWM");
                std::printf("  %-7s %-9s %9zu %9.2f %10.2f %9.0f %11.1f %9.1f\n", f.name,
                            filtered ? "filtered" : "whole", table.rowCount(), counted, seconds,
                            static_cast<double>(table.rowCount()) / seconds,
                            static_cast<double>(fs::file_size(file)) / 1e6, (peak - before) / 1024.0);
                std::fflush(stdout);
                fs::remove(file);
            }

        if (printRows > 0) {
            const fs::path file =
                folder / ("korvana_channel_print_bench_" + std::to_string(::getpid()) + ".pdf");
            const bool reset = resetPeak();
            const long before = statusKb(reset ? "VmRSS" : "VmHWM");
            const std::atomic<bool> cancel{false};
            const auto start = Clock::now();
            korvana::ui::ChannelExportTable table(connection, 5, half, &cancel);
            table.open();
            const PrintRows source(table, printRows);
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(file.string()));
            int pages = 0;
            const auto failure = korvana::print::printTable(printer, source, korvana::TablePrintSettings{},
                                                            QDateTime::currentDateTime(), {},
                                                            [&](int, int count) { pages = count; });
            const double seconds = since(start);
            if (failure) {
                std::fprintf(stderr, "print: %s\n", failure->toStdString().c_str());
                return 1;
            }
            std::printf("\nprint of %d filtered rows to PDF: %.2f s, %d pages, %.1f MB, peak +%.1f MB\n",
                        source.rowCount(), seconds, pages, static_cast<double>(fs::file_size(file)) / 1e6,
                        (statusKb("VmHWM") - before) / 1024.0);
            fs::remove(file);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
