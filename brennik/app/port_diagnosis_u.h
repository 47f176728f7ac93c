// port_diagnosis_u: why a COM port of the project cannot be opened, in words for the operator.
//
// A port name "COMn" maps to a device as the serial library maps it: the symbolic link COMn in the
// ports directory ($ZAVREL_PORTS_DIR, else the library's default), without such a link /dev/ttyS{n-1}.
// The diagnosis tells which of these it used and what stands in the way:
// - absent: no link and no ttyS node, or a link that points at nothing (an unplugged USB adapter),
//   or a node without hardware behind it;
// - no permission: the account may not read and write the node (named with its group, mostly
//   dialout, and how to join it);
// - busy: another open holds the port's exclusive lock; the processes that have the device open are
//   named from /proc when it shows them (for example a second collector).
// Probing opens the device without waiting and closes it again; nothing is written to it.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace brennik::app {

struct PortDiagnosis {
    enum class Cause { Opens, Absent, NoPermission, Busy, Other };
    Cause cause = Cause::Other;
    std::string devicePath; // the node the name maps to (the link's target when there is a link)
    std::string mapping;    // how the name was mapped, e.g. "link /etc/zavrel/ports/COM3 -> /dev/ttyUSB0"
    std::string reason;     // what stands in the way, in words (empty when the port opens)
};

// The ports directory the library uses.
std::string portsDirectory();

PortDiagnosis diagnosePort(const std::string& portName, const std::string& portsDir);

// "Port COM3 (link ... -> /dev/ttyUSB0) cannot be opened: <reason>"
std::string diagnosisLine(const std::string& portName, const PortDiagnosis& diagnosis);

// Whether an account may open a node for reading and writing by its mode bits alone.
struct Credentials {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // supplementary groups
};
Credentials currentCredentials();
bool mayReadWrite(const struct stat& node, const Credentials& account);

// The processes that have `devicePath` open (by /proc/<pid>/fd), as "name (pid N)"; processes
// whose descriptors this account may not read are not seen.
std::vector<std::string> processesHolding(const std::string& devicePath);

} // namespace brennik::app
