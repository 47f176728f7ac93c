// The headless collector publishing to a real mosquitto broker on a loopback port: the topics and
// payloads of the simulator's reads, the retained status with the will message after a SIGKILL,
// a broker restart in the middle of a collection, a broker that refuses the TLS certificate.
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "app/headless_u.h"
#include "app_fixture.h"
#include "mqtt/mqtt_settings.h"
#include "mqtt_test_support.h"

namespace brennik::app_test {
namespace {

using app::ExitOk;
using mqtt_test::Broker;
using mqtt_test::Subscriber;

// Each test starts a Broker, writes settings with MQTT on through writeMqttSettings, runs the
// collector as a separate process and compares what a Subscriber on brennik/# received with the
// counts the collector prints on stdout and stderr. The number helper pulls those counts out of
// the printed lines so that reads, published and dropped values can be checked against each other
// and against the subscriber's message counts. The live Subscriber is created before the collector
// starts, so its per-topic counts can cover every publish of the run; a second Subscriber created
// afterwards sees only what the broker retained.
const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

// The collector's status topic with the fixture's computer.
constexpr const char* kStatus = "brennik/STATION1/status";

class HeadlessMqtt : public CollectorTest {
protected:
    // The settings file without an archive and with [Mqtt] on for 127.0.0.1:`port`.
    std::string writeMqttSettings(int port, const std::function<void(mqtt::MqttSettings&)>& change = {},
                                  bool archive = false) {
        // The base settings file is written first and the [Mqtt] section is added to the same
        // path; a failed write is only a non-fatal expectation, so the path is returned either
        // way.
        const std::string path = writeSettings(archive);
        mqtt::MqttSettings s;
        s.Enabled = true;
        s.Host = "127.0.0.1";
        s.Port = static_cast<std::uint16_t>(port);
        // The change runs after the defaults above, so a test may also override Host or Port, as
        // the TLS test does with the port.
        if (change)
            change(s);
        std::string error;
        EXPECT_TRUE(mqtt::writeMqttSettings(path, s, error)) << error;
        return path;
    }
};

// Returns the first capture group of the first match as an integer, or -1 when the pattern is
// absent, so a missing line fails a later ASSERT_GT instead of throwing; for example "3 channels,
// 12 reads" with the pattern "channels, ([0-9]+) reads" gives 12.
std::int64_t number(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern)))
        return -1;
    return std::stoll(m[1]);
}

TEST_F(HeadlessMqtt, EveryReadIsPublishedUnderItsTreeNamesWithTheStatusRetained) {
    Broker broker;
    Subscriber live(broker.port(), "brennik/#");
    auto sim = standardSimulator();
    const std::string project = standardProject(1);
    const std::string settings = writeMqttSettings(broker.port());
    {
        // The [Mqtt] section comes after the sections that were there.
        std::ifstream in(settings);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_GT(text.find("[Mqtt]"), text.find("[DataBase]")) << text;
    }
    BrennikProcess run({"--collect", project, "--settings", settings, "--seconds", "3", "--quiet"});
    ASSERT_EQ(run.wait(), ExitOk) << run.err();
    const std::string out = run.out();
    EXPECT_NE(out.find("Publishing every read to the MQTT broker 127.0.0.1:" + std::to_string(broker.port())),
              std::string::npos)
        << out;

    struct Expected {
        std::string topic;
        int channel;
        std::string status; // a pattern
    };
    // Statuses are compared as the exact text of the payload's status field.
    const Expected topics[] = {{"brennik/STATION1/COM3/Котёл/Температура", 0, "0"},
                               {"brennik/STATION1/COM3/Котёл/Давление", 1, "-1002"},
                               {"brennik/STATION1/COM4/Счётчик/Уровень", 0, "0"}};
    // Group 1 is the value, 2 the status, 3 the date and time up to the minutes and 4 the channel
    // number; the time must carry milliseconds and a numeric offset, and channel_id must be null
    // because this run has no archive.
    const std::regex payload(
        R"re(\{"value":(-?[0-9.e+-]+),"status":(-?[0-9]+),"time":"(\d{4}-\d\d-\d\dT\d\d:\d\d:)re"
        R"re(\d\d\.\d{3}[+-]\d\d:\d\d)","channel":([0-9]+),"channel_id":null\})re");
    std::size_t values = 0;
    for (const Expected& e : topics) {
        SCOPED_TRACE(e.topic);
        const std::string last = live.last(e.topic);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(last, m, payload)) << last;
        EXPECT_EQ(m[2].str(), e.status);
        EXPECT_EQ(std::stoi(m[4]), e.channel);
        // Summing every message on the three topics and comparing the total with the printed read
        // count shows each read became exactly one publish.
        values += live.countOn(e.topic);
    }
    // After a normal stop, the newest status message is "offline".
    EXPECT_EQ(live.last(kStatus), "offline"); // a stop says so
    const std::int64_t reads = number(out, R"(channels, ([0-9]+) reads)");
    ASSERT_GT(reads, 0) << out;
    EXPECT_EQ(static_cast<std::int64_t>(values), reads);
    EXPECT_NE(out.find("values published, 0 dropped."), std::string::npos) << out;
    EXPECT_EQ(number(out, R"(([0-9]+) values published)"), reads) << out;

    // A subscriber that comes later gets the newest value of every channel at once (retained).
    Subscriber late(broker.port(), "brennik/#");
    // Four messages are awaited: the three retained channel values plus the retained status.
    ASSERT_TRUE(late.waitFor([&](const Subscriber& s) { return s.messages().size() >= 4; }));
    for (const Expected& e : topics)
        EXPECT_EQ(late.last(e.topic), live.last(e.topic));
}

