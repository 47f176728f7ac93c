/*
 * Serialises a tree of CfbEntry storages and streams as a compound file with 512-byte sectors,
 * passing every byte to a ByteSink in one forward pass. writeCompoundFile builds a Writer. Its
 * constructor checks the tree, numbers the entries into flat_ and gives every sector its number
 * before anything is written, so a bad tree throws before the sink gets a byte. write() then emits
 * the header, the large streams, the mini stream, the mini FAT, the directory, the FAT and the
 * DIFAT. That is the same order in which layout() numbered the sectors, so the two must always
 * change together.
 */
#include "export/compound_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "export/compound_file_format.h"

namespace korvana::xls {

using namespace cfb;

namespace {

// One directory entry as written. left, right and child are ids into flat_ that form the sibling
// trees, start is the first sector (a mini sector for small streams) and size is the length in
// bytes. The CfbEntry itself is only read through a const pointer.
struct FlatEntry {
    const CfbEntry* entry = nullptr;
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    std::uint32_t child = kNoStream;
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
};

class Writer {
public:
    // The root is id 0. flatten must run before layout, because layout reads every entry's size
    // and sibling links.
    explicit Writer(const CfbEntry& root) {
        flat_.push_back(FlatEntry{&root});
        flatten(0);
        layout();
    }

    void write(const ByteSink& sink) const {
        writeHeader(sink);
        // Large streams, each padded to whole sectors.
        for (const auto& f : flat_)
            if (f.entry->type == CfbEntryType::Stream && f.size >= kMiniStreamCutoff) {
                // A produced stream goes to the sink as it is generated. Its sector count was
                // already fixed from producedSize during layout.
                if (f.entry->produce)
                    writeProduced(sink, *f.entry);
                else
                    writePadded(sink, f.entry->data.data(), f.entry->data.size(), kWriteSectorSize);
            }
        // The mini stream: small streams each padded to 64 bytes, the whole padded to a sector.
        std::uint64_t miniWritten = 0;
        for (const auto& f : flat_)
            if (f.entry->type == CfbEntryType::Stream && f.size > 0 && f.size < kMiniStreamCutoff) {
                if (f.entry->produce) {
                    // A small produced stream is gathered into memory first, because writePadded
                    // needs one buffer. Such a stream is always under the mini-stream cutoff.
                    const Bytes small = producedBytes(*f.entry);
                    writePadded(sink, small.data(), small.size(), kMiniSectorSize);
                } else {
                    writePadded(sink, f.entry->data.data(), f.entry->data.size(), kMiniSectorSize);
                }
                // miniWritten counts padded bytes, matching the mini sectors layout assigned; for
                // example, a 100-byte stream adds 128.
                miniWritten += ceilDiv(f.size, kMiniSectorSize) * kMiniSectorSize;
            }
        // Fills out the last mini-stream sector: 640 bytes written in 2 sectors adds 384 zeros.
        // With no small streams, both values are 0 and nothing is written.
        writeZeros(sink, ministreamSectors_ * kWriteSectorSize - miniWritten);
        writeTable(sink, miniFat_);
        writeDirectory(sink);
        writeTable(sink, fat_);
        writeDifat(sink);
    }

private:
    // A stream entry only gets its size here. A storage appends its children as one block of ids
    // in name order, links them into a balanced tree under its child field, and then recurses into
    // each child, so siblings always have consecutive ids.
    void flatten(std::size_t index) {
        const CfbEntry& entry = *flat_[index].entry;
        if (entry.type == CfbEntryType::Stream) {
            // For a produced stream the size is taken on trust from producedSize. writeProduced
            // and producedBytes check that value against the real output later.
            const std::uint64_t size = entry.produce ? entry.producedSize : entry.data.size();
            if (size >= 0x100000000ULL)
                throw std::invalid_argument("compound file stream of 4 GiB or more");
            flat_[index].size = size;
            return;
        }
        std::vector<const CfbEntry*> sorted;
        for (const auto& c : entry.children) {
            // Names take 1 to 31 UTF-16 units, which leaves room for the zero terminator in the
            // 64-byte name field that writeDirectory fills.
            if (c.name.empty() || c.name.size() > 31)
                throw std::invalid_argument("compound file entry name empty or longer than 31 units");
            if (c.type == CfbEntryType::Root)
                throw std::invalid_argument("compound file root entry below the root");
            sorted.push_back(&c);
        }
        std::sort(sorted.begin(), sorted.end(),
                  [](const CfbEntry* a, const CfbEntry* b) { return compoundNameLess(a->name, b->name); });
        // After sorting, any neighbouring pair that is not strictly increasing compares equal
        // under compoundNameLess. This is how duplicate names are caught.
        for (std::size_t i = 1; i < sorted.size(); ++i)
            if (!compoundNameLess(sorted[i - 1]->name, sorted[i]->name))
                throw std::invalid_argument("two compound file siblings with the same name");
        // All children are pushed before any is recursed into, so they occupy ids firstId to
        // firstId+n-1, the range that balancedTree expects.
        const std::size_t firstId = flat_.size();
        for (const CfbEntry* c : sorted)
            flat_.push_back(FlatEntry{c});
        flat_[index].child = balancedTree(firstId, firstId + sorted.size());
        for (std::size_t id = firstId; id < firstId + sorted.size(); ++id)
            flatten(id);
    }

