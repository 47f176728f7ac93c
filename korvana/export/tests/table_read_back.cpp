/*
 * Reads an .xlsx or .csv file back by running table_read_back.py through the system Python and
 * parsing what it prints. Each output line begins with a one-letter tag followed by
 * space-separated fields. Text fields are hex-encoded behind an 'x', so spaces and line breaks
 * inside them survive the splitting into words. In readXlsx, "W" and "C" lines attach to the most
 * recent "S" sheet, so the script must print each sheet's line before its widths and cells.
 */
#include "table_read_back.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvana::xls::testing {

namespace fs = std::filesystem;

namespace {

// Each single quote closes the quoted part, adds an escaped quote and reopens the quoted part:
// it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The leading 'x' keeps an empty text as the word "x", which the splitting into words would
// otherwise drop. Pairs of hex digits follow, so "x4142" gives "AB".
std::string unhex(const std::string& field) {
    if (field.empty() || field[0] != 'x')
        throw std::runtime_error("not a hex field: " + field);
    std::string out;
    for (std::size_t i = 1; i + 1 < field.size(); i += 2)
        out += static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> readBack(const std::vector<std::string>& arguments) {
    std::string command = "/usr/bin/python3 " + shellQuoted(TABLE_READ_BACK_SCRIPT);
    for (const auto& a : arguments)
        command += " " + shellQuoted(a);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot start " + command);
    std::string output;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // A non-zero exit turns into an exception that carries whatever the script printed, so a
    // failing script stops the test with its output.
    if (::pclose(pipe) != 0)
        throw std::runtime_error("table_read_back.py failed: " + output);
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const ReadCell& c) {
    return out << c.type << (c.date ? "(date)" : "") << " [" << c.format << "] " << c.value;
}

std::vector<std::string> ReadBook::names() const {
    std::vector<std::string> out;
    for (const auto& s : sheets)
        out.push_back(s.name);
    return out;
}

ReadBook readXlsx(const fs::path& file) {
    ReadBook book;
    for (const auto& line : readBack({"xlsx", file.string()})) {
        const auto w = words(line);
        if (w[0] == "E")
            book.error = unhex(w[1]);
        else if (w[0] == "S")
            book.sheets.push_back({unhex(w[1]), std::stoul(w[2]), std::stoul(w[3]), w[4], {}, {}});
        else if (w[0] == "W")
            book.sheets.back().widths[std::stoi(w[1])] = std::stod(w[2]);
        else if (w[0] == "C")
            book.sheets.back().cells[{std::stoul(w[1]), std::stoul(w[2])}] =
                ReadCell{w[3], w[4] == "1", unhex(w[5]), unhex(w[6])};
    }
    return book;
}

ReadCsv readCsv(const fs::path& file, CsvDialect dialect) {
    ReadCsv csv;
    for (const auto& line : readBack({"csv", file.string(), dialect == CsvDialect::Semicolon ? ";" : ","})) {
        const auto w = words(line);
        if (w[0] == "E")
            csv.error = unhex(w[1]);
        else if (w[0] == "B")
            csv.bom = w[1] == "1";
        else if (w[0] == "R") {
            csv.records.emplace_back();
            for (std::size_t i = 1; i < w.size(); ++i)
                csv.records.back().push_back(unhex(w[i]));
        }
    }
    return csv;
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace korvana::xls::testing
