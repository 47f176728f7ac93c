// LibreOffice, where it is installed, opens what we write: every sheet converted to CSV shows the
// cells with their formats. Skipped on machines without soffice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "export/excel_date.h"
#include "export/xls_export.h"
#include "foreign_workbook.h"
#include "xls_test_support.h"

namespace korvana::xls {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Converted CSV files are named "<stem>-<sheet>.csv", so each sheet's expected text is read back
// by that name.
const char* const kSoffice = "/usr/bin/soffice";

// Converts every sheet of the file to "<stem>-<sheet>.csv" in `out` (UTF-8, formatted as shown).
void convertToCsv(const TempFolder& folder, const fs::path& file, const fs::path& out) {
    // The profile under the temporary folder gives LibreOffice a fresh user installation of its
    // own for each run. In the filter options, 44 and 34 are the ASCII codes of the comma
    // separator and the double-quote text delimiter.
    const std::string command =
        std::string(kSoffice) + " --headless \"-env:UserInstallation=file://" +
        (folder / "profile").string() +
        "\" --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,"
        "false,false,-1' --outdir '" +
        out.string() + "' '" + file.string() + "' >/dev/null 2>&1";
    // An ASSERT in a void helper returns only from the helper; the test goes on, and the later
    // comparisons fail on the missing CSV files.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A missing file gives an empty string rather than an exception, so a sheet LibreOffice did not
// write shows up as a failed comparison.
std::string text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LibreOffice, OpensNewAppendedAndForeignWorkbooks) {
    if (!fs::exists(kSoffice))
        GTEST_SKIP() << "LibreOffice is not installed";
    TempFolder folder;
    const std::vector<std::vector<Cell>> rows{
        {Cell::ofDateTime(serialDay(2024, 1, 2, 3, 4, 5)), Cell::ofNumber(12.5), Cell::ofNumber(0)},
        {Cell::ofDateTime(serialDay(2024, 1, 2, 3, 4, 6)), Cell::ofNumber(-3), Cell::ofText("Обрыв")}};
    const std::string expected = "02.01.2024 03:04:05,12.5,0\n02.01.2024 03:04:06,-3,Обрыв\n";

    const fs::path own = folder / "own.xls";
    // Appending under a name already in use gives "Данные (2)", and an empty name gives "Лист1";
    // the expected CSV names below rely on both.
    writeNewWorkbook(own, {{"Данные", RowsTable(rows)}});
    appendSheet(own, {"Данные", RowsTable(rows)});
    appendSheet(own, {"", RowsTable(rows)});
    const fs::path other = folder / "other.xls";
    // The foreign workbook carries records and cells the library never writes, so appending to it
    // checks that its own sheets still open afterwards.
    writeBytes(other, buildForeignWorkbook(ForeignSize::Large).file);
    appendSheet(other, {"Новый", RowsTable(rows)});

    const fs::path out = folder / "csv";
    convertToCsv(folder, own, out);
    convertToCsv(folder, other, out);
    for (const char* sheet : {"own-Данные.csv", "own-Данные (2).csv", "own-Лист1.csv", "other-Новый.csv"})
        EXPECT_EQ(text(out / sheet), expected) << sheet;
    const std::string data = text(out / "other-Data.csv");
    // The first row of the foreign "Data" sheet ends in two empty fields, so blank cells still
    // take up their columns.
    EXPECT_EQ(data.substr(0, data.find('\n')), "alpha,3.142,42,,");
    EXPECT_NE(data.find("\nПривет,2023-03-15,1.5,-7,1\ninline text,,bold part,ABCDEFG"), std::string::npos)
        << data.substr(0, 200);
    // This text comes from the shared string that runs on from the SST record into its CONTINUE
    // record.
    EXPECT_NE(data.find("ЖЖЖ,после продолжения"), std::string::npos);
    EXPECT_EQ(text(out / "other-Итоги.csv"), "Привет,-2.5\n");
}

} // namespace
} // namespace korvana::xls
