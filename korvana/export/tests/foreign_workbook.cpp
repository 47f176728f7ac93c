/*
 * Builds by hand an .xls file of the kind another program writes, with every byte known, so tests
 * can check that appending keeps what was there. buildForeignWorkbook first lays the global
 * records out to learn their size and builds the two sheets at the positions that follow. It then
 * patches the sheet positions and the EXTSST field into the globals and lays them out again; the
 * patches only overwrite fixed-size fields, so every position learnt from the first layout stays
 * valid. Each sheet builder follows the same two-pass pattern for its INDEX and DBCELL fields, and
 * compoundFile then wraps the stream, a summary stream and a storage holding one stream in a fixed
 * sector layout. Each ForeignSheet also records its start, the offsets of its absolute-position
 * fields and the cells a reader should find.
 */
#include "foreign_workbook.h"

#include <cstring>

namespace korvana::xls::testing {

namespace {

// One record before layout: its type and body, without the 4-byte header that layOut adds.
struct Rec {
    std::uint16_t type;
    Bytes body;
};

// Appends each value as a 16-bit field, in the given order.
Bytes b16(std::initializer_list<std::uint16_t> values) {
    Bytes b;
    for (auto v : values)
        putU16(b, v);
    return b;
}

// Writes a count, a flags byte that is 1 for 16-bit characters, and then the characters. The count
// is 8-bit when shortCount is set and 16-bit otherwise, truncated to that width. Narrow output
// keeps only the low byte of each character, so text outside the single-byte range must be written
// wide.
void putText(Bytes& b, std::u16string_view text, bool wide, bool shortCount) {
    if (shortCount)
        putU8(b, static_cast<std::uint8_t>(text.size()));
    else
        putU16(b, static_cast<std::uint16_t>(text.size()));
    putU8(b, wide ? 1 : 0);
    for (char16_t u : text) {
        if (wide)
            putU16(b, u);
        else
            putU8(b, static_cast<std::uint8_t>(u));
    }
}

// kind selects the substream: 0x0005 for the globals and 0x0010 for each sheet in this file. The
// other fields are fixed.
Bytes bof(std::uint16_t kind) {
    Bytes b = b16({0x0600, kind, 0x18AF, 0x07CD});
    putU32(b, 0x000080C9);
    putU32(b, 0x00000206);
    return b;
}

// The name gets an 8-bit count and narrow characters, so it must be short and single-byte.
Bytes font(std::u16string_view name, std::uint16_t height, std::uint16_t weight) {
    Bytes b = b16({height, 0, 0x7FFF, weight, 0});
    putU8(b, 0);
    putU8(b, 1);
    putU8(b, 204);
    putU8(b, 0);
    putText(b, name, false, true);
    return b;
}

// wide is needed when the code holds characters above the single-byte range, as the first format
// in buildForeignWorkbook does.
Bytes format(std::uint16_t id, std::u16string_view code, bool wide) {
    Bytes b = b16({id});
    putText(b, code, wide, false);
    return b;
}

// style chooses between two fixed values for the third field. used is written as a byte of its
// own, and the remaining fields are constant.
Bytes xf(std::uint16_t fontIndex, std::uint16_t fmt, bool style, std::uint8_t used) {
    Bytes b = b16({fontIndex, fmt, static_cast<std::uint16_t>(style ? 0xFFF5 : 0x0001)});
    putU8(b, 0x20);
    putU8(b, 0);
    putU8(b, 0);
    putU8(b, used);
    putU32(b, 0);
    putU32(b, 0);
    putU16(b, 0x20C0);
    return b;
}

// The row, column and format index that every cell record starts with.
Bytes cellHead(std::uint16_t row, std::uint16_t col, std::uint16_t xfIndex) {
    return b16({row, col, xfIndex});
}

Bytes labelSst(std::uint16_t row, std::uint16_t col, std::uint16_t xfIndex, std::uint32_t index) {
    Bytes b = cellHead(row, col, xfIndex);
    // The index counts from 0, in the order in which sharedStrings writes the strings.
    putU32(b, index);
    return b;
}

Bytes number(std::uint16_t row, std::uint16_t col, std::uint16_t xfIndex, double v) {
    Bytes b = cellHead(row, col, xfIndex);
    putDouble(b, v);
    return b;
}

// Lays records out from `base` (their absolute stream position) and returns the bytes and the
// position of each record.
Bytes layOut(const std::vector<Rec>& records, std::size_t base, std::vector<std::size_t>& positions) {
    Bytes out;
    for (const auto& r : records) {
        // positions is appended to and never cleared, so each layout needs a fresh vector; the
        // callers pass a separate one for the second pass.
        positions.push_back(base + out.size());
        putU16(out, r.type);
        // The length field is 16 bits wide, so a body must stay under 65536 bytes.
        putU16(out, static_cast<std::uint16_t>(r.body.size()));
        out.insert(out.end(), r.body.begin(), r.body.end());
    }
    return out;
}

// Returns the index of the nth record of that type, counting from 0, or records.size() when there
// are fewer. nth is decremented only on a match: for nth = 1 the first match turns it to 0 and the
// second match returns.
std::size_t indexOf(const std::vector<Rec>& records, std::uint16_t type, std::size_t nth = 0) {
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].type == type && nth-- == 0)
            return i;
    return records.size();
}

