// export_u - the 32 exported functions.
//
// Every export: tests its handle for null (-99, outputs untouched), reads only the low bits of narrow
// arguments (16-bit types, rates, timeouts, channels, counts; 8-bit addresses, commands, flags), treats a
// null input text as "", copies output texts only into non-null buffers, and lets no exception escape:
// anything thrown inside (in practice only running out of memory) ends the call with -1.
#include "ascii_u.h"
#include "com_u.h"
#include "zavrel.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using zavrel::TExCOM;

namespace {

// The catalogue is built while the library loads, before any export can run.
[[maybe_unused]] const bool catalogue_built = (zavrel::catalogue(), true);

// Keeps only the low 16 bits, so a wider argument wraps instead of being refused. For example,
// 70000 (0x11170) becomes 4464 (0x1170), and the port object then judges 4464.
uint16_t low16(uint32_t value) {
    return static_cast<uint16_t>(value & 0xFFFFu);
}
// The same for 8 bits: an address of 300 (0x12C) becomes 44 (0x2C), and a notify flag of 256
// becomes 0, so it reads as false.
uint8_t low8(uint32_t value) {
    return static_cast<uint8_t>(value & 0xFFu);
}

// A null pointer maps to an empty view, because building a string_view from null is undefined. A
// non-null pointer must point at NUL-terminated text.
std::string_view in_text(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// Copies the text and a terminating NUL into the buffer that *buffer points at, so the caller must
// supply room for size + 1 bytes. A null at either level skips the copy silently, and the export
// still returns its code.
void put_text(char** buffer, std::string_view text) {
    if (buffer == nullptr || *buffer == nullptr)
        return;
    std::memcpy(*buffer, text.data(), text.size());
    (*buffer)[text.size()] = '\0';
}

// A null target skips the store, so a caller can pass null for any number it does not want.
template <class T> void put_number(T* target, T value) {
    if (target != nullptr)
        *target = value;
}

// The handle is taken to be a TExCOM made by EX_CreateCOM. The only checks are the null tests each
// export makes first.
TExCOM* port_of(ZvHandle handle) {
    return static_cast<TExCOM*>(handle);
}

// Passes the body's code through unchanged and turns any exception into ZV_ERROR. Together with
// noexcept, this keeps exceptions from crossing the C boundary.
template <class Body> int32_t guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return ZV_ERROR;
    }
}

// The string list operations; a missing operation is skipped.
void list_clear(const ZvStringList* list) {
    // The list pointer itself has already been tested by the caller; only its function members may
    // be null here.
    if (list->clear != nullptr)
        list->clear(list->context);
}
void list_set_text(const ZvStringList* list, const std::string& text) {
    if (list->set_text != nullptr)
        list->set_text(list->context, text.c_str());
}
void list_append(const ZvStringList* list, const std::string& line) {
    if (list->append != nullptr)
        list->append(list->context, line.c_str());
}

} // namespace

