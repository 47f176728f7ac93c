// ascii_u: result texts, numbers, checksums, parcels, answer judging and text helpers.
// Texts are code page 1251 bytes written as escapes; comments give them in UTF-8.
#include "ascii_u.h"

#include <charconv>
#include <cstring>

namespace zavrel {
namespace {

struct CodeText {
    int32_t code;
    const char* text;
};

// clang-format off
constexpr CodeText kCodeTexts[] = {
    {0, "Ok"}, // Ok
    {-1, "Error"}, // Error
    {-2, "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xE0\xF5 \xE2\xFB\xE7\xFB\xE2\xE0\xE5\xEC\xEE\xE9 \xF4\xF3\xED\xEA\xF6\xE8\xE8"}, // Ошибка в параметрах вызываемой функции
    {-3, "COM-\xEF\xEE\xF0\xF2 \xF3\xE6\xE5 \xEE\xF2\xEA\xF0\xFB\xF2"}, // COM-порт уже открыт
    {-4, "COM-\xEF\xEE\xF0\xF2 \xEE\xF2\xF1\xF3\xF2\xF1\xF2\xE2\xF3\xE5\xF2"}, // COM-порт отсутствует
    {-5, "COM-\xEF\xEE\xF0\xF2 \xE7\xE0\xED\xFF\xF2 \xE4\xF0\xF3\xE3\xEE\xE9 \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xEE\xE9"}, // COM-порт занят другой программой
    {-6, "COM-\xEF\xEE\xF0\xF2 \xED\xE5\xE4\xEE\xF1\xF2\xF3\xEF\xE5\xED"}, // COM-порт недоступен
    {-7, "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xEE\xEF\xF0\xE5\xE4\xE5\xEB\xE8\xF2\xFC \xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8 COM-\xEF\xEE\xF0\xF2\xE0"}, // Невозможно определить настройки COM-порта
    {-8, "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xF3\xF1\xF2\xE0\xED\xEE\xE2\xE8\xF2\xFC \xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8 COM-\xEF\xEE\xF0\xF2\xE0"}, // Невозможно установить настройки COM-порта
    {-9, "COM-\xEF\xEE\xF0\xF2 \xED\xE5 \xE1\xFB\xEB \xEE\xF2\xEA\xF0\xFB\xF2"}, // COM-порт не был открыт
    {-10, "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xE7\xE0\xEA\xF0\xFB\xF2\xFC COM-\xEF\xEE\xF0\xF2"}, // Невозможно закрыть COM-порт
    {-11, "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xEF\xE5\xF0\xE5\xE4\xE0\xF2\xFC \xE4\xE0\xED\xED\xFB\xE5 \xE2 COM-\xEF\xEE\xF0\xF2"}, // Невозможно передать данные в COM-порт
    {-12, "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xEF\xE5\xF0\xE5\xE4\xE0\xF7\xE5 \xE4\xE0\xED\xED\xFB\xF5 \xE2 COM-\xEF\xEE\xF0\xF2"}, // Ошибка при передаче данных в COM-порт
    {-13, "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xEF\xF0\xE8\xED\xFF\xF2\xFC \xE4\xE0\xED\xED\xFB\xE5 \xE8\xE7 COM-\xEF\xEE\xF0\xF2\xE0"}, // Невозможно принять данные из COM-порта
    {-14, "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xEF\xF0\xE8\xE5\xEC\xE5 \xE4\xE0\xED\xED\xFB\xF5 \xE8\xE7 COM-\xEF\xEE\xF0\xF2\xE0"}, // Ошибка при приеме данных из COM-порта
    {-15, "\xCD\xE5\xE2\xE5\xF0\xED\xE0\xFF \xE4\xEB\xE8\xED\xE0 \xEF\xEE\xF1\xFB\xEB\xEA\xE8"}, // Неверная длина посылки
    {-16, "\xCD\xE5\xE2\xE5\xF0\xED\xE0\xFF \xF1\xF2\xF0\xF3\xEA\xF2\xF3\xF0\xE0 \xEF\xEE\xF1\xFB\xEB\xEA\xE8 (\xEE\xF1\xF2\xF3\xF2\xF1\xF2\xE2\xF3\xE5\xF2 \xEF\xF0\xE8\xE7\xED\xE0\xEA \xED\xE0\xF7\xE0\xEB\xE0 \xEF\xEE\xF1\xFB\xEB\xEA\xE8 (\xF1\xE8\xEC\xE2\xEE\xEB \":\" \xE8\xEB\xE8 \"!\") \xE8\xEB\xE8 \xED\xE5\xF2 \xE4\xE0\xED\xED\xFB\xF5 \xEF\xEE\xF1\xEB\xE5 \xFD\xF2\xE8\xF5 \xF1\xE8\xEC\xE2\xEE\xEB\xEE\xE2)"}, // Неверная структура посылки (остутствует признак начала посылки (символ ":" или "!") или нет данных после этих символов)
    {-17, "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xF2\xE8\xEF \xEF\xF0\xE8\xE1\xEE\xF0\xE0"}, // Неизвестный тип прибора
    {-18, "\xCD\xE5\xE2\xE5\xF0\xED\xE0\xFF \xEA\xEE\xEC\xE0\xED\xE4\xE0 (\xEF\xF0\xE8\xE1\xEE\xF0 \xE5\xE5 \xED\xE5 \xE2\xEE\xF1\xEF\xF0\xE8\xED\xE8\xEC\xE0\xE5\xF2)"}, // Неверная команда (прибор ее не воспринимает)
    {-19, "\xCE\xF8\xE8\xE1\xEA\xE0 \xEA\xEE\xED\xF2\xF0\xEE\xEB\xFC\xED\xEE\xE9 \xF1\xF3\xEC\xEC\xFB \xEF\xF0\xE8\xE1\xEE\xF0\xE0"}, // Ошибка контрольной суммы прибора
    {-20, "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xE0\xE4\xF0\xE5\xF1 \xEF\xF0\xE8\xE1\xEE\xF0\xE0 \xE2 \xEE\xF2\xE2\xE5\xF2\xE5"}, // Неверный адрес прибора в ответе
    {-21, "\xCE\xF8\xE8\xE1\xEE\xF7\xED\xFB\xE5 \xEF\xEE\xEB\xE5\xE7\xED\xFB\xE5 \xE4\xE0\xED\xED\xFB\xE5 \xEE\xF2 \xEF\xF0\xE8\xE1\xEE\xF0\xE0"}, // Ошибочные полезные данные от прибора
    {-22, "\xCF\xF0\xE8\xE1\xEE\xF0 \xF1\xEE\xEE\xE1\xF9\xE0\xE5\xF2 \xEE\xE1 \xEE\xF8\xE8\xE1\xEA\xE5"}, // Прибор сообщает об ошибке
    {-99, "\xCE\xF8\xE8\xE1\xEA\xE0 DLL - Handle \xED\xE5\xEE\xEF\xF0\xE5\xE4\xE5\xEB\xE5\xED"}, // Ошибка DLL - Handle неопределен
};
// clang-format on

// Неизвестная ошибка
constexpr const char* kUnknownError = "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0";
// Поступила неизвестная ошибка от прибора
constexpr const char* kUnknownDeviceError = "\xCF\xEE\xF1\xF2\xF3\xEF\xE8\xEB\xE0 "
                                            "\xED\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xE0\xFF "
                                            "\xEE\xF8\xE8\xE1\xEA\xE0 \xEE\xF2 \xEF\xF0\xE8\xE1\xEE\xF0\xE0";

constexpr int32_t kDeviceErrorLast = ZV_DEVICE_ERROR_BASE - 225;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view skip_blanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i]))
        ++i;
    return text.substr(i);
}

} // namespace

