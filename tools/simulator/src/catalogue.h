// The instrument types the simulator can play: type code, model name, channel
// numbers and the commands each type accepts with their request/answer kinds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zsim {

enum class RequestKind { NoData, Data, OptionalData };
enum class AnswerKind { Ack, Data, DataAnyAddress };

struct CommandKinds {
    RequestKind request;
    AnswerKind answer;
};

struct DeviceType {
    int code = 0;
    std::string name;
    std::string channel_groups; // e.g. "[0,8][1,9]"
    // Every number that occurs in the channel groups, in order of appearance.
    std::vector<int> channels;
    // Per command number; empty when the type does not accept the command.
    std::array<std::optional<CommandKinds>, 256> commands;
    // Device error number this type reports for a command it does not know;
    // empty when such a command goes unanswered.
    std::optional<int> unknown_command_error;
};

// The type with this code, or nullptr when the catalogue has none.
const DeviceType* find_device_type(int code);

// All 32 types in catalogue order.
const std::vector<DeviceType>& device_types();

// Numbers of a channel group text, in order of appearance ("[0,8][1,9]" -> 0 8 1 9).
std::vector<int> channel_numbers(const std::string& groups);

} // namespace zsim