// Encodes each UTF-16 unit as one to three bytes. A surrogate pair would be encoded unit by unit,
// so the text must stay within the basic plane. For Ж (0x0416) the bytes are 0xD0 0x96.
std::string utf8(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) {
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// Sheet 1 "Data": ROW records, three rows of cells of many kinds, DBCELL, INDEX pointing at it.
ForeignSheet dataSheet(bool large, std::size_t base) {
    std::vector<Rec> r;
    r.push_back({0x0809, bof(0x0010)});
    // The INDEX body holds two zero fields, a row bound of 3 (the same bound as in dims below),
    // and then the DEFCOLWIDTH and DBCELL positions.
    Bytes index;
    putU32(index, 0);
    putU32(index, 0);
    putU32(index, 3);
    putU32(index, 0); // DEFCOLWIDTH position, set below
    putU32(index, 0); // DBCELL position, set below
    r.push_back({0x020B, index});
    r.push_back({0x000D, b16({1})});
    r.push_back({0x000C, b16({100})});
    r.push_back({0x000F, b16({1})});
    r.push_back({0x0011, b16({0})});
    Bytes delta;
    putDouble(delta, 0.001);
    r.push_back({0x0010, delta});
    r.push_back({0x005F, b16({1})});
    r.push_back({0x002A, b16({0})});
    r.push_back({0x002B, b16({0})});
    r.push_back({0x0082, b16({1})});
    r.push_back({0x0080, Bytes(8, 0)});
    r.push_back({0x0225, b16({0, 255})});
    r.push_back({0x0081, b16({0x04C1})});
    r.push_back({0x0014, {}});
    r.push_back({0x0015, {}});
    r.push_back({0x0083, b16({0})});
    r.push_back({0x0084, b16({0})});
    Bytes setup = b16({9, 100, 1, 1, 1, 0x0002, 600, 600});
    putDouble(setup, 0.5);
    putDouble(setup, 0.5);
    putU16(setup, 1);
    r.push_back({0x00A1, setup});
    r.push_back({0x0055, b16({8})});
    r.push_back({0x007D, b16({0, 0, 4000, 15, 0, 0})});
    Bytes dims;
    putU32(dims, 0);
    putU32(dims, 3);
    putU16(dims, 0);
    putU16(dims, 5);
    putU16(dims, 0);
    r.push_back({0x0200, dims});
    // One ROW record per row, spanning columns 0 to 5 as in dims.
    for (std::uint16_t row = 0; row < 3; ++row) {
        Bytes b = b16({row, 0, 5, 255, 0, 0});
        putU32(b, 0x000F0100);
        r.push_back({0x0208, b});
    }
    // Row 0
    r.push_back({0x00FD, labelSst(0, 0, 15, 0)});
    r.push_back({0x0203, number(0, 1, 17, 3.14159)});
    Bytes rk = cellHead(0, 2, 15);
    // An RK value with flag 2 holds an integer shifted left by two: (42 << 2) | 2 is 170, which
    // reads back as 42.
    putU32(rk, (42u << 2) | 2u);
    r.push_back({0x027E, rk});
    // Row 1
    r.push_back({0x00FD, labelSst(1, 0, 15, 1)});
    r.push_back({0x0203, number(1, 1, 16, 45000.5)});
    // Row 1 and first column 2, then a format index and an RK value for each cell, then the last
    // column, 3.
    Bytes mulrk = b16({1, 2});
    putU16(mulrk, 15);
    putU32(mulrk, 0x3FF80000); // 1.5 as the top bits of a double
    putU16(mulrk, 15);
    // -7 * 4 is -28, or 0xFFFFFFE4 as unsigned. With flag 2 it becomes 0xFFFFFFE6, which reads
    // back as the integer -7.
    putU32(mulrk, static_cast<std::uint32_t>(-7 * 4) | 2u);
    putU16(mulrk, 3);
    r.push_back({0x00BD, mulrk});
    Bytes boolerr = cellHead(1, 4, 15);
    // Value 1 with flag 0 is the boolean true rather than an error code.
    putU8(boolerr, 1);
    putU8(boolerr, 0);
    r.push_back({0x0205, boolerr});
    // Row 2
    Bytes label = cellHead(2, 0, 15);
    putText(label, u"inline text", false, false);
    r.push_back({0x0204, label});
    // A cell with format 18 and no value, expected back as empty.
    r.push_back({0x0201, cellHead(2, 1, 18)});
    r.push_back({0x00FD, labelSst(2, 2, 15, 2)});
    // Only the large book references shared strings 3 and 4: the long string split over CONTINUE
    // and the string that follows it.
    if (large) {
        r.push_back({0x00FD, labelSst(2, 3, 15, 3)});
        r.push_back({0x00FD, labelSst(2, 4, 15, 4)});
    }
    r.push_back({0x00D7, Bytes(4 + 2 * 3, 0)}); // DBCELL, set below
    r.push_back({0x023E, b16({0x06B6, 0, 0, 64, 0, 0, 0, 0, 0})});
    Bytes selection;
    putU8(selection, 3);
    putU16(selection, 0);
    putU16(selection, 0);
    putU16(selection, 0);
    putU16(selection, 1);
    putU16(selection, 0);
    putU16(selection, 0);
    putU8(selection, 0);
    putU8(selection, 0);
    r.push_back({0x001D, selection});
    r.push_back({0x000A, {}});

    // Positions, then INDEX and DBCELL contents (their sizes do not change).
    std::vector<std::size_t> pos;
    // This first pass only collects positions. The patches below overwrite fields of fixed size,
    // so the positions still hold for the second pass.
    layOut(r, base, pos);
    const std::size_t dbcell = indexOf(r, 0x00D7);
    const std::size_t firstRow = indexOf(r, 0x0208);
    // The first cell of each row: the first two records of type 0x00FD (rows 0 and 1) and the
    // inline label of row 2.
    const std::size_t firstCells[3] = {indexOf(r, 0x00FD, 0), indexOf(r, 0x00FD, 1), indexOf(r, 0x0204)};
    Bytes& db = r[dbcell].body;
    // The first DBCELL field is the distance back from the DBCELL record to the first ROW record.
    setU32(db.data(), static_cast<std::uint32_t>(pos[dbcell] - pos[firstRow]));
    // The first cell offset counts from the second ROW record, and each later one from the
    // previous row's first cell.
    setU16(db.data() + 4, static_cast<std::uint16_t>(pos[firstCells[0]] - pos[firstRow + 1]));
    setU16(db.data() + 6, static_cast<std::uint16_t>(pos[firstCells[1]] - pos[firstCells[0]]));
    setU16(db.data() + 8, static_cast<std::uint16_t>(pos[firstCells[2]] - pos[firstCells[1]]));
    Bytes& ix = r[1].body;
    // INDEX holds absolute stream positions, so base must be the sheet's final offset in the
    // Workbook stream.
    setU32(ix.data() + 12, static_cast<std::uint32_t>(pos[indexOf(r, 0x0055)]));
    setU32(ix.data() + 16, static_cast<std::uint32_t>(pos[dbcell]));

    ForeignSheet sheet;
    sheet.name = u"Data";
    sheet.position = static_cast<std::uint32_t>(base);
    std::vector<std::size_t> again;
    sheet.bytes = layOut(r, base, again);
    // These are the offsets of the two patched fields within sheet.bytes: the INDEX record's
    // start, plus its 4-byte header, plus 12 or 16 into the body. The append test shifts exactly
    // these.
    sheet.indexFields = {pos[1] - base + 4 + 12, pos[1] - base + 4 + 16};
    const std::string dateFormat = "yyyy-mm-dd";
    // Cell format 16 carries format 165, yyyy-mm-dd, so 45000.5 is expected back as a date at
    // noon. Row 0's RK lands in column 2.
    sheet.cells = {
        {textCell("alpha"), numberCell(3.14159), numberCell(42), emptyCell(), emptyCell()},
        {textCell("Привет"), dateCell(45000.5, "2023-03-15T12:00:00", dateFormat), numberCell(1.5),
         numberCell(-7), boolCell(true)},
        {textCell("inline text"), emptyCell(), textCell("bold part"), emptyCell(), emptyCell()},
    };
    return sheet;
}

// Sheet 2 "Итоги": an INDEX without DBCELL, two cells.
ForeignSheet totalsSheet(std::size_t base) {
    std::vector<Rec> r;
    r.push_back({0x0809, bof(0x0010)});
    Bytes index;
    putU32(index, 0);
    putU32(index, 0);
    // Row bound 1 and a single position field, with no DBCELL offsets after it.
    putU32(index, 1);
    putU32(index, 0);
    r.push_back({0x020B, index});
    r.push_back({0x0055, b16({10})});
    Bytes dims;
    putU32(dims, 0);
    putU32(dims, 1);
    putU16(dims, 0);
    putU16(dims, 2);
    putU16(dims, 0);
    r.push_back({0x0200, dims});
    r.push_back({0x00FD, labelSst(0, 0, 15, 1)});
    r.push_back({0x0203, number(0, 1, 15, -2.5)});
    r.push_back({0x023E, b16({0x00B6, 0, 0, 64, 0, 0, 0, 0, 0})});
    r.push_back({0x000A, {}});
    std::vector<std::size_t> pos;
    layOut(r, base, pos);
    // r[2] is the 0x0055 record, whose position fills the DEFCOLWIDTH field of this INDEX.
    setU32(r[1].body.data() + 12, static_cast<std::uint32_t>(pos[2]));
    ForeignSheet sheet;
    sheet.name = u"Итоги";
    sheet.position = static_cast<std::uint32_t>(base);
    std::vector<std::size_t> again;
    sheet.bytes = layOut(r, base, again);
    // There is only one absolute position in this sheet to shift.
    sheet.indexFields = {pos[1] - base + 4 + 12};
    sheet.cells = {{textCell("Привет"), numberCell(-2.5)}};
    return sheet;
}

// 8500 Latin letters cycling through A to Z, then 500 copies of Ж: 9000 characters in all.
std::u16string longString() {
    std::u16string s;
    for (int i = 0; i < 8500; ++i)
        s.push_back(static_cast<char16_t>(u'A' + i % 26));
    s.append(500, u'Ж');
    return s;
}

// SST and CONTINUE bodies: the strings in order; a character run that does not fit continues in
// a CONTINUE record that starts with its own flags byte (16-bit when the rest needs it).
std::vector<Bytes> sharedStrings(bool large, std::uint32_t references) {
    // records[0] is the SST body, and any later entry is a CONTINUE body.
    std::vector<Bytes> records(1);
    // references counts every cell that points to a shared string: three on Data and one on Итоги,
    // plus two more on Data when large. That is where the 4 or 6 passed in comes from.
    const std::uint32_t unique = large ? 5 : 3;
    putU32(records[0], references);
    putU32(records[0], unique);
    putText(records[0], u"alpha", false, false);
    putText(records[0], u"Привет", true, false);
    // Rich text: one formatting run.
    putU16(records[0], 9);
    putU8(records[0], 0x08);
    putU16(records[0], 1);
    for (char16_t u : std::u16string_view(u"bold part"))
        putU8(records[0], static_cast<std::uint8_t>(u));
    putU16(records[0], 0);
    putU16(records[0], 5);
    if (!large)
        return records;
    const std::u16string text = longString();
    // At this point records[0] holds 49 bytes, and the count and flags bring it to 52. The loop
    // then writes 8172 characters, all from the Latin part, filling the body to exactly 8224
    // bytes.
    putU16(records[0], static_cast<std::uint16_t>(text.size()));
    putU8(records[0], 0);
    std::size_t done = 0;
    while (records[0].size() < 8224)
        putU8(records[0], static_cast<std::uint8_t>(text[done++]));
    records.emplace_back();
    // The continued run starts with its own flags byte, 1, because the remaining 828 characters
    // include the 500 copies of Ж. All of them are written as 16-bit characters.
    putU8(records[1], 1);
    for (; done < text.size(); ++done)
        putU16(records[1], text[done]);
    // This string starts inside the CONTINUE record, after the split one.
    putText(records[1], u"после продолжения", true, false);
    return records;
}

Bytes summaryInformation() {
    // Builds a 72-byte property set: a 48-byte header with one section at offset 48, then a
    // 24-byte section holding its single property.
    Bytes b = b16({0xFFFE, 0});
    putU32(b, 0x00020006);
    b.insert(b.end(), 16, 0);
    putU32(b, 1);
    const std::uint8_t fmtid[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                    0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
    b.insert(b.end(), fmtid, fmtid + 16);
    putU32(b, 48);
    putU32(b, 24); // section size
    putU32(b, 1);  // one property: the code page
    putU32(b, 1);
    putU32(b, 16);
    putU32(b, 2); // VT_I2
    putU16(b, 1251);
    putU16(b, 0);
    return b;
}

// The compound file of the other program (see the header).
Bytes compoundFile(const Bytes& workbook, const Bytes& summary, const Bytes& note) {
    // kFree and kNone share the all-ones value; the two names tell a free FAT slot from a missing
    // directory link.
    constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFat = 0xFFFFFFFD, kNone = 0xFFFFFFFF;
    // Under 4096 bytes the Workbook goes into the mini stream, which matches the cutoff written
    // into the header below.
    const bool workbookSmall = workbook.size() < 4096;
    // Mini stream.
    Bytes mini;
    std::vector<std::uint32_t> miniFat;
    // Appends data at the next 64-byte mini sector and chains its mini sectors consecutively,
    // ending in kEnd. It pads the mini stream to a whole mini sector and returns the first mini
    // sector. The 72-byte summary takes mini sectors 0 and 1, and the 46-byte note takes sector 2.
    auto addMini = [&](const Bytes& data) {
        const auto first = static_cast<std::uint32_t>(mini.size() / 64);
        const std::size_t count = (data.size() + 63) / 64;
        for (std::size_t i = 0; i < count; ++i)
            miniFat.push_back(i + 1 == count ? kEnd : first + static_cast<std::uint32_t>(i) + 1);
        mini.insert(mini.end(), data.begin(), data.end());
        mini.resize(((mini.size() + 63) / 64) * 64, 0);
        return first;
    };
    const std::uint32_t summaryStart = addMini(summary);
    const std::uint32_t noteStart = addMini(note);
    const std::uint32_t workbookMiniStart = workbookSmall ? addMini(workbook) : kEnd;
    // There is a single MiniFAT sector of 128 entries, so the mini stream can hold at most 128
    // mini sectors (8192 bytes).
    miniFat.resize(128, kFree);

    // Sectors: 0 FAT, 1-2 directory, 3 MiniFAT, 4.. mini stream, then the Workbook if large.
    const auto miniSectors = static_cast<std::uint32_t>((mini.size() + 511) / 512);
    // When the Workbook is not in the mini stream, mini holds only the summary and the note. That
    // is 192 bytes in one sector, so workbookStart is 5.
    const std::uint32_t workbookStart = 4 + miniSectors;
    const auto workbookSectors =
        workbookSmall ? 0u : static_cast<std::uint32_t>((workbook.size() + 511) / 512);
    // One FAT sector maps 128 sectors, so the whole file must fit within 128 sectors. fat[0] marks
    // the FAT sector itself.
    std::vector<std::uint32_t> fat(128, kFree);
    fat[0] = kFat;
    fat[1] = 2;
    fat[2] = kEnd;
    fat[3] = kEnd;
    for (std::uint32_t i = 0; i < miniSectors; ++i)
        fat[4 + i] = i + 1 == miniSectors ? kEnd : 4 + i + 1;
    for (std::uint32_t i = 0; i < workbookSectors; ++i)
        fat[workbookStart + i] = i + 1 == workbookSectors ? kEnd : workbookStart + i + 1;

    // The header values match the layout above. 1 at offset 48 and 3 at offset 60 are the
    // directory and MiniFAT starts, and 4096 is the same cutoff as workbookSmall. Of the 109 slots
    // from offset 76, only the first is used, and it names sector 0.
    Bytes file(512, 0);
    const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), signature, 8);
    setU16(file.data() + 24, 0x3E);
    setU16(file.data() + 26, 3);
    setU16(file.data() + 28, 0xFFFE);
    setU16(file.data() + 30, 9);
    setU16(file.data() + 32, 6);
    setU32(file.data() + 44, 1);
    setU32(file.data() + 48, 1);
    setU32(file.data() + 56, 4096);
    setU32(file.data() + 60, 3);
    setU32(file.data() + 64, 1);
    setU32(file.data() + 68, kEnd);
    setU32(file.data() + 72, 0);
    for (int i = 0; i < 109; ++i)
        setU32(file.data() + 76 + 4 * i, i == 0 ? 0 : kFree);

    auto appendSector = [&](const Bytes& data) {
        Bytes s = data;
        // Pads each block to whole 512-byte sectors, so every call starts at a sector boundary.
        s.resize(((s.size() + 511) / 512) * 512, 0);
        file.insert(file.end(), s.begin(), s.end());
    };
    Bytes fatBytes;
    for (auto v : fat)
        putU32(fatBytes, v);
    appendSector(fatBytes);

    // Two directory sectors of four 128-byte entries each, placed in sectors 1 and 2.
    Bytes dir(1024, 0);
    auto entry = [&](int id, std::u16string_view name, std::uint8_t type, std::uint8_t color,
                     std::uint32_t left, std::uint32_t right, std::uint32_t child, std::uint32_t start,
                     std::uint32_t size, std::uint64_t time) {
        std::uint8_t* p = dir.data() + 128 * id;
        for (std::size_t k = 0; k < name.size(); ++k)
            setU16(p + 2 * k, name[k]);
        // The name length is in bytes and counts the terminator: Workbook gives 18.
        setU16(p + 64, static_cast<std::uint16_t>((name.size() + 1) * 2));
        p[66] = type;
        p[67] = color;
        setU32(p + 68, left);
        setU32(p + 72, right);
        setU32(p + 76, child);
        setU64(p + 100, time);
        setU64(p + 108, time);
        setU32(p + 116, start);
        setU32(p + 120, size);
    };
    // Entries 5 to 7 stay unused, but their sibling and child fields get the no-link value.
    for (int id = 5; id < 8; ++id) { // free slots
        setU32(dir.data() + 128 * id + 68, kNone);
        setU32(dir.data() + 128 * id + 72, kNone);
        setU32(dir.data() + 128 * id + 76, kNone);
    }
    // The root has child 1, and its own stream is the mini stream, starting at sector 4.
    entry(0, u"Root Entry", 5, 1, kNone, kNone, 1, 4, static_cast<std::uint32_t>(mini.size()), 0);
    // Workbook is the top of the tree. Extras sorts to its left because its name is shorter, and
    // the summary stream to its right because its name is longer. Extras has child 4, Note.
    entry(1, u"Workbook", 2, 1, 2, 3, kNone, workbookSmall ? workbookMiniStart : workbookStart,
          static_cast<std::uint32_t>(workbook.size()), 0);
    entry(2, u"Extras", 1, 0, kNone, kNone, 4, 0, 0, 0x01D9A1B2C3D4E5F6ULL);
    entry(3, u"\x05SummaryInformation", 2, 0, kNone, kNone, kNone, summaryStart,
          static_cast<std::uint32_t>(summary.size()), 0);
    entry(4, u"Note", 2, 1, kNone, kNone, kNone, noteStart, static_cast<std::uint32_t>(note.size()), 0);
    file.insert(file.end(), dir.begin(), dir.end());

    Bytes miniFatBytes;
    for (auto v : miniFat)
        putU32(miniFatBytes, v);
    appendSector(miniFatBytes);
    appendSector(mini);
    if (!workbookSmall)
        appendSector(workbook);
    return file;
}

} // namespace

