/*
 * Runs a fake serial device on a POSIX pseudo-terminal. The constructor opens and unlocks the
 * master side, opens the slave side in raw mode, symlinks it under the ports directory and starts
 * serve() on a thread. serve() waits on the master and a stop pipe, collects bytes into
 * CR-terminated requests and writes the one prebuilt answer for each. The destructor writes to the
 * pipe to wake that wait, joins the thread and closes every descriptor still open.
 */
#include "serial_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace model_test {

// Bitwise CRC that starts from 0xFFFF and takes each byte's bits low bit first: shift right, then
// XOR 0xA001 when the bit shifted out was 1; an empty string returns 0xFFFF.
std::uint16_t parcelChecksum(const std::string& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// The answer is built once, with the checksum written as decimal text, so the checksum part can be
// anywhere from one to five digits long.
ScriptedLine::ScriptedLine(const std::string& portsDir, const std::string& portName,
                           const std::string& answerBody)
    : answer_("!" + answerBody + std::to_string(parcelChecksum(answerBody)) + "\r") {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const std::string slavePath = ptsname(master_);
    // A descriptor of our own on the far side keeps the line up between the clients' opens.
    slave_ = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        throw std::runtime_error("cannot open " + slavePath);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    if (pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const std::string link = portsDir + "/" + portName;
    // A link left at this path would make symlink fail; any error from unlink is ignored.
    unlink(link.c_str());
    if (symlink(slavePath.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot link " + link);
    thread_ = std::thread([this] { serve(); });
}

ScriptedLine::~ScriptedLine() {
    const char stop = 'x';
    [[maybe_unused]] const ssize_t written = write(stopPipe_[1], &stop, 1);
    thread_.join();
    for (int fd : {master_, slave_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0)
            close(fd);
}

void ScriptedLine::serve() {
    std::string request;
    for (;;) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        // Any wake without readable data on the master, such as a hang-up, ends the thread.
        if (!(fds[0].revents & POLLIN))
            return; // the line is gone

        char buffer[256];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        // A request split across reads is joined in `request` until its CR arrives; each CR counts
        // one request and sends one answer.
        for (ssize_t i = 0; i < n; ++i) {
            request += buffer[i];
            if (buffer[i] == '\r') {
                ++requests_;
                [[maybe_unused]] const ssize_t written = write(master_, answer_.data(), answer_.size());
                request.clear();
            }
        }
    }
}

} // namespace model_test
