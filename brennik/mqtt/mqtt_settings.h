// mqtt_settings: the section [Mqtt] of the collector's settings file Brennik.ini, which switches on
// the publishing of every read to an MQTT broker.
//
// Keys (a missing section, a missing key or a value that does not read is the key's default):
//   Enabled     0/1, default 0: without it (or with 0) nothing is published and nothing connects.
//   Host        the broker's host name or address (no default: Enabled without a Host publishes
//               nothing, mqttProblem says why).
//   Port        1..65535, default 1883.
//   ClientId    default empty: "brennik-<computer>", the name of the project's first computer.
//   User        empty: no user name is sent.
//   Password    stored in clear like [DataBase] Password, so the file is written with mode 0600; it
//               is never printed or logged, and windows show it masked.
//   CAFile      a PEM file of trusted certificate authorities: TLS is on when it is set.
//   CertFile,   the client's certificate and key (PEM) for brokers that ask for one; optional, both
//   KeyFile     or none. A key with a pass phrase is not supported (it would have to be typed).
//   QoS         0 or 1, default 1 (any other number reads as 1).
//   TopicPrefix default "brennik"; '+' and '#' become '_', a trailing '/' is dropped.
//   Retain      0/1, default 1: values and the status are published as retained messages.
//   QueueLimit  default 10000, at least 1: how many values wait for the broker at most (the oldest
//               go first when it is full). Not shown in the window.
// Texts are code page 1251 in the file and in the record, like the rest of the file; they are
// turned into UTF-8 for the broker and for file names.
//
// Writing (writeMqttSettings) replaces the section [Mqtt] and keeps every other section and key of
// the file; a new file, and an existing one with wider permissions, gets mode 0600.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brennik::mqtt {

inline constexpr std::uint16_t kDefaultMqttPort = 1883;
inline constexpr std::int32_t kDefaultQueueLimit = 10000;

struct MqttSettings {
    bool Enabled = false;
    std::string Host;
    std::uint16_t Port = kDefaultMqttPort;
    std::string ClientId;
    std::string User;
    std::string Password;
    std::string CAFile;
    std::string CertFile;
    std::string KeyFile;
    int QoS = 1;
    std::string TopicPrefix = "brennik";
    bool Retain = true;
    std::int32_t QueueLimit = kDefaultQueueLimit;

    bool operator==(const MqttSettings&) const = default;
};

MqttSettings readMqttSettings(const std::string& path);
// False with the reason in `error` (Russian, UTF-8, naming the file) when the file cannot be read
// or written; the file is then left as it was.
bool writeMqttSettings(const std::string& path, const MqttSettings& settings, std::string& error);

// The client identifier in UTF-8: ClientId, or "brennik-" + `computerUtf8` when it is empty.
std::string mqttClientId(const MqttSettings& settings, std::string_view computerUtf8);

// Why the settings cannot publish (Russian, UTF-8), or empty when they can or are off: a missing
// host, a certificate without its key or a key without its certificate.
std::string mqttProblem(const MqttSettings& settings);

// A port text of the window: a whole number 1..65535 (blanks around it allowed), else nothing.
bool parseMqttPort(std::string_view text, std::uint16_t& port);

} // namespace brennik::mqtt