    // Ids [lo, hi) are siblings in name order; the middle one becomes the subtree's root.
    std::uint32_t balancedTree(std::size_t lo, std::size_t hi) {
        if (lo >= hi)
            return kNoStream;
        // Example: siblings at ids 1 to 5 give root 3, with 2 (left child 1) and 5 (left child 4)
        // below it. An empty range yields kNoStream.
        const std::size_t mid = lo + (hi - lo) / 2;
        flat_[mid].left = balancedTree(lo, mid);
        flat_[mid].right = balancedTree(mid + 1, hi);
        return static_cast<std::uint32_t>(mid);
    }

    // Links sectors start to start+count-1 into one chain in table, each entry pointing to the
    // next and the last to kEndOfChain. A count of 0 writes nothing.
    void chainRun(std::vector<std::uint32_t>& table, std::uint32_t start, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i)
            table[start + i] = (i + 1 == count) ? kEndOfChain : start + i + 1;
    }

    // Numbers sectors from the first sector after the header, in write order: large streams, mini
    // stream, mini FAT, directory, FAT, DIFAT. runs collects each contiguous chain of regular
    // sectors for the FAT.
    void layout() {
        std::uint32_t next = 0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs; // regular sector runs
        for (auto& f : flat_)
            if (f.entry->type == CfbEntryType::Stream && f.size >= kMiniStreamCutoff) {
                const auto count = static_cast<std::uint32_t>(ceilDiv(f.size, kWriteSectorSize));
                f.start = next;
                runs.emplace_back(next, count);
                next += count;
            }
        // Small streams in the mini stream.
        std::uint32_t miniNext = 0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> miniRuns;
        // Streams with 0 < size < kMiniStreamCutoff take 64-byte mini sectors. Empty streams get
        // no sectors and keep start kEndOfChain.
        for (auto& f : flat_)
            if (f.entry->type == CfbEntryType::Stream && f.size > 0 && f.size < kMiniStreamCutoff) {
                const auto count = static_cast<std::uint32_t>(ceilDiv(f.size, kMiniSectorSize));
                f.start = miniNext;
                miniRuns.emplace_back(miniNext, count);
                miniNext += count;
            }
        const std::uint64_t miniBytes = static_cast<std::uint64_t>(miniNext) * kMiniSectorSize;
        ministreamSectors_ = static_cast<std::uint32_t>(ceilDiv(miniBytes, kWriteSectorSize));
        // The root entry describes the mini stream: its size is the bytes of all mini sectors, and
        // its start is the mini stream's first regular sector.
        flat_[0].size = miniBytes;
        flat_[0].start = ministreamSectors_ > 0 ? next : kEndOfChain;
        if (ministreamSectors_ > 0)
            runs.emplace_back(next, ministreamSectors_);
        next += ministreamSectors_;

        // The mini FAT has one entry per mini sector, rounded up to whole sectors. Entries beyond
        // the last mini sector stay kFreeSect.
        miniFatSectors_ = static_cast<std::uint32_t>(ceilDiv(miniNext, kEntriesPerSector));
        miniFat_.assign(static_cast<std::size_t>(miniFatSectors_) * kEntriesPerSector, kFreeSect);
        for (const auto& [start, count] : miniRuns)
            chainRun(miniFat_, start, count);
        firstMiniFat_ = miniFatSectors_ > 0 ? next : kEndOfChain;
        if (miniFatSectors_ > 0)
            runs.emplace_back(next, miniFatSectors_);
        next += miniFatSectors_;

        // There is always at least one directory sector, because flat_ always holds the root.
        directorySectors_ =
            static_cast<std::uint32_t>(ceilDiv(flat_.size(), kWriteSectorSize / kDirEntrySize));
        firstDirectory_ = next;
        runs.emplace_back(next, directorySectors_);
        next += directorySectors_;

        // The FAT covers every sector, its own and the DIFAT's included.
        std::uint32_t fatCount = static_cast<std::uint32_t>(ceilDiv(next, kEntriesPerSector));
        std::uint32_t difatCount = 0;
        // More FAT sectors can call for more DIFAT sectors, and both need FAT entries of their
        // own, so fatCount grows until its entries cover every sector. Each DIFAT sector lists one
        // FAT sector fewer than it has entries, because its last entry links to the next DIFAT
        // sector. Example, assuming 128 four-byte entries per 512-byte sector and no DIFAT: next =
        // 300 starts fatCount at 3, 384 entries cover 303 sectors, and the loop stops at once.
        for (;;) {
            difatCount = fatCount > kHeaderDifatEntries
                             ? static_cast<std::uint32_t>(
                                   ceilDiv(fatCount - kHeaderDifatEntries, kEntriesPerSector - 1))
                             : 0;
            if (static_cast<std::uint64_t>(fatCount) * kEntriesPerSector >=
                static_cast<std::uint64_t>(next) + fatCount + difatCount)
                break;
            ++fatCount;
        }
        // FAT and DIFAT sectors are not chained but marked kFatSect and kDifSect. Both blocks sit
        // contiguously after the directory, which writeHeader and writeDifat rely on when they
        // list them as firstFat_ + i.
        fat_.assign(static_cast<std::size_t>(fatCount) * kEntriesPerSector, kFreeSect);
        for (const auto& [start, count] : runs)
            chainRun(fat_, start, count);
        firstFat_ = next;
        for (std::uint32_t i = 0; i < fatCount; ++i)
            fat_[next + i] = kFatSect;
        firstDifat_ = difatCount > 0 ? next + fatCount : kEndOfChain;
        for (std::uint32_t i = 0; i < difatCount; ++i)
            fat_[next + fatCount + i] = kDifSect;
        fatSectors_ = fatCount;
        difatSectors_ = difatCount;
    }

