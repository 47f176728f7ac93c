// Export of a measurement table (time, value, error code) of 10^6 rows to each file type the
// viewer offers: .xls, .xlsx, .csv with ";" and with ",". For each: the time to write the file, its
// size and the peak memory of the process that wrote it (each format runs in a fresh process of
// this program, so one format's memory does not hide another's). The table makes its cells when
// asked, as the viewer's does from the rows it already holds, so the figures are the writers' own.
// Usage: korvana_table_formats_bench [ROWS] [FOLDER]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "export/excel_date.h"
#include "export/table_export.h"

namespace {

using namespace korvana::xls;
namespace fs = std::filesystem;

// One read a second from 2024-01-01, values with a fraction, an error code now and then.
class Measurements final : public TableSource {
public:
    explicit Measurements(std::size_t rows) : rows_(rows) {}
    std::size_t rowCount() const override { return rows_; }
    std::size_t columnCount() const override { return 3; }
    Cell cell(std::size_t row, std::size_t column) const override {
        switch (column) {
        case 0:
            return Cell::ofDateTime(serialDayFromCivilSeconds(1704067200 + static_cast<std::int64_t>(row)));
        case 1:
            return Cell::ofNumber(20.0 + static_cast<double>(row % 1000) * 0.137);
        default:
            return Cell::ofNumber(row % 97 == 0 ? 3 : 0);
        }
    }

private:
    std::size_t rows_;
};

struct Format {
    const char* name;
    TableFileFormat format;
    const char* extension;
};

const Format kFormats[] = {
    {"xls", TableFileFormat::Xls, "xls"},
    {"xlsx", TableFileFormat::Xlsx, "xlsx"},
    {"csv;", TableFileFormat::CsvSemicolon, "csv"},
    {"csv,", TableFileFormat::CsvComma, "csv"},
};

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Child: writes one file and prints its line.
int writeOne(const Format& f, std::size_t rows, const fs::path& folder) {
    const fs::path file = folder / ("korvana_table_bench_" + std::to_string(::getpid()) + "." + f.extension);
    const Measurements table(rows);
    const long before = peakKilobytes();
    try {
        const auto start = std::chrono::steady_clock::now();
        const auto sheets =
            exportTableAs(f.format, file, {"", {"Дата/Время", "Значение", "Код ошибки"}, table});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto size = fs::file_size(file);
        std::printf(
            "%-5s %8.3f s %10.0f rows/s %9.1f MB %4zu sheets   peak RSS %7.1f MB (%.1f MB at start)\n",
            f.name, seconds, static_cast<double>(rows) / seconds, static_cast<double>(size) / 1e6,
            sheets.size(), static_cast<double>(peakKilobytes()) / 1024, static_cast<double>(before) / 1024);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", f.name, e.what());
        fs::remove(file);
        return 1;
    }
    fs::remove(file);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--one") == 0) {
        for (const Format& f : kFormats)
            if (std::strcmp(f.name, argv[2]) == 0)
                return writeOne(f, std::strtoull(argv[3], nullptr, 10), argv[4]);
        return 2;
    }
    const std::string rows = argc > 1 ? argv[1] : "1000000";
    const std::string folder = argc > 2 ? argv[2] : fs::temp_directory_path().string();
    std::printf("rows: %s (3 columns), folder %s\n", rows.c_str(), folder.c_str());
    std::fflush(stdout);
    int failures = 0;
    for (const Format& f : kFormats) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/proc/self/exe", argv[0], "--one", f.name, rows.c_str(), folder.c_str(), nullptr);
            std::perror("exec");
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return failures == 0 ? 0 : 1;
}
