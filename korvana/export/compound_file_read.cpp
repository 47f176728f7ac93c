/*
 * Turns the bytes of a compound file into a tree of CfbEntry values. Reader checks the header in
 * its constructor; read() then loads the FAT (from the header's DIFAT entries, then the DIFAT
 * sector chain), the directory, the root's mini stream and the MiniFAT, and only after that walks
 * the directory's sibling trees from the root, copying each stream's bytes. The visited_ flags
 * persist across the whole walk, so an entry reached twice through any parent counts as damage.
 * The free functions at the end wrap Reader or compare names by their capitals.
 */
#include "export/compound_file.h"

#include <algorithm>
#include <cstring>

#include "export/compound_file_format.h"
#include "export/export_error.h"
#include "export/text_utf16.h"

namespace korvana::xls {

using namespace cfb;

namespace {

// One directory slot as stored. left, right and child are indices into entries_, or kNoStream for
// none; size is kept as 64 bits because version 4 stores it that way.
struct RawEntry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    std::uint32_t child = kNoStream;
    std::array<std::uint8_t, 16> clsid{};
    std::uint32_t stateBits = 0;
    std::uint64_t creationTime = 0;
    std::uint64_t modifiedTime = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
};

// Keeps only a reference to the file's bytes, so the buffer must outlive the Reader. The
// constructor validates the header, and read() relies on that.
class Reader {
public:
    explicit Reader(const Bytes& file) : file_(file) { readHeader(); }

    CfbEntry read() {
        readFat();
        readDirectory();
        readMiniStream();
        visited_.assign(entries_.size(), false);
        // Entry 0 always exists here, because readDirectory throws on an empty directory or a
        // first entry that is not the root.
        const RawEntry& rootRaw = entries_[0];
        CfbEntry root = makeEntry(rootRaw);
        // The root is marked as visited so that a sibling link pointing back to entry 0 is caught
        // as a loop.
        visited_[0] = true;
        fillChildren(root, rootRaw.child, 0);
        return root;
    }

    const CompoundFileHeader& header() const { return header_; }

private:
    void readHeader() {
        if (!hasCompoundFileSignature(file_))
            throw FormatProblem(ExportErrorReason::NotWorkbook, "нет подписи составного документа");
        if (file_.size() < 512)
            throwDamaged("файл обрезан: нет полного заголовка составного документа");
        const std::uint8_t* h = file_.data();
        header_.majorVersion = getU16(h + 26);
        // 0xFFFE is the byte order mark; any other value means the file is not little-endian as
        // the format requires.
        if (getU16(h + 28) != 0xFFFE)
            throwDamaged("неверный порядок байтов в заголовке составного документа");
        const std::uint16_t shift = getU16(h + 30);
        // The sector shift must match the version: 9 gives 512-byte sectors for version 3, and 12
        // gives 4096-byte sectors for version 4.
        if (!((header_.majorVersion == 3 && shift == 9) || (header_.majorVersion == 4 && shift == 12)))
            throwDamaged("неизвестная версия или размер сектора составного документа");
        // A mini sector shift of 6 means 64-byte mini sectors; the readers below assume this size
        // and the 4096-byte cutoff.
        if (getU16(h + 32) != 6 || getU32(h + 56) != kMiniStreamCutoff)
            throwDamaged("неверные параметры малых секторов составного документа");
        header_.sectorSize = 1u << shift;
        header_.fatSectors = getU32(h + 44);
        header_.firstDirectorySector = getU32(h + 48);
        header_.firstMiniFatSector = getU32(h + 60);
        header_.miniFatSectors = getU32(h + 64);
        header_.firstDifatSector = getU32(h + 68);
        header_.difatSectors = getU32(h + 72);
        sectorSize_ = header_.sectorSize;
        // The first sector-sized block holds the header, so a file must extend past it to contain
        // any sector.
        if (file_.size() <= sectorSize_)
            throwDamaged("в составном документе нет ни одного сектора");
        // Sector n starts at (n + 1) * sectorSize. For example, a 2000-byte file with 512-byte
        // sectors gives ceil(1488 / 512) = 3 sectors, the third cut short.
        sectorCount_ = ceilDiv(file_.size() - sectorSize_, sectorSize_);
        if (header_.fatSectors == 0 || header_.fatSectors > sectorCount_)
            throwDamaged("неверное число секторов FAT");
        if (header_.difatSectors > sectorCount_)
            throwDamaged("неверное число секторов DIFAT");
    }

