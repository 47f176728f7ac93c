// serial_port - the platform boundary of the library: one open serial port, and how a port number
// becomes one. com_u (the TExCOM object) sees ports only through this interface; serial_posix.cpp is
// the Linux implementation, and a serial_win32.cpp with CreateFile/SetCommState could sit beside it.
//
// Guarantees of every implementation:
// - open_serial_port opens exclusively (a second open of the same device, by this or any process,
//   answers `busy`) and prepares nothing else: settings come through the SerialDevice calls.
// - read_byte waits at most the timeout given to apply_timeout for one byte (0 = no limit).
// - write blocks until every byte is handed to the driver or the call fails (no time limit).
// - No call throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zavrel {

enum class OpenStatus {
    ok,
    absent, // the port does not exist (-4)
    busy,   // in use or access denied (-5)
    other,  // any other failure (-6)
};

enum class IoStatus {
    ok,
    failed,  // the call itself failed (-11 / -13)
    timeout, // no byte within the timeout (-14)
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;
    // Line: baud rate unchanged, 8 data bits, no parity, one stop bit, no flow control, RTS on,
    // DTR off. 0, -7 (reading the settings failed), -8 (writing them failed).
    virtual int32_t apply_line(uint16_t baud_rate) = 0;
    // Per-byte read timeout in ms, 0 = no limit. 0, -7, -8.
    virtual int32_t apply_timeout(uint16_t timeout_ms) = 0;
    virtual bool clear_break() = 0;
    virtual bool purge_output() = 0;
    virtual bool purge_input() = 0;
    // Writes count bytes; `written` receives how many went out before the end or the failure.
    virtual IoStatus write(const uint8_t* bytes, std::size_t count, std::size_t& written) = 0;
    virtual IoStatus read_byte(uint8_t& byte) = 0;
    // Releases the port whatever happens; false when the platform reported a failure.
    virtual bool close() = 0;
    // Forgets the port without closing it: freeing an open port object leaves its port open until
    // the process ends, and the object's memory is still released.
    virtual void abandon() = 0;
};

struct OpenResult {
    OpenStatus status = OpenStatus::other;
    std::unique_ptr<SerialDevice> device; // set when status is ok
};

// Port numbers 1..256 ("COM1".."COM256").
OpenResult open_serial_port(unsigned number);
// Opens and at once closes the port: how a port search learns whether a port exists.
OpenStatus probe_serial_port(unsigned number);
// The device path that port `number` maps to (for messages and tests).
std::string serial_port_path(unsigned number);

} // namespace zavrel
