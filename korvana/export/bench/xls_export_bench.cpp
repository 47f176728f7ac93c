// Export of a measurement table (time, value, error code) of 10^6 rows to .xls: the time to write a
// new workbook, the time to append the same table to it, and the file sizes.
// Usage: korvana_export_bench [ROWS] [FOLDER]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench_measurements.h"
#include "export/xls_export.h"

namespace {

using namespace korvana::xls;
namespace fs = std::filesystem;

using bench::Measurements;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const fs::path file = folder / ("korvana_export_bench_" + std::to_string(::getpid()) + ".xls");
    const Measurements table(rows);
    try {
        auto start = std::chrono::steady_clock::now();
        const auto sheets = writeNewWorkbook(file, {{"Измерения", table}});
        const double writeTime = secondsSince(start);
        const auto newSize = fs::file_size(file);
        std::printf("rows:            %zu (3 columns)\n", rows);
        std::printf("new workbook:    %.3f s, %.1f MB, %zu sheets, %.0f rows/s\n", writeTime, newSize / 1e6,
                    sheets.size(), rows / writeTime);

        start = std::chrono::steady_clock::now();
        const auto added = appendSheet(file, {"Измерения", table});
        const double appendTime = secondsSince(start);
        const auto appendedSize = fs::file_size(file);
        std::printf("appended again:  %.3f s, %.1f MB, %zu more sheets\n", appendTime, appendedSize / 1e6,
                    added.size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        fs::remove(file);
        return 1;
    }
    fs::remove(file);
    return 0;
}
