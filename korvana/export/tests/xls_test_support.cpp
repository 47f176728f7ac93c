/*
 * Helpers for the export tests. readWithXlrd runs the Python read-back script on a file and parses
 * its line output into XlsBook, XlsSheet and XlsCell values. TempFolder gives each test a scratch
 * directory that is removed on destruction, and the byte helpers read, write and walk the raw
 * compound file and its BIFF record stream. The script prints one record per line (BOOK, SHEET,
 * ROW, LOG or ERROR) and sends texts as hex, so tabs, spaces and newlines inside them cannot break
 * the splitting. ROW lines attach to the most recent SHEET, so a sheet's rows must follow its
 * SHEET line.
 */
#include "xls_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "export/compound_file.h"

namespace korvana::xls::testing {

namespace fs = std::filesystem;

namespace {

// Turns each pair of hex digits into one byte. A trailing odd digit is dropped, and an empty input
// gives an empty result.
std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Always returns at least one part. Separators at either end or side by side give empty parts, so
// "a::b" gives a, an empty part, and b.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The first character is the kind, and the value starts after a one-character separator. A date
// field splits on ':' into serial, three pieces of the moment (the moment itself contains two
// colons) and the hex format. Unknown kinds keep only the kind.
XlsCell parseCell(const std::string& field) {
    XlsCell cell;
    cell.kind = field.at(0);
    const std::string rest = field.size() > 2 ? field.substr(2) : std::string();
    switch (cell.kind) {
    case 'n':
    case 'b':
    case 'x':
        cell.number = std::strtod(rest.c_str(), nullptr);
        break;
    case 's':
        cell.text = unhex(rest);
        break;
    case 'd': {
        const auto parts = split(rest, ':');
        cell.number = std::strtod(parts.at(0).c_str(), nullptr);
        cell.moment = parts.at(1) + ":" + parts.at(2) + ":" + parts.at(3);
        cell.format = unhex(parts.at(4));
        break;
    }
    default:
        break;
    }
    return cell;
}

// Wraps the text in single quotes and turns each embedded quote into close, escaped quote, reopen,
// so the shell passes the text through unchanged.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

// Lets gtest failure messages show a cell's kind and value.
std::ostream& operator<<(std::ostream& out, const XlsCell& cell) {
    out << cell.kind;
    switch (cell.kind) {
    case 'n':
    case 'b':
    case 'x':
        out << ":" << cell.number;
        break;
    case 's':
        out << ":\"" << cell.text << "\"";
        break;
    case 'd':
        out << ":" << cell.number << ":" << cell.moment << ":\"" << cell.format << "\"";
        break;
    default:
        break;
    }
    return out;
}

XlsCell emptyCell() {
    return XlsCell{};
}
XlsCell numberCell(double value) {
    return XlsCell{'n', value, {}, {}, {}};
}
XlsCell textCell(std::string text) {
    return XlsCell{'s', 0, std::move(text), {}, {}};
}
XlsCell dateCell(double serial, std::string moment, std::string format) {
    return XlsCell{'d', serial, {}, std::move(moment), std::move(format)};
}
XlsCell boolCell(bool value) {
    return XlsCell{'b', value ? 1.0 : 0.0, {}, {}, {}};
}

std::vector<std::string> XlsBook::sheetNames() const {
    std::vector<std::string> names;
    for (const auto& s : sheets)
        names.push_back(s.name);
    return names;
}

// Runs the script through the shell with both paths quoted and collects all of its output. A
// non-zero pclose status, from an exit code or a signal, throws with that output in the message.
XlsBook readWithXlrd(const fs::path& file) {
    const std::string command = std::string(XLS_SYSTEM_PYTHON) + " " + shellQuoted(XLS_READ_BACK_SCRIPT) +
                                " " + shellQuoted(file.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot start " + command);
    std::string output;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0)
        throw std::runtime_error("xls_read_back.py failed (status " + std::to_string(status) +
                                 "): " + output);

    XlsBook book;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // The row number after ROW is skipped; rows are added in output order. A ROW line with no
        // cells still adds an empty row.
        if (line.rfind("ROW ", 0) == 0) {
            const std::size_t afterNumber = line.find(' ', 4);
            const std::string cells = afterNumber == std::string::npos ? "" : line.substr(afterNumber + 1);
            auto& sheet = book.sheets.back();
            sheet.cells.emplace_back();
            if (!cells.empty())
                for (const auto& field : split(cells, '\t'))
                    sheet.cells.back().push_back(parseCell(field));
        } else if (line.rfind("SHEET ", 0) == 0) {
            const auto parts = split(line, ' ');
            XlsSheet sheet;
            // Field 1 is not read. Fields 2 and 3 are the row and column counts, and field 4 is
            // the hex name, which is empty when absent.
            sheet.rows = std::stoul(parts.at(2));
            sheet.columns = std::stoul(parts.at(3));
            sheet.name = unhex(parts.size() > 4 ? parts[4] : "");
            book.sheets.push_back(std::move(sheet));
        } else if (line.rfind("BOOK ", 0) == 0) {
            book.dateMode = std::stoi(split(line, ' ').at(2));
        } else if (line.rfind("LOG ", 0) == 0) {
            book.log.push_back(unhex(line.substr(4)));
        } else if (line.rfind("ERROR ", 0) == 0) {
            book.error = unhex(line.substr(6));
        }
    }
    return book;
}

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "korvana-export-XXXXXX").string();
    // mkdtemp replaces the trailing X's in place, so pattern becomes the path of the created
    // folder.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempFolder::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_))
        names.push_back(e.path().filename().string());
    // Sorted, so tests can compare the names against a fixed, ordered list.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failure to open the file and a failure to write it both leave the stream failed, and both
    // throw here.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

