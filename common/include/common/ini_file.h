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
//   INI reader reads them. Reading accepts LF or CRLF, skips ';' comment lines and blank lines.
// - Lines with no '=' outside sections are ignored; a duplicate key reads as its first occurrence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class IniFile {
public:
    IniFile() = default;

    // Reads `path`. A missing file gives an empty IniFile and false; an existing file true.
    bool load(const std::string& path);
    // Parses text already in memory (same rules as load).
    void parse(std::string_view text);
    // Writes the whole content to `path` (created when missing). False when the file cannot be
    // written; `mode` is the permission of a newly created file (e.g. 0600 for secrets).
    bool save(const std::string& path, unsigned mode = 0644) const;
    // The file text that save() writes.
    std::string text() const;

    bool hasSection(std::string_view section) const;
    bool hasKey(std::string_view section, std::string_view key) const;
    // Key names of a section in file order (empty when the section is missing).
    std::vector<std::string> keys(std::string_view section) const;
    // Removes the section with all its keys.
    void eraseSection(std::string_view section);
    // Removes one key.
    void eraseKey(std::string_view section, std::string_view key);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
    // Integer value; `def` when missing or not a whole decimal integer (optional sign, blanks trimmed).
    std::int64_t readInt(std::string_view section, std::string_view key, std::int64_t def) const;
    // True for any integer other than 0, false for 0; `def` when missing or not an integer.
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInt(std::string_view section, std::string_view key, std::int64_t value);
    void writeBool(std::string_view section, std::string_view key, bool value); // "1" / "0"

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    Section* findSection(std::string_view name);
    const Section* findSection(std::string_view name) const;
    std::vector<Section> sections_;
};

} // namespace common
