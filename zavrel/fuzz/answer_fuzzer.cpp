// Fuzzes the answer path as outside bytes reach it: EX_AnalysisAnswerParcel, then CheckAnswer for a
// type and command taken from the input, EX_ConvertDeviceError, the number readers, EX_ASCIICRCWord
// and the Extract helpers. Checks the guarantees that callers' buffers rely on.
#include "ascii_u.h"
#include "fuzz_common.h"
#include "zavrel.h"

#include <cstring>
#include <vector>

namespace {

void analyse(const std::string& parcel, uint16_t type, uint8_t request_address, uint8_t command) {
    // Through the export, with a buffer of the size zavrel.h asks for, guarded by a canary.
    std::vector<char> data(ZV_TEXT_BUFFER + 16, '\x5A');
    char* pointer = data.data();
    uint8_t address = 0;
    const int32_t result = EX_AnalysisAnswerParcel(parcel.c_str(), &address, &pointer);
    zfuzz::require(result == 0 || result == ZV_E_LENGTH || result == ZV_E_STRUCTURE ||
                   result == ZV_E_CHECKSUM);
    const std::size_t length = std::strlen(data.data());
    zfuzz::require(length < ZV_TEXT_BUFFER);
    zfuzz::require(data[ZV_TEXT_BUFFER] == '\x5A');
    if (result != 0) {
        zfuzz::require(length == 0 && address == 0);
        return;
    }
    const std::string answer(data.data(), length);
    const bool marked = answer.find('$') != std::string::npos;
    // A judged answer is success, one of the judging step's own codes, or a device error at or below
    // -100 from a "$" marker: never positive, never another library code.
    const int32_t judged = zavrel::check_answer(type, request_address, address, command, answer);
    const bool own = judged == ZV_OK || judged == ZV_E_PARAMS || judged == ZV_E_UNKNOWN_TYPE ||
                     judged == ZV_E_BAD_COMMAND || judged == ZV_E_ADDRESS || judged == ZV_E_DATA;
    zfuzz::require(own || (marked && judged <= ZV_DEVICE_CODE_HIGHEST));
    const int32_t converted = EX_ConvertDeviceError(answer.c_str());
    zfuzz::require(converted == ZV_E_DATA || (marked && converted <= ZV_DEVICE_CODE_HIGHEST));
    // A marker other than an acknowledgement's "$0" never makes an answer good.
    if (judged == ZV_OK && marked)
        zfuzz::require(answer.find("$0") != std::string::npos);
    (void)zavrel::parse_real(answer);

    std::vector<char> text(ZV_TEXT_BUFFER, '\0');
    char* text_pointer = text.data();
    EX_GetExtendedErrorInfo(type, judged, &text_pointer);
    zfuzz::require(std::strlen(text.data()) < ZV_TEXT_BUFFER);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 4)
        return 0;
    const uint16_t type = static_cast<uint16_t>(bytes[0] % 50);
    const uint8_t request_address = bytes[1];
    const uint8_t command = bytes[2];
    // The parcel as a C string: it ends at the first zero byte, as it does for any caller.
    std::string parcel(reinterpret_cast<const char*>(bytes + 3), size - 3);
    parcel = parcel.substr(0, parcel.find('\0'));

    analyse(parcel, type, request_address, command);
    analyse(zfuzz::with_good_checksum(parcel), type, request_address, command);

    std::vector<char> checksum(16, '\0');
    char* checksum_pointer = checksum.data();
    EX_ASCIICRCWord(parcel.c_str(), &checksum_pointer);
    zfuzz::require(std::strlen(checksum.data()) <= 5);
    const int32_t raw = EX_ConvertDeviceError(parcel.c_str());
    zfuzz::require(raw == ZV_E_DATA || raw <= ZV_DEVICE_CODE_HIGHEST);

    std::vector<std::string> addresses, answers;
    zavrel::extract_devices(parcel, addresses, answers);
    zfuzz::require(addresses.size() == answers.size());
    return 0;
}
