// com_u - TExCOM.
#include "com_u.h"

#include "ascii_u.h"
#include "zavrel.h"

#include <chrono>
#include <thread>

namespace zavrel {
namespace {

// A search with a lower type code takes its timeout from the catalogue through auto_config_timeout
// instead.
constexpr uint16_t kSearchTimeoutMs = 1200; // device search with a type code of 17 or more
constexpr uint16_t kFirstTypeWithFixedTimeout = 17;
// Port numbers run from 1 to 256: parse_port_name accepts no higher number, and search_ports
// probes each of them.
constexpr unsigned kPortCount = 256;
// With 256 ports, progress is posted after ports 64, 128, 192 and 256, each followed by a 100 ms
// pause.
constexpr unsigned kPortsPerProgress = 64;
constexpr auto kPortProgressPause = std::chrono::milliseconds(100);
// Second progress argument of search_devices for an address whose exchange did not end with ZV_OK.
constexpr uint32_t kNoAnswer = 65535;

// The window value carries a ZvReceiver pointer as an integer; zero means nobody is told, and a
// receiver without a post function is skipped.
void post_progress(uintptr_t window, uint32_t message, uint32_t first, uint32_t second) {
    if (window == 0)
        return; // a broadcast: the library keeps no registry of receivers
    const auto* receiver = reinterpret_cast<const ZvReceiver*>(window);
    if (receiver->post != nullptr)
        receiver->post(receiver->context, message, first, second);
}

// Any status other than ok, absent and busy is reported as an unavailable port.
int32_t open_error_code(OpenStatus status) {
    switch (status) {
    case OpenStatus::ok:
        return ZV_OK;
    case OpenStatus::absent:
        return ZV_E_PORT_ABSENT;
    case OpenStatus::busy:
        return ZV_E_PORT_BUSY;
    default:
        return ZV_E_PORT_UNAVAILABLE;
    }
}

} // namespace

// Accepts "COM" followed by one to three digits with no leading zero, valued 1 to 256: "COM12"
// gives 12, while "COM07", "COM0" and "COM257" give nothing. A size of at least 4 ensures that
// digits[0] exists.
std::optional<unsigned> parse_port_name(std::string_view name) {
    if (name.size() < 4 || name.size() > 6 || name.substr(0, 3) != "COM")
        return std::nullopt;
    const std::string_view digits = name.substr(3);
    if (digits[0] == '0')
        return std::nullopt;
    unsigned number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number < 1 || number > kPortCount)
        return std::nullopt;
    return number;
}

// 38400 and 57600 are matched whole; other rates are judged by their quotient by 100, as 9600 /
// 100 = 96.
bool baud_rate_allowed(uint16_t baud_rate) {
    if (baud_rate == 38400 || baud_rate == 57600)
        return true;
    switch (baud_rate / 100) {
    case 3:
    case 6:
    case 12:
    case 24:
    case 48:
    case 96:
    case 192:
        return true;
    default:
        return false;
    }
}

// Both progress message ids are registered once per object and reused by every search.
TExCOM::TExCOM()
    : msg_ports_progress_(zv_register_message(ZV_MSG_SEARCH_PORTS)),
      msg_devices_progress_(zv_register_message(ZV_MSG_SEARCH_DEVICES)) {}

// An open port is handed to abandon rather than close, so destruction reports no result.
TExCOM::~TExCOM() {
    if (port_)
        port_->abandon();
}

// ---- Settings ---------------------------------------------------------------------------------

int32_t TExCOM::set_baud_rate(uint16_t baud_rate) {
    if (!baud_rate_allowed(baud_rate))
        return ZV_E_PARAMS;
    // The rate is kept even while no port is open, and open applies it later; on an open port the
    // apply result is returned, and the stored rate stays even if that fails.
    baud_rate_ = baud_rate;
    return port_ ? port_->apply_line(baud_rate_) : ZV_OK;
}

int32_t TExCOM::set_timeout(uint16_t timeout_ms) {
    // As with the baud rate, the value is stored first and applied to an open port or at the next
    // open.
    timeout_ = timeout_ms;
    return port_ ? port_->apply_timeout(timeout_) : ZV_OK;
}

// Type 0 leaves the timeout as it is; any other catalogued type sets its catalogue timeout. The
// result also goes to last_result_.
int32_t TExCOM::auto_config_timeout(uint16_t type_code) {
    const DeviceInfo* device = find_device(type_code);
    if (device == nullptr)
        last_result_ = ZV_E_UNKNOWN_TYPE;
    else if (type_code == 0)
        last_result_ = ZV_OK;
    else
        last_result_ = set_timeout(device->timeout);
    return last_result_;
}

