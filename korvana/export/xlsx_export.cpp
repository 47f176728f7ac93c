/*
 * Writes one TitledTable as a new .xlsx file through libxlsxwriter, spreading its rows over as
 * many sheets as the per-sheet row limit requires. Limits that can be checked in advance (column
 * count, title length) are checked before any file is touched, and sheet names as each sheet is
 * added; these raise InvalidTable, and library failures raise WriteFailed with a Russian reason.
 * Rows go out strictly in order, row 0 being the bold frozen header, while column widths are
 * gathered and applied at the end of each sheet. The workbook is built on the temporary path that
 * replaceFileByPath supplies.
 */
#include "export/xlsx_export.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <xlsxwriter.h>

#include "export/file_replace.h"

namespace korvana::xls {

namespace fs = std::filesystem;

namespace {

// The format's limits: columns per sheet and characters per cell text.
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kMaxTextLength = 32767;

// Counts code points by counting bytes that are not UTF-8 continuation bytes: "Привет" is 12 bytes
// and 6 characters.
std::size_t utf8Length(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

[[noreturn]] void failWrite(const fs::path& path, const std::string& reason) {
    throw ExportError(ExportErrorReason::WriteFailed,
                      "Не удалось записать файл " + quotedPath(path) + ": " + reason + ".");
}

[[noreturn]] void failTable(const fs::path& path, const std::string& reason) {
    throw ExportError(ExportErrorReason::InvalidTable, "Таблицу нельзя записать в файл " + quotedPath(path) +
                                                           ": " + reason + ". Файл не записан.");
}

// The Russian reason for a failure of the library; errno where the system gave one.
std::string libraryReason(lxw_error error, int systemError) {
    // Memory and temporary-file failures get their own text whatever errno says; otherwise an
    // errno, when set, is preferred, and the library's code appears only when none was given.
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return "не хватает памяти";
    case LXW_ERROR_CREATING_TMPFILE:
        return "не удалось создать временный файл в папке файла" +
               (systemError != 0 ? " (" + systemErrorText(systemError) + ")" : std::string());
    default:
        break;
    }
    if (systemError != 0)
        return systemErrorText(systemError);
    switch (error) {
    case LXW_ERROR_CREATING_XLSX_FILE:
        return "файл не удалось создать";
    case LXW_ERROR_READING_TMPFILE:
        return "не удалось прочитать временный файл";
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return "ошибка упаковки книги (код " + std::to_string(static_cast<int>(error)) + ")";
    default:
        return "ошибка библиотеки libxlsxwriter (код " + std::to_string(static_cast<int>(error)) + ")";
    }
}

// The name of the sheet `part` (from 0) of a table, as the .xls export names them: without a name
// "Лист1", "Лист2", ...; with one "<name>", "<name> (2)", ..., the name shortened so that the
// sheet's name keeps to the format's 31 characters.
std::string sheetName(const std::string& name, std::size_t part) {
    if (name.empty())
        return "Лист" + std::to_string(part + 1);
    const std::string suffix = part == 0 ? std::string() : " (" + std::to_string(part + 1) + ")";
    std::string base;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(name[i]) & 0xC0) != 0x80;
        // The loop stops on the lead byte of the first character past the limit, so no multi-byte
        // character is cut; for part 1 the base keeps at most 27 characters before " (2)", the
        // ASCII suffix counting one character per byte.
        if (starts && ++characters > 31 - suffix.size())
            break;
        base += name[i];
    }
    return base + suffix;
}

// A text as the file stores it. The format escapes control characters as "_xHHHH_" (the library
// does that), so a text that itself holds such a sequence must have its "_" escaped ("_x005F_"),
// or Excel would read "_x0041_" as "A".
std::string storedText(const std::string& text) {
    if (text.find("_x") == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + 7);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only "_x", four hex digits and "_" together count; only the leading underscore is
        // replaced, so "_x0041_" is stored as "_x005F_x0041_".
        const bool escape =
            text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                        text.begin() + static_cast<std::ptrdiff_t>(i) + 6,
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        out += escape ? std::string("_x005F_") : std::string(1, text[i]);
    }
    return out;
}

// The width (in characters) a column needs for what it has shown so far.
struct ColumnWidth {
    double width = 8.43; // Excel's default
    // The width only grows; content is capped at 60 characters plus one: 10 characters give 11,
    // 100 give 61, and 5 leave the default 8.43.
    void fit(double characters) { width = std::max(width, std::min(characters, 60.0) + 1); }
};

// The length of the number in general notation with 10 significant digits, e.g. 1234.5 gives 6.
double numberWidth(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10);
    return static_cast<double>(result.ptr - text);
}

// Frees a workbook that was not written to the end (its file is left to the caller, who removes it).
struct WorkbookFree {
    void operator()(lxw_workbook* book) const {
        if (book != nullptr)
            lxw_workbook_free(book);
    }
};

} // namespace

