// Test pieces for MQTT: a real mosquitto broker on a loopback port, a test CA made with openssl,
// and a subscriber (libmosquitto's threaded client) that keeps every message it receives.
#pragma once

#include <mosquitto.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/simulator_process.h"

namespace brennik::mqtt_test {

// A free TCP port on 127.0.0.1 (bound, read back, closed).
int freeLoopbackPort();

// Files of a test CA: the CA, a server certificate for 127.0.0.1/localhost, a client certificate
// it signed, and a client certificate of another CA.
struct TestCertificates {
    std::filesystem::path ca, serverCert, serverKey, clientCert, clientKey, strangerCa, strangerCert,
        strangerKey;
};
// Makes them with the openssl program in `folder`; throws std::runtime_error when it fails.
TestCertificates makeTestCertificates(const std::filesystem::path& folder);

struct BrokerOptions {
    bool plain = true;                     // an anonymous listener on port()
    const TestCertificates* tls = nullptr; // a listener on tlsPort() that requires a client certificate
    std::string user, password;            // a listener on authPort() that requires this user
};

// mosquitto with its own configuration on loopback ports; killed at the end.
class Broker {
public:
    explicit Broker(BrokerOptions options = {});
    ~Broker();
    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    int authPort() const { return authPort_; }
    void start(); // waits until every listener accepts connections
    void kill();  // SIGKILL, waited for
    // SIGSTOP / SIGCONT: a broker that keeps its connections but stops answering, and again.
    void freeze() { process_->signal(SIGSTOP); }
    void thaw() { process_->signal(SIGCONT); }
    bool running() const { return process_ && process_->running(); }
    std::string log() const;

private:
    BrokerOptions options_;
    testsupport::TempFolder folder_{"mqtt_broker"};
    int port_ = 0, tlsPort_ = 0, authPort_ = 0;
    std::unique_ptr<testsupport::ChildProcess> process_;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
};

// Subscribes to `filter` at QoS 1 on 127.0.0.1:`port` and keeps what arrives; it connects again by
// itself after the broker went away (and subscribes again).
class Subscriber {
public:
    Subscriber(int port, std::string filter);
    ~Subscriber();
    std::vector<Received> messages() const;
    // The last payload received on `topic`, or "" when none.
    std::string last(const std::string& topic) const;
    std::size_t countOn(const std::string& topicStart) const;
    bool waitFor(const std::function<bool(const Subscriber&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // How many times it has subscribed (again after each reconnection).
    std::size_t subscriptions() const;

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);

    std::string filter_;
    mosquitto* mosq_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Received> messages_;
    std::size_t subscriptions_ = 0;
};

} // namespace brennik::mqtt_test
