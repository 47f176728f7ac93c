/*
 * Device side of the parcel protocol: FrameAssembler cuts the incoming byte stream into frame
 * bodies, parse_request checks a body's checksum and splits it into a Request, and build_answer
 * writes the reply parcel, optionally distorted. All of them compute crc16_modbus over the covered
 * text, which runs from the address up to and including the last ';'. build_request and printable
 * serve tests and logs.
 */
#include "protocol.h"

#include <charconv>

namespace zsim {

std::uint16_t crc16_modbus(std::string_view bytes) {
    std::uint16_t reg = 0xFFFF;
    for (char c : bytes) {
        // Reflected CRC: the byte enters the low bits, and each of the 8 shifts xors in the
        // polynomial when a 1 bit drops out.
        reg ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            if (reg & 1u)
                reg = static_cast<std::uint16_t>((reg >> 1) ^ 0xA001u);
            else
                reg = static_cast<std::uint16_t>(reg >> 1);
        }
    }
    return reg;
}

std::string checksum_text(std::string_view covered) {
    return std::to_string(crc16_modbus(covered));
}

namespace {

// Strict decimal integer: digits only, no sign, no blanks, value <= max.
std::optional<long> parse_decimal(std::string_view text, long max) {
    // At most nine digits keeps the value below 10^9, within range of any long, before the max
    // check.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max)
        return std::nullopt;
    return value;
}

} // namespace

ParseResult parse_request(std::string_view body) {
    ParseResult result;
    // The checksum is whatever follows the last ';', so the covered part keeps its trailing ';':
    // "3;1;x;y;CS" splits into "3;1;x;y;" and "CS".
    const auto last_sep = body.rfind(';');
    if (last_sep == std::string_view::npos) {
        result.error = "no ';' in frame";
        return result;
    }
    const std::string_view covered = body.substr(0, last_sep + 1);
    const std::string_view sum_field = body.substr(last_sep + 1);
    const auto sum = parse_decimal(sum_field, 65535);
    if (!sum) {
        result.error = "checksum field '" + std::string(sum_field) + "' is not a number";
        return result;
    }
    // The checksum is verified before any field is read, so a frame with a bad checksum reports
    // only that, even when its fields are also bad.
    const auto expected = crc16_modbus(covered);
    if (*sum != expected) {
        result.error =
            "checksum " + std::string(sum_field) + " does not match computed " + std::to_string(expected);
        return result;
    }

    // covered = field ';' field ';' ... ; cut it into fields.
    std::string_view rest = covered;
    // Each call takes the text up to the next ';' and removes it together with that ';'; covered
    // always ends in ';', so a separator is found whenever rest is not empty.
    auto next_field = [&rest]() {
        const auto sep = rest.find(';');
        std::string_view field = rest.substr(0, sep);
        rest.remove_prefix(sep + 1);
        return field;
    };
    const std::string_view addr_field = next_field();
    // A covered text of just "3;" has no command field.
    if (rest.empty()) {
        result.error = "no command field";
        return result;
    }
    const std::string_view cmd_field = next_field();
    const auto address = parse_decimal(addr_field, 255);
    if (!address) {
        result.error = "address '" + std::string(addr_field) + "' is not a number 0..255";
        return result;
    }
    const auto command = parse_decimal(cmd_field, 255);
    if (!command) {
        result.error = "command '" + std::string(cmd_field) + "' is not a number 0..255";
        return result;
    }
    Request req;
    req.address = static_cast<int>(*address);
    req.command = static_cast<int>(*command);
    // Whatever follows address and command is data: "x;y;" becomes data "x;y", so several fields
    // stay joined, and "3;1;;" gives has_data with empty data.
    if (!rest.empty()) {
        req.has_data = true;
        rest.remove_suffix(1); // the ';' after the last data field
        req.data = std::string(rest);
    }
    result.request = std::move(req);
    return result;
}

std::optional<std::string> FrameAssembler::feed(char byte) {
    if (byte == ':') {
        // A ':' inside a frame moves the partial body to skipped_; a 0xFF at its end is taken as
        // the lead byte of the new frame and is not kept as noise.
        if (in_frame_) {
            if (!body_.empty() && body_.back() == '\xFF')
                body_.pop_back();
            skipped_ += ":" + body_;
        } else if (!skipped_.empty() && skipped_.back() == '\xFF') {
            // Outside a frame, a 0xFF right before ':' is likewise the lead byte and is removed
            // from the noise.
            skipped_.pop_back();
        }
        in_frame_ = true;
        body_.clear();
        return std::nullopt;
    }
    if (!in_frame_) {
        skipped_ += byte;
        return std::nullopt;
    }
    if (byte == '\r') {
        // CR ends the frame and hands over the body; the swap leaves body_ empty for the next
        // frame.
        in_frame_ = false;
        std::string frame;
        frame.swap(body_);
        return frame;
    }
    body_.push_back(byte);
    // At 301 bytes without a CR the body is dropped into skipped_, and every byte up to the next
    // ':' then counts as noise.
    if (body_.size() > max_frame) {
        skipped_ += ":" + body_;
        body_.clear();
        in_frame_ = false;
    }
    return std::nullopt;
}

std::string FrameAssembler::take_skipped() {
    std::string out;
    out.swap(skipped_);
    return out;
}

std::string build_answer(int address, std::string_view data, const AnswerShape& shape) {
    std::string covered = std::to_string(address) + ";";
    if (!data.empty()) {
        covered += data;
        covered += ';';
    }
    std::string parcel = shape.prefix;
    parcel += '!';
    parcel += covered;
    // A truncated parcel ends after the last covered ';', with no checksum and no CR.
    if (shape.truncate)
        return parcel;
    std::uint16_t sum = crc16_modbus(covered);
    // The uint16 cast makes 65535 + 1 wrap to 0, so the sent value always differs from the correct
    // one.
    if (shape.corrupt_checksum)
        sum = static_cast<std::uint16_t>(sum + 1);
    parcel += std::to_string(sum);
    parcel += '\r';
    return parcel;
}

std::string build_request(int address, int command, std::optional<std::string_view> data) {
    std::string covered = std::to_string(address) + ";" + std::to_string(command) + ";";
    if (data) {
        covered += *data;
        covered += ';';
    }
    // Requests start with the 0xFF lead byte, which FrameAssembler does not count as noise.
    return "\xFF:" + covered + checksum_text(covered) + "\r";
}

std::string printable(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // u is the byte as unsigned, so bytes at 0x80 and above fail the printable range test and
        // print as \xHH.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    return out;
}

} // namespace zsim
