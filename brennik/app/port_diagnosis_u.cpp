/*
 * Works out why a project's COM port cannot be opened on a POSIX system. diagnosePort maps "COMn"
 * to a device: the link of that name in the ports directory if one exists, else /dev/ttyS(n-1). It
 * then checks, in order, that the device exists, that the effective account may read and write it,
 * that a nonblocking open succeeds and that an exclusive advisory lock can be taken. When the lock
 * fails, it scans /proc for processes holding the same character device. diagnosisLine turns the
 * resulting cause, mapping and reason into one sentence.
 */
#include "app/port_diagnosis_u.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include "zavrel.h"

namespace brennik::app {
namespace {

namespace fs = std::filesystem;

// n of "COMn" (1..256), 0 when the name is not of that form.
int comNumber(const std::string& name) {
    // A length of 4..6 allows one to three digits after "COM". For example, "COM12" gives n =
    // 1*10+2 = 12, while "COM0" and "COM300" fail the range test below.
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0)
        return 0;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= 256 ? n : 0;
}

std::string groupName(gid_t gid) {
    // Falls back to the numeric id when the group database has no entry, so the message always
    // names something.
    if (const struct group* g = getgrgid(gid))
        return g->gr_name;
    return std::to_string(gid);
}

std::string accountName(uid_t uid) {
    if (const struct passwd* p = getpwuid(uid))
        return p->pw_name;
    return std::to_string(uid);
}

std::string permissionReason(const std::string& path, const struct stat& node) {
    const std::string group = groupName(node.st_gid);
    std::string text = "no permission: " + path + " belongs to the group " + group + " and this account (" +
                       accountName(geteuid()) + ") is not in it";
    // The usermod hint is added only when the group bits are exactly rw-, the case where joining
    // the group grants both rights.
    if ((node.st_mode & S_IRWXG) == (S_IRGRP | S_IWGRP))
        text += "; add the account to the group: sudo usermod -aG " + group + " " + accountName(geteuid()) +
                ", then log in again";
    return text;
}

} // namespace

std::string portsDirectory() {
    const char* dir = std::getenv(ZV_PORTS_DIR_ENV);
    // An unset variable and an empty one both fall back to the default directory.
    return dir && *dir ? dir : ZV_DEFAULT_PORTS_DIR;
}

Credentials currentCredentials() {
    Credentials c;
    c.uid = geteuid();
    c.gid = getegid();
    // The first call only counts the groups. The second may return fewer, so the vector is cut to
    // the real count, and a -1 failure becomes an empty list through max.
    const int n = getgroups(0, nullptr);
    if (n > 0) {
        c.groups.resize(static_cast<std::size_t>(n));
        c.groups.resize(static_cast<std::size_t>(std::max(0, getgroups(n, c.groups.data()))));
    }
    return c;
}

bool mayReadWrite(const struct stat& node, const Credentials& account) {
    if (account.uid == 0)
        return true;
    mode_t bits;
    // Only one class of bits applies, owner first, then the effective or a supplementary group,
    // else others. An owner without rw is refused even when the group has it.
    if (account.uid == node.st_uid)
        bits = (node.st_mode & S_IRWXU) >> 6;
    else if (account.gid == node.st_gid ||
             std::find(account.groups.begin(), account.groups.end(), node.st_gid) != account.groups.end())
        bits = (node.st_mode & S_IRWXG) >> 3;
    else
        bits = node.st_mode & S_IRWXO;
    // 6 is read (4) plus write (2); both are needed because ports are opened O_RDWR. For a group
    // member, mode 0660 gives bits 6, which passes.
    return (bits & 6) == 6;
}

std::vector<std::string> processesHolding(const std::string& devicePath) {
    std::vector<std::string> holders;
    struct stat target {};
    if (stat(devicePath.c_str(), &target) != 0)
        return holders;
    std::error_code ec;
    for (const fs::directory_entry& proc : fs::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code fdError;
        bool holds = false;
        // Processes whose fd directory cannot be read are skipped without an error, so the list
        // may miss holders.
        for (const fs::directory_entry& fd : fs::directory_iterator(proc.path() / "fd", fdError)) {
            struct stat opened {};
            // Device numbers are compared, not paths, so a process that opened the port through
            // another name still matches.
            if (stat(fd.path().c_str(), &opened) == 0 && S_ISCHR(opened.st_mode) && S_ISCHR(target.st_mode) &&
                opened.st_rdev == target.st_rdev) {
                holds = true;
                break;
            }
        }
        if (!holds)
            continue;
        std::string name;
        std::getline(std::ifstream(proc.path() / "comm"), name);
        holders.push_back((name.empty() ? std::string("?") : name) + " (pid " + pid +
                          (std::to_string(getpid()) == pid ? ", this program" : "") + ")");
    }
    return holders;
}

