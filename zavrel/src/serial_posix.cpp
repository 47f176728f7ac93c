// serial_posix - serial ports on Linux (design.md "How the Windows platform maps").
//
// COMn is the symbolic link COMn in the ports directory ($ZAVREL_PORTS_DIR, else ZV_DEFAULT_PORTS_DIR);
// without such an entry it is /dev/ttyS{n-1}. Opening is exclusive through flock(LOCK_EX | LOCK_NB),
// which also holds against a second open in the same process and against root. The descriptor stays
// non-blocking: reads wait in poll() for at most the per-byte timeout, writes wait in poll() without
// limit when the driver's buffer is full. Pseudo-terminals work as ports: the modem-line, break and
// baud-rate calls that a pty refuses are not errors.
#include "serial_port.h"
#include "serial_posix_termios2.h"
#include "zavrel.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace zavrel {
namespace {

// Linux majors of pseudo-terminal slaves: UNIX98 (136..143) and legacy BSD (3).
bool is_pty(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    const unsigned major_number = major(status.st_rdev);
    return (major_number >= 136 && major_number <= 143) || major_number == 3;
}

speed_t standard_speed(uint32_t baud) {
    switch (baud) {
    case 50:
        return B50;
    case 75:
        return B75;
    case 110:
        return B110;
    case 134:
        return B134;
    case 150:
        return B150;
    case 200:
        return B200;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    default:
        return B0;
    }
}

OpenStatus open_status_of(int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:
        return OpenStatus::absent;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
        return OpenStatus::busy;
    default:
        return OpenStatus::other;
    }
}

class PosixSerial final : public SerialDevice {
public:
    explicit PosixSerial(int fd) : fd_(fd), pty_(is_pty(fd)) {}
    ~PosixSerial() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PosixSerial(const PosixSerial&) = delete;
    PosixSerial& operator=(const PosixSerial&) = delete;

    int32_t apply_line(uint16_t baud_rate) override {
        struct termios settings {};
        if (tcgetattr(fd_, &settings) != 0)
            return ZV_E_GET_SETTINGS;
        // Raw binary line, 8N1, receiver on, modem status lines ignored, no software or hardware
        // flow control, no character substitution (fBinary on, fParity off, fOutX/fInX off, ...).
        settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                                   IXON | IXOFF | IXANY | INPCK);
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
        settings.c_cflag |= CS8 | CREAD | CLOCAL;
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
        const speed_t speed = standard_speed(baud_rate);
        if (speed != B0) {
            cfsetispeed(&settings, speed);
            cfsetospeed(&settings, speed);
        }
        if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
            if (!pty_)
                return ZV_E_SET_SETTINGS;
            // A pty that refuses the speed still takes the rest of the line settings.
            struct termios current {};
            if (tcgetattr(fd_, &current) != 0)
                return ZV_E_GET_SETTINGS;
            cfsetispeed(&settings, cfgetispeed(&current));
            cfsetospeed(&settings, cfgetospeed(&current));
            if (tcsetattr(fd_, TCSANOW, &settings) != 0)
                return ZV_E_SET_SETTINGS;
        }
        if (speed == B0 && posix::set_custom_baud(fd_, baud_rate) != 0 && !pty_)
            return ZV_E_SET_SETTINGS;
        // RTS held on, DTR off; a pty has no modem lines, so failures are ignored.
        int rts = TIOCM_RTS;
        int dtr = TIOCM_DTR;
        (void)ioctl(fd_, TIOCMBIS, &rts);
        (void)ioctl(fd_, TIOCMBIC, &dtr);
        return ZV_OK;
    }

    int32_t apply_timeout(uint16_t timeout_ms) override {
        // The timeout lives in this object (poll); reading the settings stands for GetCommTimeouts.
        struct termios settings {};
        if (tcgetattr(fd_, &settings) != 0)
            return ZV_E_GET_SETTINGS;
        timeout_ms_ = timeout_ms;
        return ZV_OK;
    }

    bool clear_break() override {
        if (ioctl(fd_, TIOCCBRK) == 0)
            return true;
        return errno == ENOTTY || errno == EINVAL;
    }

    bool purge_output() override { return tcflush(fd_, TCOFLUSH) == 0; }
    bool purge_input() override { return tcflush(fd_, TCIFLUSH) == 0; }

    IoStatus write(const uint8_t* bytes, std::size_t count, std::size_t& written) override {
        written = 0;
        while (written < count) {
            const ssize_t n = ::write(fd_, bytes + written, count - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0)
                return IoStatus::ok; // the driver took nothing: the caller sees a short write
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!wait_for(POLLOUT, -1))
                    return IoStatus::failed;
                continue;
            }
            return IoStatus::failed;
        }
        return IoStatus::ok;
    }

    IoStatus read_byte(uint8_t& byte) override {
        using Clock = std::chrono::steady_clock;
        const bool limited = timeout_ms_ != 0;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
        for (;;) {
            const ssize_t n = ::read(fd_, &byte, 1);
            if (n == 1)
                return IoStatus::ok;
            if (n == 0)
                return IoStatus::failed; // end of file: the far end has gone
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return IoStatus::failed;
            int wait_ms = -1;
            if (limited) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0)
                    return IoStatus::timeout;
                wait_ms = static_cast<int>(left);
            }
            struct pollfd watch {
                fd_, POLLIN, 0
            };
            const int ready = ::poll(&watch, 1, wait_ms);
            if (ready == 0)
                return IoStatus::timeout;
            if (ready < 0 && errno != EINTR)
                return IoStatus::failed;
            // Readable, hung up or in error: the next read tells which.
        }
    }

    bool close() override {
        const int fd = fd_;
        fd_ = -1;
        // Linux releases the descriptor (and with it the lock) even when close reports an error.
        return ::close(fd) == 0;
    }

    void abandon() override { fd_ = -1; }

private:
    // Waits without limit until the descriptor is ready for `events` or reports a hang-up or an
    // error (the next call then fails and tells which).
    bool wait_for(short events, int timeout) {
        for (;;) {
            struct pollfd watch {
                fd_, events, 0
            };
            const int ready = ::poll(&watch, 1, timeout);
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

    int fd_;
    bool pty_;
    uint16_t timeout_ms_ = 0;
};

} // namespace

std::string serial_port_path(unsigned number) {
    const std::string name = "COM" + std::to_string(number);
    const char* directory = std::getenv(ZV_PORTS_DIR_ENV);
    if (directory == nullptr || *directory == '\0')
        directory = ZV_DEFAULT_PORTS_DIR;
    std::string link = std::string(directory) + "/" + name;
    struct stat status {};
    if (lstat(link.c_str(), &status) == 0)
        return link;
    return "/dev/ttyS" + std::to_string(number - 1);
}

OpenResult open_serial_port(unsigned number) {
    OpenResult result;
    const std::string path = serial_port_path(number);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.status = open_status_of(errno);
        return result;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        result.status = error == EWOULDBLOCK ? OpenStatus::busy : OpenStatus::other;
        return result;
    }
    try {
        result.device = std::make_unique<PosixSerial>(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    result.status = OpenStatus::ok;
    return result;
}

OpenStatus probe_serial_port(unsigned number) {
    OpenResult result = open_serial_port(number);
    if (result.device)
        result.device->close();
    return result.status;
}

} // namespace zavrel