    // Builds one sector-sized header. The first kHeaderDifatEntries FAT sector numbers go in the
    // header itself and any further ones go in DIFAT sectors.
    void writeHeader(const ByteSink& sink) const {
        Bytes h(kWriteSectorSize, 0);
        std::memcpy(h.data(), kSignature, sizeof kSignature);
        setU16(h.data() + 24, 0x003E); // minor version
        setU16(h.data() + 26, 3);      // major version 3: 512-byte sectors
        setU16(h.data() + 28, 0xFFFE); // little-endian
        setU16(h.data() + 30, 9);      // sector shift
        setU16(h.data() + 32, 6);      // mini sector shift
        setU32(h.data() + 40, 0);      // directory sectors (always 0 in version 3)
        setU32(h.data() + 44, fatSectors_);
        setU32(h.data() + 48, firstDirectory_);
        setU32(h.data() + 52, 0);
        setU32(h.data() + 56, kMiniStreamCutoff);
        setU32(h.data() + 60, firstMiniFat_);
        setU32(h.data() + 64, miniFatSectors_);
        setU32(h.data() + 68, firstDifat_);
        setU32(h.data() + 72, difatSectors_);
        for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i)
            setU32(h.data() + 76 + 4 * i, i < fatSectors_ ? firstFat_ + i : kFreeSect);
        sink(h.data(), h.size());
    }

