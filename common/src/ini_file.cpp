/*
 * Keeps an INI file as an ordered list of sections whose entries are its lines, so a file that is
 * read, changed and saved keeps its comments, blank lines and order. parse() splits text into
 * headed sections and key entries and keeps every other line verbatim. Each section has an index
 * from the lower-cased key to the position of its first entry, and add() and reindex() keep it in
 * step with the entries. Names match case-insensitively in ASCII only. save() writes CRLF text to
 * a temporary file beside the target and renames it over the target.
 */
#include "common/ini_file.h"

#include "common/number_text.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only A..Z fold; every other byte, including non-ASCII ones, is compared as it is.
char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string folded(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = foldAscii(c);
    return out;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// An empty name is accepted; a ']' would end the header early when parse() reads it back.
void checkSectionName(std::string_view section) {
    if (hasLineBreak(section) || section.find(']') != std::string_view::npos)
        throw std::invalid_argument("INI section name must not hold a line break or ']': " +
                                    std::string(section));
}

void checkKeyName(std::string_view key) {
    std::string_view t = trimBlanks(key);
    // A key starting with ';' or '[' would be read back as a comment or a header, and an '=' would
    // split it at the wrong place.
    if (t.empty() || hasLineBreak(key) || key.find('=') != std::string_view::npos || t.front() == ';' ||
        t.front() == '[')
        throw std::invalid_argument("INI key name must be non-empty, without '=' or a line break, and not "
                                    "start with ';' or '[': " +
                                    std::string(key));
}

// Values are stored on one line; a CR or LF left in them would make the rest a separate line when
// the file is read back.
std::string oneLine(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// "<path>: <step>: <reason>" (no step: "<path>: <reason>"), the reason from errno.
std::string errnoText(const std::string& path, const std::string& step = {}) {
    return path + ": " + (step.empty() ? std::string() : step + ": ") + systemErrorText(errno);
}

// Reads the whole file; nullopt with `error` set when it cannot be read (empty error: missing).
std::optional<std::string> readWholeFile(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file leaves error empty, so callers can tell it apart from a failed read.
        error = (errno == ENOENT) ? std::string() : errnoText(path);
        return std::nullopt;
    }
    std::string data;
    struct stat st {};
    // open() succeeds on a directory, so a directory is refused here with EISDIR. If fstat fails,
    // st stays zeroed and reading goes on without a reserve.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = path + ": " + systemErrorText(EISDIR);
        return std::nullopt;
    }
    if (st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR)
                continue;
            error = errnoText(path, "ошибка чтения");
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    // write() may take only part of the buffer; the loop goes on from where it stopped and retries
    // on EINTR.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The file that `path` finally names (symbolic links followed), or `path` itself when it does not
// exist yet.
std::string resolveTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // realpath follows the whole chain of links, so saving replaces the final file rather than
        // the link.
        char* real = ::realpath(path.c_str(), nullptr);
        if (real != nullptr) {
            std::string out(real);
            std::free(real);
            return out;
        }
        // A dangling link: write where it points.
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        // readlink adds no terminator, and n is the length of the link text. A relative target
        // counts from the link's directory, e.g. link "conf/a.ini" pointing to "b.ini" gives
        // "conf/b.ini".
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n > 0) {
            target.resize(static_cast<std::size_t>(n));
            if (target.front() == '/')
                return target;
            std::size_t slash = path.rfind('/');
            return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
    }
    return path;
}

} // namespace

// ---- Section ----

const IniFile::Entry* IniFile::Section::find(std::string_view key) const {
    // The index maps a folded key to its first entry.
    auto it = index.find(folded(key));
    return it == index.end() ? nullptr : &entries[it->second];
}

void IniFile::Section::add(Entry entry) {
    // New keys go right after the last key line, before trailing blank and comment lines.
    std::size_t pos = entries.size();
    // Example: for entries key, key, blank, comment, pos ends at 2. Every entry after pos is not a
    // key, so shifting those entries leaves all index positions valid.
    while (pos > 0 && !entries[pos - 1].isKey)
        --pos;
    std::string name = folded(entry.key);
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(pos), std::move(entry));
    // emplace never overwrites; writeString calls add() only for keys not yet indexed.
    index.emplace(std::move(name), pos);
}

void IniFile::Section::reindex() {
    index.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].isKey)
            index.emplace(folded(entries[i].key), i); // emplace keeps the first occurrence
    }
}

// ---- reading ----

