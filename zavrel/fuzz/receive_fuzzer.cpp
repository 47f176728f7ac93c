// Fuzzes parcel receiving and everything after it: a TExCOM whose port is a byte source holding the
// fuzz input (then silence) receives parcels, runs exchanges and channel reads, and a device search
// over up to 32 addresses. Checks the length guarantees of parcels and of the found-devices text.
#include "com_u.h"
#include "fuzz_common.h"
#include "zavrel.h"

#include <deque>
#include <memory>

namespace {

// A port whose received bytes are the fuzz input; writes always succeed.
class ByteSource final : public zavrel::SerialDevice {
public:
    explicit ByteSource(std::string bytes) : bytes_(bytes.begin(), bytes.end()) {}
    int32_t apply_line(uint16_t) override { return 0; }
    int32_t apply_timeout(uint16_t) override { return 0; }
    bool clear_break() override { return true; }
    bool purge_output() override { return true; }
    bool purge_input() override { return true; }
    zavrel::IoStatus write(const uint8_t*, std::size_t count, std::size_t& written) override {
        written = count;
        return zavrel::IoStatus::ok;
    }
    zavrel::IoStatus read_byte(uint8_t& byte) override {
        if (bytes_.empty())
            return zavrel::IoStatus::timeout;
        byte = static_cast<uint8_t>(bytes_.front());
        bytes_.pop_front();
        return zavrel::IoStatus::ok;
    }
    bool close() override { return true; }
    void abandon() override {}

private:
    std::deque<char> bytes_;
};

std::unique_ptr<zavrel::TExCOM> port_with(const std::string& bytes) {
    auto port = std::make_unique<zavrel::TExCOM>();
    port->attach(std::make_unique<ByteSource>(bytes));
    return port;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 2)
        return 0;
    const uint16_t type = static_cast<uint16_t>(bytes[0] % 50);
    const uint8_t address = bytes[1];
    const std::string stream(reinterpret_cast<const char*>(bytes + 2), size - 2);

    { // Parcels one after another until the source runs dry.
        auto port = port_with(stream);
        std::string parcel;
        for (int i = 0; i < 64; ++i) {
            const int32_t result = port->receive_parcel(parcel);
            if (result != 0) {
                zfuzz::require(parcel.empty());
                zfuzz::require(result == ZV_E_READ_TIMEOUT);
                break;
            }
            zfuzz::require(parcel.size() >= 2 && parcel.size() <= zavrel::kMaxAnswerParcel);
            zfuzz::require(parcel.front() == '!' && parcel.back() == '\r');
            zfuzz::require(parcel.find('\r') == parcel.size() - 1);
        }
    }
    { // Exchanges and reads over the same bytes, raw and with a repaired checksum.
        for (const std::string& source : {stream, zfuzz::with_good_checksum(stream)}) {
            auto port = port_with(source + source);
            std::string data = "0";
            const int32_t exchanged = port->exchange(type, address, 1, data);
            zfuzz::require(exchanged <= 0);
            zfuzz::require(data.size() < ZV_TEXT_BUFFER);
            // A device error comes only from a marker, and only at or below -100.
            zfuzz::require(exchanged >= ZV_E_NULL_HANDLE ||
                           (exchanged <= ZV_DEVICE_CODE_HIGHEST && data.find('$') != std::string::npos));
            double value = 1.0;
            const int32_t read = port->get_device_data(type, address, 0, value);
            zfuzz::require(read <= 0);
            zfuzz::require(read != 0 || value == value); // a value read is never NaN
            zfuzz::require(read == 0 || value == 0.0);
        }
    }
    { // A device search whose every answer comes from the input (with repaired checksums the
        // answers of 17 addresses already pass the 4095 characters of the found-devices text).
        std::string answers;
        for (int i = 0; i < 24; ++i)
            answers += zfuzz::with_good_checksum(std::to_string(i) + ";" + stream);
        auto port = port_with((address & 1) ? answers : stream);
        std::string found;
        const int32_t result =
            port->search_devices(false, 0, 0, 0, static_cast<uint8_t>(address % 32), found);
        zfuzz::require(result == 0);
        zfuzz::require(found.size() <= zavrel::kMaxFoundText);
    }
    return 0;
}