ForeignWorkbook buildForeignWorkbook(ForeignSize size) {
    const bool large = size == ForeignSize::Large;
    std::vector<Rec> g;
    g.push_back({0x0809, bof(0x0005)});
    g.push_back({0x00E1, b16({0x04B0})});
    g.push_back({0x00C1, b16({0})});
    g.push_back({0x00E2, {}});
    Bytes access;
    putText(access, u"Other Writer", false, false);
    // The body is padded with spaces to a fixed 112 bytes.
    access.resize(112, ' ');
    g.push_back({0x005C, access});
    g.push_back({0x0042, b16({1251})});
    g.push_back({0x0161, b16({0})});
    // Sheet ids 1 and 2. The append test expects the new sheets to continue with 3 and 4.
    g.push_back({0x013D, b16({1, 2})});
    g.push_back({0x009C, b16({14})});
    g.push_back({0x0019, b16({0})});
    g.push_back({0x0012, b16({0})});
    g.push_back({0x0013, b16({0})});
    g.push_back({0x0040, b16({0})});
    g.push_back({0x008D, b16({0})});
    g.push_back({0x003D, b16({0x0168, 0x001E, 0x3C00, 0x2000, 0x0038, 0, 0, 1, 0x0258})});
    g.push_back({0x0022, b16({0})});
    g.push_back({0x000E, b16({1})});
    g.push_back({0x01B7, b16({0})});
    g.push_back({0x00DA, b16({0})});
    g.push_back({0x0031, font(u"Times New Roman", 240, 400)});
    g.push_back({0x0031, font(u"Times New Roman", 240, 700)});
    g.push_back({0x0031, font(u"Courier New", 200, 400)});
    g.push_back({0x0031, font(u"Courier New", 200, 700)});
    g.push_back({0x0031, font(u"Arial", 160, 700)});
    g.push_back({0x041E, format(5, u"#,##0\"р.\";\\-#,##0\"р.\"", true)});
    g.push_back({0x041E, format(164, u"0.000", false)});
    g.push_back({0x041E, format(165, u"yyyy-mm-dd", false)});
    g.push_back({0x041E, format(166, u"#,##0.00", false)});
    // Cell formats 0 to 14 are styles. The sheets' cells use 15 to 18, and 19 is a user style.
    g.push_back({0x00E0, xf(0, 0, true, 0x00)});
    for (int i = 1; i < 15; ++i)
        g.push_back({0x00E0, xf(1, 0, true, 0xF4)});
    g.push_back({0x00E0, xf(0, 0, false, 0xF8)});   // 15
    g.push_back({0x00E0, xf(1, 165, false, 0xF8)}); // 16: date
    g.push_back({0x00E0, xf(0, 164, false, 0xF8)}); // 17: three decimals
    g.push_back({0x00E0, xf(2, 0, false, 0xF8)});   // 18
    g.push_back({0x00E0, xf(3, 166, true, 0xF4)});  // 19: a user style
    g.push_back({0x0293, b16({0x8000, 0xFF00})});
    g.push_back({0x0293, Bytes{0x01, 0x80, 0x03, 0xFF}});
    g.push_back({0x0160, b16({1})});
    Bytes sheet1;
    // The first four bytes are the sheet's stream position, patched once the size of the globals
    // is known.
    putU32(sheet1, 0);
    putU8(sheet1, 0);
    putU8(sheet1, 0);
    putText(sheet1, u"Data", false, true);
    g.push_back({0x0085, sheet1});
    Bytes sheet2;
    putU32(sheet2, 0);
    putU8(sheet2, 0);
    putU8(sheet2, 0);
    // Итоги needs 16-bit characters, and its five characters fit the 8-bit count.
    putText(sheet2, u"Итоги", true, true);
    g.push_back({0x0085, sheet2});
    g.push_back({0x008C, b16({7, 7})});
    const auto strings = sharedStrings(large, large ? 6 : 4);
    g.push_back({0x00FC, strings[0]});
    for (std::size_t i = 1; i < strings.size(); ++i)
        g.push_back({0x003C, strings[i]});
    // The EXTSST body: a first field of 8, then a stream position patched below, the in-record
    // offset 12 and a zero.
    Bytes extsst = b16({8});
    putU32(extsst, 0);
    putU16(extsst, 12);
    putU16(extsst, 0);
    g.push_back({0x00FF, extsst});
    g.push_back({0x000A, {}});

    std::vector<std::size_t> pos;
    // This draft layout from position 0 gives each record's position and the total size of the
    // globals.
    const Bytes globalsDraft = layOut(g, 0, pos);
    // The one EXTSST bucket: the first string, 12 bytes into the SST record.
    const std::size_t sst = indexOf(g, 0x00FC);
    // 12 is the SST record's 4-byte header plus its two 32-bit counts, so the position points to
    // the first string.
    setU32(g[indexOf(g, 0x00FF)].body.data() + 2, static_cast<std::uint32_t>(pos[sst] + 12));

    ForeignWorkbook book;
    // The sheets follow the globals directly, so each sheet's base is the total size of everything
    // before it.
    ForeignSheet data = dataSheet(large, globalsDraft.size());
    // dataSheet leaves these two cells empty; in the large book they hold shared strings 3 and 4.
    if (large) {
        data.cells[2][3] = textCell(utf8(longString()));
        data.cells[2][4] = textCell("после продолжения");
    }
    ForeignSheet totals = totalsSheet(globalsDraft.size() + data.bytes.size());
    setU32(g[indexOf(g, 0x0085, 0)].body.data(), data.position);
    setU32(g[indexOf(g, 0x0085, 1)].body.data(), totals.position);
    std::vector<std::size_t> again;
    // The second layout uses the patched bodies. The sizes are unchanged, so data.position and
    // totals.position still point to the sheets.
    book.workbookStream = layOut(g, 0, again);
    book.workbookStream.insert(book.workbookStream.end(), data.bytes.begin(), data.bytes.end());
    book.workbookStream.insert(book.workbookStream.end(), totals.bytes.begin(), totals.bytes.end());
    book.sheets = {std::move(data), std::move(totals)};
    book.summaryInformation = summaryInformation();
    const std::string noteText = "Заметка другой программы";
    // The note is the UTF-8 bytes of the text, 46 of them.
    book.note.assign(noteText.begin(), noteText.end());
    book.file = compoundFile(book.workbookStream, book.summaryInformation, book.note);
    return book;
}

} // namespace korvana::xls::testing
