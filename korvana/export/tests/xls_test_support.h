// Helpers of the export tests: reading a file back with xlrd (xls_read_back.py), temporary folders,
// file bytes, and a walk over the records of a workbook stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "export/byte_io.h"

namespace korvana::xls::testing {

// A cell as xlrd reports it.
struct XlsCell {
    char kind = 'e'; // e empty, n number, d date, s text, b boolean, x error
    double number = 0;
    std::string text;   // s: the text (UTF-8)
    std::string moment; // d: "YYYY-MM-DDTHH:MM:SS" as xlrd converts the serial
    std::string format; // d: the cell's number format

    friend bool operator==(const XlsCell&, const XlsCell&) = default;
};
std::ostream& operator<<(std::ostream& out, const XlsCell& cell);

XlsCell emptyCell();
XlsCell numberCell(double value);
XlsCell textCell(std::string text);
XlsCell dateCell(double serial, std::string moment, std::string format);
XlsCell boolCell(bool value);

struct XlsSheet {
    std::string name;
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<std::vector<XlsCell>> cells; // rows x columns
};

struct XlsBook {
    std::string error; // non-empty when xlrd refused the file
    int dateMode = 0;
    std::vector<std::string> log; // warnings xlrd logged
    std::vector<XlsSheet> sheets;
    std::vector<std::string> sheetNames() const;
};

XlsBook readWithXlrd(const std::filesystem::path& file);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the entries in the folder, hidden ones included, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

Bytes fileBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const Bytes& bytes);

// The "Workbook" stream of an .xls file (read with the library's compound file reader).
Bytes workbookStreamOf(const std::filesystem::path& file);

struct RecordAt {
    std::uint16_t type = 0;
    std::size_t position = 0; // of the record header in the stream
    std::size_t length = 0;   // of the body, which follows the 4-byte header
};
// The records from `start` on, up to and including the first EOF at nesting depth 0.
std::vector<RecordAt> substreamRecords(const Bytes& stream, std::size_t start);

// Sheet name and stream position of every BOUNDSHEET8 of a workbook stream, in order.
struct SheetEntry {
    std::u16string name;
    std::uint32_t position = 0;
};
std::vector<SheetEntry> boundSheets(const Bytes& stream);

} // namespace korvana::xls::testing
