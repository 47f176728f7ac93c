/*
 * Turns command-line options and configuration-file lines into a SimConfig, using the same option
 * names for both. parse_arguments and apply_config_text split their input into key and value and
 * pass each pair to Builder::apply. Builder remembers the index of the current port, so device,
 * channel, fault and baud settings go to the port last named, and order matters: a port must come
 * before its devices, and a device before its channels and faults. A --config option reads its
 * file at the point where it appears, through apply_config_text, and then continues from the last
 * port. Every error is reported as a ConfigError that starts with the file:line or the option
 * name.
 */
#include "config.h"

#include "catalogue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace zsim {
namespace {

// Removes spaces, tabs and carriage returns at both ends; the carriage return handles files with
// CRLF line ends. Text made only of these characters becomes empty.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// Accepts only text that from_chars consumes completely, so "12x" and "" are rejected; a value too
// large for T also gives nullopt, because from_chars then reports an error.
template <typename T> std::optional<T> to_number(std::string_view s) {
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Used together with to_number, because from_chars accepts a leading '-' for signed types; this
// check rejects signs, spaces and empty text.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Always returns at least one piece, and every piece is trimmed; "1: 3" gives "1" and "3", and
// "1::3" gives an empty middle piece.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto p = s.find(sep, start);
        // When no separator is left, p is npos, and the count npos - start makes substr take the
        // rest of the text.
        out.push_back(trim(s.substr(start, p - start)));
        if (p == std::string_view::npos)
            return out;
        start = p + 1;
    }
}

// Applies options to a configuration, remembering the current port.
class Builder {
public:
    // Starts at the last existing port, so a configuration file applied to a configuration that
    // already has ports continues with the last one.
    explicit Builder(SimConfig& config) : config_(config) {
        if (!config_.ports.empty())
            current_ = config_.ports.size() - 1;
    }

    // Options that take no value.
    static bool is_flag(const std::string& key) {
        return key == "verbose" || key == "help" || key == "force";
    }

    void apply(const std::string& key, const std::string& value, const std::string& where, bool from_file);

private:
    [[noreturn]] void fail(const std::string& where, const std::string& msg) const {
        throw ConfigError(where + ": " + msg);
    }
    PortConfig& port(const std::string& where, const std::string& what);
    DeviceConfig& device(const std::string& where, int type, int address);
    void add_port(const std::string& value, const std::string& where);
    void add_device(const std::string& value, const std::string& where);
    void add_channel(const std::string& value, const std::string& where);
    void add_fault(const std::string& value, const std::string& where);

    SimConfig& config_;
    // An index and not a reference, because push_back on ports can reallocate the vector and leave
    // a reference dangling.
    std::optional<std::size_t> current_;
};

PortConfig& Builder::port(const std::string& where, const std::string& what) {
    if (!current_)
        fail(where, what + " comes before any port; give 'port COMn' first");
    return config_.ports[*current_];
}

// Finds the device by address on the current port and fails if it is missing or has a different
// type; the last statement is a call to fail, which is [[noreturn]], so no return is needed.
DeviceConfig& Builder::device(const std::string& where, int type, int address) {
    auto& p = port(where, "device reference");
    for (auto& d : p.devices)
        if (d.address == address) {
            if (d.type != type)
                fail(where, "the device at address " + std::to_string(address) + " on " + p.name +
                                " has type " + std::to_string(d.type) + ", not " + std::to_string(type));
            return d;
        }
    fail(where, "no device " + std::to_string(type) + ":" + std::to_string(address) + " on " + p.name +
                    "; declare it first with device " + std::to_string(type) + ":" + std::to_string(address));
}

