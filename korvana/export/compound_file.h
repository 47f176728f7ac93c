// compound_file: the Compound File Binary format (OLE2 structured storage) that holds the streams of
// an .xls file: a tree of storages and streams in one file of fixed-size sectors.
//
// Reading (readCompoundFile) accepts version 3 (512-byte sectors) and version 4 (4096-byte
// sectors), follows the FAT (with its DIFAT extension beyond 109 FAT sectors) and the MiniFAT (for
// streams under 4096 bytes, kept in 64-byte mini sectors inside the root's mini stream) and returns
// every storage and stream reachable from the root with its bytes. A file without the compound
// file signature throws FormatProblem NotWorkbook; any broken structure (a sector outside the
// file, a loop in a chain, a chain shorter than its stream, a loop in the directory tree, a bad
// header field) throws FormatProblem Damaged. Nothing is guessed or repaired.
//
// Writing (writeCompoundFile) always produces version 3: the header, then the sectors of the
// large streams (4096 bytes and more) one after the other, the mini stream with the small streams
// (each rounded up to 64 bytes), the MiniFAT, the directory, the FAT and, past 109 FAT sectors, the
// DIFAT sectors. The children of each storage form a balanced binary search tree in the format's
// order (shorter names first, then by capital letters), every node black; free directory slots
// are zero with NOSTREAM links. Streams of any size up to the format's 4 GiB limit are written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/byte_io.h"

namespace korvana::xls {

enum class CfbEntryType : std::uint8_t { Storage = 1, Stream = 2, Root = 5 };

struct CfbEntry {
    std::u16string name;
    CfbEntryType type = CfbEntryType::Stream;
    std::array<std::uint8_t, 16> clsid{};
    std::uint32_t stateBits = 0;
    std::uint64_t creationTime = 0;
    std::uint64_t modifiedTime = 0;
    Bytes data; // a stream's bytes
    // A stream too large to hold: with `produce` set, its bytes come from produce (exactly
    // `producedSize` of them, in order) when the file is written, and `data` is not used.
    std::function<void(const std::function<void(const std::uint8_t*, std::size_t)>&)> produce;
    std::uint64_t producedSize = 0;
    std::vector<CfbEntry> children; // a storage's (or the root's) entries, in no particular order

    // The child with this name, compared without case as the format does; nullptr if none.
    CfbEntry* findChild(std::u16string_view childName);
    const CfbEntry* findChild(std::u16string_view childName) const;
};

// A root entry ("Root Entry") without children.
CfbEntry makeRootEntry();

// True when the bytes begin with the compound file signature D0 CF 11 E0 A1 B1 1A E1.
bool hasCompoundFileSignature(const Bytes& file);

// The root of the file's tree (see the file comment for the errors).
CfbEntry readCompoundFile(const Bytes& file);

// Receives the written file in order, in pieces.
using ByteSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// Writes the tree below root. Throws std::invalid_argument for a tree the format cannot hold (an
// entry name empty or longer than 31 UTF-16 units, two siblings with the same name, a stream of
// 4 GiB or more); whatever the sink or a stream's producer throws passes through; a producer that
// hands out another number of bytes than it announced throws std::logic_error.
void writeCompoundFile(const CfbEntry& root, const ByteSink& sink);

// Header values of a written or read file, for checks of the layout.
struct CompoundFileHeader {
    std::uint16_t majorVersion = 0;
    std::uint32_t sectorSize = 0;
    std::uint32_t fatSectors = 0;
    std::uint32_t firstDirectorySector = 0;
    std::uint32_t firstMiniFatSector = 0;
    std::uint32_t miniFatSectors = 0;
    std::uint32_t firstDifatSector = 0;
    std::uint32_t difatSectors = 0;
};
CompoundFileHeader readCompoundFileHeader(const Bytes& file); // FormatProblem as readCompoundFile

// Order of sibling names in the directory tree: shorter first, then unit by unit on capitals.
bool compoundNameLess(std::u16string_view a, std::u16string_view b);

} // namespace korvana::xls
