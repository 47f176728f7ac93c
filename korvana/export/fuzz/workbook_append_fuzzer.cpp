// Any file given to the appender either is refused with a FormatProblem or yields a file that reads
// back as a workbook with one more sheet. Seeds: any .xls files (e.g. those the tests write).
#include <cstdint>
#include <cstdlib>

#include "export/biff_workbook.h"
#include "export/compound_file.h"
#include "export/export_error.h"

using namespace korvana::xls;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes file(data, data + size);
    const std::vector<std::vector<Cell>> rows{
        {Cell::ofDateTime(45000.5), Cell::ofNumber(1.25), Cell::ofText("текст")}};
    CfbEntry root;
    std::size_t sheets = 0;
    try {
        root = readCompoundFile(file);
        CfbEntry* stream = root.findChild(u"Workbook");
        if (stream == nullptr)
            return 0;
        BiffWorkbook book = BiffWorkbook::parse(stream->data);
        book.addTable(u"Новый", RowsTable(rows));
        sheets = book.sheetNames().size();
        stream->data = book.serialize();
    } catch (const FormatProblem&) {
        return 0;
    }
    Bytes written;
    writeCompoundFile(root,
                      [&](const std::uint8_t* p, std::size_t n) { written.insert(written.end(), p, p + n); });
    const CfbEntry again = readCompoundFile(written);
    if (BiffWorkbook::parse(again.findChild(u"Workbook")->data).sheetNames().size() != sheets)
        std::abort();
    return 0;
}
