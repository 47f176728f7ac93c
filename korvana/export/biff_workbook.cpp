/*
 * Holds a BIFF8 Workbook stream as editable parts and writes it back. The globals are a list of
 * records, the shared string table is a list of record bodies, the existing sheet substreams are
 * one untouched byte block, and new sheets are kept in memory or in a spill file. A workbook comes
 * from createNew or parse; addTable then makes sure the two cell formats exist, picks unique sheet
 * names, builds the sheets and inserts their BOUNDSHEET records. writeStream, which serialize
 * uses, lays out the globals, old sheets, new sheets and padding. It patches the BOUNDSHEET
 * positions, and the INDEX positions inside the old sheets, for the changed size of the globals.
 */
#include "export/biff_workbook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "export/biff_records.h"
#include "export/export_error.h"
#include "export/spill_file.h"
#include "export/text_utf16.h"

namespace korvana::xls {

using namespace biff;

namespace {

Bytes fontBody() {
    Bytes b;
    putU16(b, 200);    // 10 points in twips
    putU16(b, 0);      // no italic, strike-out, outline, shadow
    putU16(b, 0x7FFF); // automatic colour
    putU16(b, 400);    // normal weight
    putU16(b, 0);      // no super/subscript
    putU8(b, 0);       // no underline
    putU8(b, 2);       // swiss family
    putU8(b, 204);     // Cyrillic character set
    putU8(b, 0);
    putShortString(b, u"Arial");
    return b;
}

Bytes formatBody(std::uint16_t id, std::u16string_view code) {
    Bytes b;
    putU16(b, id);
    putString(b, code);
    return b;
}

// An XF record: font, number format, whether it is a style, its parent style, the byte of
// "attribute used" flags (bit 2 number format, 3 font, 4 alignment, 5 border, 6 fill, 7 protection).
Bytes xfBody(std::uint16_t font, std::uint16_t format, bool style, std::uint16_t parent,
             std::uint8_t usedFlags) {
    Bytes b;
    putU16(b, font);
    putU16(b, format);
    // Bit 0 is always set, bit 2 marks a style, and bits 4..15 hold the parent XF index; styles
    // pass 0x0FFF there.
    putU16(b, static_cast<std::uint16_t>(0x0001 | (style ? 0x0004 : 0) | ((parent & 0x0FFF) << 4)));
    putU8(b, 0x20); // general horizontal, bottom vertical alignment
    putU8(b, 0);    // no rotation
    putU8(b, 0);    // no indent
    putU8(b, usedFlags);
    putU32(b, 0);      // no borders
    putU32(b, 0);      // no border colours, no fill pattern
    putU16(b, 0x20C0); // fill colours: system foreground and background
    return b;
}

Bytes styleNormalBody() {
    Bytes b;
    putU16(b, 0x8000); // built-in style of XF 0
    putU8(b, 0);       // "Normal"
    putU8(b, 0xFF);
    return b;
}

Bytes window1Body() {
    Bytes b;
    putU16(b, 0);
    putU16(b, 0);
    putU16(b, 0x4000);
    putU16(b, 0x2000);
    putU16(b, 0x0038); // scroll bars and sheet tabs shown
    putU16(b, 0);      // active sheet
    putU16(b, 0);      // first visible tab
    putU16(b, 1);      // selected sheets
    putU16(b, 0x0258); // tab bar width ratio
    return b;
}

// Cuts base so that base plus suffix fits the 31 units a sheet name may have, without leaving half
// of a surrogate pair at the end. With a 40-unit base and the suffix " (2)", the base keeps 27
// units. The suffix must be at most 31 units.
std::u16string fitName(std::u16string base, std::u16string_view suffix) {
    const std::size_t room = 31 - suffix.size();
    if (base.size() > room) {
        base.resize(room);
        if (!base.empty() && base.back() >= 0xD800 && base.back() <= 0xDBFF)
            base.pop_back();
    }
    base += suffix;
    return base;
}

// Replaces control characters, as well as :, \, /, ?, *, [ and ], with an underscore, and does the
// same to an apostrophe at either end. It then cuts the name to 31 units; an empty request stays
// empty.
std::u16string sanitizeSheetName(std::u16string_view requested) {
    std::u16string name;
    for (const char16_t u : requested) {
        const bool bad = u < 0x20 || u == u':' || u == u'\\' || u == u'/' || u == u'?' || u == u'*' ||
                         u == u'[' || u == u']';
        name.push_back(bad ? u'_' : u);
    }
    if (!name.empty() && name.front() == u'\'')
        name.front() = u'_';
    if (!name.empty() && name.back() == u'\'')
        name.back() = u'_';
    return fitName(std::move(name), u"");
}

// Decimal digits of n as UTF-16; the do loop gives "0" for zero.
std::u16string decimal(std::size_t n) {
    std::u16string s;
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n > 0);
    return s;
}

struct RecordView {
    std::uint16_t type;
    std::size_t bodyPos;
    std::size_t length;
};

// Reads the type and length of the record at pos and checks that its header and body end at or
// before limit. Callers set limit to the end of the region being walked.
RecordView recordAt(const Bytes& stream, std::size_t pos, std::size_t limit) {
    if (pos + 4 > limit)
        throwDamaged("запись выходит за конец потока");
    const RecordView r{getU16(stream.data() + pos), pos + 4, getU16(stream.data() + pos + 2)};
    if (r.bodyPos + r.length > limit)
        throwDamaged("запись выходит за конец потока");
    return r;
}

// The end of the substream (just past its EOF) that starts at `start` with a BIFF8 BOF; nested
// BOF .. EOF blocks (embedded charts) belong to it. Stream positions inside INDEX records at its
// top level are collected.
std::size_t walkSubstream(const Bytes& stream, std::size_t start, std::size_t limit,
                          std::vector<std::size_t>& indexFields) {
    const RecordView bof = recordAt(stream, start, limit);
    if (bof.type != kBof || bof.length < 4 || getU16(stream.data() + bof.bodyPos) != kBiff8)
        throwDamaged("по адресу листа нет начала листа BIFF8 (BOF)");
    std::size_t pos = start;
    // The starting BOF makes depth 1, and only the EOF that brings it back to 0 ends the walk.
    int depth = 0;
    for (;;) {
        if (pos >= limit)
            throwDamaged("лист не завершён записью EOF");
        const RecordView r = recordAt(stream, pos, limit);
        if (r.type == kBof) {
            ++depth;
        } else if (r.type == kEof) {
            if (--depth == 0)
                return r.bodyPos + r.length;
        } else if (r.type == kIndex && depth == 1) {
            // Every 4-byte field from body offset 12 onward is taken as a stream position. Each is
            // recorded by its own absolute place in the stream, so writeStream can shift it.
            for (std::size_t off = 12; off + 4 <= r.length; off += 4)
                indexFields.push_back(r.bodyPos + off);
        }
        pos = r.bodyPos + r.length;
    }
}

} // namespace