void Builder::add_port(const std::string& value, const std::string& where) {
    // Accepts COM followed by 1 to 3 digits with no leading zero, up to 256. Tracing examples:
    // "COM7" is accepted; "COM01" fails because of the zero check; "COM300" fails the limit;
    // "COM1000" is too long. The digit check before the dereference ensures to_number has a value.
    const bool ok = value.size() >= 4 && value.size() <= 6 && value.compare(0, 3, "COM") == 0 &&
                    all_digits(value.substr(3)) && value[3] != '0' && *to_number<int>(value.substr(3)) <= 256;
    if (!ok)
        fail(where, "port name '" + value + "' must be COM1 to COM256");
    for (std::size_t i = 0; i < config_.ports.size(); ++i)
        if (config_.ports[i].name == value) {
            // Naming the current port again does nothing; this lets `port COM5` appear twice in a
            // row. Naming any other earlier port is an error.
            if (!current_ || *current_ != i)
                fail(where, "port " + value + " is given twice");
            return;
        }
    config_.ports.push_back(PortConfig{value, std::nullopt, {}});
    current_ = config_.ports.size() - 1;
}

// "TYPE:ADDR" -> type and address, checked.
std::pair<int, int> parse_device_key(const std::vector<std::string>& parts, const std::string& text,
                                     const std::string& where) {
    const auto type = to_number<int>(parts[0]);
    // The type must be plain digits and present in the catalogue; the message lists the same codes
    // as the catalogue.
    if (!all_digits(parts[0]) || !type || !find_device_type(*type))
        throw ConfigError(where + ": '" + text + "': type code '" + parts[0] +
                          "' is not in the catalogue (0-13, 15-23, 25, 27, 28, 30-33, 42, 46)");
    const auto addr = to_number<int>(parts[1]);
    if (!all_digits(parts[1]) || !addr || *addr > 255)
        throw ConfigError(where + ": '" + text + "': address '" + parts[1] + "' must be 0 to 255");
    return {*type, *addr};
}

int parse_channel(const std::string& s, const std::string& text, const std::string& where) {
    const auto ch = to_number<int>(s);
    // Channels are limited to 0 to 65535; anything else, including signs or spaces inside the
    // text, is rejected with the full option text in the message.
    if (!all_digits(s) || !ch || *ch > 65535)
        throw ConfigError(where + ": '" + text + "': channel '" + s + "' must be 0 to 65535");
    return *ch;
}

void Builder::add_device(const std::string& value, const std::string& where) {
    auto& p = port(where, "device " + value);
    const auto parts = split(value, ':');
    if (parts.size() != 2)
        fail(where, "device '" + value + "' must be TYPE:ADDRESS, for example 1:3");
    // The address must be unique on the port whatever the type, so 1:3 and 2:3 on the same port
    // conflict.
    const auto [type, address] = parse_device_key(parts, value, where);
    for (const auto& d : p.devices)
        if (d.address == address)
            fail(where, "address " + std::to_string(address) + " is used twice on " + p.name);
    DeviceConfig d;
    d.type = type;
    d.address = address;
    p.devices.push_back(std::move(d));
}

void Builder::add_channel(const std::string& value, const std::string& where) {
    // Only the first '=' splits the text, so the generator text after it may contain ':', ',' or
    // further '='.
    const auto eq = value.find('=');
    if (eq == std::string::npos)
        fail(where,
             "channel '" + value + "' must be TYPE:ADDRESS:CHANNEL=GENERATOR, e.g. 1:3:0=sine(20,5,60)");
    const auto parts = split(std::string_view(value).substr(0, eq), ':');
    if (parts.size() != 3)
        fail(where,
             "channel '" + value + "' must be TYPE:ADDRESS:CHANNEL=GENERATOR, e.g. 1:3:0=sine(20,5,60)");
    const auto [type, address] = parse_device_key(parts, value, where);
    const int channel = parse_channel(parts[2], value, where);
    auto& d = device(where, type, address);
    try {
        // Assigning by channel replaces any generator given earlier for the same channel; the
        // generator parser's invalid_argument becomes a ConfigError that names the place.
        d.channels[channel] = parse_generator(value.substr(eq + 1));
    } catch (const std::invalid_argument& e) {
        fail(where, e.what());
    }
}