PortDiagnosis diagnosePort(const std::string& portName, const std::string& portsDir) {
    PortDiagnosis d;
    const int n = comNumber(portName);
    if (n == 0) {
        d.cause = PortDiagnosis::Cause::Absent;
        d.mapping = "not a port name of the form COM1..COM256";
        d.reason = "absent: the name maps to no device";
        return d;
    }
    const fs::path link = fs::path(portsDir) / portName;
    struct stat linkStat {};
    // lstat sees a dangling link as well. Its missing target then fails the stat below and is
    // reported as absent.
    if (lstat(link.c_str(), &linkStat) == 0) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(link, ec);
        // A relative target is resolved against the link's directory, so ports/COM3 -> ../x
        // becomes ports/../x. When the entry is not a symlink, read_symlink fails and the entry
        // itself is taken as the device.
        d.devicePath =
            ec ? link.string() : (target.is_absolute() ? target : link.parent_path() / target).string();
        d.mapping = "link " + link.string() + " -> " + (ec ? std::string("?") : target.string());
    } else {
        // With no link, COM1 maps to /dev/ttyS0.
        d.devicePath = "/dev/ttyS" + std::to_string(n - 1);
        d.mapping = "no link " + link.string() + ", so " + d.devicePath;
    }

    struct stat node {};
    if (stat(d.devicePath.c_str(), &node) != 0) {
        d.cause = PortDiagnosis::Cause::Absent;
        d.reason = std::string("absent: ") + d.devicePath + " does not exist" +
                   (d.mapping.rfind("link", 0) == 0 ? " (an unplugged USB adapter, or a stale link)" : "");
        return d;
    }
    // Checked before opening so that the reason can name the group and account rather than a bare
    // EACCES.
    if (!mayReadWrite(node, currentCredentials())) {
        d.cause = PortDiagnosis::Cause::NoPermission;
        d.reason = permissionReason(d.devicePath, node);
        return d;
    }
    // O_NONBLOCK keeps open from waiting on modem lines, and O_NOCTTY keeps the port from becoming
    // the controlling terminal.
    const int fd = open(d.devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        d.cause = error == ENOENT || error == ENXIO || error == ENODEV || error == EIO
                      ? PortDiagnosis::Cause::Absent
                  : error == EACCES || error == EPERM ? PortDiagnosis::Cause::NoPermission
                  : error == EBUSY                    ? PortDiagnosis::Cause::Busy
                                                      : PortDiagnosis::Cause::Other;
        const char* word = d.cause == PortDiagnosis::Cause::Absent         ? "absent: no hardware answers at "
                           : d.cause == PortDiagnosis::Cause::NoPermission ? "no permission: "
                           : d.cause == PortDiagnosis::Cause::Busy         ? "busy: "
                                                                           : "cannot be opened: ";
        d.reason = word + d.devicePath + " (" + std::strerror(error) + ")";
        return d;
    }
    // The lock fails when another process already holds one. Closing the descriptor right away
    // releases the probe's own lock and leaves the port free.
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    if (locked) {
        d.cause = PortDiagnosis::Cause::Opens;
        return d;
    }
    d.cause = PortDiagnosis::Cause::Busy;
    d.reason = "busy: " + d.devicePath + " is held by another program";
    const std::vector<std::string> holders = processesHolding(d.devicePath);
    // When no holder is found, the reason ends without a list.
    if (!holders.empty()) {
        d.reason += ": ";
        for (std::size_t i = 0; i < holders.size(); ++i)
            d.reason += (i ? ", " : "") + holders[i];
    }
    return d;
}

std::string diagnosisLine(const std::string& portName, const PortDiagnosis& diagnosis) {
    // An opening port has no reason text, so only the mapping is shown.
    if (diagnosis.cause == PortDiagnosis::Cause::Opens)
        return "Port " + portName + " (" + diagnosis.mapping + ") opens.";
    return "Port " + portName + " (" + diagnosis.mapping + ") cannot be opened: " + diagnosis.reason + ".";
}

} // namespace brennik::app
