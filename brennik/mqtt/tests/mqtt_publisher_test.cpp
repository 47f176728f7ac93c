// MqttPublisher against a real mosquitto broker on loopback ports (one broker for the binary, plus
// one of its own for the restart test), read back with libmosquitto's client.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "mqtt/mqtt_message.h"
#include "mqtt/mqtt_publisher.h"
#include "mqtt_test_support.h"

namespace brennik::mqtt {
namespace {

using mqtt_test::Broker;
using mqtt_test::BrokerOptions;
using mqtt_test::Subscriber;
using mqtt_test::TestCertificates;

// The notices a publisher gave, in order.
class Notices {
public:
    // The receiver is called on the publisher's thread, so notices are appended under the mutex.
    // The lambda holds this, so a Notices must outlive the publisher given its receiver, and each
    // test declares it first.
    MqttPublisher::NoticeReceiver receiver() {
        return [this](const MqttNotice& n) {
            std::lock_guard lock(mutex_);
            notices_.push_back(n);
        };
    }
    // Returns a copy, so a test can read it while the publisher's thread goes on appending.
    std::vector<MqttNotice> all() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    std::size_t count(MqttNotice::Kind kind) const {
        std::size_t n = 0;
        for (const MqttNotice& notice : all())
            n += notice.kind == kind;
        return n;
    }
    // Polls until at least n notices of the kind have come, for up to 20 seconds. Returning false
    // lets the test's ASSERT fail instead of hanging.
    bool waitFor(MqttNotice::Kind kind, std::size_t n = 1) const {
        return testsupport::eventually([&] { return count(kind) >= n; }, std::chrono::seconds(20));
    }

private:
    mutable std::mutex mutex_;
    std::vector<MqttNotice> notices_;
};

// One broker with a plain, a TLS and a password listener for the whole binary.
class BrokerEnvironment : public ::testing::Environment {
public:
    // The certificates are made first, since the TLS listener's configuration names their files.
    // Then one broker is started with plain, TLS and password listeners for the user "collector".
    void SetUp() override {
        certificates = mqtt_test::makeTestCertificates(folder.path());
        broker = std::make_unique<Broker>(BrokerOptions{true, &certificates, "collector", "s3cret"});
    }
    // Kills the broker before the folder holding its certificates is removed.
    void TearDown() override { broker.reset(); }

