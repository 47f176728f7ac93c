// byte_io: little-endian integers in byte buffers, as the compound file and the workbook stream
// store them. Readers take a position that the caller has checked against the buffer's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korvana::xls {

using Bytes = std::vector<std::uint8_t>;

// Builds the value from the low byte first; p must point to two readable bytes.
inline std::uint16_t getU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to 32 bits before shifting, so the shift by 24 stays unsigned. For example,
// bytes 01 02 03 04 give 0x04030201.
inline std::uint32_t getU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads the low four bytes, then the high four, so all eight bytes are taken as one little-endian
// value.
inline std::uint64_t getU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(getU32(p)) | (static_cast<std::uint64_t>(getU32(p + 4)) << 32);
}

inline void setU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Writes into existing storage; p must have four writable bytes, unlike putU32, which appends.
inline void setU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void setU64(std::uint8_t* p, std::uint64_t v) {
    setU32(p, static_cast<std::uint32_t>(v));
    setU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline void putU8(Bytes& out, std::uint8_t v) {
    out.push_back(v);
}

inline void putU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void putU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void putU64(Bytes& out, std::uint64_t v) {
    putU32(out, static_cast<std::uint32_t>(v));
    putU32(out, static_cast<std::uint32_t>(v >> 32));
}

// memcpy copies the double's bit pattern into an integer, and its eight bytes are then appended
// low byte first.
inline void putDouble(Bytes& out, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    putU64(out, bits);
}

inline void putBytes(Bytes& out, const std::uint8_t* p, std::size_t n) {
    out.insert(out.end(), p, p + n);
}

} // namespace korvana::xls
