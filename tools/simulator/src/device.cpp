/*
 * Answers one simulated instrument's requests. A SimDevice combines its DeviceConfig with the
 * catalogue entry for its type code, builds one value generator per configured channel, and keeps
 * a random source that fault handling draws from. respond() first applies device faults, then
 * picks the data by command, reads a channel for command 1, and finally lets the collected fault
 * effects silence the answer, replace the data or change the built bytes.
 */
#include "device.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace zsim {

// The reading of a channel with no generator: address 3, channel 8 gives 308.25.
double default_channel_value(int address, int channel) {
    return address * 100.0 + channel + 0.25;
}

SimDevice::SimDevice(const DeviceConfig& config, std::uint64_t seed, int decimals)
    : config_(config), type_(find_device_type(config.type)), decimals_(decimals),
      random_(seed ^ (static_cast<std::uint64_t>(config.address) << 32) ^ 0x5A5A5A5Aull) {
    // The catalogue lookup is required: type_ is used without further checks in the methods below.
    if (!type_)
        throw std::invalid_argument("unknown device type " + std::to_string(config.type));
    for (const auto& [channel, setup] : config_.channels) {
        // Unsigned arithmetic wraps modulo 2^64. Example: seed 1, address 3, channel 0 gives
        // 1000003 + 196611 + 0 = 1196614.
        const std::uint64_t walk_seed =
            seed * 1000003ull + static_cast<std::uint64_t>(config.address) * 65537ull + channel;
        generators_.emplace(channel, Generator(setup, walk_seed));
    }
}

// A channel exists if it has a configured generator or appears in the type's catalogue channel
// list.
bool SimDevice::has_channel(int channel) const {
    if (config_.channels.count(channel))
        return true;
    const auto& chans = type_->channels;
    return std::find(chans.begin(), chans.end(), channel) != chans.end();
}

std::string SimDevice::channel_answer(const Request& request, double seconds, FaultEffect& effect) {
    int channel = -1;
    const auto& d = request.data;
    // The data must be 1 to 5 characters that parse completely as an int. Text such as "-1" parses
    // to a negative value, and "007" parses to 7; every other text leaves -1.
    if (!d.empty() && d.size() <= 5) {
        auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), channel);
        if (ec != std::errc() || end != d.data() + d.size())
            channel = -1;
    }
    // Both a bad channel text and an unknown channel are answered with "$3".
    if (channel < 0 || !has_channel(channel))
        return "$3";
    // Channel faults are applied only for a valid channel, after the device faults, into the same
    // effect.
    if (const auto it = config_.channel_faults.find(channel); it != config_.channel_faults.end())
        apply_faults(it->second, config_.address, random_, effect);
    if (const auto it = generators_.find(channel); it != generators_.end())
        return it->second.next(seconds, decimals_);
    return format_value(default_channel_value(config_.address, channel), decimals_);
}

Reply SimDevice::respond(const Request& request, double seconds) {
    Reply reply;
    FaultEffect effect;
    // Device faults are applied on every request, before the command is even checked, so they draw
    // from random_ on every call.
    apply_faults(config_.faults, config_.address, random_, effect);

    std::string data;
    const auto& kinds = type_->commands[static_cast<std::size_t>(request.command)];
    if (!kinds) {
        // A type with no unknown-command error stays silent; this return comes before any fault
        // effects are used.
        if (!type_->unknown_command_error) {
            reply.silent = true;
            reply.note = "command not accepted by this type";
            return reply;
        }
        data = "$" + std::to_string(*type_->unknown_command_error);
        reply.note = "command not accepted by this type";
    } else if (request.command == 0) {
        data = std::to_string(type_->code);
    } else if (request.command == 1) {
        data = channel_answer(request, seconds, effect);
    } else {
        // Other accepted commands return a fixed answer: "$0" for an acknowledgement and "0" for
        // data.
        data = kinds->answer == AnswerKind::Ack ? "$0" : "0";
    }

    // Silence takes precedence over every other fault; an error fault replaces the data that was
    // chosen above.
    if (effect.silent) {
        reply.silent = true;
        reply.note = "fault: silence";
        return reply;
    }
    if (effect.error)
        data = "$" + std::to_string(*effect.error);
    AnswerShape shape;
    shape.prefix = effect.garbage;
    shape.corrupt_checksum = effect.bad_checksum;
    shape.truncate = effect.truncate;
    // A wrong-address fault replaces the device's own address in the built answer.
    reply.bytes = build_answer(effect.answer_address.value_or(config_.address), data, shape);
    reply.delay_ms = effect.delay_ms;
    return reply;
}

} // namespace zsim