    // Declared before certificates and broker, so its path exists in SetUp and it is destroyed
    // after them.
    testsupport::TempFolder folder{"mqtt_certificates"};
    TestCertificates certificates;
    std::unique_ptr<Broker> broker;
};
// The framework takes ownership of the environment. The pointer lets tests reach the shared broker
// and certificates, which exist only between SetUp and TearDown.
BrokerEnvironment* const environment =
    static_cast<BrokerEnvironment*>(::testing::AddGlobalTestEnvironment(new BrokerEnvironment));

// The client id and status topic come from the test's name. Tests that share the broker therefore
// use separate topic trees and separate client ids.
MqttConnection plainConnection(int port, const std::string& name) {
    MqttConnection c;
    c.host = "127.0.0.1";
    c.port = static_cast<std::uint16_t>(port);
    c.clientId = "test-" + name;
    c.statusTopic = "test/" + name + "/status";
    return c;
}

// With the default settings, readings and the status are retained, so a subscriber that comes
// later gets the last value of each topic, flagged retained. stop() leaves "offline" on the status
// topic. A run without trouble gives one Connected notice and nothing else.
TEST(MqttPublisherOnBroker, DeliversTopicsAndPayloadsRetainedWithTheStatus) {
    const int port = environment->broker->port();
    Subscriber live(port, "test/retain/#");
    Notices notices;
    MqttPublisher publisher(plainConnection(port, "retain"), notices.receiver());
    publisher.start();
    ASSERT_TRUE(live.waitFor([](const Subscriber& s) { return s.last("test/retain/status") == "online"; }));
    for (int i = 1; i <= 3; ++i)
        publisher.publish("test/retain/COM1/Котёл/Температура", R"({"value":)" + std::to_string(i) + "}");
    publisher.publish("test/retain/COM1/Котёл/Давление", R"({"value":7})");
    // Four messages under test/retain/COM1 means every temperature value reached the live
    // subscriber, not only the last.
    ASSERT_TRUE(live.waitFor([](const Subscriber& s) { return s.countOn("test/retain/COM1") == 4; }));
    EXPECT_EQ(live.last("test/retain/COM1/Котёл/Температура"), R"({"value":3})");

    // A dashboard that comes later gets the newest value of each topic and the status at once.
    Subscriber late(port, "test/retain/#");
    // Three retained messages are expected: one per reading topic and the status.
    ASSERT_TRUE(late.waitFor([](const Subscriber& s) { return s.messages().size() >= 3; }));
    std::map<std::string, std::string> retained;
    for (const mqtt_test::Received& r : late.messages()) {
        EXPECT_TRUE(r.retained) << r.topic;
        retained[r.topic] = r.payload;
    }
    EXPECT_EQ(retained,
              (std::map<std::string, std::string>{{"test/retain/COM1/Котёл/Давление", R"({"value":7})"},
                                                  {"test/retain/COM1/Котёл/Температура", R"({"value":3})"},
                                                  {"test/retain/status", "online"}}));
    publisher.stop();
    EXPECT_TRUE(live.waitFor([](const Subscriber& s) { return s.last("test/retain/status") == "offline"; }));
    const MqttCounts counts = publisher.counts();
    EXPECT_EQ(counts.accepted, 4u);
    EXPECT_EQ(counts.published, 4u);
    EXPECT_EQ(counts.dropped, 0u);
    ASSERT_EQ(notices.all().size(), 1u);
    EXPECT_EQ(notices.all()[0].kind, MqttNotice::Kind::Connected);
}

// With QoS 0 and retain off, the reading reaches the subscriber that is already there, but a later
// one gets nothing on that topic. The status still arrives retained, which shows the late
// subscriber is live. The 200 ms pause gives any retained reading time to show up.
TEST(MqttPublisherOnBroker, QosZeroWithoutRetainIsNotKeptByTheBroker) {
    const int port = environment->broker->port();
    MqttConnection c = plainConnection(port, "volatile");
    c.qos = 0;
    c.retain = false;
    Subscriber live(port, "test/volatile/#");
    MqttPublisher publisher(c, {});
    publisher.start();
    publisher.publish("test/volatile/v", "1");
    ASSERT_TRUE(live.waitFor([](const Subscriber& s) { return s.last("test/volatile/v") == "1"; }));
    Subscriber late(port, "test/volatile/#");
    ASSERT_TRUE(late.waitFor([](const Subscriber& s) { return s.last("test/volatile/status") == "online"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(late.countOn("test/volatile/v"), 0u);
    publisher.stop();
    EXPECT_EQ(publisher.counts().published, 1u);
}

// Each failure must give exactly one Outage notice although the publisher tries again. The 1.2 s
// pause lets a second attempt fail. The notice carries the expected cause and names the broker as
// host:port. The five values published meanwhile end up counted as dropped, none as published.
TEST(MqttPublisherOnBroker, ConnectionsThatFailAreNamedOnceAndCollectionGoesOn) {
    const TestCertificates& certs = environment->certificates;
    const Broker& broker = *environment->broker;
    struct Case {
        const char* name;
        int port;
        std::string ca, cert, key, user, password;
        MqttFailure::Cause cause;
        const char* detail; // a part of the detail text
    };
    // An empty detail matches any text, since find of an empty string returns 0.
    const Case cases[] = {
        {"wrong-ca", broker.tlsPort(), certs.strangerCa, certs.clientCert, certs.clientKey, "", "",
         MqttFailure::Cause::Tls, "certificate verify failed"},
        {"client-cert-refused", broker.tlsPort(), certs.ca, certs.strangerCert, certs.strangerKey, "", "",
         MqttFailure::Cause::Tls, ""},
        {"no-client-cert", broker.tlsPort(), certs.ca, "", "", "", "", MqttFailure::Cause::Tls, ""},
        {"bad-password", broker.authPort(), "", "", "", "collector", "wrong", MqttFailure::Cause::Refused,
         "authori"},
        {"nobody-listens", mqtt_test::freeLoopbackPort(), "", "", "", "", "", MqttFailure::Cause::Unreachable,
         "refused"},
        {"missing-ca-file", broker.tlsPort(), "/nonexistent/ca.pem", "", "", "", "",
         MqttFailure::Cause::Setup, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MqttConnection connection = plainConnection(c.port, c.name);
        connection.caFile = c.ca;
        connection.certFile = c.cert;
        connection.keyFile = c.key;
        connection.user = c.user;
        connection.password = c.password;
        Notices notices;
        MqttPublisher publisher(connection, notices.receiver());
        publisher.start();
        for (int i = 0; i < 5; ++i)
            publisher.publish("test/x", "1"); // never waits, whatever the broker does
        ASSERT_TRUE(notices.waitFor(MqttNotice::Kind::Outage));
        std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // the next attempt fails too
        publisher.stop();
        const std::vector<MqttNotice> all = notices.all();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].failure.cause, c.cause) << all[0].failure.detail;
        EXPECT_NE(all[0].failure.detail.find(c.detail), std::string::npos) << all[0].failure.detail;
        EXPECT_EQ(all[0].broker, "127.0.0.1:" + std::to_string(c.port));
        const MqttCounts counts = publisher.counts();
        EXPECT_EQ(counts.published, 0u);
        EXPECT_EQ(counts.dropped, 5u);
    }
}

// The TLS listener requires a client certificate, and the test CA and client pair pass. The
// subscriber on the plain listener sees the value, which shows the listeners share topics.
TEST(MqttPublisherOnBroker, TlsWithTheTestCaAndAClientCertificateDelivers) {
    const TestCertificates& certs = environment->certificates;
    const int port = environment->broker->tlsPort();
    MqttConnection c = plainConnection(port, "tls");
    c.caFile = certs.ca;
    c.certFile = certs.clientCert;
    c.keyFile = certs.clientKey;
    Notices notices;
    MqttPublisher publisher(c, notices.receiver());
    publisher.start();
    publisher.publish("test/tls/v", "42");
    Subscriber plain(environment->broker->port(), "test/tls/#"); // listeners share the topics
    ASSERT_TRUE(plain.waitFor([](const Subscriber& s) { return s.last("test/tls/v") == "42"; }));
    publisher.stop();
    EXPECT_EQ(publisher.counts().published, 1u);
    EXPECT_EQ(notices.count(MqttNotice::Kind::Outage), 0u);
}

// The password listener refuses anonymous clients; the right user connects without an Outage.
TEST(MqttPublisherOnBroker, PasswordListenerAcceptsTheRightUser) {
    MqttConnection c = plainConnection(environment->broker->authPort(), "auth");
    c.user = "collector";
    c.password = "s3cret";
    Notices notices;
    MqttPublisher publisher(c, notices.receiver());
    publisher.start();
    publisher.publish("test/auth/v", "1");
    Subscriber plain(environment->broker->port(), "test/auth/#");
    ASSERT_TRUE(plain.waitFor([](const Subscriber& s) { return s.last("test/auth/v") == "1"; }));
    publisher.stop();
    EXPECT_EQ(notices.count(MqttNotice::Kind::Outage), 0u);
}

// Ten values are delivered, then the broker is killed. The next 50 go into a queue of 20, which
// keeps the newest 20 and drops 30, and sending must finish within a second. Restored reports
// those 30 dropped. Totals: 10+50+5 = 65 accepted, 10+20+5 = 35 published, 30 dropped and none
// waiting.
TEST(MqttPublisherOnBroker, ABrokerRestartKeepsTheNewestValuesAndCountsTheDropped) {
    Broker broker; // of its own: it is killed and started again
    MqttConnection c = plainConnection(broker.port(), "restart");
    c.queueLimit = 20;
    c.retain = false;
    Notices notices;
    MqttPublisher publisher(c, notices.receiver());
    publisher.start();
    auto subscriber = std::make_unique<Subscriber>(broker.port(), "test/restart/#");
    ASSERT_TRUE(notices.waitFor(MqttNotice::Kind::Connected));
    int sent = 0;
    auto send = [&](int n) {
        for (int i = 0; i < n; ++i)
            publisher.publish("test/restart/v", std::to_string(++sent));
    };
    send(10);
    ASSERT_TRUE(subscriber->waitFor([](const Subscriber& s) { return s.countOn("test/restart/v") == 10; }));

    broker.kill();
    ASSERT_TRUE(notices.waitFor(MqttNotice::Kind::Outage));
    // While it is away: 50 values, of which the queue keeps the newest 20.
    const auto before = std::chrono::steady_clock::now();
    send(50);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(publisher.counts().dropped, 30u);
    broker.start();
    ASSERT_TRUE(notices.waitFor(MqttNotice::Kind::Restored));
    // Waits for the subscriber's second subscription, made when its own client reconnects to the
    // restarted broker.
    ASSERT_TRUE(subscriber->waitFor([](const Subscriber& s) { return s.subscriptions() >= 2; }));
    send(5);
    publisher.stop();

    const std::vector<MqttNotice> all = notices.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].kind, MqttNotice::Kind::Outage);
    EXPECT_EQ(all[2].kind, MqttNotice::Kind::Restored);
    EXPECT_EQ(all[2].dropped, 30u);
    const MqttCounts counts = publisher.counts();
    EXPECT_EQ(counts.accepted, 65u);
    EXPECT_EQ(counts.dropped, 30u);
    EXPECT_EQ(counts.published, 35u);
    EXPECT_EQ(counts.waiting, 0u);
}

// A broker that stops answering must show as one Outage with cause NoAnswer, found within the
// 5-second keep-alive. The three values published during the outage are kept, not dropped, and
// published once it answers again.
TEST(MqttPublisherOnBroker, ABrokerThatStopsAnsweringIsAnOutageUntilItAnswersAgain) {
    Broker broker; // of its own: it is frozen
    // Thaws the broker on every way out of the test, a failed ASSERT included. Thaw is declared
    // after broker, so it runs before broker is destroyed.
    struct Thaw {
        Broker& broker;
        ~Thaw() { broker.thaw(); }
    } thaw{broker};
    MqttConnection c = plainConnection(broker.port(), "frozen");
    c.keepAlive = std::chrono::seconds(5); // the least libmosquitto takes
    c.connectTimeout = std::chrono::seconds(2);
    Notices notices;
    MqttPublisher publisher(c, notices.receiver());
    publisher.start();
    ASSERT_TRUE(notices.waitFor(MqttNotice::Kind::Connected))
        << (notices.all().empty() ? std::string("no notice") : notices.all()[0].failure.detail);
    broker.freeze();
    ASSERT_TRUE(notices.waitFor(MqttNotice::Kind::Outage));
    EXPECT_EQ(notices.all()[1].failure.cause, MqttFailure::Cause::NoAnswer)
        << notices.all()[1].failure.detail;
    for (int i = 0; i < 3; ++i)
        publisher.publish("test/frozen/v", std::to_string(i));
    broker.thaw();
    ASSERT_TRUE(notices.waitFor(MqttNotice::Kind::Restored));
    // Connects after the thaw, so "2" can only come from the broker's retained copy, retain being
    // on by default.
    Subscriber late(broker.port(), "test/frozen/#");
    ASSERT_TRUE(late.waitFor([](const Subscriber& s) { return s.last("test/frozen/v") == "2"; }));
    publisher.stop();
    EXPECT_EQ(notices.count(MqttNotice::Kind::Outage), 1u);
    EXPECT_EQ(publisher.counts().published, 3u);
    EXPECT_EQ(publisher.counts().dropped, 0u);
}

} // namespace
} // namespace brennik::mqtt