BiffWorkbook BiffWorkbook::createNew() {
    BiffWorkbook book;
    auto add = [&](std::uint16_t type, Bytes body) {
        book.globals_.push_back(Record{type, std::move(body)});
    };
    add(kBof, bofBody(kGlobalsSubstream));
    add(kCodePage, u16Body(1200)); // UTF-16
    add(kWindow1, window1Body());
    add(kDateMode, u16Body(0)); // 1900 date system
    // Four identical font records.
    for (int i = 0; i < 4; ++i)
        add(kFont, fontBody());
    // 164 is also the lowest id ensureCellFormats would assign, since it counts upward from 163.
    add(kFormat, formatBody(164, kDateTimeFormat));
    add(kXf, xfBody(0, 0, true, 0x0FFF, 0x00)); // style "Normal"
    for (int i = 1; i < 15; ++i)
        add(kXf, xfBody(0, 0, true, 0x0FFF, 0xF4)); // the other built-in styles
    // ensureCellFormats later finds XF 15 and 16 byte-identical to what it wants and reuses them,
    // so these indexes are the ones the cells get.
    add(kXf, xfBody(0, 0, false, 0, 0x00));         // 15: default cell format
    add(kXf, xfBody(0, 164, false, 0, 0x04));       // 16: date-time cells
    add(kStyle, styleNormalBody());
    // This SST body stays empty in globals_; buildGlobals writes sst_ in its place.
    add(kSst, {}); // placeholder of the shared string table
    add(kEof, {});
    // The first SST body starts with 8 bytes for the total and unique counts, which buildGlobals
    // fills in.
    book.sst_.push_back(Bytes(8, 0));
    // HISTORY is held as taken, in upper case like every entry, so no new sheet gets that name.
    book.takenNames_.push_back(u"HISTORY");
    return book;
}