    // Writes count zero bytes, in chunks of at most one sector taken from a static buffer.
    static void writeZeros(const ByteSink& sink, std::uint64_t count) {
        static constexpr std::uint8_t zeros[kWriteSectorSize] = {};
        while (count > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof zeros));
            sink(zeros, n);
            count -= n;
        }
    }

    // Writes size bytes, then zeros up to the next multiple of unit. For example, 100 bytes with
    // unit 64 adds 28 zeros, and size 0 writes nothing at all.
    static void writePadded(const ByteSink& sink, const std::uint8_t* data, std::size_t size,
                            std::uint32_t unit) {
        if (size > 0)
            sink(data, size);
        writeZeros(sink, ceilDiv(size, unit) * unit - size);
    }

    // A produced stream straight to the sink, padded to whole sectors.
    static void writeProduced(const ByteSink& sink, const CfbEntry& entry) {
        std::uint64_t written = 0;
        entry.produce([&](const std::uint8_t* data, std::size_t size) {
            written += size;
            // An overrun is caught chunk by chunk, before the excess reaches the sink. A stream of
            // the wrong length would shift every later sector that layout placed.
            if (written > entry.producedSize)
                throw std::logic_error("compound file stream longer than announced");
            if (size > 0)
                sink(data, size);
        });
        if (written != entry.producedSize)
            throw std::logic_error("compound file stream shorter than announced");
        writeZeros(sink, ceilDiv(written, kWriteSectorSize) * kWriteSectorSize - written);
    }

    // Gathers a small produced stream in memory. Unlike writeProduced, it checks the length only
    // once the whole stream is collected.
    static Bytes producedBytes(const CfbEntry& entry) {
        Bytes out;
        entry.produce(
            [&](const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); });
        if (out.size() != entry.producedSize)
            throw std::logic_error("compound file stream of another size than announced");
        return out;
    }

    // Writes each entry as 4 bytes. Tables were already sized to whole sectors, and an empty mini
    // FAT writes nothing, matching miniFatSectors_ of 0.
    static void writeTable(const ByteSink& sink, const std::vector<std::uint32_t>& table) {
        Bytes out;
        out.reserve(table.size() * 4);
        for (const std::uint32_t v : table)
            putU32(out, v);
        if (!out.empty())
            sink(out.data(), out.size());
    }

    // Builds all directory sectors in memory. Slots past the last entry stay zero except for their
    // three links, which are set to kNoStream.
    void writeDirectory(const ByteSink& sink) const {
        Bytes out(static_cast<std::size_t>(directorySectors_) * kWriteSectorSize, 0);
        const std::size_t slots = out.size() / kDirEntrySize;
        for (std::size_t i = 0; i < slots; ++i) {
            std::uint8_t* p = out.data() + i * kDirEntrySize;
            setU32(p + 68, kNoStream);
            setU32(p + 72, kNoStream);
            setU32(p + 76, kNoStream);
            if (i >= flat_.size())
                continue;
            const FlatEntry& f = flat_[i];
            const CfbEntry& e = *f.entry;
            const std::u16string name = e.type == CfbEntryType::Root ? u"Root Entry" : e.name;
            for (std::size_t k = 0; k < name.size(); ++k)
                setU16(p + 2 * k, name[k]);
            // The length field counts bytes including the zero terminator, so "Root Entry" (10
            // units) gives 22. The terminator is already zero in the buffer.
            setU16(p + 64, static_cast<std::uint16_t>((name.size() + 1) * 2));
            // The CfbEntryType value is written as the type byte as it stands.
            p[66] = static_cast<std::uint8_t>(e.type);
            p[67] = 1; // black
            setU32(p + 68, f.left);
            setU32(p + 72, f.right);
            setU32(p + 76, f.child);
            std::memcpy(p + 80, e.clsid.data(), 16);
            setU32(p + 96, e.stateBits);
            setU64(p + 100, e.creationTime);
            setU64(p + 108, e.modifiedTime);
            // Storages record no data. The root and streams record start and size: the root's
            // start points to the mini stream, and a small stream's start counts mini sectors.
            if (e.type == CfbEntryType::Storage) {
                setU32(p + 116, 0);
                setU64(p + 120, 0);
            } else {
                setU32(p + 116, f.size > 0 ? f.start : kEndOfChain);
                setU64(p + 120, f.size);
            }
        }
        sink(out.data(), out.size());
    }

    void writeDifat(const ByteSink& sink) const {
        if (difatSectors_ == 0)
            return;
        Bytes out(static_cast<std::size_t>(difatSectors_) * kWriteSectorSize, 0);
        const std::uint32_t per = kEntriesPerSector - 1;
        // Each DIFAT sector carries the next per FAT sector numbers after those held in the
        // header. Slots past fatSectors_ stay kFreeSect.
        for (std::uint32_t d = 0; d < difatSectors_; ++d) {
            std::uint8_t* p = out.data() + static_cast<std::size_t>(d) * kWriteSectorSize;
            for (std::uint32_t i = 0; i < per; ++i) {
                const std::uint64_t fatIndex = kHeaderDifatEntries + static_cast<std::uint64_t>(d) * per + i;
                setU32(p + 4 * i,
                       fatIndex < fatSectors_ ? firstFat_ + static_cast<std::uint32_t>(fatIndex) : kFreeSect);
            }
            setU32(p + 4 * per, d + 1 < difatSectors_ ? firstDifat_ + d + 1 : kEndOfChain);
        }
        sink(out.data(), out.size());
    }

    // Entries in id order, with the root at 0. writeDirectory writes the slots in exactly this
    // order.
    std::vector<FlatEntry> flat_;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::uint32_t ministreamSectors_ = 0;
    std::uint32_t miniFatSectors_ = 0;
    std::uint32_t firstMiniFat_ = kEndOfChain;
    std::uint32_t directorySectors_ = 0;
    std::uint32_t firstDirectory_ = 0;
    std::uint32_t fatSectors_ = 0;
    std::uint32_t firstFat_ = 0;
    std::uint32_t difatSectors_ = 0;
    std::uint32_t firstDifat_ = kEndOfChain;
};

} // namespace

// All checks and the layout run in the constructor, so a bad tree throws before the sink receives
// anything. A produced stream of the wrong length can still throw partway through write.
void writeCompoundFile(const CfbEntry& root, const ByteSink& sink) {
    Writer(root).write(sink);
}

} // namespace korvana::xls