    // A whole sector; the last sector of a file may be cut short, and its missing bytes read as 0.
    void copySector(std::uint32_t sector, std::uint8_t* out) const {
        if (sector >= sectorCount_)
            throwDamaged("ссылка на сектор за концом файла");
        // Because sector < sectorCount_, offset is below the file size, so the subtraction on the
        // next line cannot wrap.
        const std::uint64_t offset = (static_cast<std::uint64_t>(sector) + 1) * sectorSize_;
        const std::uint64_t available = std::min<std::uint64_t>(sectorSize_, file_.size() - offset);
        std::memcpy(out, file_.data() + offset, available);
        std::memset(out + available, 0, sectorSize_ - available);
    }

    void readFat() {
        std::vector<std::uint32_t> fatSectors;
        const std::uint8_t* h = file_.data();
        // The header itself holds up to 109 FAT sector numbers, starting at offset 76.
        for (std::uint32_t i = 0; i < kHeaderDifatEntries && fatSectors.size() < header_.fatSectors; ++i)
            fatSectors.push_back(getU32(h + 76 + 4 * i));
        std::uint32_t difat = header_.firstDifatSector;
        std::uint32_t difatRead = 0;
        Bytes sector(sectorSize_);
        // The last four bytes of each DIFAT sector link to the next DIFAT sector. With 512-byte
        // sectors, that leaves 127 FAT sector numbers per DIFAT sector.
        const std::uint32_t perDifat = sectorSize_ / 4 - 1;
        while (fatSectors.size() < header_.fatSectors) {
            // Counting the DIFAT sectors read against the header's total ends a DIFAT chain that
            // loops back on itself.
            if (difat == kEndOfChain || difat == kFreeSect || difatRead >= header_.difatSectors)
                throwDamaged("список секторов FAT (DIFAT) короче, чем указано в заголовке");
            copySector(difat, sector.data());
            ++difatRead;
            for (std::uint32_t i = 0; i < perDifat && fatSectors.size() < header_.fatSectors; ++i)
                fatSectors.push_back(getU32(sector.data() + 4 * i));
            difat = getU32(sector.data() + 4 * perDifat);
        }
        const std::uint32_t perFat = sectorSize_ / 4;
        // Each FAT sector holds sectorSize / 4 links, which is 128 for 512-byte sectors.
        fat_.resize(static_cast<std::size_t>(fatSectors.size()) * perFat);
        for (std::size_t s = 0; s < fatSectors.size(); ++s) {
            copySector(fatSectors[s], sector.data());
            for (std::uint32_t i = 0; i < perFat; ++i)
                fat_[s * perFat + i] = getU32(sector.data() + 4 * i);
        }
    }

    // The sectors of a chain in order. Stops at ENDOFCHAIN; a link outside the FAT or the file, a
    // special value inside the chain or a sector met twice is damage.
    std::vector<std::uint32_t> chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                     std::uint64_t limit) const {
        // limit is how many sectors can be addressed: the file's sectors for the FAT, or the mini
        // stream's 64-byte sectors for the MiniFAT.
        std::vector<std::uint32_t> sectors;
        std::vector<bool> seen(table.size(), false);
        std::uint32_t current = start;
        while (current != kEndOfChain) {
            // Anything above kMaxRegSect is a special marker such as FREESECT or FATSECT; apart
            // from ENDOFCHAIN, these are not allowed inside a chain.
            if (current > kMaxRegSect || current >= table.size() || current >= limit)
                throwDamaged("цепочка секторов ведёт за пределы файла");
            if (seen[current])
                throwDamaged("цепочка секторов замкнута в кольцо");
            seen[current] = true;
            sectors.push_back(current);
            current = table[current];
        }
        return sectors;
    }

    // With wholeChain set, size is ignored and every sector of the chain is returned; this is used
    // for the directory and the MiniFAT, whose sizes are not stored. Otherwise the result is
    // trimmed to size.
    Bytes readRegular(std::uint32_t start, std::uint64_t size, bool wholeChain) const {
        const auto sectors = chain(start, fat_, sectorCount_);
        if (!wholeChain && static_cast<std::uint64_t>(sectors.size()) * sectorSize_ < size)
            throwDamaged("цепочка секторов короче потока");
        Bytes out(sectors.size() * static_cast<std::size_t>(sectorSize_));
        for (std::size_t i = 0; i < sectors.size(); ++i)
            copySector(sectors[i], out.data() + i * sectorSize_);
        if (!wholeChain)
            out.resize(static_cast<std::size_t>(size));
        return out;
    }