BiffWorkbook BiffWorkbook::parse(Bytes stream) {
    BiffWorkbook book;
    if (stream.size() < 4)
        throwDamaged("поток Workbook пуст");
    const std::uint16_t firstType = getU16(stream.data());
    // Older BIFF versions are recognised by their own BOF record types, before the BIFF8 header is
    // read.
    if (std::find(std::begin(kOldBofTypes), std::end(kOldBofTypes), firstType) != std::end(kOldBofTypes))
        throw FormatProblem(ExportErrorReason::OldFormat, "книга BIFF2–BIFF4");
    const RecordView bof = recordAt(stream, 0, stream.size());
    if (bof.type != kBof || bof.length < 4)
        throwDamaged("поток Workbook не начинается с записи BOF");
    const std::uint16_t version = getU16(stream.data() + bof.bodyPos);
    // BIFF5 uses the same BOF type with a lower version; any version above BIFF8 is treated as
    // damaged.
    if (version < kBiff8)
        throw FormatProblem(ExportErrorReason::OldFormat, "книга BIFF5");
    if (version != kBiff8)
        throwDamaged("неизвестная версия BIFF");
    if (getU16(stream.data() + bof.bodyPos + 2) != kGlobalsSubstream)
        throwDamaged("поток Workbook не начинается с общих записей книги");

    // Globals, BOF .. EOF.
    std::size_t pos = 0;
    // Every globals record up to and including the first EOF is copied. A FILEPASS record there
    // marks an encrypted workbook and stops the parse.
    for (;;) {
        if (pos >= stream.size())
            throwDamaged("общие записи книги не завершены записью EOF");
        const RecordView r = recordAt(stream, pos, stream.size());
        if (r.type == kFilePass)
            throw FormatProblem(ExportErrorReason::Encrypted, "книга защищена паролем");
        book.globals_.push_back(
            Record{r.type, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(r.bodyPos),
                                 stream.begin() + static_cast<std::ptrdiff_t>(r.bodyPos + r.length))});
        pos = r.bodyPos + r.length;
        if (r.type == kEof)
            break;
    }
    // The end of the old globals is where the old sheets were measured from; writeStream compares
    // it with the new globals size to find how far the sheets move.
    book.oldGlobalsEnd_ = static_cast<std::uint32_t>(pos);

    // Sheets: positions from BOUNDSHEET8, each a BIFF8 substream, none overlapping.
    std::vector<std::uint32_t> positions;
    for (const auto& rec : book.globals_) {
        if (rec.type == kDateMode && rec.body.size() >= 2)
            book.dates1904_ = getU16(rec.body.data()) == 1;
        if (rec.type != kBoundSheet)
            continue;
        // Existing names are reserved in upper case. The sheet position comes from the first 4
        // bytes of the BOUNDSHEET body and must lie past the globals.
        book.takenNames_.push_back(upperCase(boundSheetName(rec.body)));
        const std::uint32_t at = getU32(rec.body.data());
        if (at < pos || at >= stream.size())
            throwDamaged("адрес листа вне потока Workbook");
        positions.push_back(at);
    }
    book.takenNames_.push_back(u"HISTORY");
    // Once sorted, each substream can only be walked up to the next one's start, so sheets cannot
    // overlap; duplicate positions are rejected first.
    std::sort(positions.begin(), positions.end());
    if (std::adjacent_find(positions.begin(), positions.end()) != positions.end())
        throwDamaged("два листа с одним адресом");
    std::size_t keptEnd = pos;
    std::vector<std::size_t> indexFields;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const std::size_t limit = i + 1 < positions.size() ? positions[i + 1] : stream.size();
        keptEnd = walkSubstream(stream, positions[i], limit, indexFields);
    }
    // kept_ runs from the end of the globals to the EOF of the last sheet, including any bytes
    // between sheets. Bytes after that EOF are dropped, and with no sheets kept_ is empty.
    book.kept_.assign(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                      stream.begin() + static_cast<std::ptrdiff_t>(keptEnd));
    // INDEX positions are stored relative to the start of kept_.
    for (const std::size_t field : indexFields)
        book.indexFields_.push_back(field - pos);

    book.parseSharedStrings();
    return book;
}

