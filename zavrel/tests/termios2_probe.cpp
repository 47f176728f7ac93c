/*
 * Opens a device node and reads its termios2 settings with TCGETS2. It reports the output speed
 * and whether the line is raw, 8N1 with the receiver on and modem lines ignored, and without flow
 * control. ok stays false if the open or the ioctl fails.
 */
#include "termios2_probe.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace zt {

LineState read_line_state(const std::string& device_path) {
    LineState state;
    const int fd = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return state;
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) == 0) {
        state.ok = true;
        state.output_speed = t.c_ospeed;
        state.raw = (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (t.c_oflag & OPOST) == 0 &&
                    (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP)) == 0;
        state.eight_n_one = (t.c_cflag & CSIZE) == CS8 && (t.c_cflag & (PARENB | CSTOPB)) == 0 &&
                            (t.c_cflag & (CREAD | CLOCAL)) == (CREAD | CLOCAL);
        state.no_flow_control = (t.c_cflag & CRTSCTS) == 0 && (t.c_iflag & (IXON | IXOFF)) == 0;
    }
    ::close(fd);
    return state;
}

} // namespace zt