    void readDirectory() {
        const Bytes dir = readRegular(header_.firstDirectorySector, 0, true);
        // Each directory entry takes 128 bytes; a partial slot at the end of the chain is ignored.
        const std::size_t count = dir.size() / kDirEntrySize;
        if (count == 0)
            throwDamaged("в составном документе нет каталога");
        entries_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = dir.data() + i * kDirEntrySize;
            RawEntry& e = entries_[i];
            e.type = p[66];
            // Type 0 marks an unused slot. It keeps its defaults, and fillChildren rejects it if a
            // link ever reaches it.
            if (e.type == 0)
                continue;
            const std::uint16_t nameBytes = getU16(p + 64);
            // The stored byte count includes the terminating null, so 64 bytes means 31 units; the
            // loop below leaves that terminator out.
            if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0)
                throwDamaged("неверная длина имени в каталоге составного документа");
            for (std::uint16_t k = 0; k + 2 < nameBytes; k += 2)
                e.name.push_back(static_cast<char16_t>(getU16(p + k)));
            e.left = getU32(p + 68);
            e.right = getU32(p + 72);
            e.child = getU32(p + 76);
            std::memcpy(e.clsid.data(), p + 80, 16);
            e.stateBits = getU32(p + 96);
            e.creationTime = getU64(p + 100);
            e.modifiedTime = getU64(p + 108);
            e.start = getU32(p + 116);
            // Version 3 stores only the low 32 bits of the size; the high half of that field is
            // not read.
            e.size = header_.majorVersion == 3 ? getU32(p + 120) : getU64(p + 120);
        }
        if (entries_[0].type != static_cast<std::uint8_t>(CfbEntryType::Root))
            throwDamaged("первая запись каталога не является корнем");
    }

    void readMiniStream() {
        const RawEntry& root = entries_[0];
        // The root's size is the length of the mini stream, which is stored in regular sectors.
        if (root.size > 0)
            miniStream_ = readRegular(root.start, root.size, false);
        // The MiniFAT is read as a whole chain; its stated sector count only decides whether there
        // is one at all.
        if (header_.miniFatSectors > 0 && header_.firstMiniFatSector != kEndOfChain) {
            const Bytes raw = readRegular(header_.firstMiniFatSector, 0, true);
            miniFat_.resize(raw.size() / 4);
            for (std::size_t i = 0; i < miniFat_.size(); ++i)
                miniFat_[i] = getU32(raw.data() + 4 * i);
        }
    }

    Bytes readStream(const RawEntry& e) const {
        if (e.size == 0)
            return {};
        // Streams of 4096 bytes or more live in regular sectors; smaller ones live in the mini
        // stream.
        if (e.size >= kMiniStreamCutoff)
            return readRegular(e.start, e.size, false);
        // Limiting the chain to whole mini sectors keeps every memcpy below inside miniStream_.
        const auto sectors = chain(e.start, miniFat_, miniStream_.size() / kMiniSectorSize);
        if (static_cast<std::uint64_t>(sectors.size()) * kMiniSectorSize < e.size)
            throwDamaged("цепочка малых секторов короче потока");
        Bytes out(static_cast<std::size_t>(e.size));
        std::size_t done = 0;
        for (const std::uint32_t s : sectors) {
            // A chain may hold more sectors than the size needs, and the extra ones are skipped.
            if (done >= out.size())
                break;
            const std::size_t n = std::min<std::size_t>(kMiniSectorSize, out.size() - done);
            std::memcpy(out.data() + done, miniStream_.data() + static_cast<std::size_t>(s) * kMiniSectorSize,
                        n);
            done += n;
        }
        return out;
    }

    CfbEntry makeEntry(const RawEntry& raw) const {
        CfbEntry e;
        e.name = raw.name;
        e.type = static_cast<CfbEntryType>(raw.type);
        e.clsid = raw.clsid;
        e.stateBits = raw.stateBits;
        e.creationTime = raw.creationTime;
        e.modifiedTime = raw.modifiedTime;
        // Only streams carry bytes here; storages get their children later through fillChildren.
        if (e.type == CfbEntryType::Stream)
            e.data = readStream(raw);
        return e;
    }

    // The entries of the sibling tree rooted at `first` become children of `parent`; storages are
    // filled in turn. An entry reached twice anywhere in the tree is damage (it would loop).
    void fillChildren(CfbEntry& parent, std::uint32_t first, int depth) {
        // The depth bound caps recursion through nested storages.
        if (depth > 64)
            throwDamaged("слишком глубокое дерево каталога составного документа");
        // Siblings are walked with an explicit stack rather than recursion, so a long left or
        // right spine cannot deepen the call stack.
        std::vector<std::uint32_t> pending;
        if (first != kNoStream)
            pending.push_back(first);
        std::vector<std::uint32_t> ids;
        while (!pending.empty()) {
            const std::uint32_t id = pending.back();
            pending.pop_back();
            if (id >= entries_.size())
                throwDamaged("ссылка на несуществующую запись каталога");
            if (visited_[id])
                throwDamaged("дерево каталога составного документа замкнуто в кольцо");
            visited_[id] = true;
            const RawEntry& raw = entries_[id];
            // The root's type (5), an unused slot (0) or an unknown type inside a tree is
            // rejected.
            if (raw.type != static_cast<std::uint8_t>(CfbEntryType::Storage) &&
                raw.type != static_cast<std::uint8_t>(CfbEntryType::Stream))
                throwDamaged("в дереве каталога запись неизвестного типа");
            ids.push_back(id);
            if (raw.left != kNoStream)
                pending.push_back(raw.left);
            if (raw.right != kNoStream)
                pending.push_back(raw.right);
        }
        parent.children.reserve(ids.size());
        std::vector<std::u16string> names;
        for (const std::uint32_t id : ids) {
            if (entries_[id].name.empty())
                throwDamaged("запись каталога без имени");
            // Names are compared by their capitals, as findChild does, so two siblings that differ
            // only in case count as duplicates.
            names.push_back(upperCase(entries_[id].name));
            parent.children.push_back(makeEntry(entries_[id]));
        }
        std::sort(names.begin(), names.end());
        if (std::adjacent_find(names.begin(), names.end()) != names.end())
            throwDamaged("два элемента каталога с одним именем");
        // children[k] was built from ids[k], in the same order. Storages are filled only after all
        // their siblings are collected.
        for (std::size_t k = 0; k < ids.size(); ++k)
            if (parent.children[k].type == CfbEntryType::Storage)
                fillChildren(parent.children[k], entries_[ids[k]].child, depth + 1);
    }

    const Bytes& file_;
    CompoundFileHeader header_;
    std::uint32_t sectorSize_ = 0;
    std::uint64_t sectorCount_ = 0;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::vector<RawEntry> entries_;
    std::vector<bool> visited_;
    Bytes miniStream_;
};

} // namespace