void BiffWorkbook::parseSharedStrings() {
    // The SST record and the CONTINUE records after it become the placeholder and sst_; EXTSST
    // records are dropped (serialize writes a new one after the SST).
    std::vector<Record> kept;
    bool seen = false;
    for (std::size_t i = 0; i < globals_.size(); ++i) {
        Record& rec = globals_[i];
        if (rec.type == kExtSst)
            continue;
        if (rec.type != kSst) {
            kept.push_back(std::move(rec));
            continue;
        }
        if (seen)
            throwDamaged("в книге две таблицы строк SST");
        seen = true;
        sst_.push_back(std::move(rec.body));
        // The CONTINUE records right after the SST belong to it; their bodies follow in order.
        while (i + 1 < globals_.size() && globals_[i + 1].type == kContinue)
            sst_.push_back(std::move(globals_[++i].body));
        kept.push_back(Record{kSst, {}});
    }
    globals_ = std::move(kept);
    // Without an SST, sst_ stays empty and internString creates one on first use.
    if (!seen)
        return;

    if (sst_[0].size() < 8)
        throwDamaged("запись SST слишком коротка");
    sstTotal_ = getU32(sst_[0].data());
    const std::uint32_t unique = getU32(sst_[0].data() + 4);
    std::size_t bytes = 0;
    for (const auto& body : sst_)
        bytes += body.size();
    // Each string needs at least its 3-byte header, so a count above a third of the bytes cannot
    // be right; this also bounds the reserve below.
    if (unique > 0x7FFFFFFF || sstTotal_ > 0x7FFFFFFF || unique > bytes / 3) // a string takes 3 bytes or more
        throwDamaged("неверное число строк в SST");
    std::size_t rec = 0;
    std::size_t pos = 8;
    // Moves to the start of the next body; running out of bodies means the declared count was too
    // large.
    auto nextRecord = [&]() {
        if (++rec >= sst_.size())
            throwDamaged("таблица строк SST короче объявленной");
        pos = 0;
    };
    // Steps over bytes across record boundaries without reading a flags byte, as used for the
    // formatting runs and phonetic data.
    auto skip = [&](std::size_t n) {
        while (n > 0) {
            if (pos == sst_[rec].size())
                nextRecord();
            const std::size_t take = std::min(n, sst_[rec].size() - pos);
            pos += take;
            n -= take;
        }
    };
    stringLocations_.reserve(unique);
    for (std::uint32_t index = 0; index < unique; ++index) {
        // A string that starts at a record boundary begins at offset 0 of the next body.
        if (pos == sst_[rec].size())
            nextRecord();
        const Bytes* body = &sst_[rec];
        // The 3-byte header, and the run count and phonetic size after it, must all lie in the
        // same body.
        if (body->size() - pos < 3)
            throwDamaged("заголовок строки SST разорван");
        // The location is recorded for every string, plain or not, so EXTSST can be rebuilt.
        stringLocations_.push_back(
            StringLocation{static_cast<std::uint32_t>(rec), static_cast<std::uint32_t>(pos)});
        const std::size_t count = getU16(body->data() + pos);
        const std::uint8_t flags = (*body)[pos + 2];
        pos += 3;
        const bool rich = (flags & 0x08) != 0;
        const bool phonetic = (flags & 0x04) != 0;
        bool wide = (flags & 0x01) != 0;
        std::size_t runs = 0;
        std::size_t extra = 0;
        if (rich) {
            if (body->size() - pos < 2)
                throwDamaged("заголовок строки SST разорван");
            runs = getU16(body->data() + pos);
            pos += 2;
        }
        if (phonetic) {
            if (body->size() - pos < 4)
                throwDamaged("заголовок строки SST разорван");
            extra = getU32(body->data() + pos);
            pos += 4;
        }
        std::u16string text;
        text.reserve(count);
        // Characters may continue in the next body. That body begins with a fresh flags byte,
        // which can switch between 8- and 16-bit units; available counts only whole units.
        while (text.size() < count) {
            const std::size_t unit = wide ? 2 : 1;
            const std::size_t available = (sst_[rec].size() - pos) / unit;
            if (available == 0) {
                nextRecord(); // characters continue after a fresh flags byte
                if (sst_[rec].empty())
                    throwDamaged("пустая запись CONTINUE в SST");
                wide = (sst_[rec][0] & 0x01) != 0;
                pos = 1;
                continue;
            }
            const std::size_t n = std::min(available, count - text.size());
            const auto part = readUnits(sst_[rec], pos, n, wide);
            // readUnits cannot fail here, because n units fit in what is left of the body.
            text += *part;
            pos += n * unit;
        }
        skip(runs * 4 + extra);
        // Only plain strings can be reused by internString; for duplicates, emplace keeps the
        // first index.
        if (!rich && !phonetic)
            plainStrings_.emplace(std::move(text), index);
    }
    // The last string must end exactly at the end of the last body.
    if (rec + 1 != sst_.size() || pos != sst_[rec].size())
        throwDamaged("в таблице строк SST лишние данные");
    sstUnique_ = unique;
}

