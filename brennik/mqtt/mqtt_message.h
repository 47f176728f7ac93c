// mqtt_message: the topics and payloads the collector publishes.
//
//   <prefix>/<computer>/<port>/<device>/<channel>   one message per read (readingPayload)
//   <prefix>/<computer>/status                      "online" on start, "offline" on a stop and, as
//                                                   the will message, when the collector dies
//
// Names are the ones the tree shows for the computer, the device and the channel, and the port's
// name (COM1: the tree's port text adds the baud rate, which would move the topic with every change
// of speed), in UTF-8, each of MQTT's reserved characters '+', '#' and '/' replaced by '_'.
//
// A read's payload is a JSON object on one line, always with the same keys in the same order:
//   {"value":24.653666,"status":0,"time":"2026-12-13T15:56:49.123+03:00","channel":0,"channel_id":17}
// value: the channel's value (after a failed read the previous one, as in the archive), the
// shortest text that reads back to the same double; null when it is not a finite number.
// status: the read's result code (0 success, the library's or the device's negative codes).
// time: the read's local time in ISO 8601 with milliseconds and the UTC offset.
// channel: the channel's number in its instrument. channel_id: the archive's channel id, or null
// when the read was not archived (archiving off).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/date_text.h"

namespace brennik::mqtt {

// One level of a topic from a name in code page 1251: UTF-8, '+', '#' and '/' replaced by '_'.
std::string topicLevel(std::string_view cp1251Name);
// The prefix as a topic's first levels: '+' and '#' replaced by '_', trailing '/' dropped
// (inner '/' stay, so a prefix may have several levels: "plant/brennik").
std::string topicPrefix(std::string_view cp1251Prefix);

std::string readingTopic(std::string_view prefix, std::string_view computer, std::string_view port,
                         std::string_view device, std::string_view channel);
std::string statusTopic(std::string_view prefix, std::string_view computer);

// "2026-12-13T15:56:49.123+03:00" (local time, the offset of that moment).
std::string isoTimeText(common::TimePoint time);

struct ReadingFields {
    double value = 0;
    std::int32_t status = 0;
    common::TimePoint time;
    std::uint16_t channel = 0;
    std::optional<std::int32_t> channelId;
};
std::string readingPayload(const ReadingFields& reading);

inline constexpr std::string_view kOnline = "online";
inline constexpr std::string_view kOffline = "offline";

} // namespace brennik::mqtt
