/*
 * Parses a placeable metafile into a WmfFile for tests, stopping at the first structural problem,
 * recording it in problem and keeping the fields read so far. readWmf checks the 22-byte placeable
 * header and its checksum, then the metafile header, then walks the records. While walking, it
 * mirrors the object table with lowest-free-slot allocation to count creations, deletions and the
 * peak number of live objects. all() and polylines() then query the stored records, which exclude
 * the end record.
 */
#include "wmf_test_reader.h"

#include <algorithm>

namespace korvana::picture::testing {

namespace {

// Little-endian reads with no bounds check, so callers must first make sure that at + 2 (or at +
// 4) fits in b.
int le16(const QByteArray& b, qsizetype at) {
    return std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8);
}
std::uint32_t le32(const QByteArray& b, qsizetype at) {
    return std::uint32_t(le16(b, at)) | (std::uint32_t(le16(b, at + 2)) << 16);
}

} // namespace

// Parameters are 16-bit little-endian words, so index 1 reads bytes 2 and 3 of params; i16 reads
// the same word as signed, so 0xFFFF gives -1.
int WmfRecord::u16(int index) const {
    return le16(params, 2 * index);
}
int WmfRecord::i16(int index) const {
    return std::int16_t(u16(index));
}

std::vector<const WmfRecord*> WmfFile::all(std::uint16_t function) const {
    std::vector<const WmfRecord*> out;
    for (const WmfRecord& r : records)
        if (r.function == function)
            out.push_back(&r);
    return out;
}

std::vector<std::vector<QPoint>> WmfFile::polylines() const {
    std::vector<std::vector<QPoint>> out;
    // Each record holds a count word followed by x, y pairs: params 2, 0, 0, 5, 5 give (0,0) and
    // (5,5). A piece that starts where the previous one ends is appended without repeating the
    // shared point.
    for (const WmfRecord* r : all(0x0325)) {
        std::vector<QPoint> points;
        for (int i = 0; i < r->u16(0); ++i)
            points.emplace_back(r->i16(1 + 2 * i), r->i16(2 + 2 * i));
        if (!out.empty() && !points.empty() && out.back().back() == points.front())
            out.back().insert(out.back().end(), points.begin() + 1, points.end());
        else
            out.push_back(points);
    }
    return out;
}

WmfFile readWmf(const QByteArray& b) {
    WmfFile f;
    if (b.size() < 22 + 18)
        return f.problem = "file too short", f;
    if (le32(b, 0) != 0x9AC6CDD7u)
        return f.problem = "no placeable key", f;
    int checksum = 0;
    // The checksum XORs the first ten 16-bit words (bytes 0 to 19) and must equal the word at byte
    // 20.
    for (int i = 0; i < 10; ++i)
        checksum ^= le16(b, 2 * i);
    if (checksum != le16(b, 20))
        return f.problem = "placeable checksum wrong", f;
    f.left = std::int16_t(le16(b, 6));
    f.top = std::int16_t(le16(b, 8));
    f.right = std::int16_t(le16(b, 10));
    f.bottom = std::int16_t(le16(b, 12));
    f.unitsPerInch = le16(b, 14);
    const qsizetype h = 22;
    if (le16(b, h) != 1 || le16(b, h + 2) != 9 || le16(b, h + 4) != 0x0300)
        return f.problem = "bad metafile header", f;
    // The size field counts words from the metafile header to the end of the file, so doubled it
    // must equal the bytes after the 22-byte placeable header.
    if (qsizetype(le32(b, h + 6)) * 2 != b.size() - h)
        return f.problem = "header size differs from the file size", f;
    f.objectCount = le16(b, h + 10);
    f.maxRecordWords = le32(b, h + 12);

    std::vector<bool> table(std::size_t(f.objectCount), false);
    qsizetype at = h + 18;
    bool sawEof = false;
    std::uint32_t largest = 0;
    // Each record starts with a 32-bit size in words and a 16-bit function, so fewer than 3 words
    // cannot hold it; a 5-word record has 4 parameter bytes and moves at forward by 10.
    while (at + 6 <= b.size()) {
        const std::uint32_t words = le32(b, at);
        if (words < 3 || at + qsizetype(words) * 2 > b.size())
            return f.problem = "record runs past the end", f;
        // This is updated before the end-record check, so the end record's size also counts toward
        // the maximum.
        largest = std::max(largest, words);
        WmfRecord r{std::uint16_t(le16(b, at + 4)), b.mid(at + 6, qsizetype(words) * 2 - 6)};
        at += qsizetype(words) * 2;
        if (r.function == 0) {
            sawEof = true;
            break;
        }
        // Creations take the lowest free slot, as the engine assigns them; the table size comes
        // from the header, so more live objects than it allows are reported.
        if (r.function == 0x02FA || r.function == 0x02FB || r.function == 0x02FC) {
            auto free = std::find(table.begin(), table.end(), false);
            if (free == table.end())
                return f.problem = "object table overflow", f;
            *free = true;
            ++f.created;
        } else if (r.function == 0x01F0 || r.function == 0x012D) {
            const int slot = r.u16(0);
            if (slot >= f.objectCount || !table[std::size_t(slot)])
                return f.problem = "select or delete of an empty slot", f;
            if (r.function == 0x01F0) {
                table[std::size_t(slot)] = false;
                ++f.deleted;
            }
        }
        // The count is sampled after each record, so the moment after a new object's creation and
        // before the old one's deletion is included in the peak.
        f.maxLiveObjects = std::max(f.maxLiveObjects, int(std::count(table.begin(), table.end(), true)));
        f.records.push_back(std::move(r));
    }
    // The end record must be the last bytes of the file; trailing bytes are rejected.
    if (!sawEof || at != b.size())
        return f.problem = "no end record at the end of the file", f;
    if (largest != f.maxRecordWords)
        return f.problem = "maximum record size wrong", f;
    return f;
}

} // namespace korvana::picture::testing