bool IniFile::load(const std::string& path) {
    std::string error;
    return load(path, error);
}

bool IniFile::load(const std::string& path, std::string& error) {
    // Sections are cleared first, so a failed load leaves the file empty.
    sections_.clear();
    error.clear();
    std::optional<std::string> data = readWholeFile(path, error);
    if (!data)
        return false;
    parse(*data);
    return true;
}

void IniFile::parse(std::string_view text) {
    sections_.clear();
    Section* current = nullptr;
    // Keeps a non-key line verbatim in the current section, creating a headerless section for
    // lines before the first header.
    auto keepLine = [&](std::string_view line) {
        if (current == nullptr) {
            sections_.push_back(Section{std::string(), false, {}, {}});
            // Every push_back to sections_ is followed by resetting current, since growing the
            // vector may move the sections.
            current = &sections_.back();
        }
        current->entries.push_back(Entry{std::string(), std::string(line), false});
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = (end == std::string_view::npos) ? text.size() : end + 1;
        // Handles both CRLF and LF line ends; a last line without a line break is still read.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        std::string_view t = trimBlanks(line);
        // A header drops everything after its first ']', and one without ']' takes the rest of the
        // line; e.g. "[ Main ] x" names the section "Main".
        if (!t.empty() && t.front() == '[') {
            std::string_view name = t.substr(1);
            std::size_t close = name.find(']');
            if (close != std::string_view::npos)
                name = name.substr(0, close);
            sections_.push_back(Section{std::string(trimBlanks(name)), true, {}, {}});
            current = &sections_.back();
            continue;
        }
        std::size_t eq = t.find('=');
        // Key lines count only inside a headed section. A blank line, a ';' comment, a line
        // without '=' or one with an empty key is kept as it was.
        if (current == nullptr || !current->hasHeader || t.empty() || t.front() == ';' ||
            eq == std::string_view::npos || trimBlanks(t.substr(0, eq)).empty()) {
            keepLine(line);
            continue;
        }
        // The value is everything after the first '=': "  Port = 3306 " gives key "Port" and value
        // "3306", and "a=b=c" gives value "b=c".
        std::string key(trimBlanks(t.substr(0, eq)));
        std::string name = folded(key);
        current->entries.push_back(Entry{std::move(key), std::string(trimBlanks(t.substr(eq + 1))), true});
        // A duplicate key keeps its line, but the index keeps pointing at the first one.
        current->index.emplace(std::move(name), current->entries.size() - 1);
    }
}