TEST_F(HeadlessMqtt, WithArchivingEachValueNamesItsArchiveChannel) {
    createArchive();
    Broker broker;
    Subscriber live(broker.port(), "brennik/#");
    auto sim = standardSimulator();
    const std::string project = standardProject(1);
    const std::string settings = writeMqttSettings(broker.port(), {}, true);
    BrennikProcess run({"--collect", project, "--settings", settings, "--seconds", "2", "--quiet", "--yes"});
    ASSERT_EQ(run.wait(), ExitOk) << run.err();
    // With archiving on, channel_id carries the archive channel's id, which the query below uses
    // as CHANNEL_ID.
    const std::regex id(R"re("channel_id":([0-9]+)\})re");
    std::size_t values = 0;
    for (const char* topic :
         {"brennik/STATION1/COM3/Котёл/Температура", "brennik/STATION1/COM3/Котёл/Давление",
          "brennik/STATION1/COM4/Счётчик/Уровень"}) {
        SCOPED_TRACE(topic);
        std::smatch m;
        const std::string last = live.last(topic);
        ASSERT_TRUE(std::regex_search(last, m, id)) << last;
        // Every value of the topic is a row of that archive channel, and the other way round.
        EXPECT_EQ(count("SELECT COUNT(*) FROM data WHERE CHANNEL_ID = " + m[1].str()),
                  static_cast<std::int64_t>(live.countOn(topic)));
        values += live.countOn(topic);
    }
    // Together with the per-topic checks, this means no data row lacks a published value.
    EXPECT_EQ(dataRows(), static_cast<std::int64_t>(values));
}

TEST_F(HeadlessMqtt, AKilledCollectorLeavesItsWillMessage) {
    Broker broker;
    Subscriber live(broker.port(), "brennik/#");
    auto sim = standardSimulator();
    const std::string project = standardProject(1);
    const std::string settings = writeMqttSettings(broker.port());
    BrennikProcess run({"--collect", project, "--settings", settings, "--quiet"});
    // Waiting for "online" and a COM4 value ensures the collector is connected and publishing
    // before it is killed.
    ASSERT_TRUE(live.waitFor([](const Subscriber& s) {
        return s.last(kStatus) == "online" && s.countOn("brennik/STATION1/COM4/") > 0;
    })) << run.err();
    // SIGKILL leaves the collector no chance to publish "offline" itself, so the "offline" awaited
    // next comes from the broker as the will message.
    run.end(SIGKILL);
    ASSERT_TRUE(live.waitFor([](const Subscriber& s) { return s.last(kStatus) == "offline"; }));
    Subscriber late(broker.port(), kStatus);
    ASSERT_TRUE(late.waitFor([](const Subscriber& s) { return !s.messages().empty(); }));
    EXPECT_EQ(late.messages().front().payload, "offline");
    // The will is retained, so a subscriber that arrives after the kill still gets it first.
    EXPECT_TRUE(late.messages().front().retained);
}

