/*
 * Test-side counterparts of the library's formats and callbacks: a UTF-8 to code page 1251
 * converter, a CRC and the two parcel builders that use it, callback tables whose static
 * trampolines cast the context pointer back to the owning object, and a temporary ports directory.
 * The parcel builders checksum only the text between the start marker and the checksum itself.
 * StringList and Receiver hand out pointers to their own members, so they must outlive any library
 * call holding them. PortsDir replaces the ports directory environment variable for its lifetime
 * and puts the old value back when destroyed.
 */
#include "test_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace zt {

std::string cp1251(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Only a lead byte of the form 110xxxxx with a byte after it is accepted; three- and
        // four-byte sequences and a lead byte at the very end throw.
        if ((c & 0xE0) != 0xC0 || i + 1 >= utf8.size())
            throw std::runtime_error("cp1251(): only two-byte UTF-8 sequences are used in the tests");
        // Worked example: bytes D0 90 give ((0xD0 & 0x1F) << 6) | (0x90 & 0x3F) = 0x400 | 0x10 =
        // 0x410.
        const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
        i += 2;
        // The 64 code points 0x410..0x44F map in order onto bytes 0xC0..0xFF, so 0x410 becomes
        // 0xC0 and 0x44F becomes 0xFF; 0x401 and 0x451, outside that run, get their own bytes.
        if (code >= 0x410 && code <= 0x44F)
            out += static_cast<char>(0xC0 + (code - 0x410));
        else if (code == 0x401)
            out += '\xA8';
        else if (code == 0x451)
            out += '\xB8';
        else
            throw std::runtime_error("cp1251(): character outside the Russian alphabet");
    }
    return out;
}

uint16_t crc16(std::string_view bytes) {
    // Reflected form: start at 0xFFFF, XOR each byte into the low end, then shift right eight
    // times, folding in 0xA001 whenever the dropped bit is 1; there is no final XOR.
    uint16_t crc = 0xFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

std::string answer(const std::string& address, const std::vector<std::string>& fields) {
    // The checksum covers the address and every field with their ';' terminators, but not the
    // leading '!' or the trailing CR, and is appended as decimal text. For address "5" and fields
    // {"12"} the covered text is "5;12;".
    std::string covered = address + ";";
    for (const std::string& field : fields)
        covered += field + ";";
    return "!" + covered + std::to_string(crc16(covered)) + "\r";
}

std::string request(unsigned address, unsigned command, const std::string* data) {
    // Both numbers are written in decimal. A null data pointer leaves the data field out entirely,
    // while an empty string still adds an empty field and its ';'. The 0xFF byte and ':' are
    // outside the checksummed text.
    std::string covered = std::to_string(address) + ";" + std::to_string(command) + ";";
    if (data != nullptr)
        covered += *data + ";";
    return "\xFF:" + covered + std::to_string(crc16(covered)) + "\r";
}

// ---- StringList -------------------------------------------------------------------------------

StringList::StringList() : list_{this, &StringList::clear, &StringList::set_text, &StringList::append} {}

void StringList::clear(void* context) {
    auto* self = static_cast<StringList*>(context);
    self->items.clear();
    ++self->clear_calls;
}

void StringList::set_text(void* context, const char* text) {
    auto* self = static_cast<StringList*>(context);
    // Replaces the whole list as clear does, but is not counted in clear_calls.
    self->items.clear();
    const std::string_view all(text);
    std::size_t from = 0;
    while (from < all.size()) {
        // CR, LF and CR LF each end one line, so "a\r\nb\n\nc" gives a, b, an empty line, c, and
        // LF followed by CR counts as two breaks. A trailing break adds no empty last item, and
        // empty text leaves the list empty.
        const std::size_t end = all.find_first_of("\r\n", from);
        if (end == std::string_view::npos) {
            self->items.emplace_back(all.substr(from));
            break;
        }
        self->items.emplace_back(all.substr(from, end - from));
        from = end + 1;
        if (all[end] == '\r' && from < all.size() && all[from] == '\n')
            ++from;
    }
}

void StringList::append(void* context, const char* line) {
    static_cast<StringList*>(context)->items.emplace_back(line);
}

// ---- Receiver ---------------------------------------------------------------------------------

Receiver::Receiver() : receiver_{this, &Receiver::post} {}

void Receiver::post(void* context, uint32_t message, uint32_t first, uint32_t second) {
    auto* self = static_cast<Receiver*>(context);
    {
        std::lock_guard lock(self->mutex_);
        self->messages_.push_back({message, first, second});
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    self->changed_.notify_all();
}

std::vector<Message> Receiver::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

// Returns the predicate's value: true once count messages are queued, false if the timeout passes
// first. A count of zero, or one already reached, returns true without waiting.
bool Receiver::wait_for(std::size_t count, int timeout_ms) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return messages_.size() >= count; });
}

// ---- PortsDir ---------------------------------------------------------------------------------

PortsDir::PortsDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zavrel-ports-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so the pattern must be a mutable buffer reached
    // through data().
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // The earlier value is saved so the destructor can restore it instead of simply unsetting the
    // variable.
    if (const char* previous = std::getenv(ZV_PORTS_DIR_ENV)) {
        had_previous_ = true;
        previous_ = previous;
    }
    setenv(ZV_PORTS_DIR_ENV, path_.c_str(), 1);
}

PortsDir::~PortsDir() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (had_previous_)
        setenv(ZV_PORTS_DIR_ENV, previous_.c_str(), 1);
    else
        unsetenv(ZV_PORTS_DIR_ENV);
}

void PortsDir::link(unsigned number, const std::string& target) const {
    const std::string name = path_ + "/COM" + std::to_string(number);
    // Removes any earlier link of the same name first, so linking a number twice repoints it. The
    // result is ignored because the name usually does not exist yet.
    unlink(name.c_str());
    if (symlink(target.c_str(), name.c_str()) != 0)
        throw std::runtime_error("symlink failed: " + name);
}

} // namespace zt