// ---- Open and close ---------------------------------------------------------------------------

int32_t TExCOM::open(std::string_view name) {
    if (port_)
        return last_result_ = ZV_E_ALREADY_OPEN;
    const std::optional<unsigned> number = parse_port_name(name);
    if (!number)
        return last_result_ = ZV_E_PARAMS;
    // The name is stored before the platform open, so it stays set even when opening fails.
    port_name_ = std::string(name);

    OpenResult opened = open_serial_port(*number);
    if (opened.status != OpenStatus::ok)
        return last_result_ = open_error_code(opened.status);
    SerialDevice& device = *opened.device;
    // Order matters: line settings, timeout, then clearing break and purging both buffers. The
    // first failure closes the device and leaves port_ empty, so a later open can retry.
    int32_t result = device.apply_line(baud_rate_);
    if (result == ZV_OK)
        result = device.apply_timeout(timeout_);
    if (result == ZV_OK && !(device.clear_break() && device.purge_output() && device.purge_input()))
        result = ZV_E_SET_SETTINGS;
    if (result != ZV_OK) {
        device.close();
        return last_result_ = result;
    }
    port_ = std::move(opened.device);
    return last_result_ = ZV_OK;
}

int32_t TExCOM::close() {
    if (!port_)
        return ZV_E_CLOSE;
    const bool closed = port_->close();
    // The descriptor is released even when the platform reports a failure, so the object is closed
    // either way; the failure is still reported.
    port_.reset();
    return closed ? ZV_OK : ZV_E_CLOSE;
}

// ---- Parcels and blocks -----------------------------------------------------------------------

int32_t TExCOM::transmit(const uint8_t* bytes, std::size_t count) {
    // With no port this is ZV_E_WRITE; a write that failed after some bytes went out counts as
    // short.
    if (!port_)
        return ZV_E_WRITE;
    if (count == 0)
        return ZV_E_WRITE_SHORT;
    std::size_t written = 0;
    const IoStatus status = port_->write(bytes, count, written);
    if (status != IoStatus::ok)
        return written == 0 ? ZV_E_WRITE : ZV_E_WRITE_SHORT;
    return written == count ? ZV_OK : ZV_E_WRITE_SHORT;
}

// Bytes before '!' are dropped. The parcel kept runs from '!' through CR, so "xx!1;5;123\r" gives
// "!1;5;123\r".
int32_t TExCOM::receive_parcel(std::string& parcel) {
    parcel.clear();
    if (!port_)
        return ZV_E_READ;
    std::string kept;
    uint8_t byte = 0;
    for (;;) { // skip everything before the start character
        const IoStatus status = port_->read_byte(byte);
        if (status != IoStatus::ok)
            return status == IoStatus::timeout ? ZV_E_READ_TIMEOUT : ZV_E_READ;
        if (byte == static_cast<uint8_t>(kAnswerStart))
            break;
    }
    kept.push_back(kAnswerStart);
    for (;;) {
        const IoStatus status = port_->read_byte(byte);
        if (status != IoStatus::ok)
            return status == IoStatus::timeout ? ZV_E_READ_TIMEOUT : ZV_E_READ;
        // The size is checked before each byte is added, so at most 255 bytes, the CR included,
        // are kept; a longer parcel reports a timeout.
        if (kept.size() == kMaxAnswerParcel)
            return ZV_E_READ_TIMEOUT; // the parcel would pass 255 bytes
        kept.push_back(static_cast<char>(byte));
        if (byte == static_cast<uint8_t>(kParcelEnd))
            break;
    }
    parcel = std::move(kept);
    return ZV_OK;
}

// A zero count succeeds even without a port; on a failed byte, the bytes read before it stay in
// block.
int32_t TExCOM::receive_block(uint8_t* block, std::size_t count) {
    if (count == 0)
        return ZV_OK;
    if (!port_)
        return ZV_E_READ;
    for (std::size_t i = 0; i < count; ++i) {
        const IoStatus status = port_->read_byte(block[i]);
        if (status != IoStatus::ok)
            return status == IoStatus::timeout ? ZV_E_READ_TIMEOUT : ZV_E_READ;
    }
    return ZV_OK;
}

