// A workbook as another program writes it, built byte by byte here without the library: other
// records and record order than ours (interface records, WRITEACCESS, code page 1251, five fonts,
// its own number formats and XF layout, COUNTRY, ROW/DBCELL/INDEX, SELECTION), cells of kinds we
// never write (MULRK, BOOLERR, BLANK, inline LABEL), a rich-text string and, in the large variant,
// a shared string that runs from the SST record into a CONTINUE record switching from 8-bit to
// 16-bit characters. Its compound file has its own layout too (FAT first, then directory, MiniFAT,
// mini stream, then the large streams; red siblings), a "\x05SummaryInformation" stream and a
// storage "Extras" with a stream "Note". The tiny variant keeps its Workbook stream under 4096
// bytes, so it lives in the mini stream.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "export/byte_io.h"
#include "xls_test_support.h"

namespace korvana::xls::testing {

struct ForeignSheet {
    std::u16string name;
    std::uint32_t position = 0;              // of its BOF in the Workbook stream
    Bytes bytes;                             // its substream, BOF .. EOF
    std::vector<std::size_t> indexFields;    // offsets in `bytes` of INDEX stream positions
    std::vector<std::vector<XlsCell>> cells; // what a reader should find in it
};

struct ForeignWorkbook {
    Bytes file;
    Bytes workbookStream;
    std::vector<ForeignSheet> sheets;
    Bytes summaryInformation; // the "\x05SummaryInformation" stream
    Bytes note;               // the stream "Extras/Note"
};

enum class ForeignSize { Tiny, Large };

ForeignWorkbook buildForeignWorkbook(ForeignSize size);

inline void PrintTo(ForeignSize size, std::ostream* out) {
    *out << (size == ForeignSize::Tiny ? "tiny workbook in the mini stream" : "large workbook");
}

} // namespace korvana::xls::testing
