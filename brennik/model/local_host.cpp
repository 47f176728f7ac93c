/*
 * Reads the local host's name and resolves it to its first IPv4 address, falling back to TNet's
 * placeholder address when either step yields nothing.
 */
#include "model/local_host.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "model/net_u.h"

namespace brennik {
namespace {

constexpr std::size_t maxHostName = 254;

std::string firstIPv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // Any resolver error or empty result gives an empty address, which readLocalHost then
    // replaces.
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
        return {};
    std::string address;
    // Stops at the first entry that converts, skipping entries that are not IPv4 or carry no
    // address.
    for (addrinfo* a = found; a && address.empty(); a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            address = text;
    }
    // The list is freed on every path after a successful getaddrinfo.
    freeaddrinfo(found);
    return address;
}

} // namespace

LocalHost readLocalHost() {
    LocalHost host;
    char name[maxHostName + 2] = {};
    // The call is offered one byte less than the zeroed buffer, so the name stays terminated even
    // if the system cuts it off without a terminator. strnlen then caps the name at 254
    // characters.
    if (gethostname(name, sizeof name - 1) == 0)
        host.name.assign(name, strnlen(name, maxHostName));
    if (!host.name.empty())
        host.address = firstIPv4(host.name);
    if (host.address.empty())
        host.address = TNet::placeholderAddress;
    return host;
}

} // namespace brennik
