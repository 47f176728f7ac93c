// A simulated instrument: a catalogue type at an address, with a value
// generator per channel and optional faults. Turns requests into answers.
#pragma once

#include "catalogue.h"
#include "fault.h"
#include "generator.h"
#include "protocol.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zsim {

// How a device is configured; see the README for the text forms.
struct DeviceConfig {
    int type = 0;
    int address = 0;
    std::map<int, GeneratorSpec> channels;                // channel number -> generator
    std::vector<FaultSpec> faults;                        // hit every answer of the device
    std::map<int, std::vector<FaultSpec>> channel_faults; // hit reads (command 1) of one channel
};

// The value of a channel that has no generator configured: a constant that
// tells address and channel apart (address 3, channel 2 -> 302.25).
double default_channel_value(int address, int channel);

// What the device sends for one request.
struct Reply {
    bool silent = false; // nothing is sent
    std::string bytes;   // the answer as it goes on the line
    int delay_ms = 0;    // wait this long before sending
    std::string note;    // why the answer looks as it does (for the log)
};

class SimDevice {
public:
    // seed makes random walks and intermittent faults repeatable; decimals is the
    // number of digits after '.' in values.
    SimDevice(const DeviceConfig& config, std::uint64_t seed, int decimals);

    int address() const { return config_.address; }
    const DeviceType& type() const { return *type_; }
    const DeviceConfig& config() const { return config_; }
    bool has_channel(int channel) const;

    // The answer to a request addressed to this device; `seconds` is the time
    // since the simulator started (for time-driven generators).
    Reply respond(const Request& request, double seconds);

private:
    std::string channel_answer(const Request& request, double seconds, FaultEffect& effect);

    DeviceConfig config_;
    const DeviceType* type_;
    int decimals_;
    std::map<int, Generator> generators_;
    Random random_;
};

} // namespace zsim
