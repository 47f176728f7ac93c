/*
 * Keeps a nameless scratch file on one descriptor: append writes at offset size_ and counts the
 * bytes, copyTo reads ranges back, and the destructor closes the descriptor and so frees the file.
 * Reads and writes always pass an explicit offset, so the descriptor's own file position is never
 * used.
 */
#include "export/spill_file.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

#include "export/export_error.h"
#include "export/file_replace.h"

namespace korvana::xls {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& target, int error) {
    throw ExportError(ExportErrorReason::WriteFailed,
                      "Не удалось записать файл " + quotedPath(target) + ": " + systemErrorText(error) + ".");
}

} // namespace

SpillFile::SpillFile(const fs::path& folder, const fs::path& target) : target_(target) {
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0)
        return;
    // Only these errors, taken as no O_TMPFILE support, lead to the named fallback; any other
    // error fails at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        fail(target, errno);
    std::random_device device;
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        const fs::path name = folder / (".spill." + std::to_string(device()) + ".tmp");
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Unlinking right after opening leaves the descriptor as the only hold on the file; a name
        // that already exists is retried with a new number, at most 16 times.
        if (fd_ >= 0)
            ::unlink(name.c_str());
        else if (errno != EEXIST)
            fail(target, errno);
    }
    if (fd_ < 0)
        fail(target, EEXIST);
}

SpillFile::~SpillFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void SpillFile::append(const Bytes& bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // size_ grows with each partial write, so the next write, also after an EINTR retry,
        // starts right after the bytes already written.
        const ssize_t n = ::pwrite(fd_, data, left, static_cast<off_t>(size_));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(target_, errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
        size_ += static_cast<std::uint64_t>(n);
    }
}

void SpillFile::copyTo(std::uint64_t offset, std::uint64_t count, const ByteSink& sink) const {
    Bytes buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 20)));
    while (count > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
        const ssize_t n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(target_, errno);
        }
        // Reading past the appended bytes ends here: offset 10, count 5 on a 12-byte file hands 2
        // bytes to the sink, then fails with EIO.
        if (n == 0)
            fail(target_, EIO);
        sink(buffer.data(), static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::uint64_t>(n);
    }
}

} // namespace korvana::xls
