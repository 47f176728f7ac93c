// Configuration of a simulator run: ports, devices, channel generators and
// faults, from command-line arguments and configuration files that use the same
// option names (README.md has the syntax).
#pragma once

#include "device.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zsim {

// A configuration problem; the message says where and what.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PortConfig {
    std::string name;        // "COM5"
    std::optional<int> baud; // line-speed emulation for this port
    std::vector<DeviceConfig> devices;
};

struct SimConfig {
    std::string ports_dir;
    bool verbose = false;
    bool help = false;
    bool force = false; // replace COMn links that point at something that exists
    std::uint64_t seed = 1;
    int decimals = 6;
    std::optional<int> baud; // default for ports that set none
    std::vector<PortConfig> ports;
    std::vector<std::string> config_files; // files that were read, in order

    // The baud rate that applies to a port, if line speed is emulated.
    std::optional<int> baud_for(const PortConfig& port) const { return port.baud ? port.baud : baud; }
};

// Builds the configuration from program arguments (without the program name).
// default_ports_dir is used when no --ports-dir is given. Files named by
// --config are read at the point where they appear. Throws ConfigError.
SimConfig parse_arguments(const std::vector<std::string>& args, const std::string& default_ports_dir);

// Applies the lines of a configuration file text to `config`; `source` names it
// in error messages. Throws ConfigError.
void apply_config_text(SimConfig& config, const std::string& text, const std::string& source);

// Checks what only the whole configuration can tell (at least one port, ...).
void validate(const SimConfig& config);

// The usage text printed by --help.
std::string usage_text();

} // namespace zsim
