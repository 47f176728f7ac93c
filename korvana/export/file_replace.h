// file_replace: reading a whole file and replacing a file only once its new contents are complete.
//
// replaceFile writes the new contents to a hidden temporary file in the target's folder
// (".<name>.<random>.tmp", created exclusively), flushes it to disk, gives it the mode of the file
// it replaces (a new file gets 0666 less the umask), and renames it over the target, so the target
// is at every moment either the old file or the complete new one. On any failure the temporary file
// is removed and the target is left as it was. A symbolic link as target is followed: the file it
// points to is replaced and the link stays.
//
// Failures throw ExportError (ReadFailed, WriteFailed) with the Russian message that names the file
// and the system's reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "export/byte_io.h"
#include "export/compound_file.h"

namespace korvana::xls {

// Files read whole are at most this large (a compound file of 512-byte sectors holds at most
// about 2 GiB); a larger one fails with "файл слишком велик".
inline constexpr std::uint64_t kMaxFileSize = 0x80000000ULL;

// A regular file's bytes; anything else (a folder, a device, a pipe) fails.
Bytes readWholeFile(const std::filesystem::path& path);

// Calls produce with a sink that receives the new contents in order.
void replaceFile(const std::filesystem::path& target, const std::function<void(const ByteSink&)>& produce);

// The same for a writer that wants a file name rather than a stream of bytes (a library that
// opens the file itself): write receives the temporary file's path, already created and empty,
// and fills it; the file then replaces the target as above.
void replaceFileByPath(const std::filesystem::path& target,
                       const std::function<void(const std::filesystem::path& temporary)>& write);

// The system's reason for errno `error`, in Russian ("нет места на диске").
std::string systemErrorText(int error);

// «name» as the messages quote a file.
std::string quotedPath(const std::filesystem::path& path);

} // namespace korvana::xls
