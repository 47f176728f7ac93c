/*
 * Turns names from code page 1251 into MQTT topic levels and formats one reading as a JSON
 * payload. topicLevel() and topicPrefix() do the conversion and the replacement. readingTopic()
 * and statusTopic() only join what they are given with '/', so callers pass levels already built
 * by those two. readingPayload() builds the value with std::to_chars and the time with
 * isoTimeText().
 */
#include "mqtt/mqtt_message.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/cp1251.h"

namespace brennik::mqtt {

namespace {

std::string replaced(std::string text, std::string_view reserved) {
    // The reserved characters are ASCII, so bytes of multi-byte UTF-8 sequences, all 0x80 or
    // above, never match and stay intact.
    for (char& c : text)
        if (reserved.find(c) != std::string_view::npos)
            c = '_';
    return text;
}

} // namespace

std::string topicLevel(std::string_view cp1251Name) {
    return replaced(common::cp1251ToUtf8(cp1251Name), "+#/");
}

std::string topicPrefix(std::string_view cp1251Prefix) {
    std::string prefix = replaced(common::cp1251ToUtf8(cp1251Prefix), "+#");
    // Trailing slashes are dropped so the '/' that readingTopic adds makes no empty level:
    // "plant/brennik//" becomes "plant/brennik".
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    return prefix;
}

std::string readingTopic(std::string_view prefix, std::string_view computer, std::string_view port,
                         std::string_view device, std::string_view channel) {
    std::string topic;
    for (std::string_view level : {prefix, computer, port, device})
        (topic += level) += '/';
    return topic += channel;
}

std::string statusTopic(std::string_view prefix, std::string_view computer) {
    return std::string(prefix) + "/" + std::string(computer) + "/status";
}

std::string isoTimeText(common::TimePoint time) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    long millis = static_cast<long>(ms % 1000);
    // Times before the epoch give a negative remainder: -1500 ms is -1 s and -500 ms, corrected to
    // -2 s and 500 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff is in seconds east of UTC: 10800 gives 180 minutes, printed as +03:00, and -19800
    // gives -330, printed as -05:30.
    const long offset = local.tm_gmtoff / 60; // minutes east of UTC
    const long absOffset = offset < 0 ? -offset : offset;
    char text[128];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis), offset < 0 ? '-' : '+', static_cast<int>(absOffset / 60 % 100),
                  static_cast<int>(absOffset % 60));
    return text;
}

std::string readingPayload(const ReadingFields& r) {
    std::string value = "null";
    if (std::isfinite(r.value)) {
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, r.value).ptr;
        value.assign(digits, end);
    }
    std::string payload = "{\"value\":" + value + ",\"status\":" + std::to_string(r.status) + ",\"time\":\"" +
                          isoTimeText(r.time) + "\",\"channel\":" + std::to_string(r.channel) +
                          ",\"channel_id\":" + (r.channelId ? std::to_string(*r.channelId) : "null") + "}";
    return payload;
}

} // namespace brennik::mqtt