// ---- Result texts -----------------------------------------------------------------------------

std::string_view result_text(uint16_t type_code, int32_t code) {
    if (code <= ZV_DEVICE_ERROR_BASE && code >= kDeviceErrorLast) {
        const DeviceInfo* device = find_device(type_code);
        if (device == nullptr)
            return result_text(0, ZV_E_UNKNOWN_TYPE);
        const auto number = static_cast<std::size_t>(ZV_DEVICE_ERROR_BASE - code);
        if (device->errors->known.test(number))
            return device->errors->texts[number];
        return kUnknownDeviceError;
    }
    for (const CodeText& entry : kCodeTexts) {
        if (entry.code == code)
            return entry.text;
    }
    return kUnknownError;
}

int32_t convert_device_error(std::string_view answer_data) {
    const std::size_t dollar = answer_data.find('$');
    if (dollar == std::string_view::npos)
        return ZV_E_DATA;
    const std::optional<int32_t> number = parse_integer(answer_data.substr(dollar + 1));
    if (!number)
        return ZV_E_DATA;
    // A marker always reports a failure, and never one of the library's own codes: -1000 - n is kept
    // only while it lies at or below ZV_DEVICE_CODE_HIGHEST (-100) and fits 32 bits. "$-901" would
    // read as -99, "$-1000" as success, "$-1001" as +1, "$2147483647" would not fit: all of them are
    // answer data that is not as expected. Computed in 64 bits, so no n overflows.
    const int64_t code = int64_t{ZV_DEVICE_ERROR_BASE} - *number;
    if (code > ZV_DEVICE_CODE_HIGHEST || code < INT32_MIN)
        return ZV_E_DATA;
    return static_cast<int32_t>(code);
}

