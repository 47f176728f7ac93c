// Non-standard baud rates on Linux (termios2 with BOTHER). Kept in its own translation unit because
// <asm/termbits.h> and <termios.h> cannot be included together.
#pragma once

#include <cstdint>

namespace zavrel::posix {

// Sets input and output speed to exactly `baud` bits per second. 0, or the errno of the failing ioctl.
int set_custom_baud(int fd, uint32_t baud);
// Reads the output speed the driver holds (0 when it cannot be read). For tests.
uint32_t get_custom_baud(int fd);

} // namespace zavrel::posix
