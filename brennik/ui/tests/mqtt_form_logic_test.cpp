// The fields of the window "Публикация MQTT" to and from the [Mqtt] record.
#include <gtest/gtest.h>

#include "common/cp1251.h"
#include "logic/mqtt_form.h"

namespace brennik::ui {
namespace {

// Tests the conversion between the fields of the MQTT window and the [Mqtt] record: mqttFormFields
// turns a record into text fields, and takeMqttForm checks the fields and writes them into a
// record, returning std::nullopt on success or a reason text. full() sets every field, with the
// client id and password stored in cp1251, so a round trip also checks the conversion to UTF-8 and
// back. A refused form must leave the target record untouched.
mqtt::MqttSettings full() {
    mqtt::MqttSettings s;
    s.Enabled = true;
    s.Host = "broker.plant";
    s.Port = 8883;
    s.ClientId = common::utf8ToCp1251("щит-1");
    s.User = "collector";
    s.Password = common::utf8ToCp1251("пароль 1");
    s.CAFile = "/etc/brennik/ca.pem";
    s.CertFile = "/etc/brennik/client.pem";
    s.KeyFile = "/etc/brennik/client.key";
    s.QoS = 0;
    s.TopicPrefix = "plant/brennik";
    s.Retain = false;
    s.QueueLimit = 500;
    return s;
}

TEST(MqttForm, FieldsShowTheRecordInUtf8AndGiveItBack) {
    const mqtt::MqttSettings s = full();
    const MqttFormFields f = mqttFormFields(s);
    EXPECT_EQ(f.clientId, "щит-1");
    EXPECT_EQ(f.password, "пароль 1");
    EXPECT_EQ(f.port, "8883");
    EXPECT_EQ(f.qos, 0);
    mqtt::MqttSettings back;
    // QueueLimit has no field, so it must already match for the whole record to compare equal.
    back.QueueLimit = 500; // a key without a field stays as it was
    EXPECT_EQ(takeMqttForm(f, back), std::nullopt);
    EXPECT_EQ(back, s);
}

TEST(MqttForm, FieldsThatCannotBeTakenSayWhyAndLeaveTheRecord) {
    struct Case {
        const char* name;
        void (*change)(MqttFormFields&);
        const char* reason;
    };
    // Each case breaks one field of an otherwise valid form, and the reason must name that field.
    const Case cases[] = {
        {"port text", [](MqttFormFields& f) { f.port = "18x"; }, "Порт MQTT-брокера"},
        {"port zero, publishing off",
         [](MqttFormFields& f) {
             // A port of 0 is refused even with publishing off.
             f.enabled = false;
             f.port = "0";
         },
         "Порт MQTT-брокера"},
        {"empty prefix", [](MqttFormFields& f) { f.topicPrefix.clear(); }, "префикс темы"},
        {"no host", [](MqttFormFields& f) { f.host.clear(); }, "адрес MQTT-брокера"},
        {"certificate without key", [](MqttFormFields& f) { f.keyFile.clear(); }, "без его ключа"},
    };
    for (const Case& c : cases) {
        MqttFormFields f = mqttFormFields(full());
        c.change(f);
        mqtt::MqttSettings record;
        const std::optional<std::string> reason = takeMqttForm(f, record);
        ASSERT_TRUE(reason) << c.name;
        EXPECT_NE(reason->find(c.reason), std::string::npos) << c.name << ": " << *reason;
        // A refused form leaves the record at its defaults, so nothing is written halfway.
        EXPECT_EQ(record, mqtt::MqttSettings{}) << c.name;
    }
    // With publishing off, a missing host is no reason to refuse.
    MqttFormFields off = mqttFormFields(mqtt::MqttSettings{});
    mqtt::MqttSettings record;
    EXPECT_EQ(takeMqttForm(off, record), std::nullopt);
}

} // namespace
} // namespace brennik::ui
