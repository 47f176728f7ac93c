// MqttPublisher: one connection to an MQTT broker on a thread of its own, fed through a bounded
// queue, so that publishing never slows the port workers.
//
// Guarantees:
// - publish() (any thread) only puts the message into the PublishQueue: it never waits for the
//   broker, the network or the publishing thread. When the broker is away the queue keeps the
//   newest `queueLimit` values and counts the ones it drops.
// - One publishing thread (libmosquitto in its own loop, MQTT 3.1.1, clean session) connects,
//   sends what waits (at most `window` values unacknowledged at a time), and after a failure
//   connects again after 1, 2, 4, ... at most 30 s (model/port_reopen_u.h's schedule). Values
//   handed to a connection that ended without their acknowledgement are queued again at the front
//   (so a value may arrive twice, never silently lost: at least once). A broker that accepts the
//   connection but sends no CONNACK within `connectTimeout`, or stops answering its keep-alive
//   pings, counts as away.
// - The will message `kOffline` on statusTopic (QoS 1, retained) goes with every connection; each
//   connection starts by publishing `kOnline` there (QoS 1, retained); a stop publishes `kOffline`.
// - Notices, on the publishing thread: Connected at the first connection; Outage once when an
//   outage begins (the first attempt failing counts as one), with its cause; Restored once when it
//   ends, with the number of values dropped during it. Failed attempts within an outage say nothing.
// - stop() asks the thread to deliver what waits (for at most `flushTime` while connected), to
//   publish `kOffline` and to disconnect, and waits for its end calling `whileWaiting` every
//   20 ms; values still waiting then count as dropped.
// - counts(): accepted = published + dropped + waiting (+ the few in flight while it runs).
// - The password is handed to libmosquitto only; nothing here prints or logs it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mqtt/publish_queue.h"

struct mosquitto;

namespace brennik::mqtt {

struct MqttConnection {
    std::string host; // UTF-8
    std::uint16_t port = 1883;
    std::string clientId; // UTF-8
    std::string user;     // empty: no user name is sent
    std::string password;
    std::string caFile; // TLS when set (UTF-8 paths)
    std::string certFile;
    std::string keyFile;
    int qos = 1;
    bool retain = true; // for the values; the status is always retained
    std::string statusTopic;
    std::size_t queueLimit = 10000;
    std::size_t window = 32;
    std::chrono::seconds keepAlive{10}; // libmosquitto takes 5 s at least
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds flushTime{2000};
};

struct MqttFailure {
    enum class Cause {
        Unreachable, // no connection (refused, no route, host not found)
        Tls,         // the TLS handshake failed (a certificate refused by either side)
        Refused,     // the broker answered CONNACK with a refusal (user name or password, client id)
        NoAnswer,    // connected, but no CONNACK or no answer to the keep-alive
        Lost,        // an established connection ended
        Setup        // the connection could not be set up (a TLS file that cannot be read)
    };
    Cause cause = Cause::Lost;
    std::string detail; // English, from the system, OpenSSL or the broker's answer
};

struct MqttNotice {
    enum class Kind { Connected, Outage, Restored };
    Kind kind = Kind::Connected;
    std::string broker;        // "host:port"
    MqttFailure failure;       // Outage
    std::uint64_t dropped = 0; // Restored: values dropped during the outage
};

struct MqttCounts {
    std::uint64_t accepted = 0;
    std::uint64_t published = 0; // acknowledged by the broker (QoS 1) or written to it (QoS 0)
    std::uint64_t dropped = 0;
    std::size_t waiting = 0;
    bool connected = false;
};

class MqttPublisher {
public:
    using NoticeReceiver = std::function<void(const MqttNotice&)>;

    MqttPublisher(MqttConnection connection, NoticeReceiver notices);
    ~MqttPublisher(); // stop()
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    void start();
    void publish(std::string topic, std::string payload) {
        queue_.push({std::move(topic), std::move(payload)});
    }
    void stop(const std::function<void()>& whileWaiting = {});
    MqttCounts counts() const;
    const MqttConnection& connection() const { return connection_; }
    std::string broker() const;

private:
    enum class State { Idle, Connecting, Connected };

    void run();
    void beginAttempt();
    void endSession(const MqttFailure& failure);
    void sendWaiting();
    void closeGracefully();
    MqttFailure failureOf(int rc) const;
    void notice(MqttNotice n);

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    const MqttConnection connection_;
    NoticeReceiver notices_;
    PublishQueue queue_;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> ended_{false};
    std::atomic<std::uint64_t> published_{0};
    std::atomic<std::uint64_t> lostAtStop_{0};
    std::atomic<bool> connected_{false};

    // The publishing thread's own state.
    mosquitto* mosq_ = nullptr;
    State state_ = State::Idle;
    std::chrono::steady_clock::time_point connectDeadline_;
    std::unordered_map<int, MqttMessage> inflight_;
    int statusMid_ = -1;
    bool statusAcked_ = false;
    std::optional<MqttFailure> pendingFailure_;
    std::string lastError_;
    bool everConnected_ = false;
    bool inOutage_ = false;
    std::uint64_t droppedAtOutage_ = 0;
};

} // namespace brennik::mqtt