// ---- Numbers ----------------------------------------------------------------------------------

std::optional<int32_t> parse_integer(std::string_view text) {
    text = skip_blanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (!is_digit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<double> parse_real(std::string_view text) {
    text = skip_blanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t number_start = i;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++exponent_digits;
        }
        if (exponent_digits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    // The grammar is checked above; from_chars reads it without any locale.
    const std::string_view number = text.substr(number_start);
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return negative ? -value : value;
}

// ---- Checksums --------------------------------------------------------------------------------

uint16_t crc16_modbus(const uint8_t* bytes, std::size_t count) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001u) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

int32_t parcel_checksum(std::string_view parcel, uint16_t& checksum) {
    if (parcel.size() < 2 || parcel.size() > kMaxChecksummedLength)
        return ZV_E_LENGTH;
    std::size_t start = parcel.find(kRequestStart);
    if (start == std::string_view::npos)
        start = parcel.find(kAnswerStart);
    if (start == std::string_view::npos || start + 1 >= parcel.size())
        return ZV_E_STRUCTURE;
    checksum = crc16_modbus(parcel.substr(start + 1));
    return ZV_OK;
}

int32_t array_crc_word(uint8_t* bytes, uint16_t& count, uint16_t& result) {
    result = 0;
    if (count == 0 || count > kMaxBlockCount)
        return ZV_E_LENGTH;
    const uint16_t crc = crc16_modbus(bytes, count);
    bytes[count] = static_cast<uint8_t>(crc & 0xFF);
    bytes[count + 1] = static_cast<uint8_t>(crc >> 8);
    count = static_cast<uint16_t>(count + 2);
    result = crc;
    return ZV_OK;
}

int32_t array_crc_byte(const uint8_t* bytes, uint16_t count, uint8_t& result) {
    result = 0;
    if (count == 0 || count > kMaxBlockCount)
        return ZV_E_LENGTH;
    uint8_t sum = 0;
    for (uint16_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    result = static_cast<uint8_t>(255 - sum);
    return ZV_OK;
}

// ---- Parcels ----------------------------------------------------------------------------------

int32_t create_request(uint16_t type_code, uint8_t address, uint8_t command, std::string_view data,
                       std::string& parcel) {
    parcel.clear();
    const DeviceInfo* device = find_device(type_code);
    if (device == nullptr)
        return ZV_E_UNKNOWN_TYPE;
    if (!device->accepts(command))
        return ZV_E_BAD_COMMAND;
    std::string text;
    text += kLeadByte;
    text += kRequestStart;
    text += std::to_string(address);
    text += ';';
    text += std::to_string(command);
    text += ';';
    switch (device->kind(command).request) {
    case rkNoData:
        break;
    case rkData:
        if (data.empty())
            return ZV_E_PARAMS;
        text += data;
        text += ';';
        break;
    case rkOptionalData:
        text += data;
        text += ';';
        break;
    default:
        return ZV_E_PARAMS;
    }
    uint16_t checksum = 0;
    if (const int32_t result = parcel_checksum(text, checksum); result != ZV_OK)
        return result;
    text += std::to_string(checksum);
    text += kParcelEnd;
    parcel = std::move(text);
    return ZV_OK;
}

int32_t analyse_answer(std::string_view parcel, uint8_t& address, std::string& data) {
    address = 0;
    data.clear();
    std::size_t start = parcel.find(kRequestStart);
    if (start == std::string_view::npos)
        start = parcel.find(kAnswerStart);
    if (start == std::string_view::npos)
        return ZV_E_STRUCTURE;
    // The parcel ends at the first CR after its start character; a CR before the start belongs to
    // bytes that are not part of the parcel, so such a text has no CR.
    std::string_view body = parcel.substr(start + 1);
    const std::size_t end = body.find(kParcelEnd);
    if (end == std::string_view::npos)
        return ZV_E_STRUCTURE;
    body = body.substr(0, end);
    if (body.size() < 2)
        return ZV_E_LENGTH;

    // Fields: each ';' ends one; the text after the last ';' is the last field (maybe empty).
    // At most 256 fields are kept; further ones are dropped (nothing relies on them).
    constexpr std::size_t kMaxFields = 256;
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    while (fields.size() < kMaxFields) {
        const std::size_t semicolon = body.find(';', from);
        if (semicolon == std::string_view::npos) {
            fields.push_back(body.substr(from));
            break;
        }
        fields.push_back(body.substr(from, semicolon - from));
        from = semicolon + 1;
    }

    std::string covered(1, parcel[start]);
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        covered += fields[i];
        covered += ';';
    }
    uint16_t checksum = 0;
    if (const int32_t result = parcel_checksum(covered, checksum); result != ZV_OK)
        return result;
    const std::optional<int32_t> received = parse_integer(fields.back());
    if (!received || *received != checksum)
        return ZV_E_CHECKSUM;
    const std::optional<int32_t> answer_address = parse_integer(fields.front());
    if (!answer_address)
        return ZV_E_STRUCTURE;

    std::string answer_data;
    if (fields.size() == 3) {
        answer_data = fields[1];
    } else if (fields.size() > 3) {
        for (std::size_t i = 1; i + 1 < fields.size(); ++i) {
            answer_data += fields[i];
            answer_data += ';';
        }
    }
    address = static_cast<uint8_t>(static_cast<uint32_t>(*answer_address) & 0xFFu);
    data = std::move(answer_data);
    return ZV_OK;
}

int32_t check_answer(uint16_t type_code, uint8_t request_address, uint8_t answer_address, uint8_t command,
                     std::string_view data) {
    const DeviceInfo* device = find_device(type_code);
    if (device == nullptr)
        return ZV_E_UNKNOWN_TYPE;
    if (!device->accepts(command))
        return ZV_E_BAD_COMMAND;
    switch (device->kind(command).answer) {
    case akAck:
        if (answer_address != request_address)
            return ZV_E_ADDRESS;
        if (data.empty())
            return ZV_E_DATA;
        if (data.find("$0") != std::string_view::npos)
            return ZV_OK;
        return convert_device_error(data);
    case akData:
        if (answer_address != request_address)
            return ZV_E_ADDRESS;
        [[fallthrough]];
    case akDataAnyAddress:
        if (data.empty())
            return ZV_E_DATA;
        if (data.find('$') != std::string_view::npos)
            return convert_device_error(data);
        return ZV_OK;
    default:
        return ZV_E_PARAMS;
    }
}

// ---- Texts ------------------------------------------------------------------------------------

namespace {

std::string split_one_pass(std::string_view text, std::string_view searched, std::string_view replacement) {
    std::string result;
    std::size_t from = 0;
    for (;;) {
        const std::size_t found = text.find(searched, from);
        if (found == std::string_view::npos)
            break;
        result.append(text.substr(from, found - from));
        result.append(replacement);
        from = found + searched.size();
    }
    result.append(text.substr(from));
    return result;
}

} // namespace

std::string split(std::string_view text, std::string_view searched, std::string_view replacement) {
    if (searched == replacement || searched.empty())
        return std::string(text);
    if (replacement.find(searched) != std::string_view::npos)
        return split_one_pass(text, searched, replacement);

    // The documented loop: find the first occurrence from the start, replace it, search again from the
    // start. Text before the replaced occurrence held no occurrence, so the next search may begin
    // searched.size() - 1 characters before it with the same result as a search from the start.
    // Rescanning can feed itself without end in contrived cases; past a budget that no ordinary text
    // reaches, one left-to-right pass is delivered instead, so the function always ends.
    const std::size_t max_replacements = 16384 + 64 * text.size();
    const std::size_t max_length = 16384 + 16 * text.size();
    std::string result(text);
    std::size_t from = 0;
    for (std::size_t replacements = 0;; ++replacements) {
        const std::size_t found = result.find(searched, from);
        if (found == std::string::npos)
            return result;
        if (replacements >= max_replacements || result.size() > max_length)
            return split_one_pass(text, searched, replacement);
        result.replace(found, searched.size(), replacement);
        from = found >= searched.size() - 1 ? found - (searched.size() - 1) : 0;
    }
}

std::vector<std::string> text_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", from);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(from));
            break;
        }
        lines.emplace_back(text.substr(from, end - from));
        from = end + 1;
        if (text[end] == '\r' && from < text.size() && text[from] == '\n')
            ++from;
    }
    return lines;
}

std::string list_to_lines(std::string_view list) {
    return split(list, ";", "\r");
}

void extract_devices(std::string_view found, std::vector<std::string>& addresses,
                     std::vector<std::string>& answers) {
    addresses.clear();
    answers.clear();
    // Drop the first and the last character, then ")(" separates the items.
    const std::string_view inner = found.size() >= 2 ? found.substr(1, found.size() - 2) : std::string_view{};
    for (const std::string& line : text_lines(split(inner, ")(", "\r"))) {
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) {
            addresses.emplace_back();
            answers.push_back(line);
        } else {
            addresses.push_back(line.substr(0, comma));
            answers.push_back(line.substr(comma + 1));
        }
    }
}

} // namespace zavrel
