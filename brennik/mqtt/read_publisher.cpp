/*
 * Connects the collector's configuration tree and its reads to MqttPublisher. The constructor maps
 * each port node to its computer's topic level and builds an MqttConnection from the code page
 * 1251 settings. observe() turns each read channel into a topic and payload for the queue.
 * noticeTextCp1251 and noticeTextEnglish render an MqttNotice as a Russian text in code page 1251
 * or an English line.
 */
#include "mqtt/read_publisher.h"

#include <mutex>

#include "common/cp1251.h"
#include "model/net_u.h"
#include "mqtt/mqtt_message.h"

namespace brennik::mqtt {

ReadPublisher::ReadPublisher(const MqttSettings& settings, ConfigTree& tree,
                             MqttPublisher::NoticeReceiver notices)
    : prefix_(topicPrefix(settings.TopicPrefix)) {
    // The client id and the status topic use the first parentless computer met in forEach's order.
    std::string firstComputer;
    {
        // The tree lock is held only while walking the tree.
        std::lock_guard<ConfigTree::Lock> treeLock(tree.lock());
        tree.forEach([&](ConfigNode& node) {
            if (node.level() == LevelComputer && firstComputer.empty() && node.parent() == nullptr)
                firstComputer = node.net().Name.str();
            if (node.level() == LevelPort && node.parent())
                computerOfPort_[&node] = topicLevel(node.parent()->net().Name.view());
        });
    }
    MqttConnection c;
    c.host = common::cp1251ToUtf8(settings.Host);
    c.port = settings.Port;
    c.clientId = mqttClientId(settings, common::cp1251ToUtf8(firstComputer));
    c.user = common::cp1251ToUtf8(settings.User);
    c.password = common::cp1251ToUtf8(settings.Password);
    c.caFile = common::cp1251ToUtf8(settings.CAFile);
    c.certFile = common::cp1251ToUtf8(settings.CertFile);
    c.keyFile = common::cp1251ToUtf8(settings.KeyFile);
    c.qos = settings.QoS == 0 ? 0 : 1;
    c.retain = settings.Retain;
    c.statusTopic = mqtt::statusTopic(prefix_, topicLevel(firstComputer));
    // A queue limit below 1 is raised to 1, matching the reader's rule.
    c.queueLimit = static_cast<std::size_t>(std::max<std::int32_t>(1, settings.QueueLimit));
    publisher_ = std::make_unique<MqttPublisher>(std::move(c), std::move(notices));
}

void ReadPublisher::observe(const TChan& channel, const ConfigNode& node, int archived) {
    // A channel node's parent is its device and the device's parent is its port. A node without a
    // device gives a null port, which the map never holds.
    const ConfigNode* device = node.parent();
    const ConfigNode* port = device ? device->parent() : nullptr;
    const auto computer = computerOfPort_.find(port);
    if (computer == computerOfPort_.end())
        return; // a port added after the start: not collected either
    ReadingFields fields;
    fields.value = channel.Value;
    fields.status = channel.LastResult;
    fields.time = channel.ValueTime;
    fields.channel = channel.Number;
    // The channel id is sent only when `archived` is not negative.
    if (archived >= 0)
        fields.channelId = channel.ChannelID;
    publisher_->publish(readingTopic(prefix_, computer->second, topicLevel(channel.PortName.view()),
                                     topicLevel(channel.DeviceName.view()), topicLevel(channel.Name.view())),
                        readingPayload(fields));
}

namespace {

// The texts below are written in UTF-8 and converted for code page 1251 output.
std::string cp(const std::string& utf8) {
    return common::utf8ToCp1251(utf8);
}

} // namespace

std::string noticeTextCp1251(const MqttNotice& n, std::size_t queueLimit) {
    const std::string broker = "MQTT-брокер " + n.broker;
    switch (n.kind) {
    case MqttNotice::Kind::Connected:
        return cp("Значения публикуются через " + broker);
    case MqttNotice::Kind::Restored:
        return cp(broker +
                  " снова доступен; не передано значений за время перерыва: " + std::to_string(n.dropped));
    case MqttNotice::Kind::Outage:
        break;
    }
    // Outage texts share the failure detail in parentheses and the note that collection goes on
    // with the queue limit.
    const std::string detail = " (" + n.failure.detail + ")";
    const std::string goesOn =
        "; сбор продолжается, очередь хранит до " + std::to_string(queueLimit) + " последних значений";
    switch (n.failure.cause) {
    case MqttFailure::Cause::Tls:
        return cp(broker + ": TLS-соединение отвергнуто" + detail + ", проверьте сертификаты" + goesOn);
    case MqttFailure::Cause::Refused:
        return cp(broker + " отказал в подключении" + detail + goesOn);
    case MqttFailure::Cause::Setup:
        return cp(broker + ": подключение невозможно (" + n.failure.detail + ")" + goesOn);
    case MqttFailure::Cause::NoAnswer:
        return cp(broker + " не отвечает" + detail + goesOn);
    case MqttFailure::Cause::Lost:
        return cp(broker + ": связь потеряна" + detail + goesOn);
    case MqttFailure::Cause::Unreachable:
        break;
    }
    // Unreachable breaks out of the switch and falls to this common text.
    return cp(broker + " недоступен" + detail + goesOn);
}

std::string noticeTextEnglish(const MqttNotice& n, std::size_t queueLimit) {
    const std::string broker = "MQTT broker " + n.broker;
    switch (n.kind) {
    case MqttNotice::Kind::Connected:
        // English texts end with a newline each, unlike the code page 1251 ones.
        return "MQTT: connected to " + n.broker + ", publishing every read.\n";
    case MqttNotice::Kind::Restored:
        return broker + " answers again; " + std::to_string(n.dropped) +
               " values were dropped during the outage.\n";
    case MqttNotice::Kind::Outage:
        break;
    }
    const std::string detail = " (" + n.failure.detail + ")";
    const std::string goesOn = "; collection goes on, the newest " + std::to_string(queueLimit) +
                               " values wait for the broker; trying again every 1..30 s.\n";
    switch (n.failure.cause) {
    case MqttFailure::Cause::Tls:
        return broker + " refused the TLS connection" + detail + ": check CAFile, CertFile and KeyFile" +
               goesOn;
    case MqttFailure::Cause::Refused:
        return broker + " refused the connection" + detail + goesOn;
    case MqttFailure::Cause::Setup:
        return broker + ": the connection cannot be set up: " + n.failure.detail + goesOn;
    case MqttFailure::Cause::NoAnswer:
        return broker + " does not answer" + detail + goesOn;
    case MqttFailure::Cause::Lost:
        return "The connection to " + broker + " was lost" + detail + goesOn;
    case MqttFailure::Cause::Unreachable:
        break;
    }
    return broker + " cannot be reached" + detail + goesOn;
}

} // namespace brennik::mqtt
