// ReadPublisher: the collector's reads to an MQTT broker, for the window and the headless collector.
//
// Made at the start of a collection from the [Mqtt] settings and the configuration tree: it takes
// the computers' names once (under the tree lock; a computer renamed while collecting keeps its
// old topic until the next start), the status topic and the default client id from the first
// computer of the tree. Then:
// - observe() is the polling's read observer (TPolling::onRead): called on a port worker inside its
//   scan lock, it reads the channel's fields (the channel, device and port names are the channel's
//   copies, kept under that lock), makes the topic and the payload and queues them. It never waits
//   for the broker, the network or the UI thread.
// - start()/stop() run the MqttPublisher's thread; notices go to the receiver given, on that thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "model/chan_u.h"
#include "model/config_tree.h"
#include "mqtt/mqtt_publisher.h"
#include "mqtt/mqtt_settings.h"

namespace brennik::mqtt {

class ReadPublisher {
public:
    ReadPublisher(const MqttSettings& settings, ConfigTree& tree, MqttPublisher::NoticeReceiver notices);

    void start() { publisher_->start(); }
    void stop(const std::function<void()>& whileWaiting = {}) { publisher_->stop(whileWaiting); }

    // `archived` as TPolling's observer gets it: -1 when archiving was off (channel_id null).
    void observe(const TChan& channel, const ConfigNode& node, int archived);

    MqttCounts counts() const { return publisher_->counts(); }
    std::string broker() const { return publisher_->broker(); }
    const std::string& statusTopic() const { return publisher_->connection().statusTopic; }
    const std::string& clientId() const { return publisher_->connection().clientId; }
    std::size_t queueLimit() const { return publisher_->connection().queueLimit; }
    bool tls() const { return !publisher_->connection().caFile.empty(); }

private:
    std::string prefix_;
    std::unordered_map<const ConfigNode*, std::string> computerOfPort_; // topic levels
    std::unique_ptr<MqttPublisher> publisher_;
};

// The notice as a line for the message pane (Russian, code page 1251) and for the headless
// collector's error stream (English, UTF-8, ending with a line break).
std::string noticeTextCp1251(const MqttNotice& notice, std::size_t queueLimit);
std::string noticeTextEnglish(const MqttNotice& notice, std::size_t queueLimit);

} // namespace brennik::mqtt
