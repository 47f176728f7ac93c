// IniFile: the settings and project files of both programs.
//
// Guarantees:
// - A file is read whole into memory and written back whole by save(); nothing keeps it open.
// - Section and key names are matched without regard to ASCII letter case; the spelling first
//   written or read is kept. Keys keep their file order; new keys go to the end of their section,
//   new sections to the end of the file. Sections and keys this program does not know survive.
// - Values are raw bytes (code page 1251 on disk); nothing is converted. Leading and trailing
//   blanks of names and values are dropped when reading, as the Windows INI reader does.
// - Written files use CRLF line ends, "[Section]" headers and "Key=Value" lines, so the Windows
//   INI reader reads them. Reading accepts LF or CRLF.
// - Lines that hold no key (blank lines, ';' comments, lines without '=' or with an empty name,
//   anything before the first section) are never read but are written back as they were.
// - A duplicate key reads as its first occurrence, and writing changes that one; a section that
//   appears twice reads as its first appearance. Duplicates are kept in the text.
// - Names cannot hold line breaks; a key name cannot hold '=' and a section name cannot hold ']'
//   (std::invalid_argument). Line breaks inside a written value become blanks, so that the file
//   keeps one key per line.
// - Files of any size and content load without failing: binary and NUL bytes are kept as bytes,
//   a missing final line end is accepted, lookups use a per-section index (131072 keys are fine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace common {

class IniFile {
public:
    IniFile() = default;

    // Reads `path`. A missing file gives an empty IniFile and false; an existing file true.
    // A file that exists but cannot be read also gives an empty IniFile and false.
    bool load(const std::string& path);
    // As load(); on false `error` tells why (empty when the file simply does not exist). Errors
    // are Russian UTF-8 texts for the operator that name the file and the reason: "<file>: <reason>"
    // or "<file>: <step>: <reason>", the reason by systemErrorText (e.g. "/etc/a.ini: доступ
    // запрещён").
    bool load(const std::string& path, std::string& error);
    // Parses text already in memory (same rules as load).
    void parse(std::string_view text);
    // Writes the whole content to `path` (created when missing). False when the file cannot be
    // written; `mode` is the permission of a newly created file (e.g. 0600 for secrets).
    // The new content goes to a temporary file in the same folder, which then replaces `path`, so
    // a reader never sees half a file. An existing file keeps its permissions; a new one gets
    // exactly `mode`. A symbolic link is followed and its target replaced.
    bool save(const std::string& path, unsigned mode = 0644) const;
    // As save(); on false `error` tells why, as for load() (e.g. "/opt/a.ini: не удалось создать
    // временный файл в его папке: доступ запрещён").
    bool save(const std::string& path, unsigned mode, std::string& error) const;
    // The file text that save() writes.
    std::string text() const;

    bool hasSection(std::string_view section) const;
    bool hasKey(std::string_view section, std::string_view key) const;
    // Key names of a section in file order, each once (empty when the section is missing).
    std::vector<std::string> keys(std::string_view section) const;
    // Removes the section (every appearance of it) with all its keys and lines.
    void eraseSection(std::string_view section);
    // Removes one key.
    void eraseKey(std::string_view section, std::string_view key);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
    // Integer value; `def` when missing or not a whole decimal integer (optional sign, blanks trimmed).
    std::int64_t readInt(std::string_view section, std::string_view key, std::int64_t def) const;
    // The same for a 32-bit field: `def` also when the value lies outside the 32-bit range.
    std::int32_t readInt32(std::string_view section, std::string_view key, std::int32_t def) const;
    // True for any integer other than 0, false for 0; `def` when missing or not an integer.
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInt(std::string_view section, std::string_view key, std::int64_t value);
    void writeBool(std::string_view section, std::string_view key, bool value); // "1" / "0"

private:
    // One line of a section: a key, or (isKey false) a line kept as it was, in `value`.
    struct Entry {
        std::string key;
        std::string value;
        bool isKey = true;
    };
    struct Section {
        std::string name;
        bool hasHeader = true; // false only for the lines before the first section
        std::vector<Entry> entries;
        // Folded key name -> index of its first occurrence in `entries`.
        std::unordered_map<std::string, std::size_t> index;

        const Entry* find(std::string_view key) const;
        void add(Entry entry); // after the last key line
        void reindex();
    };
    Section* findSection(std::string_view name);
    const Section* findSection(std::string_view name) const;
    Section& sectionForWrite(std::string_view name);
    std::vector<Section> sections_;
};

} // namespace common