TEST_F(HeadlessMqtt, ABrokerRestartMidCollectionIsOneNoticeEachWayWithTheDroppedCount) {
    Broker broker;
    auto sim = standardSimulator();
    const std::string project = standardProject(1);
    const std::string settings =
        writeMqttSettings(broker.port(), [](mqtt::MqttSettings& s) { s.QueueLimit = 2; });
    auto live = std::make_unique<Subscriber>(broker.port(), "brennik/#");
    BrennikProcess run({"--collect", project, "--settings", settings, "--quiet"});
    ASSERT_TRUE(live->waitFor([](const Subscriber& s) { return s.countOn("brennik/STATION1/COM") >= 3; }));
    broker.kill();
    // Either of the two loss notices counts; up to 30 s are allowed for the collector to notice.
    ASSERT_TRUE(eventually(
        [&] {
            return run.err().find("cannot be reached") != std::string::npos ||
                   run.err().find("was lost") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << run.err();
    // Three channels read every second and a queue of two: values are dropped while it is away.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    broker.start();
    ASSERT_TRUE(eventually([&] { return run.err().find("answers again") != std::string::npos; },
                           std::chrono::seconds(60)))
        << run.err();
    // A second subscription means the Subscriber has reconnected to the restarted broker; only
    // then can a growing count below prove that publishing resumed.
    ASSERT_TRUE(live->waitFor([](const Subscriber& s) { return s.subscriptions() >= 2; }));
    const std::size_t before = live->countOn("brennik/STATION1/COM");
    ASSERT_TRUE(
        live->waitFor([&](const Subscriber& s) { return s.countOn("brennik/STATION1/COM") > before; }));
    run.signal(SIGTERM);
    ASSERT_EQ(run.wait(), ExitOk) << run.err();

    const std::string err = run.err();
    const std::string out = run.out();
    EXPECT_EQ(std::regex_search(err, std::regex("answers again")), true);
    std::size_t outages = 0; // each outage line ends with this
    // Counts one stderr line per outage notice; repeated reconnect attempts during the same outage
    // must not add lines.
    for (std::size_t at = err.find("collection goes on"); at != std::string::npos;
         at = err.find("collection goes on", at + 1))
        ++outages;
    EXPECT_EQ(outages, 1u) << err;
    // The dropped count printed on the reconnection line covers this outage only.
    const std::int64_t droppedInOutage = number(err, R"(answers again; ([0-9]+) values were dropped)");
    EXPECT_GT(droppedInOutage, 0) << err;
    const std::int64_t reads = number(out, R"(channels, ([0-9]+) reads)");
    const std::int64_t published = number(out, R"(([0-9]+) values published)");
    const std::int64_t dropped = number(out, R"(published, ([0-9]+) dropped)");
    EXPECT_GE(dropped, droppedInOutage) << out;
    // Every read was either published or dropped, never both and never neither.
    EXPECT_EQ(published + dropped, reads) << out;
    EXPECT_GT(published, static_cast<std::int64_t>(before)) << out;
}

TEST_F(HeadlessMqtt, ABrokerThatRefusesTheCertificateIsNamedAndCollectionGoesOn) {
    testsupport::TempFolder certificates("mqtt_certificates");
    const mqtt_test::TestCertificates certs = mqtt_test::makeTestCertificates(certificates.path());
    // The broker is started with the generated test certificates and listens on tlsPort.
    Broker broker(mqtt_test::BrokerOptions{true, &certs, "", ""});
    auto sim = standardSimulator();
    const std::string project = standardProject(1);
    const std::string settings = writeMqttSettings(broker.tlsPort(), [&](mqtt::MqttSettings& s) {
        s.CAFile = certs.ca.string();
        s.CertFile = certs.strangerCert.string(); // signed by a CA the broker does not trust
        s.KeyFile = certs.strangerKey.string();
        // A password is set only so the checks below can show it is printed on neither stream.
        s.Password = "never-printed";
        s.User = "collector";
    });
    BrennikProcess run({"--collect", project, "--settings", settings, "--seconds", "3", "--quiet"});
    ASSERT_EQ(run.wait(), ExitOk) << run.err();
    const std::string err = run.err();
    EXPECT_NE(
        err.find("MQTT broker 127.0.0.1:" + std::to_string(broker.tlsPort()) + " refused the TLS connection"),
        std::string::npos)
        << err;
    EXPECT_EQ(err.find("never-printed"), std::string::npos);
    EXPECT_EQ(run.out().find("never-printed"), std::string::npos);
    // Collection went on, since reads were counted while the refused connection published nothing.
    EXPECT_GT(number(run.out(), R"(channels, ([0-9]+) reads)"), 0) << run.out();
    EXPECT_EQ(number(run.out(), R"(([0-9]+) values published)"), 0) << run.out();
}

} // namespace
} // namespace brennik::app_test