// Both searches return an index into globals_, or kNpos when no record has that type.
std::size_t BiffWorkbook::findLast(std::uint16_t type) const {
    for (std::size_t i = globals_.size(); i-- > 0;)
        if (globals_[i].type == type)
            return i;
    return kNpos;
}

std::size_t BiffWorkbook::findFirst(std::uint16_t type) const {
    for (std::size_t i = 0; i < globals_.size(); ++i)
        if (globals_[i].type == type)
            return i;
    return kNpos;
}

BiffWorkbook::CellFormats BiffWorkbook::ensureCellFormats() {
    // Cached after the first call, so later tables reuse the same two XF indexes.
    if (formatsReady_)
        return formats_;
    if (findFirst(kFont) == kNpos)
        throwDamaged("в книге нет ни одного шрифта");
    const std::size_t firstXf = findFirst(kXf);
    if (firstXf == kNpos)
        throwDamaged("в книге нет форматов ячеек XF");

    // The date-time number format: an existing FORMAT with the same code, or a new one.
    std::optional<std::uint16_t> dateFormat;
    // Counting starts at 163, so a new id is at least 164. With FORMAT ids 164 and 170 present,
    // the new one is 171.
    std::uint16_t highest = 163;
    for (const auto& rec : globals_) {
        if (rec.type != kFormat)
            continue;
        if (rec.body.size() < 5)
            throwDamaged("запись FORMAT слишком коротка");
        const std::uint16_t id = getU16(rec.body.data());
        // FORMAT body: id at 0, character count at 2, flags at 4, characters from 5.
        const auto code = readUnits(rec.body, 5, getU16(rec.body.data() + 2), (rec.body[4] & 1) != 0);
        if (!code)
            throwDamaged("запись FORMAT обрезана");
        highest = std::max(highest, id);
        if (*code == kDateTimeFormat && !dateFormat)
            dateFormat = id;
    }
    if (!dateFormat) {
        if (highest == 0xFFFF)
            throwDamaged("в книге нет свободного номера формата");
        dateFormat = static_cast<std::uint16_t>(highest + 1);
        const std::size_t lastFormat = findLast(kFormat);
        // A new FORMAT goes after the last one, or just before the first XF when there is none.
        const std::size_t at = lastFormat != kNpos ? lastFormat + 1 : firstXf;
        globals_.insert(globals_.begin() + static_cast<std::ptrdiff_t>(at),
                        Record{kFormat, formatBody(*dateFormat, kDateTimeFormat)});
    }

    // The two cell XFs: byte-identical existing ones, or new ones after the last XF.
    std::vector<const Bytes*> xfs;
    // The parent is the first XF whose style bit (bit 2 of byte 4) is set, or 0 if none; the new
    // cell XFs point to it.
    std::optional<std::uint16_t> parent;
    for (const auto& rec : globals_) {
        if (rec.type != kXf)
            continue;
        if (rec.body.size() < 6)
            throwDamaged("запись XF слишком коротка");
        if (!parent && (rec.body[4] & 0x04) != 0)
            parent = static_cast<std::uint16_t>(xfs.size());
        xfs.push_back(&rec.body);
    }
    // For a workbook from createNew, the parent is 0 and these match XF 15 and 16 exactly, so
    // nothing is added.
    const Bytes wanted[2] = {xfBody(0, 0, false, parent.value_or(0), 0x00),
                             xfBody(0, *dateFormat, false, parent.value_or(0), 0x04)};
    std::uint16_t ids[2] = {};
    std::vector<Bytes> added;
    for (int k = 0; k < 2; ++k) {
        const auto found =
            std::find_if(xfs.begin(), xfs.end(), [&](const Bytes* b) { return *b == wanted[k]; });
        if (found != xfs.end()) {
            ids[k] = static_cast<std::uint16_t>(found - xfs.begin());
        } else {
            // A new XF's index is its place after all existing ones. This holds because the new
            // XFs are inserted in order right after the last XF.
            ids[k] = static_cast<std::uint16_t>(xfs.size() + added.size());
            added.push_back(wanted[k]);
        }
    }
    if (xfs.size() + added.size() > 0xFFF)
        throwDamaged("в книге слишком много форматов ячеек");
    // xfs points into globals_, so the inserts come only after its last use. findLast cannot
    // return kNpos here, since an XF was found above.
    std::size_t at = findLast(kXf) + 1;
    for (auto& body : added)
        globals_.insert(globals_.begin() + static_cast<std::ptrdiff_t>(at++), Record{kXf, std::move(body)});

    formats_ = CellFormats{ids[0], ids[1]};
    formatsReady_ = true;
    return formats_;
}