void Builder::add_fault(const std::string& value, const std::string& where) {
    std::vector<std::string> keys;
    std::string fault_text;
    // With '=', everything before it is the key. Without '=', the leading all-digit parts (at most
    // three) are the key and the rest, joined again with ':', is the fault. Example:
    // "1:3:0:error(2)" gives key 1, 3, 0 and fault "error(2)"; "13:7:silence" gives key 13, 7 and
    // fault "silence".
    if (const auto eq = value.find('='); eq != std::string::npos) {
        keys = split(std::string_view(value).substr(0, eq), ':');
        fault_text = value.substr(eq + 1);
    } else {
        // TYPE:ADDRESS[:CHANNEL]:FAULT - the leading numeric parts are the key.
        const auto parts = split(value, ':');
        std::size_t n = 0;
        while (n < parts.size() && n < 3 && all_digits(parts[n]))
            ++n;
        keys.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(n));
        for (std::size_t i = n; i < parts.size(); ++i)
            fault_text += (i > n ? ":" : "") + parts[i];
    }
    // A key of two parts means the whole device and three parts means one channel; "1:3:0" with no
    // fault text ends up with an empty fault and fails here.
    if (keys.size() < 2 || keys.size() > 3 || trim(fault_text).empty())
        fail(where, "fault '" + value +
                        "' must be TYPE:ADDRESS[:CHANNEL]=FAULT, e.g. 13:7=silence or 1:3:0=error(2)");
    const auto [type, address] = parse_device_key(keys, value, where);
    auto& d = device(where, type, address);
    FaultSpec setup;
    try {
        setup = parse_fault(fault_text);
    } catch (const std::invalid_argument& e) {
        fail(where, e.what());
    }
    // Faults are appended, so several faults on the same device or channel add up, unlike channel
    // generators, which replace each other. The channel is checked only here, after the fault text
    // has been parsed.
    if (keys.size() == 3)
        d.channel_faults[parse_channel(keys[2], value, where)].push_back(setup);
    else
        d.faults.push_back(setup);
}

void Builder::apply(const std::string& key, const std::string& value, const std::string& where,
                    bool from_file) {
    if (key == "port") {
        add_port(value, where);
    } else if (key == "device") {
        add_device(value, where);
    } else if (key == "channel") {
        add_channel(value, where);
    } else if (key == "fault") {
        add_fault(value, where);
    } else if (key == "baud") {
        const auto b = to_number<int>(value);
        // A baud rate before any port sets the default for all ports; after a port it sets only
        // that port (see SimConfig::baud_for).
        if (!all_digits(value) || !b || *b < 50 || *b > 4000000)
            fail(where, "baud rate '" + value + "' must be a whole number from 50 to 4000000");
        if (current_)
            config_.ports[*current_].baud = *b;
        else
            config_.baud = *b;
    } else if (key == "decimals") {
        const auto d = to_number<int>(value);
        if (!all_digits(value) || !d || *d > 15)
            fail(where, "decimals '" + value + "' must be 0 to 15");
        config_.decimals = *d;
    } else if (key == "seed") {
        // Any value that fits in 64 bits is accepted, zero included, because the check is on
        // whether parsing succeeded, not on the number.
        const auto s = to_number<std::uint64_t>(value);
        if (!all_digits(value) || !s)
            fail(where, "seed '" + value + "' must be a whole number");
        config_.seed = *s;
    } else if (key == "ports-dir") {
        if (value.empty())
            fail(where, "ports-dir needs a directory");
        config_.ports_dir = value;
    } else if (key == "verbose") {
        config_.verbose = true;
    } else if (key == "help") {
        config_.help = true;
    } else if (key == "force") {
        config_.force = true;
    } else if (key == "config") {
        // Files cannot include files, so reading stops at one level and cannot loop.
        if (from_file)
            fail(where, "a configuration file cannot include another one");
        std::ifstream in(value, std::ios::binary);
        if (!in)
            fail(where, "cannot read configuration file '" + value + "'");
        std::ostringstream text;
        text << in.rdbuf();
        // The file name is recorded before its lines are applied, so the list keeps files in the
        // order they are read.
        config_.config_files.push_back(value);
        // apply_config_text makes its own Builder, so a file that does not start with a port line
        // adds its devices to the last port given before --config.
        apply_config_text(config_, text.str(), value);
        // The file may have switched ports; later arguments continue from there.
        if (!config_.ports.empty())
            current_ = config_.ports.size() - 1;
    } else {
        fail(where, "unknown option '" + key + "'");
    }
}

} // namespace

