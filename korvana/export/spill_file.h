// spill_file: a scratch file for bytes written now and read back once later, so that a writer whose
// format puts a table's summary in front of its cells (the .xls workbook stream: the shared strings
// and the sheets' positions come first) needs no memory for the cells.
//
// The file is created in a given folder (the target's, so that a /tmp held in memory is not filled)
// without a name (O_TMPFILE; where the file system has none, a hidden name removed at once), so it
// disappears when closed, also when the program ends in the middle of an export.
//
// Errors: ExportError WriteFailed naming `target` (the file being written) and the system's reason.
#pragma once

#include <cstdint>
#include <filesystem>

#include "export/byte_io.h"
#include "export/compound_file.h"

namespace korvana::xls {

class SpillFile {
public:
    SpillFile(const std::filesystem::path& folder, const std::filesystem::path& target);
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    ~SpillFile();

    void append(const Bytes& bytes);
    std::uint64_t size() const { return size_; }
    // Hands bytes [offset, offset + count) to the sink in pieces of at most 1 MiB.
    void copyTo(std::uint64_t offset, std::uint64_t count, const ByteSink& sink) const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::filesystem::path target_;
};

} // namespace korvana::xls
