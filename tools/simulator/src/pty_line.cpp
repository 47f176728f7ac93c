/*
 * Makes one simulated serial line. It checks what stands at the link path, opens a pseudo-terminal
 * master, puts the slave in raw mode, keeps a slave descriptor of its own open and points the link
 * at the slave. Reads drain the non-blocking master until it reports no more data. Writes go
 * through a pending buffer: write appends and calls flush, which writes until the master refuses,
 * so the caller polls for POLLOUT and calls flush again while write_pending is true. The
 * destructor removes the link only if it still names this line's slave.
 */
#include "pty_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zsim {
namespace {

// Reads errno, so it must run straight after the failing call, before anything else can change
// errno.
std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Unwritten bytes beyond this are dropped: nobody is reading the port.
constexpr std::size_t max_pending = 64 * 1024;

} // namespace

LinkState inspect_link(const std::string& link_path, std::string& target) {
    target.clear();
    struct stat lst {};
    if (::lstat(link_path.c_str(), &lst) != 0)
        return LinkState::Free;
    if (!S_ISLNK(lst.st_mode))
        return LinkState::NotALink;
    // For a link, st_size is the length of its text; a zero size falls back to 255 bytes, and one
    // spare byte is added.
    std::string text(static_cast<std::size_t>(lst.st_size > 0 ? lst.st_size : 255) + 1, '\0');
    const auto n = ::readlink(link_path.c_str(), text.data(), text.size());
    // readlink adds no terminator, so only the n bytes it reports are copied; a failed readlink
    // leaves target empty, and stat below still decides the state.
    if (n >= 0)
        target.assign(text.data(), static_cast<std::size_t>(n));
    // Only a target that is certainly gone makes the link stale; one that cannot be looked at
    // (no permission, say) may well be in use.
    struct stat st {};
    if (::stat(link_path.c_str(), &st) == 0)
        return LinkState::Live;
    // stat follows the link, and these three errors mean the target path cannot resolve; every
    // other error is treated as Live.
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? LinkState::Stale : LinkState::Live;
}

PtyLine::PtyLine(const std::string& ports_dir, const std::string& name, bool replace_live)
    : name_(name), link_path_(ports_dir + "/" + name) {
    struct stat st {};
    if (::stat(ports_dir.c_str(), &st) != 0) {
        // Only a missing directory is created, one level deep with mode 0755; any other stat
        // error, or a failing mkdir, is reported with errno's text.
        if (errno != ENOENT || ::mkdir(ports_dir.c_str(), 0755) != 0)
            throw std::runtime_error(errno_text("ports directory " + ports_dir + " cannot be created") +
                                     " (give --ports-dir DIR or set ZAVREL_PORTS_DIR)");
    } else if (!S_ISDIR(st.st_mode)) {
        throw std::runtime_error("ports directory " + ports_dir + " is not a directory");
    }
    std::string old_target;
    const LinkState link = inspect_link(link_path_, old_target);
    if (link == LinkState::NotALink)
        throw std::runtime_error(link_path_ + " exists and is not a symbolic link; not replacing it");
    if (link == LinkState::Live && !replace_live)
        throw LinkInUse(name_ + ": the link " + link_path_ + " points at " + old_target +
                        ", which exists (another simulator's line or a device); not replacing it. "
                        "Give --force to replace it anyway");

    // O_NOCTTY keeps the master from becoming a controlling terminal; O_CLOEXEC keeps it out of
    // child processes.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        throw std::runtime_error(errno_text("posix_openpt"));
    char path[128];
    // grantpt and unlockpt must succeed before the slave can be opened; ptsname_r writes the
    // slave's path into the 128-byte buffer.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, path, sizeof path) != 0) {
        // The message is built before close, which may change errno.
        const auto msg = errno_text("preparing the pseudo-terminal");
        ::close(master_);
        throw std::runtime_error(msg);
    }
    slave_path_ = path;
    // This descriptor stays open for the line's lifetime, so reads on the master do not fail with
    // EIO when the last client closes the port.
    slave_ = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave_ < 0 || ::tcgetattr(slave_, &tio) != 0) {
        const auto msg = errno_text("opening " + slave_path_);
        if (slave_ >= 0)
            ::close(slave_);
        ::close(master_);
        throw std::runtime_error(msg);
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0 ||
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
        const auto msg = errno_text("configuring " + slave_path_);
        ::close(slave_);
        ::close(master_);
        throw std::runtime_error(msg);
    }

    // The name is checked again right before replacing it: a plain file found here is still not
    // removed, while any link is unlinked so that symlink can take the name.
    struct stat lst {};
    if (::lstat(link_path_.c_str(), &lst) == 0) {
        if (!S_ISLNK(lst.st_mode)) {
            ::close(slave_);
            ::close(master_);
            throw std::runtime_error(link_path_ + " exists and is not a symbolic link; not replacing it");
        }
        ::unlink(link_path_.c_str());
    }
    if (::symlink(slave_path_.c_str(), link_path_.c_str()) != 0) {
        const auto msg = errno_text("creating link " + link_path_);
        ::close(slave_);
        ::close(master_);
        throw std::runtime_error(msg);
    }
}

PtyLine::~PtyLine() {
    // A link that now points elsewhere is left alone; only one whose text equals this line's slave
    // path is removed.
    char target[256];
    const auto n = ::readlink(link_path_.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == slave_path_)
        ::unlink(link_path_.c_str());
    ::close(slave_);
    ::close(master_);
}

std::string PtyLine::read_available() {
    std::string out;
    char buf[4096];
    while (true) {
        const auto n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // An interrupted read is retried; a zero return falls through and ends the loop with what
        // was collected.
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: nothing more now. EIO: no slave open (cannot happen while we
        // hold one, but harmless). End of data either way.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EIO)
            throw std::runtime_error(errno_text("reading " + name_));
        return out;
    }
}

void PtyLine::write(const std::string& bytes) {
    pending_ += bytes;
    // The oldest bytes are dropped and the newest max_pending kept; for example, 70000 queued
    // bytes keep the last 65536 and report 4464 dropped.
    if (pending_.size() > max_pending) {
        std::fprintf(stderr, "zavrel-sim: %s: nobody reads the port; dropping %zu bytes\n", name_.c_str(),
                     pending_.size() - max_pending);
        pending_.erase(0, pending_.size() - max_pending);
    }
    flush();
}

void PtyLine::flush() {
    while (!pending_.empty()) {
        const auto n = ::write(master_, pending_.data(), pending_.size());
        if (n > 0) {
            // A partial write erases only the n bytes the master took, and the loop tries the
            // rest.
            pending_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Reached on any other error, and also when write returns 0.
        throw std::runtime_error(errno_text("writing " + name_));
    }
}

} // namespace zsim
