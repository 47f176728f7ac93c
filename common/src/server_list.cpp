/*
 * Reads a comma-separated list of host:port entries into usable addresses plus the rejected
 * entries with a reason, and writes addresses back in the same form. parseServerList cuts the text
 * at commas, trims each piece, skips empty pieces and passes the rest to parseEntry. parseEntry
 * splits host from port, checks the host's length and characters, then checks the port through
 * validPort. serverListText brackets any host holding a colon, so its output parses back to the
 * same list.
 */
#include "common/server_list.h"

#include "common/connection_values.h"

namespace common {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool validPort(std::string_view text, std::uint16_t& port) {
    // At most five digits keeps value far below overflow before the range check; "00080" gives 80,
    // while "0" and "65536" fail.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

// One entry without the blanks around it: the address, or the problem.
bool parseEntry(std::string_view entry, ServerAddress& address, ServerEntryProblem& problem) {
    std::string_view host;
    std::string_view rest;
    // Bracketed form: "[::1]:80" gives host "::1" and port text "80"; "[::1]" is NoPort and
    // "[::1]x" is BadHost.
    if (!entry.empty() && entry.front() == '[') {
        const std::size_t close = entry.find(']');
        if (close == std::string_view::npos) {
            problem = ServerEntryProblem::BadHost;
            return false;
        }
        host = entry.substr(1, close - 1);
        rest = entry.substr(close + 1);
        if (rest.empty() || rest.front() != ':') {
            problem = rest.empty() ? ServerEntryProblem::NoPort : ServerEntryProblem::BadHost;
            return false;
        }
        rest.remove_prefix(1);
    } else {
        // The last colon splits host from port, so "a:b:80" leaves host "a:b", which is rejected
        // below.
        const std::size_t colon = entry.rfind(':');
        if (colon == std::string_view::npos) {
            problem = ServerEntryProblem::NoPort;
            return false;
        }
        host = entry.substr(0, colon);
        rest = entry.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) {
            problem = ServerEntryProblem::BadHost; // an IPv6 address needs its brackets
            return false;
        }
    }
    if (host.empty()) {
        problem = ServerEntryProblem::EmptyHost;
        return false;
    }
    if (host.size() > kConnectionTextLimit) {
        problem = ServerEntryProblem::BadHost;
        return false;
    }
    // Colons and percent signs are accepted only when the host came from inside brackets.
    const bool bracketed = entry.front() == '[';
    for (char c : host) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        const bool allowed =
            letterOrDigit || c == '.' || c == '-' || c == '_' || (bracketed && (c == ':' || c == '%'));
        if (!allowed) {
            problem = ServerEntryProblem::BadHost;
            return false;
        }
    }
    // A host followed by an empty port, as in "host:", is NoPort rather than BadPort.
    if (rest.empty()) {
        problem = ServerEntryProblem::NoPort;
        return false;
    }
    if (!validPort(rest, address.port)) {
        problem = ServerEntryProblem::BadPort;
        return false;
    }
    address.host = std::string(host);
    return true;
}

} // namespace

ServerList parseServerList(std::string_view text) {
    ServerList list;
    for (;;) {
        const std::size_t comma = text.find(',');
        // With no comma, substr takes the rest of the text; "a:1, ,b:2" yields two addresses and
        // records nothing for the blank piece.
        const std::string_view entry = trimmed(text.substr(0, comma));
        if (!entry.empty()) {
            ServerAddress address;
            ServerEntryProblem problem = ServerEntryProblem::NoPort;
            if (parseEntry(entry, address, problem)) {
                list.servers.push_back(std::move(address));
            } else {
                list.malformed.push_back({std::string(entry), problem});
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return list;
}

std::string serverListText(const std::vector<ServerAddress>& servers) {
    std::string text;
    for (const ServerAddress& server : servers) {
        if (!text.empty()) {
            text += ',';
        }
        // Entries are joined by bare commas, so hosts "::1" port 80 and "h" port 1 become
        // "[::1]:80,h:1".
        if (server.host.find(':') != std::string::npos) {
            text += '[' + server.host + ']';
        } else {
            text += server.host;
        }
        text += ':' + std::to_string(server.port);
    }
    return text;
}

} // namespace common
