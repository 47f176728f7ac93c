// The fields of the window "Публикация MQTT" (windows/fmqttset_u.h) and their way to and from the
// [Mqtt] settings (mqtt/mqtt_settings.h), without Qt.
//
// Guarantees:
// - mqttFormFields shows the record: texts turned from code page 1251 into UTF-8, the port as its
//   number. takeMqttForm gives the record back for the same fields (a round trip keeps it, the
//   keys that have no field, QueueLimit, included).
// - takeMqttForm refuses, with the reason in Russian (UTF-8) and the record untouched: a port that
//   is not a whole number 1..65535 (whether publishing is on or not), an empty topic prefix, and,
//   with publishing on, what mqttProblem names (no host, a certificate without its key ...).
#pragma once

#include <optional>
#include <string>

#include "mqtt/mqtt_settings.h"

namespace brennik::ui {

struct MqttFormFields { // UTF-8
    bool enabled = false;
    std::string host;
    std::string port;
    std::string clientId;
    std::string user;
    std::string password;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    int qos = 1;
    std::string topicPrefix;
    bool retain = true;
};

MqttFormFields mqttFormFields(const mqtt::MqttSettings& settings);
// Empty on success (`settings` then holds the fields); else why the fields cannot be taken.
std::optional<std::string> takeMqttForm(const MqttFormFields& fields, mqtt::MqttSettings& settings);

} // namespace brennik::ui
