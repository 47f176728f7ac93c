// The local host's name and address, as the computer node of a new configuration takes them.
//
// Guarantees:
// - name: the host name that the system reports (gethostname), at most 254 characters; empty
//   when the system reports none.
// - address: the first IPv4 address (AF_INET) that the name resolves to, in dotted decimal form;
//   TNet::placeholderAddress ("127.0.0.1") when the name is empty or does not resolve.
// - Never throws; asks the resolver each time it is called (nothing is cached).
#pragma once

#include <string>

namespace brennik {

struct LocalHost {
    std::string name;
    std::string address;
};

LocalHost readLocalHost();

} // namespace brennik