IniFile::Section* IniFile::findSection(std::string_view name) {
    for (Section& s : sections_) {
        // Only headed sections match, so the headerless section of leading lines is never found.
        if (s.hasHeader && sameName(s.name, name))
            return &s;
    }
    return nullptr;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const {
    for (const Section& s : sections_) {
        if (s.hasHeader && sameName(s.name, name))
            return &s;
    }
    return nullptr;
}

IniFile::Section& IniFile::sectionForWrite(std::string_view name) {
    // Throws std::invalid_argument before anything is changed.
    checkSectionName(name);
    if (Section* s = findSection(name))
        return *s;
    sections_.push_back(Section{std::string(trimBlanks(name)), true, {}, {}});
    return sections_.back();
}

bool IniFile::hasSection(std::string_view section) const {
    return findSection(section) != nullptr;
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    const Section* s = findSection(section);
    return s != nullptr && s->find(trimBlanks(key)) != nullptr;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
    std::vector<std::string> out;
    const Section* s = findSection(section);
    if (s == nullptr)
        return out;
    out.reserve(s->index.size());
    // Lists each key once, in file order, taking the first of any duplicates.
    for (std::size_t i = 0; i < s->entries.size(); ++i) {
        const Entry& e = s->entries[i];
        if (!e.isKey)
            continue;
        auto it = s->index.find(folded(e.key));
        if (it != s->index.end() && it->second == i) // first occurrence only
            out.push_back(e.key);
    }
    return out;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const Section* s = findSection(section);
    if (s == nullptr)
        return std::nullopt;
    const Entry* e = s->find(trimBlanks(key));
    if (e == nullptr)
        return std::nullopt;
    return e->value;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
    std::optional<std::string> v = value(section, key);
    return v ? *v : std::string(def);
}

std::int64_t IniFile::readInt(std::string_view section, std::string_view key, std::int64_t def) const {
    std::optional<std::string> v = value(section, key);
    if (!v)
        return def;
    // A value that parseInteger rejects gives def.
    std::optional<long long> n = parseInteger(*v);
    return n ? static_cast<std::int64_t>(*n) : def;
}

std::int32_t IniFile::readInt32(std::string_view section, std::string_view key, std::int32_t def) const {
    const std::int64_t value = readInt(section, key, def);
    // Values outside the int32 range give def rather than a wrapped number, e.g. 3000000000 gives
    // def.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return def;
    return static_cast<std::int32_t>(value);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
    std::optional<std::string> v = value(section, key);
    if (!v)
        return def;
    std::optional<long long> n = parseInteger(*v);
    // Any nonzero number is true; a value that parseInteger rejects gives def.
    return n ? *n != 0 : def;
}

// ---- changing ----

void IniFile::eraseSection(std::string_view section) {
    // Removes every headed section with that name, duplicates included, together with all their
    // lines.
    std::erase_if(sections_, [&](const Section& s) { return s.hasHeader && sameName(s.name, section); });
}

void IniFile::eraseKey(std::string_view section, std::string_view key) {
    Section* s = findSection(section);
    if (s == nullptr)
        return;
    std::string_view k = trimBlanks(key);
    std::size_t before = s->entries.size();
    // Removes every line of the key, duplicates included; the later entries shift, so the index is
    // rebuilt.
    std::erase_if(s->entries, [&](const Entry& e) { return e.isKey && sameName(e.key, k); });
    if (s->entries.size() != before)
        s->reindex();
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // The key is checked before sectionForWrite can add a section, so a rejected key leaves the
    // file unchanged.
    checkKeyName(key);
    Section& s = sectionForWrite(section);
    std::string_view k = trimBlanks(key);
    auto it = s.index.find(folded(k));
    if (it != s.index.end()) {
        // An existing key is changed in place at its first entry, keeping its position and its
        // spelling.
        s.entries[it->second].value = oneLine(value);
        return;
    }
    s.add(Entry{std::string(k), oneLine(value), true});
}

void IniFile::writeInt(std::string_view section, std::string_view key, std::int64_t value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

// ---- writing ----

std::string IniFile::text() const {
    // A size estimate: 4 covers a header's brackets and CRLF, and 3 covers an entry's '=' and
    // CRLF.
    std::size_t size = 0;
    for (const Section& s : sections_) {
        size += s.name.size() + 4;
        for (const Entry& e : s.entries)
            size += e.key.size() + e.value.size() + 3;
    }
    std::string out;
    out.reserve(size);
    for (const Section& s : sections_) {
        // The headerless section writes no header line.
        if (s.hasHeader) {
            out += '[';
            out += s.name;
            out += "]\r\n";
        }
        for (const Entry& e : s.entries) {
            if (e.isKey) {
                out += e.key;
                out += '=';
            }
            out += e.value;
            out += "\r\n";
        }
    }
    return out;
}

bool IniFile::save(const std::string& path, unsigned mode) const {
    std::string error;
    return save(path, mode, error);
}

bool IniFile::save(const std::string& path, unsigned mode, std::string& error) const {
    error.clear();
    // Writes through symbolic links to the file they name, so the link itself stays as it is.
    const std::string target = resolveTarget(path);
    mode_t permissions = static_cast<mode_t>(mode & 07777);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = path + ": " + systemErrorText(EISDIR);
            return false;
        }
        // An existing file's permissions win; mode applies only when the file is new.
        permissions = st.st_mode & 07777;
    }

    std::string temp = target + ".tmpXXXXXX";
    // The temporary file sits in the target's directory, so rename() stays on one file system and
    // replaces the target in one step.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errnoText(path, "не удалось создать временный файл в его папке");
        return false;
    }
    const std::string data = text();
    // The permissions are set before any data is written.
    bool ok = ::fchmod(fd, permissions) == 0;
    if (!ok)
        error = errnoText(temp, "не удалось задать права доступа");
    if (ok && !writeAll(fd, data)) {
        ok = false;
        error = errnoText(temp, "ошибка записи");
    }
    // fsync before rename, so the new contents are on disk before they replace the old file.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errnoText(temp, "ошибка записи на диск");
    }
    // close() is always called, but its failure counts only when nothing failed earlier, so the
    // first error is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errnoText(temp, "ошибка записи на диск");
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errnoText(target, "не удалось заменить файл");
    }
    // On any failure the temporary file is removed and the target is left untouched.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace common