// ---- Exchange and reading ---------------------------------------------------------------------

int32_t TExCOM::exchange(uint16_t type_code, uint8_t address, uint8_t command, std::string& data) {
    // The steps run in order: timeout for the type, request, send, receive, analyse, check. Each
    // sets last_result_, and the first failure ends the exchange. data carries the request data in
    // and the answer data out, and it is untouched by failures before the analysis.
    if (auto_config_timeout(type_code) != ZV_OK)
        return last_result_;
    std::string parcel;
    if ((last_result_ = create_request(type_code, address, command, data, parcel)) != ZV_OK)
        return last_result_;
    if ((last_result_ = transmit_parcel(parcel)) != ZV_OK)
        return last_result_;
    if ((last_result_ = receive_parcel(parcel)) != ZV_OK)
        return last_result_;
    // The answer is judged as its text reaches a caller of EX_AnalysisAnswerParcel: up to a zero byte.
    const std::string_view text(parcel.c_str());
    uint8_t answer_address = 0;
    std::string answer_data;
    last_result_ = analyse_answer(text, answer_address, answer_data);
    data = std::move(answer_data); // empty when the analysis failed
    if (last_result_ != ZV_OK)
        return last_result_;
    // The address judged is the one the request was sent to.
    return last_result_ = check_answer(type_code, address, answer_address, command, data);
}

int32_t TExCOM::get_device_data(uint16_t type_code, uint8_t address, uint16_t channel, double& value) {
    value = 0.0;
    // Command 1 carries the channel's decimal text; an answer such as "12.5" gives 12.5, and on
    // any failure value stays 0.
    std::string data = std::to_string(channel);
    if (exchange(type_code, address, 1, data) != ZV_OK)
        return last_result_;
    const std::optional<double> number = parse_real(data);
    if (!number)
        return last_result_ = ZV_E_DATA;
    value = *number;
    return last_result_ = ZV_OK;
}

// ---- Searches ---------------------------------------------------------------------------------

int32_t TExCOM::search_ports(bool notify, uintptr_t window, std::string& port_list) {
    port_list.clear();
    for (unsigned number = 1; number <= kPortCount; ++number) {
        // Any status other than absent counts, so busy ports are listed too, as in "COM1;COM3;".
        // No open port is needed, and last_result_ is not changed.
        if (probe_serial_port(number) != OpenStatus::absent)
            port_list += "COM" + std::to_string(number) + ";";
        if (notify && number % kPortsPerProgress == 0) {
            post_progress(window, msg_ports_progress_, number, number);
            std::this_thread::sleep_for(kPortProgressPause);
        }
    }
    return ZV_OK;
}

int32_t TExCOM::search_devices(bool notify, uintptr_t window, uint16_t type_code, uint8_t first, uint8_t last,
                               std::string& found) {
    found.clear();
    if (first > last)
        return last_result_ = ZV_E_PARAMS;
    // On failure the loop never starts, and found stays empty.
    const int32_t timeout_result = type_code >= kFirstTypeWithFixedTimeout ? set_timeout(kSearchTimeoutMs)
                                                                           : auto_config_timeout(type_code);
    if (timeout_result != ZV_OK)
        return last_result_ = timeout_result;
    // The flag is set before the loop; clearing it ends the search before the next address, and
    // the items found so far are kept.
    search_enabled_.store(true);

    std::string text;
    // An unsigned counter lets last = 255 end the loop, where a uint8_t would wrap to 0.
    for (unsigned address = first; address <= last; ++address) {
        if (!search_enabled_.load())
            break;
        std::string data;
        // Command 0 with type 0 reaches the device at each address; auto_config_timeout leaves the
        // search timeout set above in place when type 0 is catalogued.
        const int32_t result = exchange(0, static_cast<uint8_t>(address), 0, data);
        if (result == ZV_OK) {
            // The answers come from outside: an item that would take the text past what the caller's
            // ZV_LIST_BUFFER holds is dropped whole.
            std::string item = "(" + std::to_string(address) + "," + data + ")";
            if (text.size() + item.size() <= kMaxFoundText)
                text += item;
        } else if (result == ZV_E_WRITE || result == ZV_E_WRITE_SHORT) {
            return result; // the line cannot be written: empty text
        }
        if (notify)
            post_progress(window, msg_devices_progress_, address, result == ZV_OK ? address : kNoAnswer);
    }
    found = std::move(text);
    return last_result_ = ZV_OK;
}

} // namespace zavrel
