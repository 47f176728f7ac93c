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

#include "bench_measurements.h"
#include "export/table_export.h"

namespace {

using namespace korvana::xls;
namespace fs = std::filesystem;

using bench::Measurements;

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
