// A list of database servers as the settings files keep it: "host:port,host:port".
//
// Entries are separated by commas; blanks around an entry are ignored and so are empty entries
// (",," or a comma at the end). An entry is a host, a colon and a port: the host is a name or an
// IPv4 address (letters, digits, ".", "-", "_"), or an IPv6 address in brackets ("[::1]:3306",
// also ":" and "%" inside them), at most kConnectionTextLimit characters long. The port is a decimal number
// from 1 to 65535 (no sign). An entry that breaks these rules is reported with its text and the reason, and
// left out; the entries around it are kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

struct ServerAddress {
    std::string host; // without the brackets of an IPv6 address
    std::uint16_t port = 0;

    bool operator==(const ServerAddress&) const = default;
};

enum class ServerEntryProblem {
    NoPort,    // no ":" after the host, or nothing after it
    EmptyHost, // nothing before the ":"
    BadHost,   // a character a host name cannot hold, an unclosed bracket, or too long
    BadPort,   // not a whole decimal number from 1 to 65535
};

struct MalformedServerEntry {
    std::string entry; // as written, without the blanks around it
    ServerEntryProblem problem = ServerEntryProblem::NoPort;

    bool operator==(const MalformedServerEntry&) const = default;
};

struct ServerList {
    std::vector<ServerAddress> servers; // in the order written
    std::vector<MalformedServerEntry> malformed;
};

ServerList parseServerList(std::string_view text);

// The entries as a text that parseServerList reads back ("host:port,[v6]:port").
std::string serverListText(const std::vector<ServerAddress>& servers);

} // namespace common
