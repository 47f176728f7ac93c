// com_u - TExCOM, the port object: settings, open and close, parcels and
// blocks, the exchange, reading a channel, and the two searches.
//
// Guarantees:
// - Every operation returns a code of zavrel.h and leaves the object usable; a failed open leaves it
//   closed, a failed step of an exchange leaves the port open.
// - The object is used by one thread at a time, except stop_search(), which may come from any thread
//   while search_devices() runs (SearchEnabled is atomic).
// - The port itself is reached only through SerialDevice (serial_port.h).
#pragma once

#include "serial_port.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zavrel {

// "COM1".."COM256" (capital COM, decimal 1..256 without sign or leading zero) -> the number.
std::optional<unsigned> parse_port_name(std::string_view name);
// Baud rates the object accepts: rate/100 in {3,6,12,24,48,96,192}, or exactly 38400 or 57600.
bool baud_rate_allowed(uint16_t baud_rate);
// The found-devices text never grows past this many characters (ZV_LIST_BUFFER - 1).
constexpr std::size_t kMaxFoundText = 4095;

class TExCOM {
public:
    TExCOM();
    ~TExCOM(); // does not close an open port (none is made): the port stays open until the process ends
    TExCOM(const TExCOM&) = delete;
    TExCOM& operator=(const TExCOM&) = delete;

    int32_t set_baud_rate(uint16_t baud_rate);
    int32_t set_timeout(uint16_t timeout_ms);
    int32_t auto_config_timeout(uint16_t type_code);
    uint16_t baud_rate() const { return baud_rate_; }
    uint16_t timeout() const { return timeout_; }
    const std::string& port_name() const { return port_name_; }
    int32_t last_result() const { return last_result_; }
    bool is_open() const { return port_ != nullptr; }

    int32_t open(std::string_view name);
    int32_t close();
    // Takes an already opened device as if open() had made it (tests and the fuzzer).
    void attach(std::unique_ptr<SerialDevice> device) { port_ = std::move(device); }

    int32_t transmit(const uint8_t* bytes, std::size_t count);
    int32_t transmit_parcel(std::string_view parcel) {
        return transmit(reinterpret_cast<const uint8_t*>(parcel.data()), parcel.size());
    }
    // From '!' through CR, at most 255 bytes; empty on failure.
    int32_t receive_parcel(std::string& parcel);
    int32_t receive_block(uint8_t* block, std::size_t count);

    // `data` holds the request data on entry; afterwards: unchanged when the timeout, the request, the
    // sending or the receiving failed, empty when the analysis failed, else the answer data.
    int32_t exchange(uint16_t type_code, uint8_t address, uint8_t command, std::string& data);
    int32_t get_device_data(uint16_t type_code, uint8_t address, uint16_t channel, double& value);

    // Progress goes to the ZvReceiver at `window` (0: nobody).
    int32_t search_ports(bool notify, uintptr_t window, std::string& port_list);
    int32_t search_devices(bool notify, uintptr_t window, uint16_t type_code, uint8_t first, uint8_t last,
                           std::string& found);
    void stop_search() { search_enabled_.store(false); }

    uint32_t msg_ports_progress() const { return msg_ports_progress_; }
    uint32_t msg_devices_progress() const { return msg_devices_progress_; }

private:
    uint32_t msg_ports_progress_;
    uint32_t msg_devices_progress_;
    int32_t last_result_ = 0;
    std::atomic<bool> search_enabled_{true};
    std::unique_ptr<SerialDevice> port_;
    std::string port_name_ = "COM1";
    uint16_t baud_rate_ = 9600;
    uint16_t timeout_ = 1000;
};

} // namespace zavrel