extern "C" {

// ---- Port objects -----------------------------------------------------------------------------

ZV_API ZvHandle ZV_CALL EX_CreateCOM(void) {
    // Not wrapped in guarded, because this export returns a pointer: null signals failure instead
    // of a code.
    try {
        return new TExCOM();
    } catch (...) {
        return nullptr; // out of memory: the only way this can fail
    }
}

ZV_API int32_t ZV_CALL EX_FreeCOM(ZvHandle* handle) {
    return guarded([&] {
        if (handle == nullptr || *handle == nullptr)
            return int32_t{ZV_E_NULL_HANDLE};
        // Deleting does not close an open port; per the TExCOM destructor, the port stays open
        // until the process ends.
        delete port_of(*handle);
        *handle = nullptr;
        return int32_t{ZV_OK};
    });
}

ZV_API int32_t ZV_CALL EX_SetBaudRate(ZvHandle h, uint32_t baud_rate) {
    // The rate is narrowed before set_baud_rate sees it: 38400 and 57600 fit in 16 bits, but
    // 115200 wraps to 49664 (115200 - 65536).
    return guarded([&] { return h ? port_of(h)->set_baud_rate(low16(baud_rate)) : ZV_E_NULL_HANDLE; });
}

ZV_API int32_t ZV_CALL EX_GetBaudRate(ZvHandle h, uint16_t* baud_rate) {
    return guarded([&] {
        if (h == nullptr)
            return int32_t{ZV_E_NULL_HANDLE};
        // A null output pointer still yields ZV_OK; only the store is skipped.
        put_number(baud_rate, port_of(h)->baud_rate());
        return int32_t{ZV_OK};
    });
}

ZV_API int32_t ZV_CALL EX_SetTimeout(ZvHandle h, uint32_t timeout_ms) {
    return guarded([&] { return h ? port_of(h)->set_timeout(low16(timeout_ms)) : ZV_E_NULL_HANDLE; });
}

ZV_API int32_t ZV_CALL EX_GetTimeout(ZvHandle h, uint16_t* timeout_ms) {
    return guarded([&] {
        if (h == nullptr)
            return int32_t{ZV_E_NULL_HANDLE};
        put_number(timeout_ms, port_of(h)->timeout());
        return int32_t{ZV_OK};
    });
}

ZV_API int32_t ZV_CALL EX_OpenCOM(ZvHandle h, const char* port_name) {
    // A null port name reaches open() as an empty name rather than as a null pointer.
    return guarded([&] { return h ? port_of(h)->open(in_text(port_name)) : ZV_E_NULL_HANDLE; });
}

ZV_API int32_t ZV_CALL EX_CloseCOM(ZvHandle h) {
    return guarded([&] { return h ? port_of(h)->close() : ZV_E_NULL_HANDLE; });
}

ZV_API int32_t ZV_CALL EX_GetDeviceData(ZvHandle h, uint32_t type, uint32_t address, uint32_t channel,
                                        double* value) {
    return guarded([&] {
        if (h == nullptr)
            return int32_t{ZV_E_NULL_HANDLE};
        double read = 0.0;
        // Stores 0.0 before the read, so the caller's value is defined even if get_device_data
        // throws and guarded returns -1.
        put_number(value, read);
        const int32_t result = port_of(h)->get_device_data(low16(type), low8(address), low16(channel), read);
        // The second store happens for every returned code, so on failure the caller sees whatever
        // get_device_data left in read, starting from 0.0.
        put_number(value, read);
        return result;
    });
}

ZV_API int32_t ZV_CALL EX_Exchange(ZvHandle h, uint32_t type, uint32_t address, uint32_t command,
                                   char** data) {
    return guarded([&] {
        if (h == nullptr)
            return int32_t{ZV_E_NULL_HANDLE};
        // The same buffer carries the request data in and the answer data out. The text is copied
        // first so that put_text can overwrite the buffer afterwards.
        std::string text(in_text(data != nullptr ? *data : nullptr));
        const int32_t result = port_of(h)->exchange(low16(type), low8(address), low8(command), text);
        // Per exchange(), after a send or receive failure this rewrites the request data
        // unchanged; after a failed analysis it writes an empty text.
        put_text(data, text);
        return result;
    });
}

// ---- Parcels and checksums --------------------------------------------------------------------

ZV_API int32_t ZV_CALL EX_ASCIICRCWord(const char* parcel, char** checksum) {
    return guarded([&] {
        uint16_t crc = 0;
        const int32_t result = zavrel::parcel_checksum(in_text(parcel), crc);
        // The checksum goes out as decimal text, so a crc of 4660 gives "4660". On failure an
        // empty text is written, so the buffer never keeps an older value.
        put_text(checksum, result == ZV_OK ? std::to_string(crc) : std::string());
        return result;
    });
}

ZV_API int32_t ZV_CALL EX_ArrayCRCWord(uint8_t* bytes, uint16_t* count, uint16_t* result) {
    return guarded([&] {
        // count is dereferenced only after its null test. bytes may be null only when *count is 0.
        if (count == nullptr || result == nullptr || (bytes == nullptr && *count != 0))
            return int32_t{ZV_E_PARAMS};
        return zavrel::array_crc_word(bytes, *count, *result);
    });
}

ZV_API int32_t ZV_CALL EX_ArrayCRCByte(const uint8_t* bytes, const uint16_t* count, uint8_t* result) {
    return guarded([&] {
        if (count == nullptr || result == nullptr || (bytes == nullptr && *count != 0))
            return int32_t{ZV_E_PARAMS};
        return zavrel::array_crc_byte(bytes, *count, *result);
    });
}

ZV_API int32_t ZV_CALL EX_CreateRequestParcel(uint32_t type, uint32_t address, uint32_t command,
                                              const char* data, char** parcel) {
    return guarded([&] {
        std::string text;
        const int32_t result =
            zavrel::create_request(low16(type), low8(address), low8(command), in_text(data), text);
        // The parcel buffer is written whatever create_request returned.
        put_text(parcel, text);
        return result;
    });
}

ZV_API int32_t ZV_CALL EX_AnalysisAnswerParcel(const char* parcel, uint8_t* address, char** data) {
    return guarded([&] {
        uint8_t answer_address = 0;
        std::string answer_data;
        const int32_t result = zavrel::analyse_answer(in_text(parcel), answer_address, answer_data);
        // Both outputs are written even on failure; the address then holds whatever analyse_answer
        // left, starting from 0.
        put_number(address, answer_address);
        put_text(data, answer_data);
        return result;
    });
}

// ---- Port I/O ---------------------------------------------------------------------------------

ZV_API int32_t ZV_CALL EX_AutoConfigTimeout(ZvHandle h, uint32_t type) {
    return guarded([&] { return h ? port_of(h)->auto_config_timeout(low16(type)) : ZV_E_NULL_HANDLE; });
}

ZV_API int32_t ZV_CALL EX_TransmitParcel(ZvHandle h, const char* parcel) {
    return guarded([&] { return h ? port_of(h)->transmit_parcel(in_text(parcel)) : ZV_E_NULL_HANDLE; });
}

ZV_API int32_t ZV_CALL EX_ReceiveParcel(ZvHandle h, char** parcel) {
    return guarded([&] {
        if (h == nullptr)
            return int32_t{ZV_E_NULL_HANDLE};
        std::string text;
        const int32_t result = port_of(h)->receive_parcel(text);
        put_text(parcel, text);
        return result;
    });
}

ZV_API int32_t ZV_CALL EX_TransmitBlock(ZvHandle h, const uint8_t* block, uint32_t count) {
    return guarded([&] {
        if (h == nullptr)
            return int32_t{ZV_E_NULL_HANDLE};
        // The count is narrowed before the null test, so 65536 becomes 0: a null block with that
        // count passes and nothing is sent.
        const uint16_t bytes = low16(count);
        if (block == nullptr && bytes != 0)
            return int32_t{ZV_E_PARAMS};
        return port_of(h)->transmit(block, bytes);
    });
}

ZV_API int32_t ZV_CALL EX_ReceiveBlock(ZvHandle h, uint8_t* block, const uint16_t* count) {
    return guarded([&] {
        if (h == nullptr)
            return int32_t{ZV_E_NULL_HANDLE};
        // Tests count before dereferencing it. A null block is accepted only for a zero count.
        if (count == nullptr || (block == nullptr && *count != 0))
            return int32_t{ZV_E_PARAMS};
        return port_of(h)->receive_block(block, *count);
    });
}

// ---- Discovery --------------------------------------------------------------------------------

ZV_API int32_t ZV_CALL EX_SearchAvailableCOMPorts(ZvHandle h, uint32_t notify, uintptr_t window,
                                                  char** port_list) {
    return guarded([&] {
        if (h == nullptr)
            return int32_t{ZV_E_NULL_HANDLE};
        std::string text;
        // Only the low byte of notify counts, so 0x100 means no notification.
        const int32_t result = port_of(h)->search_ports(low8(notify) != 0, window, text);
        put_text(port_list, text);
        return result;
    });
}

ZV_API int32_t ZV_CALL EX_ExtractAvailableCOMPorts(const char* port_list, const ZvStringList* list) {
    return guarded([&] {
        if (list == nullptr)
            return int32_t{ZV_E_PARAMS};
        // Clearing comes first, so a list without a set_text operation still ends up empty rather
        // than keeping old lines.
        list_clear(list);
        list_set_text(list, zavrel::list_to_lines(in_text(port_list)));
        return int32_t{ZV_OK};
    });
}

ZV_API int32_t ZV_CALL EX_GetDeviceInfoByType(uint32_t type, char** name, uint16_t* channel_count,
                                              uint16_t* setpoint_count, char** channel_groups) {
    return guarded([&] {
        const zavrel::DeviceInfo* device = zavrel::find_device(low16(type));
        // An unknown type leaves every output untouched.
        if (device == nullptr)
            return int32_t{ZV_E_UNKNOWN_TYPE};
        put_text(name, device->name);
        put_number(channel_count, device->channel_count);
        put_number(setpoint_count, device->setpoint_count);
        put_text(channel_groups, device->channel_groups);
        return int32_t{ZV_OK};
    });
}

ZV_API int32_t ZV_CALL EX_GetDeviceInfoByName(const char* name, uint16_t* type, uint16_t* channel_count,
                                              uint16_t* setpoint_count, char** channel_groups) {
    return guarded([&] {
        // A null name is looked up as the empty name.
        const zavrel::DeviceInfo* device = zavrel::find_device_by_name(in_text(name));
        if (device == nullptr)
            return int32_t{ZV_E_UNKNOWN_TYPE};
        put_number(type, device->type_code);
        put_number(channel_count, device->channel_count);
        put_number(setpoint_count, device->setpoint_count);
        put_text(channel_groups, device->channel_groups);
        return int32_t{ZV_OK};
    });
}

ZV_API int32_t ZV_CALL EX_GetAllDevicesNames(char** names) {
    return guarded([&] {
        // Always returns ZV_OK; only a thrown exception gives -1.
        put_text(names, zavrel::all_device_names());
        return int32_t{ZV_OK};
    });
}

ZV_API int32_t ZV_CALL EX_ExtractAllDevicesNames(const char* names, const ZvStringList* list) {
    return guarded([&] {
        if (list == nullptr)
            return int32_t{ZV_E_PARAMS};
        list_clear(list);
        list_set_text(list, zavrel::list_to_lines(in_text(names)));
        return int32_t{ZV_OK};
    });
}

ZV_API int32_t ZV_CALL EX_SearchAvailableDevices(ZvHandle h, uint32_t notify, uintptr_t window, uint32_t type,
                                                 uint32_t first_address, uint32_t last_address,
                                                 char** found) {
    return guarded([&] {
        if (h == nullptr)
            return int32_t{ZV_E_NULL_HANDLE};
        std::string text;
        // Both addresses are cut to their low byte before the search sees them, so 256 becomes 0.
        const int32_t result = port_of(h)->search_devices(low8(notify) != 0, window, low16(type),
                                                          low8(first_address), low8(last_address), text);
        put_text(found, text);
        return result;
    });
}

ZV_API int32_t ZV_CALL EX_StopSearchAvailableDevices(ZvHandle h) {
    return guarded([&] {
        if (h == nullptr)
            return int32_t{ZV_E_NULL_HANDLE};
        // Only clears the atomic flag, so this may run on another thread while search_devices runs
        // on the same object.
        port_of(h)->stop_search();
        return int32_t{ZV_OK};
    });
}

ZV_API int32_t ZV_CALL EX_ExtractAvailableDevices(const char* found, const ZvStringList* addresses,
                                                  const ZvStringList* answers) {
    return guarded([&] {
        if (addresses == nullptr || answers == nullptr)
            return int32_t{ZV_E_PARAMS};
        std::vector<std::string> address_items;
        std::vector<std::string> answer_items;
        // Extraction runs before either list is cleared, so an out-of-memory throw here leaves
        // both lists as they were and returns -1.
        zavrel::extract_devices(in_text(found), address_items, answer_items);
        list_clear(addresses);
        list_clear(answers);
        // Addresses and answers go into separate lists, each in the order extract_devices
        // produced.
        for (const std::string& item : address_items)
            list_append(addresses, item);
        for (const std::string& item : answer_items)
            list_append(answers, item);
        return int32_t{ZV_OK};
    });
}

// ---- Texts ------------------------------------------------------------------------------------

ZV_API int32_t ZV_CALL EX_ConvertDeviceError(const char* answer_data) {
    // The converted code is the export's own return value, not a status; only an exception turns
    // it into -1.
    return guarded([&] { return zavrel::convert_device_error(in_text(answer_data)); });
}

ZV_API int32_t ZV_CALL EX_GetExtendedErrorInfo(uint32_t type, int32_t code, char** text) {
    return guarded([&] {
        // Always ZV_OK, whatever the text for the given type and code is.
        put_text(text, zavrel::result_text(low16(type), code));
        return int32_t{ZV_OK};
    });
}

ZV_API int32_t ZV_CALL EX_Split(const char* text, const char* searched, const char* replacement,
                                char** result) {
    return guarded([&] {
        // The three inputs map null to an empty text before split runs.
        put_text(result, zavrel::split(in_text(text), in_text(searched), in_text(replacement)));
        return int32_t{ZV_OK};
    });
}

} // extern "C"
