// Helpers shared by the library's tests: code page 1251 texts, string lists and progress receivers
// behind the C interface, an independent CRC, parcels built by hand, and temporary ports directories.
#pragma once

#include "zavrel.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

// UTF-8 (Russian texts in the tests) -> code page 1251, written independently of the library.
std::string cp1251(std::string_view utf8);

// CRC-16/MODBUS, written independently of the library.
uint16_t crc16(std::string_view bytes);
// An answer parcel "!" address ";" fields... checksum CR; each field of `fields` is followed by ';'.
std::string answer(const std::string& address, const std::vector<std::string>& fields);
// A request parcel as the library must build it.
std::string request(unsigned address, unsigned command, const std::string* data);

// A ZvStringList backed by a vector; set_text splits lines as zavrel.h describes.
class StringList {
public:
    StringList();
    const ZvStringList* get() const { return &list_; }
    std::vector<std::string> items;
    int clear_calls = 0;

private:
    static void clear(void* context);
    static void set_text(void* context, const char* text);
    static void append(void* context, const char* line);
    ZvStringList list_;
};

struct Message {
    uint32_t id;
    uint32_t first;
    uint32_t second;
    bool operator==(const Message&) const = default;
};

// A ZvReceiver that queues every post (thread-safe).
class Receiver {
public:
    Receiver();
    uintptr_t window() const { return reinterpret_cast<uintptr_t>(&receiver_); }
    std::vector<Message> messages() const;
    // Waits until at least `count` messages arrived or `timeout_ms` passed.
    bool wait_for(std::size_t count, int timeout_ms) const;

private:
    static void post(void* context, uint32_t message, uint32_t first, uint32_t second);
    ZvReceiver receiver_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Message> messages_;
};

// A temporary ports directory made current through ZAVREL_PORTS_DIR; removed with its links.
class PortsDir {
public:
    PortsDir();
    ~PortsDir();
    PortsDir(const PortsDir&) = delete;
    PortsDir& operator=(const PortsDir&) = delete;
    const std::string& path() const { return path_; }
    // Makes COM<number> point at `target`.
    void link(unsigned number, const std::string& target) const;

private:
    std::string path_;
    std::string previous_;
    bool had_previous_ = false;
};

// Output buffers of the sizes zavrel.h asks for, with the char* the functions take the address of.
struct TextBuffer {
    explicit TextBuffer(std::size_t size = ZV_TEXT_BUFFER, char fill = '\0') : bytes(size, fill) {
        bytes.back() = '\0';
        pointer = bytes.data();
    }
    char** out() { return &pointer; }
    std::string str() const { return std::string(bytes.data()); }
    std::vector<char> bytes;
    char* pointer;
};

} // namespace zt