std::uint32_t BiffWorkbook::internString(const std::u16string& text) {
    // sstTotal_ counts every reference, repeats included, while sstUnique_ counts distinct
    // entries.
    ++sstTotal_;
    if (const auto found = plainStrings_.find(text); found != plainStrings_.end())
        return found->second;
    // The SST is inserted before the last EOF; sst_ starts with room for the two counts.
    if (sst_.empty()) {
        // A workbook without a shared string table gets one just before its EOF.
        globals_.insert(globals_.begin() + static_cast<std::ptrdiff_t>(findLast(kEof)), Record{kSst, {}});
        sst_.push_back(Bytes(8, 0));
    }
    const bool wide = !allCompressible(text);
    const std::size_t unit = wide ? 2 : 1;
    // The header and the first character stay in one record.
    if (sst_.back().size() + 3 + (text.empty() ? 0 : unit) > kMaxRecordBody)
        sst_.emplace_back();
    // The location is taken after any new body is started. For example, a 16-bit string arriving
    // when the body holds 8220 bytes needs 8220 + 3 + 2 > 8224 bytes, so it begins a fresh body
    // with no flags byte ahead of its header.
    stringLocations_.push_back(StringLocation{static_cast<std::uint32_t>(sst_.size() - 1),
                                              static_cast<std::uint32_t>(sst_.back().size())});
    putU16(sst_.back(), static_cast<std::uint16_t>(text.size()));
    putU8(sst_.back(), wide ? 1 : 0);
    std::size_t done = 0;
    while (done < text.size()) {
        // Room counts whole units; with one byte left, a 16-bit string gets 0 and moves to a new
        // body.
        const std::size_t room = (kMaxRecordBody - sst_.back().size()) / unit;
        if (room == 0) {
            sst_.emplace_back();
            putU8(sst_.back(), wide ? 1 : 0); // the characters continue after a flags byte
            continue;
        }
        const std::size_t n = std::min(room, text.size() - done);
        putUnits(sst_.back(), std::u16string_view(text).substr(done, n), wide);
        done += n;
    }
    // New strings are stored plain and registered for reuse.
    const auto index = sstUnique_++;
    plainStrings_.emplace(text, index);
    return index;
}

