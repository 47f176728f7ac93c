// Reads what a tty driver holds (independently of the library), for checking the line settings.
#pragma once

#include <cstdint>
#include <string>

namespace zt {

struct LineState {
    bool ok = false;
    uint32_t output_speed = 0; // bits per second, exact (termios2)
    bool raw = false;          // no canonical mode, echo, signals, output processing, CR/NL mapping
    bool eight_n_one = false;  // CS8, no parity, one stop bit, receiver on, modem lines ignored
    bool no_flow_control = false;
};

LineState read_line_state(const std::string& device_path);

} // namespace zt
