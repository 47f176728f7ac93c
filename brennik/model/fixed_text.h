// FixedText: a text field of a node object with a fixed capacity.
//
// Guarantees:
// - Holds at most Capacity bytes; a longer text is cut to its first Capacity bytes when stored.
// - Bytes are kept as they are (code page 1251); nothing is converted or checked.
// - c_str() is always zero-terminated, so a field can be handed to the device link library as is
//   (a stored zero byte ends the text there for the library, not for view()).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace brennik {

template <std::size_t Capacity> class FixedText {
public:
    static constexpr std::size_t capacity = Capacity;

    FixedText() { bytes_[0] = '\0'; }
    FixedText(std::string_view text) { assign(text); }

    FixedText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    void assign(std::string_view text) {
        size_ = text.size() < Capacity ? text.size() : Capacity;
        text.copy(bytes_.data(), size_);
        bytes_[size_] = '\0';
    }

    std::string_view view() const { return {bytes_.data(), size_}; }
    std::string str() const { return std::string(view()); }
    const char* c_str() const { return bytes_.data(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const FixedText& a, const FixedText& b) { return a.view() == b.view(); }
    friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }

private:
    std::array<char, Capacity + 1> bytes_{};
    std::size_t size_ = 0;
};

// The capacities the node objects use.
using Text255 = FixedText<255>;      // names, addresses, masks
using PortNameText = FixedText<6>;   // "COM1" .. "COM256"
using LockNameText = FixedText<254>; // "COM" / "Tree" + lock number

} // namespace brennik