std::vector<std::u16string> BiffWorkbook::allocateNames(std::u16string_view requestedName,
                                                        std::size_t parts) {
    // Names are compared in upper case against takenNames_.
    auto taken = [&](const std::u16string& name) {
        return std::find(takenNames_.begin(), takenNames_.end(), upperCase(name)) != takenNames_.end();
    };
    std::vector<std::u16string> names;
    const std::u16string base = sanitizeSheetName(requestedName);
    // Numbering starts at 1 for the default name (Лист1) and at 2 for a requested one, and keeps
    // rising across parts. Example: "Data" free with 3 parts gives Data, Data (2), Data (3); if
    // Data is taken, the first part becomes Data (2).
    std::size_t n = base.empty() ? 1 : 2;
    for (std::size_t part = 0; part < parts; ++part) {
        std::u16string name;
        if (part == 0 && !base.empty() && !taken(base)) {
            name = base;
        } else {
            for (;; ++n) {
                name = base.empty() ? fitName(u"Лист", decimal(n)) : fitName(base, u" (" + decimal(n) + u")");
                if (!taken(name))
                    break;
            }
            ++n;
        }
        // Each chosen name is reserved at once, so later parts and later calls avoid it.
        takenNames_.push_back(upperCase(name));
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::u16string> BiffWorkbook::addTable(std::u16string_view requestedName,
                                                   const TableSource& table) {
    const std::size_t rows = table.rowCount();
    const std::size_t columns = table.columnCount();
    if (columns > kMaxColumns)
        throw FormatProblem(ExportErrorReason::InvalidTable,
                            "в таблице " + std::to_string(columns) +
                                " столбцов, а лист Excel вмещает не больше 256");
    const CellFormats xf = ensureCellFormats();
    // One sheet per kMaxRowsPerSheet rows, rounded up, and at least one, so an empty table still
    // gets a sheet.
    const std::size_t parts = std::max<std::size_t>(1, (rows + kMaxRowsPerSheet - 1) / kMaxRowsPerSheet);
    const std::vector<std::u16string> names = allocateNames(requestedName, parts);

    // New BOUNDSHEETs go after the last existing one. Without any, they go before the first of the
    // listed records or before the final EOF. findFirst gives kNpos for a missing type, which min
    // ignores.
    std::size_t insertAt = findLast(kBoundSheet);
    if (insertAt != kNpos) {
        ++insertAt;
    } else {
        insertAt = globals_.size() - 1; // before EOF, unless one of these comes earlier
        for (const std::uint16_t type : {kCountry, kSupBook, kExternSheet, kName, kMsoDrawingGroup, kSst})
            insertAt = std::min(insertAt, findFirst(type));
    }
    for (std::size_t part = 0; part < parts; ++part) {
        // Only the first sheet of a workbook with no sheet at all is marked selected; once its
        // BOUNDSHEET is inserted, later parts are not.
        const bool active = newSheets_.empty() && kept_.empty() && findFirst(kBoundSheet) == kNpos;
        const std::size_t begin = part * kMaxRowsPerSheet;
        const std::size_t end = std::min(rows, begin + kMaxRowsPerSheet);
        Bytes body;
        putU32(body, 0); // stream position, set when serializing
        putU8(body, 0);  // visible
        putU8(body, 0);  // worksheet
        putShortString(body, names[part]);
        Bytes sheet = buildSheet(table, begin, end, xf, active);
        // The size is kept separately because a spilled sheet leaves an empty buffer in
        // newSheets_.
        newSheetSizes_.push_back(sheet.size());
        if (spill_ != nullptr) {
            // A spilled sheet is appended to the spill file and freed from memory; only its offset
            // there is kept.
            spillOffsets_.push_back(spill_->size());
            spill_->append(sheet);
            sheet = Bytes();
            if (spill_->size() + kept_.size() > 0x7FFFFFFF) // fail before writing sheets that cannot fit
                throw FormatProblem(ExportErrorReason::InvalidTable, "книга Excel получилась бы больше 2 ГБ");
        } else {
            spillOffsets_.push_back(0);
        }
        newSheets_.push_back(std::move(sheet));
        globals_.insert(globals_.begin() + static_cast<std::ptrdiff_t>(insertAt++),
                        Record{kBoundSheet, std::move(body), static_cast<int>(newSheets_.size() - 1)});
        addTabId();
    }
    return names;
}

void BiffWorkbook::addTabId() {
    // TABID lists one id per sheet in tab order; a new sheet gets the next unused id.
    const std::size_t at = findFirst(kTabId);
    if (at == kNpos)
        return;
    Bytes& ids = globals_[at].body;
    std::uint16_t highest = 0;
    // Reads 16-bit ids; an odd trailing byte is ignored here and dropped by the resize below. With
    // ids 1 and 2 the new one is 3; an empty TABID gets 1.
    for (std::size_t i = 0; i + 1 < ids.size(); i += 2)
        highest = std::max(highest, getU16(ids.data() + i));
    if (highest == 0xFFFF || ids.size() + 2 > kMaxRecordBody)
        throwDamaged("в записи TABID нет места для нового листа");
    ids.resize(ids.size() & ~std::size_t{1});
    putU16(ids, static_cast<std::uint16_t>(highest + 1));
}

std::vector<std::u16string> BiffWorkbook::sheetNames() const {
    // Names of all sheets, old and new, in BOUNDSHEET order.
    std::vector<std::u16string> names;
    for (const auto& rec : globals_)
        if (rec.type == kBoundSheet)
            names.push_back(boundSheetName(rec.body));
    return names;
}

Bytes BiffWorkbook::buildGlobals(std::vector<Fixup>& fixups) const {
    Bytes out;
    out.reserve(65536);
    for (const auto& rec : globals_) {
        if (rec.type == kBoundSheet) {
            // The position field is the first 4 bytes of the body, just past the 4-byte header. A
            // negative newSheet marks a sheet from the parsed stream, whose old position is kept
            // for shifting.
            fixups.push_back(Fixup{out.size() + 4, rec.newSheet, getU32(rec.body.data())});
            appendRecord(out, rec.type, rec.body);
        } else if (rec.type == kSst) {
            std::vector<std::size_t> recordStarts;
            for (std::size_t k = 0; k < sst_.size(); ++k) {
                // Positions count from the start of out, which is the start of the stream since
                // the globals come first.
                recordStarts.push_back(out.size());
                if (k == 0) {
                    // The two counts go into a copy, so sst_ keeps its placeholder.
                    Bytes first = sst_[0];
                    setU32(first.data(), sstTotal_);
                    setU32(first.data() + 4, sstUnique_);
                    appendRecord(out, kSst, first);
                } else {
                    appendRecord(out, kContinue, sst_[k]);
                }
            }
            // EXTSST: for every dsst-th string its stream position and its offset in its record.
            // (Beyond 8 million strings the bucket size stops at 65535 and the list is cut to what
            // one record holds; Excel uses the list only to find strings faster.)
            const std::uint32_t perBucket = std::clamp<std::uint32_t>(sstUnique_ / 128 + 1, 8, 0xFFFF);
            Bytes ext;
            putU16(ext, static_cast<std::uint16_t>(perBucket));
            for (std::size_t i = 0; i < stringLocations_.size() && ext.size() + 8 <= kMaxRecordBody;
                 i += perBucket) {
                const StringLocation& at = stringLocations_[i];
                // The offset includes the 4-byte record header.
                const std::size_t inRecord = 4 + at.offset;
                putU32(ext, static_cast<std::uint32_t>(recordStarts[at.record] + inRecord));
                putU16(ext, static_cast<std::uint16_t>(inRecord));
                putU16(ext, 0);
            }
            appendRecord(out, kExtSst, ext);
        } else {
            appendRecord(out, rec.type, rec.body);
        }
    }
    return out;
}

std::uint64_t BiffWorkbook::streamSize() const {
    // Builds the globals only to measure them, then adds the old and new sheets. The result is at
    // least kMinStreamSize because writeStream pads to it.
    std::vector<Fixup> fixups;
    std::uint64_t size = buildGlobals(fixups).size() + kept_.size();
    for (const std::uint64_t s : newSheetSizes_)
        size += s;
    if (size > 0x7FFFFFFF)
        throw FormatProblem(ExportErrorReason::InvalidTable, "книга Excel получилась бы больше 2 ГБ");
    return std::max<std::uint64_t>(size, kMinStreamSize);
}

void BiffWorkbook::writeStream(const ByteSink& sink) const {
    // Globals, the existing sheets (moved by the growth of the globals), the new sheets, padding.
    std::vector<Fixup> fixups;
    Bytes globals = buildGlobals(fixups);
    const std::size_t keptStart = globals.size();
    // Example: the old globals ended at 5000 and the new ones take 5600, so shift is 600. If they
    // shrink to 4800, shift is 2^32 - 200, and the unsigned addition wraps to position - 200.
    const std::uint32_t shift = static_cast<std::uint32_t>(keptStart) - oldGlobalsEnd_; // modulo 2^32
    std::vector<std::uint64_t> sheetStarts;
    std::uint64_t end = keptStart + kept_.size();
    for (const std::uint64_t s : newSheetSizes_) {
        // New sheets follow the old ones, in the order they were added.
        sheetStarts.push_back(end);
        end += s;
    }
    if (end > 0x7FFFFFFF)
        throw FormatProblem(ExportErrorReason::InvalidTable, "книга Excel получилась бы больше 2 ГБ");
    for (const Fixup& f : fixups) {
        const std::uint32_t position =
            f.newSheet >= 0 ? static_cast<std::uint32_t>(sheetStarts[f.newSheet]) : f.oldPosition + shift;
        setU32(globals.data() + f.at, position);
    }
    sink(globals.data(), globals.size());
    if (!kept_.empty()) {
        // kept_ is copied because this method leaves the object unchanged; a zero INDEX field
        // stays zero.
        Bytes kept = kept_;
        for (const std::size_t field : indexFields_) {
            std::uint8_t* p = kept.data() + field;
            if (const std::uint32_t v = getU32(p); v != 0)
                setU32(p, v + shift);
        }
        sink(kept.data(), kept.size());
    }
    for (std::size_t i = 0; i < newSheetSizes_.size(); ++i) {
        // A sheet with an empty buffer but a nonzero size was spilled, so it is copied from the
        // spill file.
        if (spill_ != nullptr && newSheets_[i].empty() && newSheetSizes_[i] > 0)
            spill_->copyTo(spillOffsets_[i], newSheetSizes_[i], sink);
        else
            sink(newSheets_[i].data(), newSheets_[i].size());
    }
    // Padding brings a short stream up to kMinStreamSize, the size streamSize reports.
    if (end < kMinStreamSize) {
        const Bytes zeros(kMinStreamSize - end, 0);
        sink(zeros.data(), zeros.size());
    }
}

Bytes BiffWorkbook::serialize() const {
    Bytes out;
    // Reserving streamSize builds the globals one extra time before writeStream builds them again.
    out.reserve(static_cast<std::size_t>(streamSize()));
    writeStream(
        [&](const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); });
    return out;
}

} // namespace korvana::xls
