// Parcel protocol of the instruments, seen from the device side: checksum,
// assembling request frames from a byte stream, parsing a request and building
// an answer parcel. Independent of the device link library on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zsim {

// CRC-16/MODBUS: register 0xFFFF, reflected polynomial 0xA001, no final xor.
std::uint16_t crc16_modbus(std::string_view bytes);

// The parcel checksum text: the CRC as unsigned decimal without leading zeros.
std::string checksum_text(std::string_view covered);

// A request as the device sees it: the text between ':' and CR.
struct Request {
    int address = 0; // 0..255
    int command = 0; // 0..255
    bool has_data = false;
    std::string data; // the data fields; several fields are joined with ';'
};

// Outcome of parsing one request frame.
struct ParseResult {
    std::optional<Request> request; // set when the frame is a valid request
    std::string error;              // why it is not, otherwise
};

// Parses the body of a request frame (the characters after ':' up to, not
// including, CR): address ';' command ';' [data ';'] checksum.
ParseResult parse_request(std::string_view body);

// Collects request frames from the incoming byte stream. Bytes outside a frame
// (the 0xFF lead byte, noise) are skipped; a ':' inside a frame restarts the
// frame; a frame longer than max_frame bytes without CR is dropped.
class FrameAssembler {
public:
    static constexpr std::size_t max_frame = 300;

    // Feeds one byte; returns the frame body when this byte was the closing CR.
    std::optional<std::string> feed(char byte);

    // Bytes skipped since the last call: noise outside frames, abandoned and
    // overlong frames. The 0xFF lead byte just before a ':' is not noise.
    std::string take_skipped();
    std::size_t skipped_size() const { return skipped_.size(); }

private:
    bool in_frame_ = false;
    std::string body_;
    std::string skipped_;
};

// How an answer parcel is to be written; the defaults give a correct parcel.
struct AnswerShape {
    std::string prefix;            // bytes sent before '!'
    bool corrupt_checksum = false; // send checksum + 1 instead of the checksum
    bool truncate = false;         // stop after the last ';' (no checksum, no CR)
};

// Builds '!' address ';' [data ';'] checksum CR. A data text holding ';' makes
// several fields; an empty data text makes an answer without data fields.
std::string build_answer(int address, std::string_view data, const AnswerShape& shape = {});

// Builds a request parcel (lead byte, ':', fields, checksum, CR); used by tests
// and by anything that needs to talk to the simulator.
std::string build_request(int address, int command, std::optional<std::string_view> data);

// Renders bytes readably for logs: printable ASCII as is, CR as \r, LF as \n,
// backslash as \\, anything else as \xHH.
std::string printable(std::string_view bytes);

} // namespace zsim
