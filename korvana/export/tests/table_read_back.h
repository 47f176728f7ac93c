// Readers of the .xlsx and .csv files the table export writes, independent of the writers:
// openpyxl and Python's csv module, run by the system Python through table_read_back.py.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "export/csv_export.h"

namespace korvana::xls::testing {

// A cell as openpyxl reads it.
struct ReadCell {
    std::string
        type; // openpyxl's data_type: n number, s text, d date (a number cell with a date format), f formula
    bool date = false;
    std::string format;
    std::string value; // repr of the number, ISO date-time, or the text
    friend bool operator==(const ReadCell&, const ReadCell&) = default;
};

std::ostream& operator<<(std::ostream& out, const ReadCell& c);

struct ReadSheet {
    std::string name;
    std::size_t rows = 0, columns = 0;
    std::string freeze;                                            // the top left unfrozen cell, "-" for none
    std::map<int, double> widths;                                  // of the columns that have one, from 1
    std::map<std::pair<std::size_t, std::size_t>, ReadCell> cells; // (row, column) from 1
};

struct ReadBook {
    std::string error; // non-empty when openpyxl refused the file
    std::vector<ReadSheet> sheets;
    std::vector<std::string> names() const;
};

ReadBook readXlsx(const std::filesystem::path& file);

struct ReadCsv {
    std::string error; // non-empty when the csv module refused the file
    bool bom = false;  // the file begins with the UTF-8 byte order mark
    std::vector<std::vector<std::string>> records;
};

ReadCsv readCsv(const std::filesystem::path& file, CsvDialect dialect);

// The bytes of a file as a string.
std::string fileText(const std::filesystem::path& file);

} // namespace korvana::xls::testing