// Lines are numbered from 1 for the messages. A '#' starts a comment anywhere on the line, so no
// value can contain '#'. The key ends at the first space or tab and the rest, trimmed, is the
// value. Example: "baud 9600  # slow" gives key "baud" and value "9600".
void apply_config_text(SimConfig& config, const std::string& text, const std::string& source) {
    Builder builder(config);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = source + ":" + std::to_string(number);
        std::string content = line;
        if (const auto hash = content.find('#'); hash != std::string::npos)
            content.erase(hash);
        content = trim(content);
        if (content.empty())
            continue;
        const auto space = content.find_first_of(" \t");
        const std::string key = content.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : trim(content.substr(space));
        // Flags must have no value and every other key must have one; both errors are thrown here,
        // before the key itself is checked.
        if (Builder::is_flag(key)) {
            if (!value.empty())
                throw ConfigError(where + ": '" + key + "' takes no value");
        } else if (value.empty()) {
            throw ConfigError(where + ": '" + key + "' needs a value");
        }
        builder.apply(key, value, where, true);
    }
}

// The default ports directory is set before parsing, so a --ports-dir option later replaces it.
SimConfig parse_arguments(const std::vector<std::string>& args, const std::string& default_ports_dir) {
    SimConfig config;
    config.ports_dir = default_ports_dir;
    Builder builder(config);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Each argument must start with "--" and have at least one more character; a bare word is
        // rejected instead of being used as a value.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
            throw ConfigError("argument '" + arg + "': expected an option such as --port COM5");
        std::string key = arg.substr(2);
        std::optional<std::string> value;
        // Accepts both "--key=value" and "--key value". The second form takes the next argument as
        // the value even if it starts with "--".
        if (const auto eq = key.find('='); eq != std::string::npos) {
            value = key.substr(eq + 1);
            key.erase(eq);
        }
        const std::string where = "option --" + key;
        if (Builder::is_flag(key)) {
            // A flag given with '=' fails even when nothing follows the '=', because this checks
            // that a value is present, not that it is empty.
            if (value)
                throw ConfigError(where + ": takes no value");
            builder.apply(key, "", where, false);
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size())
                throw ConfigError(where + ": needs a value");
            value = args[++i];
        }
        // An empty value from "--key=" still reaches apply, where each option rejects it in its
        // own check.
        builder.apply(key, trim(*value), where, false);
    }
    return config;
}

// Runs after all options have been applied, because a missing port can only be detected once every
// argument and file has been read.
void validate(const SimConfig& config) {
    if (config.ports.empty())
        throw ConfigError("no port configured; give at least one --port COMn");
    if (config.ports_dir.empty())
        throw ConfigError("no ports directory; give --ports-dir DIR or set ZAVREL_PORTS_DIR");
}

// The raw string literal keeps the line breaks and column alignment exactly as printed.
std::string usage_text() {
    return R"(usage: zavrel-sim [options]
Plays instruments on pseudo-terminals reachable as <ports-dir>/COMn.

  --ports-dir DIR          directory of the COMn links (default: $ZAVREL_PORTS_DIR, else /etc/zavrel/ports)
  --port COMn              start a line; the options below up to the next --port belong to it
  --device TYPE:ADDR       a device of catalogue type TYPE at address ADDR
  --channel TYPE:ADDR:CH=GENERATOR
                           const(V) ramp(START,STEP[,read|s]) sine(OFFSET,AMPL,PERIOD_S)
                           walk(START,STEP[,SEED]) text(LITERAL)
  --fault TYPE:ADDR[:CH]=FAULT[@PROBABILITY]
                           silence error(N) wrong-address[(A)] bad-checksum garbage[(N)]
                           delay(MS) truncate
  --baud N                 emulate line speed: 10 bits per byte at N baud (per port after --port)
  --decimals N             digits after '.' in values (default 6, trailing zeros dropped)
  --seed N                 seed of random walks and intermittent faults (default 1)
  --config FILE            read options from FILE, one per line ("device 1:3"); SIGHUP re-reads it
  --force                  replace COMn links that point at a live line or device (else: exit 2)
  --verbose                log every request and answer to stderr
  --help                   this text
Prints "ready" on stdout once every link exists; SIGINT/SIGTERM remove the links and exit.
)";
}

} // namespace zsim