Bytes workbookStreamOf(const fs::path& file) {
    const CfbEntry root = readCompoundFile(fileBytes(file));
    const CfbEntry* stream = root.findChild(u"Workbook");
    if (stream == nullptr)
        throw std::runtime_error("no Workbook stream in " + file.string());
    return stream->data;
}

// Reads records as a 2-byte type and a 2-byte length followed by the body, starting at start. Type
// 0x0809 raises the depth and 0x000A lowers it, so nested substreams are stepped over. The walk
// ends at the 0x000A that brings the depth back to zero, or when no full header remains.
std::vector<RecordAt> substreamRecords(const Bytes& stream, std::size_t start) {
    std::vector<RecordAt> records;
    int depth = 0;
    std::size_t pos = start;
    while (pos + 4 <= stream.size()) {
        const RecordAt r{getU16(stream.data() + pos), pos, getU16(stream.data() + pos + 2)};
        records.push_back(r);
        pos += 4 + r.length;
        if (r.type == 0x0809)
            ++depth;
        if (r.type == 0x000A && --depth <= 0)
            break;
    }
    return records;
}

// In each 0x0085 record of the globals, the body starts with the 32-bit offset of the sheet's
// substream. Byte 6 holds the name's character count, and bit 0 of byte 7 selects 16-bit
// characters over 8-bit ones.
std::vector<SheetEntry> boundSheets(const Bytes& stream) {
    std::vector<SheetEntry> sheets;
    for (const auto& r : substreamRecords(stream, 0)) {
        if (r.type != 0x0085)
            continue;
        const std::uint8_t* body = stream.data() + r.position + 4;
        SheetEntry entry;
        entry.position = getU32(body);
        const std::size_t count = body[6];
        const bool wide = (body[7] & 1) != 0;
        for (std::size_t i = 0; i < count; ++i)
            entry.name.push_back(wide ? static_cast<char16_t>(getU16(body + 8 + 2 * i)) : body[8 + i]);
        sheets.push_back(entry);
    }
    return sheets;
}

} // namespace korvana::xls::testing
