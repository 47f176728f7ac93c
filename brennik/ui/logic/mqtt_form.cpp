/*
 * Converts between the [Mqtt] record (cp1251) and the form's UTF-8 fields. takeMqttForm edits a
 * copy and assigns it back only after the port, prefix and mqttProblem checks all pass.
 */
#include "logic/mqtt_form.h"

#include "common/cp1251.h"

namespace brennik::ui {

MqttFormFields mqttFormFields(const mqtt::MqttSettings& s) {
    MqttFormFields f;
    f.enabled = s.Enabled;
    f.host = common::cp1251ToUtf8(s.Host);
    f.port = std::to_string(s.Port);
    f.clientId = common::cp1251ToUtf8(s.ClientId);
    f.user = common::cp1251ToUtf8(s.User);
    f.password = common::cp1251ToUtf8(s.Password);
    f.caFile = common::cp1251ToUtf8(s.CAFile);
    f.certFile = common::cp1251ToUtf8(s.CertFile);
    f.keyFile = common::cp1251ToUtf8(s.KeyFile);
    // Any nonzero QoS is shown as 1; for example, 2 becomes 1.
    f.qos = s.QoS == 0 ? 0 : 1;
    f.topicPrefix = common::cp1251ToUtf8(s.TopicPrefix);
    f.retain = s.Retain;
    return f;
}

std::optional<std::string> takeMqttForm(const MqttFormFields& f, mqtt::MqttSettings& settings) {
    // Starting from a copy keeps QueueLimit and the other keys the form has no field for.
    mqtt::MqttSettings s = settings;
    // The port is checked first, whether publishing is on or not.
    if (!mqtt::parseMqttPort(f.port, s.Port))
        return "Порт MQTT-брокера должен быть целым числом от 1 до 65535";
    if (f.topicPrefix.empty())
        return "Укажите префикс темы";
    s.Enabled = f.enabled;
    s.Host = common::utf8ToCp1251(f.host);
    s.ClientId = common::utf8ToCp1251(f.clientId);
    s.User = common::utf8ToCp1251(f.user);
    s.Password = common::utf8ToCp1251(f.password);
    s.CAFile = common::utf8ToCp1251(f.caFile);
    s.CertFile = common::utf8ToCp1251(f.certFile);
    s.KeyFile = common::utf8ToCp1251(f.keyFile);
    s.QoS = f.qos == 0 ? 0 : 1;
    s.TopicPrefix = common::utf8ToCp1251(f.topicPrefix);
    s.Retain = f.retain;
    // mqttProblem judges the complete copy, with the new Enabled value included.
    if (const std::string problem = mqtt::mqttProblem(s); !problem.empty())
        return problem;
    settings = s;
    return std::nullopt;
}

} // namespace brennik::ui