std::vector<std::string> writeXlsxWorkbook(const fs::path& path, const TitledTable& table,
                                           std::size_t sheetRows) {
    // With titles every sheet spends one row on the header, so it needs at least two rows to hold
    // any data.
    const bool header = !table.titles.empty();
    if (sheetRows < (header ? 2u : 1u) || sheetRows > kXlsxSheetRows)
        throw std::invalid_argument("writeXlsxWorkbook: sheetRows out of range");
    const std::size_t columns = writtenColumns(table);
    const std::size_t dataColumns = table.table.columnCount();
    const std::size_t rows = table.table.rowCount();
    // These checks run before replaceFileByPath, so a table refused here touches no file.
    if (columns > kMaxColumns)
        failTable(path, "в таблице больше 16384 столбцов");
    for (const std::string& title : table.titles)
        if (utf8Length(title) > kMaxTextLength)
            failTable(path, "заголовок длиннее 32767 знаков");

    const std::size_t dataPerSheet = sheetRows - (header ? 1 : 0);
    // Rows divided by dataPerSheet, rounded up, with at least one sheet so an empty table still
    // gets one: 2,500,000 rows at 1,048,575 per sheet give 3 sheets.
    const std::size_t sheetCount = std::max<std::size_t>(1, (rows + dataPerSheet - 1) / dataPerSheet);
    std::vector<std::string> names;
    for (std::size_t s = 0; s < sheetCount; ++s)
        names.push_back(sheetName(table.name, s));

    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    replaceFileByPath(path, [&](const fs::path& temporary) {
        // The options keep a pointer into this string, so it stays alive for the whole write.
        std::string tmpdir = folder.string();
        lxw_workbook_options options{};
        // In constant-memory mode each row is written out as it goes, so cells must come row by
        // row in increasing order, as the loops below do.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpdir.data();
        options.use_zip64 = LXW_FALSE;
        // errno is cleared before each library call it may explain, so a leftover value is not
        // reported.
        errno = 0;
        std::unique_ptr<lxw_workbook, WorkbookFree> book(workbook_new_opt(temporary.c_str(), &options));
        if (!book)
            failWrite(path, errno != 0 ? systemErrorText(errno) : "не хватает памяти");
        lxw_format* dateFormat = workbook_add_format(book.get());
        format_set_num_format(dateFormat, "dd.mm.yyyy hh:mm:ss");
        lxw_format* titleFormat = workbook_add_format(book.get());
        format_set_bold(titleFormat);

        // A text over the cell limit is the table's fault and becomes InvalidTable; any other
        // library error is a write failure.
        auto check = [&](lxw_error error) {
            if (error == LXW_NO_ERROR)
                return;
            if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
                failTable(path, "текст длиннее 32767 знаков");
            failWrite(path, libraryReason(error, 0));
        };

        // `next` is the table row to write and carries over between sheets, so each sheet starts
        // where the previous one stopped.
        std::size_t next = 0;
        for (std::size_t s = 0; s < sheetCount; ++s) {
            if (workbook_validate_sheet_name(book.get(), names[s].c_str()) != LXW_NO_ERROR)
                failTable(path, "имя листа «" + names[s] + "» не подходит для книги Excel");
            errno = 0; // the sheet's temporary file is made here
            lxw_worksheet* sheet = workbook_add_worksheet(book.get(), names[s].c_str());
            if (sheet == nullptr)
                failWrite(path, libraryReason(LXW_ERROR_CREATING_TMPFILE, errno));
            std::vector<ColumnWidth> widths(columns);
            lxw_row_t row = 0;
            if (header) {
                for (std::size_t c = 0; c < table.titles.size(); ++c) {
                    check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c),
                                                 storedText(table.titles[c]).c_str(), titleFormat));
                    widths[c].fit(static_cast<double>(utf8Length(table.titles[c])) * 1.1);
                }
                worksheet_freeze_panes(sheet, 1, 0);
                row = 1;
            }
            // The last sheet takes what remains: with 1,048,575 per sheet, the third sheet of
            // 2,500,000 rows gets table rows 2,097,150 to 2,499,999.
            const std::size_t end = std::min(rows, next + dataPerSheet);
            for (; next < end; ++next, ++row) {
                // Only the table's own columns are read; columns that exist only as titles stay
                // empty below the header.
                for (std::size_t c = 0; c < dataColumns; ++c) {
                    const Cell cell = table.table.cell(next, c);
                    const auto col = static_cast<lxw_col_t>(c);
                    switch (cell.kind) {
                    case Cell::Kind::Number:
                        if (std::isfinite(cell.number)) {
                            check(worksheet_write_number(sheet, row, col, cell.number, nullptr));
                            widths[c].fit(numberWidth(cell.number));
                        } else { // a cell cannot hold it as a number
                            const char* text = std::isnan(cell.number) ? "NAN"
                                               : cell.number < 0       ? "-INF"
                                                                       : "INF";
                            check(worksheet_write_string(sheet, row, col, text, nullptr));
                        }
                        break;
                    case Cell::Kind::DateTime:
                        check(worksheet_write_number(sheet, row, col, cell.number, dateFormat));
                        // 19 is the length of a value shown as dd.mm.yyyy hh:mm:ss.
                        widths[c].fit(19);
                        break;
                    case Cell::Kind::Text:
                        check(
                            worksheet_write_string(sheet, row, col, storedText(cell.text).c_str(), nullptr));
                        // The width comes from the text as given, not its escaped form.
                        widths[c].fit(static_cast<double>(utf8Length(cell.text)));
                        break;
                    case Cell::Kind::Empty:
                        break;
                    }
                }
            }
            // Widths are known only after all of the sheet's rows, so they are set at its end; a
            // column nothing fitted keeps 8.43.
            for (std::size_t c = 0; c < columns; ++c)
                check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                           widths[c].width, nullptr));
        }
        errno = 0;
        // The pointer is released first because workbook_close frees the workbook, so WorkbookFree
        // must not free it again.
        const lxw_error closed = workbook_close(book.release());
        if (closed != LXW_NO_ERROR)
            failWrite(path, libraryReason(closed, errno));
    });
    return names;
}

} // namespace korvana::xls