// A linear search that upper-cases each child's name on every call.
CfbEntry* CfbEntry::findChild(std::u16string_view childName) {
    const std::u16string wanted = upperCase(childName);
    for (auto& c : children)
        if (upperCase(c.name) == wanted)
            return &c;
    return nullptr;
}

const CfbEntry* CfbEntry::findChild(std::u16string_view childName) const {
    // Reuses the non-const search, which only reads the children.
    return const_cast<CfbEntry*>(this)->findChild(childName);
}

CfbEntry makeRootEntry() {
    CfbEntry root;
    root.name = u"Root Entry";
    root.type = CfbEntryType::Root;
    return root;
}

bool hasCompoundFileSignature(const Bytes& file) {
    return file.size() >= sizeof kSignature && std::memcmp(file.data(), kSignature, sizeof kSignature) == 0;
}

CfbEntry readCompoundFile(const Bytes& file) {
    return Reader(file).read();
}

CompoundFileHeader readCompoundFileHeader(const Bytes& file) {
    // Only the header is checked; the FAT and the directory are not read.
    return Reader(file).header();
}

// Length decides first, so "AB" comes before "ABC". Names equal apart from case, such as "ab" and
// "AB", are neither less than the other.
bool compoundNameLess(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = upperCase(a[i]);
        const char16_t y = upperCase(b[i]);
        if (x != y)
            return x < y;
    }
    return false;
}

} // namespace korvana::xls
