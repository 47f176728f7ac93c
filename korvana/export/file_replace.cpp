#include "export/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "export/export_error.h"

namespace korvana::xls {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failWrite(const fs::path& path, int error) {
    throw ExportError(ExportErrorReason::WriteFailed,
                      "Не удалось записать файл " + quotedPath(path) + ": " + systemErrorText(error) + ".");
}

std::string randomSuffix() {
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> digits;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", digits(device));
    return text;
}

// Collects the contents in large pieces and writes them to the descriptor.
class FdWriter {
public:
    FdWriter(int fd, const fs::path& target) : fd_(fd), target_(target) { buffer_.reserve(kCapacity); }

    void append(const std::uint8_t* data, std::size_t size) {
        if (size >= kCapacity) {
            flush();
            writeAll(data, size);
            return;
        }
        if (buffer_.size() + size > kCapacity)
            flush();
        buffer_.insert(buffer_.end(), data, data + size);
    }

    void flush() {
        writeAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    static constexpr std::size_t kCapacity = 1 << 20;

    void writeAll(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                failWrite(target_, errno);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    int fd_;
    const fs::path& target_;
    Bytes buffer_;
};

} // namespace

std::string systemErrorText(int error) {
    switch (error) {
    case ENOENT:
        return "нет такого файла или папки";
    case EACCES:
    case EPERM:
        return "нет прав доступа";
    case ENOSPC:
        return "нет места на диске";
    case EDQUOT:
        return "превышена квота диска";
    case EROFS:
        return "диск доступен только для чтения";
    case EISDIR:
        return "это папка, а не файл";
    case ENOTDIR:
        return "часть пути не является папкой";
    case ENAMETOOLONG:
        return "слишком длинное имя";
    case EIO:
        return "ошибка ввода-вывода";
    case EBUSY:
    case ETXTBSY:
        return "файл занят";
    case EMFILE:
    case ENFILE:
        return "открыто слишком много файлов";
    case EFBIG:
        return "файл слишком велик";
    default:
        return "системная ошибка " + std::to_string(error);
    }
}

std::string quotedPath(const fs::path& path) {
    return "«" + path.string() + "»";
}

Bytes readWholeFile(const fs::path& path) {
    auto failText = [&](const std::string& reason) -> Bytes {
        throw ExportError(ExportErrorReason::ReadFailed,
                          "Не удалось прочитать файл " + quotedPath(path) + ": " + reason + ".");
    };
    auto fail = [&](int error) { return failText(systemErrorText(error)); };
    // Non-blocking, so that a named pipe chosen by mistake does not hang the program: anything
    // but a regular file is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return S_ISDIR(info.st_mode) ? fail(EISDIR) : failText("это не обычный файл");
    }
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize) {
        ::close(fd);
        return fail(EFBIG);
    }
    Bytes data;
    data.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0 && data.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
            ::close(fd);
            return fail(EFBIG);
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return fail(error);
        }
        if (n == 0)
            break;
        data.insert(data.end(), chunk, chunk + n);
    }
    ::close(fd);
    return data;
}

namespace {

// A file being replaced: the target (a symbolic link's own target), its folder, the old file's
// mode when there is one, and the temporary file in the same folder that will take its place.
struct Replacement {
    fs::path requested;
    fs::path target;
    fs::path folder;
    fs::path temporary;
    struct stat old {};
    bool replacing = false;
};

// Creates the temporary file next to the target; `fd` is its open descriptor.
Replacement beginReplacement(const fs::path& requested, int& fd) {
    Replacement r;
    r.requested = requested;
    r.target = requested;
    std::error_code ec;
    if (fs::is_symlink(r.target, ec)) {
        const fs::path resolved = fs::canonical(r.target, ec);
        if (!ec)
            r.target = resolved;
    }
    r.folder = r.target.has_parent_path() ? r.target.parent_path() : fs::path(".");
    r.replacing = ::stat(r.target.c_str(), &r.old) == 0 && S_ISREG(r.old.st_mode);

    fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        r.temporary = r.folder / ("." + r.target.filename().string() + "." + randomSuffix() + ".tmp");
        fd = ::open(r.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            failWrite(requested, errno);
    }
    if (fd < 0)
        failWrite(requested, EEXIST);
    return r;
}

// The temporary file is complete: it gets the old file's mode, reaches the disk, is closed (`fd`
// becomes -1) and takes the target's place.
void finishReplacement(const Replacement& r, int& fd) {
    if (r.replacing && ::fchmod(fd, r.old.st_mode & 07777) != 0)
        failWrite(r.requested, errno);
    if (::fsync(fd) != 0)
        failWrite(r.requested, errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        failWrite(r.requested, errno);
    if (::rename(r.temporary.c_str(), r.target.c_str()) != 0)
        failWrite(r.requested, errno);
}

// A failed replacement leaves the old file and no temporary one.
void abandonReplacement(const Replacement& r, int fd) noexcept {
    if (fd >= 0)
        ::close(fd);
    ::unlink(r.temporary.c_str());
}

// Makes the rename itself durable. The new file is already complete and in place, so a folder
// that cannot be synced (some file systems refuse it) does not make the export fail.
void syncFolder(const fs::path& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

void replaceFile(const fs::path& requested, const std::function<void(const ByteSink&)>& produce) {
    int fd = -1;
    const Replacement r = beginReplacement(requested, fd);
    try {
        FdWriter writer(fd, requested);
        produce([&](const std::uint8_t* data, std::size_t size) { writer.append(data, size); });
        writer.flush();
        finishReplacement(r, fd);
    } catch (...) {
        abandonReplacement(r, fd);
        throw;
    }
    syncFolder(r.folder);
}

void replaceFileByPath(const fs::path& requested, const std::function<void(const fs::path&)>& write) {
    int fd = -1;
    const Replacement r = beginReplacement(requested, fd);
    ::close(fd); // the writer opens the file by its name
    fd = -1;
    try {
        write(r.temporary);
        fd = ::open(r.temporary.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            failWrite(requested, errno);
        finishReplacement(r, fd);
    } catch (...) {
        abandonReplacement(r, fd);
        throw;
    }
    syncFolder(r.folder);
}

} // namespace korvana::xls
