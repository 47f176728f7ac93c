// ascii_u - the pure half of the device link library.
//
// Guarantees:
// - Nothing here touches a port, a file or a global that changes: every function depends only on its
//   arguments and on the catalogue, which is built once (on first use, which the library forces at
//   load time) and read-only afterwards. Any number of threads may call these functions at once.
// - Texts are code page 1251 bytes, as they travel through the C interface.
// - Results are the codes of zavrel.h (0, -2, -15 ... -21, -1000 - n).
#pragma once

#include "zavrel.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavrel {

// ---- Catalogue ---------------------------------------------------------------------

enum RequestKind : uint8_t { rkNoData = 0, rkData = 1, rkOptionalData = 2 };
enum AnswerKind : uint8_t { akAck = 0, akData = 1, akDataAnyAddress = 2 };

struct CommandKind {
    uint8_t request = rkNoData;
    uint8_t answer = akData;
};

// The accepted commands of a type and the kinds of each (profiles C0 ... C5).
struct CommandProfile {
    std::bitset<256> commands;
    std::array<CommandKind, 256> kinds{};
};

// The device error numbers of a type that have a text (tables E1 ... E10, or none).
struct ErrorTable {
    std::bitset<256> known;
    std::array<std::string_view, 256> texts{};
};

// TDeviceInfo: one catalogue row. Profiles and error tables are shared between rows.
struct DeviceInfo {
    uint16_t type_code = 0;
    std::string name;
    uint16_t timeout = 0;
    uint16_t channel_count = 0;
    uint16_t setpoint_count = 0;
    std::string channel_groups;
    const CommandProfile* profile = nullptr;
    const ErrorTable* errors = nullptr;

    bool accepts(uint8_t command) const { return profile->commands.test(command); }
    CommandKind kind(uint8_t command) const { return profile->kinds[command]; }
};

constexpr std::size_t kCatalogueSize = 32;

// The 32 rows in catalogue order. Built on first call (thread-safe), read-only afterwards.
const std::array<DeviceInfo, kCatalogueSize>& catalogue();
// First row with this type code, or null (the caller turns null into -17).
const DeviceInfo* find_device(uint16_t type_code);
// First row whose name equals `name` byte for byte, or null.
const DeviceInfo* find_device_by_name(std::string_view name);
// "Unknown device;HV 860;...;ZF 73;"
std::string all_device_names();

// ---- Result texts ------------------------------------------------------------------

// Text of a result code; device errors (-1225 ... -1000) in the wording of `type_code`.
std::string_view result_text(uint16_t type_code, int32_t code);
// "$n" in answer data -> -1000 - n while that is <= -100 (n from -900 to 2147482648); -21 for any
// other n, without '$', or without one whole integer after the first '$'. Never 0, never above -100.
int32_t convert_device_error(std::string_view answer_data);

// ---- Numbers in parcels -----------------------------------------------------------------------

// One whole decimal integer: leading blanks, an optional sign, digits, nothing after; 32-bit range.
std::optional<int32_t> parse_integer(std::string_view text);
// A decimal real number with '.' whatever the locale: leading blanks, optional sign, digits with an
// optional '.' and fraction, optional exponent; the whole text must be consumed; finite.
std::optional<double> parse_real(std::string_view text);

// ---- Checksums ---------------------------------------------------------------------

uint16_t crc16_modbus(const uint8_t* bytes, std::size_t count);
inline uint16_t crc16_modbus(std::string_view text) {
    return crc16_modbus(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
// Parcel checksum: CRC-16/MODBUS of everything after the first ':' (else the first '!').
// 0, -15 (length < 2 or > 249), -16 (no start character or nothing after it).
int32_t parcel_checksum(std::string_view parcel, uint16_t& checksum);
// Longest text (lead byte through the last ';') that a parcel checksum accepts.
constexpr std::size_t kMaxChecksummedLength = 249;
// Largest byte count of the two block checksums.
constexpr uint16_t kMaxBlockCount = 4093;
// Appends the CRC (low byte first) at bytes[count] and adds 2 to count. 0 or -15.
int32_t array_crc_word(uint8_t* bytes, uint16_t& count, uint16_t& result);
// 255 minus the 8-bit sum of the first count bytes. 0 or -15.
int32_t array_crc_byte(const uint8_t* bytes, uint16_t count, uint8_t& result);

// ---- Parcels -----------------------------------------------------------------------

constexpr char kLeadByte = '\xFF';
constexpr char kRequestStart = ':';
constexpr char kAnswerStart = '!';
constexpr char kParcelEnd = '\r';
// A received answer parcel, from '!' through CR, holds at most this many bytes.
constexpr std::size_t kMaxAnswerParcel = 255;

// 0xFF ':' address ';' command ';' [data ';'] checksum CR. 0, -2, -15, -17, -18; `parcel` empty on failure.
int32_t create_request(uint16_t type_code, uint8_t address, uint8_t command, std::string_view data,
                       std::string& parcel);
// Structure and checksum of an answer. 0, -15, -16, -19; on failure address 0 and empty data.
int32_t analyse_answer(std::string_view parcel, uint8_t& address, std::string& data);
// CheckAnswer: judges analysed data by the command's answer kind. 0, -2, -17, -18, -20, -21, -1000 - n.
int32_t check_answer(uint16_t type_code, uint8_t request_address, uint8_t answer_address, uint8_t command,
                     std::string_view data);

// ---- Texts --------------------------------------------------------------

// EX_Split: replaces every occurrence of `searched`, rescanning from the start after each replacement.
// When `replacement` contains `searched`, or when rescanning keeps producing new occurrences past a
// generous budget, the result is one left-to-right pass instead, so the function always ends.
std::string split(std::string_view text, std::string_view searched, std::string_view replacement);
// The lines of a text: a line ends at CR, LF or CR LF; a final line end adds no empty line.
std::vector<std::string> text_lines(std::string_view text);

// Extract helpers: what the Extract functions hand to a string list.
// "COM1;COM3;" -> "COM1\rCOM3\r" (for set_text); "a;b;" names alike.
std::string list_to_lines(std::string_view list);
// "(1,7)(5,9)" -> addresses {"1","5"}, answers {"7","9"}.
void extract_devices(std::string_view found, std::vector<std::string>& addresses,
                     std::vector<std::string>& answers);

} // namespace zavrel
