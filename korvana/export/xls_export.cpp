/*
 * Builds .xls files from tables in two ways: a new workbook gets a fresh compound-file root with
 * one Workbook stream, and an appended sheet reuses the parsed compound file and replaces only
 * that stream's contents. In both, the BiffWorkbook spills new sheets to a scratch file in the
 * target's folder, and the stream entry is produced from the book when the file is written. Each
 * FormatProblem from reading or building becomes an ExportError whose Russian message names the
 * file.
 */
#include "export/xls_export.h"

#include <optional>
#include <stdexcept>

#include "export/biff_workbook.h"
#include "export/compound_file.h"
#include "export/file_replace.h"
#include "export/spill_file.h"
#include "export/text_utf16.h"

namespace korvana::xls {

namespace fs = std::filesystem;

namespace {

constexpr std::u16string_view kWorkbookStream = u"Workbook";
constexpr std::u16string_view kOldWorkbookStream = u"Book"; // Excel 5.0/95

// `existing` only picks the closing sentence, "not changed" for an appended-to file and "not
// written" for a new one; any reason without its own case is reported as a damaged workbook with
// the problem's text.
ExportError refusal(const FormatProblem& problem, const fs::path& path, bool existing) {
    const std::string file = quotedPath(path);
    const std::string kept = existing ? " Файл не изменён." : " Файл не записан.";
    switch (problem.reason()) {
    case ExportErrorReason::NotWorkbook:
        return ExportError(problem.reason(), "Файл " + file + " не является книгой Excel (.xls)." + kept);
    case ExportErrorReason::OldFormat:
        return ExportError(problem.reason(), "Файл " + file +
                                                 " — книга Excel 5.0/95 или более старой версии; лист можно "
                                                 "дописать только в книгу Excel 97–2003 (.xls)." +
                                                 kept);
    case ExportErrorReason::Encrypted:
        return ExportError(problem.reason(),
                           "Книга Excel " + file + " защищена паролем, дописать в неё лист нельзя." + kept);
    case ExportErrorReason::InvalidTable:
        return ExportError(problem.reason(),
                           "Таблицу нельзя записать в файл " + file + ": " + problem.what() + "." + kept);
    default:
        return ExportError(problem.reason(),
                           "Книга Excel " + file + " повреждена (" + problem.what() + ")." + kept);
    }
}

std::vector<std::string> toUtf8(const std::vector<std::u16string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names)
        out.push_back(utf16ToUtf8(n));
    return out;
}

void writeWorkbookFile(const fs::path& path, const CfbEntry& root) {
    replaceFile(path, [&](const ByteSink& sink) { writeCompoundFile(root, sink); });
}

// The folder the file goes to, where the sheets wait until the workbook stream is written.
fs::path folderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The workbook stream's entry: written from the book (and its spilled sheets) as the file is.
void produceFrom(CfbEntry& stream, const BiffWorkbook& book, const fs::path& path, bool existing) {
    // The size is measured first, so a problem found while measuring is refused before anything is
    // written.
    try {
        stream.producedSize = book.streamSize();
    } catch (const FormatProblem& problem) {
        throw refusal(problem, path, existing);
    }
    stream.data = Bytes();
    // The callback holds a reference to the book, so the book must outlive the writeWorkbookFile
    // call that runs it; both callers keep it alive until then.
    stream.produce = [&book](const ByteSink& sink) { book.writeStream(sink); };
}

} // namespace

std::vector<std::string> writeNewWorkbook(const fs::path& path, const std::vector<NamedTable>& tables) {
    if (tables.empty())
        throw std::invalid_argument("writeNewWorkbook: no tables");
    CfbEntry root = makeRootEntry();
    std::vector<std::u16string> names;
    // The spill file is declared before the book, so it outlives the book that writes into it.
    SpillFile spill(folderOf(path), path);
    BiffWorkbook book = BiffWorkbook::createNew();
    book.spillSheetsTo(&spill);
    try {
        for (const auto& t : tables) {
            // One table can yield several sheet names when it continues onto further sheets, so
            // all of them are collected.
            const auto added = book.addTable(utf8ToUtf16(t.name), t.table);
            names.insert(names.end(), added.begin(), added.end());
        }
    } catch (const FormatProblem& problem) {
        throw refusal(problem, path, false);
    }
    CfbEntry stream;
    stream.name = std::u16string(kWorkbookStream);
    produceFrom(stream, book, path, false);
    root.children.push_back(std::move(stream));
    writeWorkbookFile(path, root);
    return toUtf8(names);
}

std::vector<std::string> appendSheet(const fs::path& path, const NamedTable& table) {
    CfbEntry root;
    std::vector<std::u16string> names;
    std::optional<BiffWorkbook> book;
    std::optional<SpillFile> spill;
    CfbEntry* stream = nullptr;
    try {
        Bytes file = readWholeFile(path);
        root = readCompoundFile(file);
        // The raw bytes are dropped once parsed, so only the parsed entries stay in memory.
        file = Bytes();
        // `stream` points into root's children, which are not changed before the write, so the
        // pointer stays valid; a missing or non-stream Workbook entry is refused, as OldFormat
        // when a Book stream is there.
        stream = root.findChild(kWorkbookStream);
        if (stream == nullptr || stream->type != CfbEntryType::Stream) {
            const CfbEntry* old = root.findChild(kOldWorkbookStream);
            if (old != nullptr && old->type == CfbEntryType::Stream)
                throw FormatProblem(ExportErrorReason::OldFormat, "поток Book");
            throw FormatProblem(ExportErrorReason::NotWorkbook, "нет потока Workbook");
        }
        // The stream's bytes are moved into the parser; produceFrom later gives the entry its new
        // contents.
        book.emplace(BiffWorkbook::parse(std::move(stream->data)));
        spill.emplace(folderOf(path), path);
        book->spillSheetsTo(&*spill);
        names = book->addTable(utf8ToUtf16(table.name), table.table);
    } catch (const FormatProblem& problem) {
        throw refusal(problem, path, true);
    }
    produceFrom(*stream, *book, path, true);
    writeWorkbookFile(path, root);
    return toUtf8(names);
}

std::vector<std::string> exportTable(const fs::path& path, const NamedTable& table) {
    // Only a name that is certainly free gets a new workbook; a file that cannot even be looked at
    // goes to appendSheet, which reports why it cannot be read.
    std::error_code ec;
    // symlink_status looks at a link itself, so even a dangling link counts as existing; any error
    // other than not-found gives a different type and also goes to appendSheet.
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found)
        return writeNewWorkbook(path, {table});
    return appendSheet(path, table);
}

} // namespace korvana::xls
