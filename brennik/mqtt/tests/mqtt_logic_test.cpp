// The [Mqtt] settings, topics, payloads and the bounded queue, without a broker.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "archive/settings_u.h"
#include "common/cp1251.h"
#include "common/date_text.h"
#include "common/ini_file.h"
#include "mqtt/mqtt_message.h"
#include "mqtt/mqtt_settings.h"
#include "mqtt/publish_queue.h"
#include "testsupport/simulator_process.h"

namespace brennik::mqtt {
namespace {

// Gives the code page 1251 bytes that settings and names carry, so the tests start from the same
// encoding the collector reads.
std::string cp(std::string_view utf8) {
    return common::utf8ToCp1251(utf8);
}

// Binary mode keeps the CRLF line ends, so the text searches see the file as written.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An absent file must read as a default-constructed MqttSettings. The checks after it pin those
// defaults, and a disabled setup reports no problem.
TEST(MqttSettingsFile, AMissingSectionOrFileGivesTheDefaults) {
    testsupport::TempFolder work("mqtt_settings");
    const MqttSettings none = readMqttSettings((work.path() / "absent.ini").string());
    EXPECT_EQ(none, MqttSettings{});
    EXPECT_FALSE(none.Enabled);
    EXPECT_EQ(none.Port, 1883);
    EXPECT_EQ(none.QoS, 1);
    EXPECT_TRUE(none.Retain);
    EXPECT_EQ(none.TopicPrefix, "brennik");
    EXPECT_EQ(mqttProblem(none), "");
}

// A value that does not read falls back on its own, while the rest of the section still reads.
// 70000 is above the port range and QoS 2 is not accepted. "x" for Retain keeps true, and a
// QueueLimit of 0 comes back as 1.
TEST(MqttSettingsFile, ValuesThatDoNotReadFallBackToTheirDefaults) {
    testsupport::TempFolder work("mqtt_settings");
    const auto path = work.path() / "Brennik.ini";
    std::ofstream(path) << "[Mqtt]\r\nEnabled=1\r\nHost=broker\r\nPort=70000\r\nQoS=2\r\nRetain=x\r\n"
                           "QueueLimit=0\r\n";
    const MqttSettings s = readMqttSettings(path.string());
    EXPECT_TRUE(s.Enabled);
    EXPECT_EQ(s.Port, 1883);    // outside 1..65535
    EXPECT_EQ(s.QoS, 1);        // only 0 and 1
    EXPECT_TRUE(s.Retain);      // not a number
    EXPECT_EQ(s.QueueLimit, 1); // at least one
}

// Starts from a 0644 file with another section and a stale [Mqtt] key. Every field must read back
// equal, including code page 1251 text and a password holding ';' and '='. The other section must
// stay, the stale key must go, and the mode must end as 0600.
TEST(MqttSettingsFile, WritingKeepsTheOtherSectionsAndMakesTheFilePrivate) {
    testsupport::TempFolder work("mqtt_settings");
    const auto path = work.path() / "Brennik.ini";
    std::ofstream(path) << "[DataBase]\r\nPassword=db-secret\r\n[Mqtt]\r\nStale=1\r\n";
    ::chmod(path.c_str(), 0644);
    MqttSettings s;
    s.Enabled = true;
    s.Host = "mqtt.plant";
    s.Port = 8883;
    s.ClientId = cp("сборщик-1");
    s.User = "collector";
    s.Password = cp("пароль;=1");
    s.CAFile = "/etc/brennik/ca.pem";
    s.CertFile = "/etc/brennik/client.pem";
    s.KeyFile = "/etc/brennik/client.key";
    s.QoS = 0;
    s.TopicPrefix = "plant/brennik";
    s.Retain = false;
    std::string error;
    ASSERT_TRUE(writeMqttSettings(path.string(), s, error)) << error;
    EXPECT_EQ(readMqttSettings(path.string()), s);
    const std::string text = fileText(path);
    EXPECT_NE(text.find("Password=db-secret"), std::string::npos);
    EXPECT_EQ(text.find("Stale"), std::string::npos); // the section is written anew
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The second writeCollectorSettings call stands for the settings dialog's OK. It must keep the
// [Mqtt] section after [Main] and [DataBase], and both sets of settings must still read back.
TEST(MqttSettingsFile, TheSectionStaysAfterTheOthersWhenTheOtherSettingsAreSaved) {
    testsupport::TempFolder work("mqtt_settings");
    const std::string path = (work.path() / "Brennik.ini").string();
    TCollectorSettings collector;
    collector.Name = "archive";
    ASSERT_TRUE(writeCollectorSettings(path, collector));
    MqttSettings mqtt;
    mqtt.Enabled = true;
    mqtt.Host = "broker";
    mqtt.Password = cp("секрет");
    std::string error;
    ASSERT_TRUE(writeMqttSettings(path, mqtt, error)) << error;
    collector.Name = "archive2";
    ASSERT_TRUE(writeCollectorSettings(path, collector)); // the settings dialog's OK
    const std::string text = fileText(path);
    const std::size_t section = text.find("[Mqtt]");
    ASSERT_NE(section, std::string::npos) << text;
    EXPECT_GT(section, text.find("[Main]")) << text;
    EXPECT_GT(section, text.find("[DataBase]")) << text;
    EXPECT_EQ(readMqttSettings(path), mqtt);
    EXPECT_EQ(readCollectorSettings(path).Name, "archive2");
}

// A file that writeMqttSettings creates also gets mode 0600, not the process's default mode.
TEST(MqttSettingsFile, ANewFileIsMadePrivate) {
    testsupport::TempFolder work("mqtt_settings");
    const auto path = work.path() / "new.ini";
    std::string error;
    ASSERT_TRUE(writeMqttSettings(path.string(), MqttSettings{}, error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// An empty ClientId gives "brennik-" plus the computer name. A set ClientId is used instead and
// comes back as UTF-8: its code page 1251 bytes equal the UTF-8 literal. The cases require a host,
// and accept a client certificate and key only as a pair together with a CA. With Enabled off, no
// combination is a problem.
TEST(MqttSettingsFile, ClientIdAndProblems) {
    MqttSettings s;
    EXPECT_EQ(mqttClientId(s, "STATION1"), "brennik-STATION1");
    s.ClientId = cp("щит-2");
    EXPECT_EQ(mqttClientId(s, "STATION1"), "щит-2");

    struct Case {
        std::string host, ca, cert, key;
        bool problem;
    };
    for (const Case& c : {Case{"h", "", "", "", false}, Case{"", "", "", "", true},
                          Case{"h", "ca", "cert", "", true}, Case{"h", "ca", "", "key", true},
                          Case{"h", "", "cert", "key", true}, Case{"h", "ca", "cert", "key", false}}) {
        MqttSettings t;
        t.Enabled = true;
        t.Host = c.host;
        t.CAFile = c.ca;
        t.CertFile = c.cert;
        t.KeyFile = c.key;
        EXPECT_EQ(!mqttProblem(t).empty(), c.problem)
            << c.host << "|" << c.ca << "|" << c.cert << "|" << c.key;
        t.Enabled = false;
        EXPECT_EQ(mqttProblem(t), "");
    }
}

// Spaces around the number are accepted. 0, 65536, empty text and trailing non-digits are
// rejected. The port is compared only when parsing succeeds.
TEST(MqttSettingsFile, PortTexts) {
    struct Case {
        const char* text;
        bool ok;
        std::uint16_t port;
    };
    for (const Case& c : {Case{"1883", true, 1883}, Case{" 8883 ", true, 8883}, Case{"0", false, 0},
                          Case{"65536", false, 0}, Case{"", false, 0}, Case{"18x", false, 0}}) {
        std::uint16_t port = 0;
        EXPECT_EQ(parseMqttPort(c.text, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(port, c.port);
        }
    }
}

// topicLevel converts code page 1251 to UTF-8 and turns each '+', '#' and '/' into '_', the MQTT
// wildcards and level separator. For example "a+b#c/d" gives "a_b_c_d". topicPrefix drops a
// trailing '/' but replaces the wildcards. readingTopic joins its five levels with '/', and
// statusTopic adds "status" after the computer.
TEST(MqttTopics, NamesBecomeUtf8LevelsWithoutReservedCharacters) {
    struct Case {
        std::string name; // cp1251
        std::string level;
    };
    for (const Case& c : {Case{cp("Котёл"), "Котёл"}, Case{cp("Расход м3/ч"), "Расход м3_ч"},
                          Case{"a+b#c/d", "a_b_c_d"}, Case{"COM1", "COM1"}, Case{"", ""}})
        EXPECT_EQ(topicLevel(c.name), c.level) << c.level;
    EXPECT_EQ(topicPrefix("plant/brennik/"), "plant/brennik");
    EXPECT_EQ(topicPrefix("a+#"), "a__");
    EXPECT_EQ(readingTopic("brennik", "STATION1", "COM3", "Котёл", "Температура"),
              "brennik/STATION1/COM3/Котёл/Температура");
    EXPECT_EQ(statusTopic("brennik", "STATION1"), "brennik/STATION1/status");
}

// Sets TZ for one scope and on destruction puts back the old value, or unsets it. tzset() is
// called both times so local-time conversion sees the change at once. TZ is process-wide, so every
// thread sees the zone while the object lives.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was unset, so the destructor unsets it rather than setting an empty zone.
    std::optional<std::string> old_;
};

// One instant in three zones: the clock time and the offset move together, a half-hour offset
// shows as -02:30, and 42 milliseconds show as ".042".
TEST(MqttPayload, TimesCarryTheirUtcOffset) {
    struct Case {
        const char* zone;
        const char* text;
    };
    // 2026-07-01 09:30:15.042 UTC
    const common::TimePoint t = common::Clock::from_time_t(1782898215) + std::chrono::milliseconds(42);
    for (const Case& c : {Case{"UTC", "2026-07-01T09:30:15.042+00:00"},
                          Case{"Europe/Moscow", "2026-07-01T12:30:15.042+03:00"},
                          Case{"America/St_Johns", "2026-07-01T07:00:15.042-02:30"}}) {
        TimeZone zone(c.zone);
        EXPECT_EQ(isoTimeText(t), c.text) << c.zone;
    }
}

// Every payload has value, status, time, channel, channel_id in that order. A missing channel_id
// and a NaN value both become JSON null, 1e300 is written "1e+300", and -0.1 and 24.653666 keep
// their digits.
TEST(MqttPayload, AllKeysAlwaysInTheirOrder) {
    TimeZone zone("UTC");
    const common::TimePoint t = common::Clock::from_time_t(1782898215);
    struct Case {
        ReadingFields fields;
        std::string payload;
    };
    const Case cases[] = {
        {{24.653666, 0, t, 0, 17},
         R"({"value":24.653666,"status":0,"time":"2026-07-01T09:30:15.000+00:00","channel":0,"channel_id":17})"},
        {{-0.1, -1002, t, 12, std::nullopt},
         R"({"value":-0.1,"status":-1002,"time":"2026-07-01T09:30:15.000+00:00","channel":12,"channel_id":null})"},
        {{1e300, 0, t, 1, 5},
         R"({"value":1e+300,"status":0,"time":"2026-07-01T09:30:15.000+00:00","channel":1,"channel_id":5})"},
        {{std::numeric_limits<double>::quiet_NaN(), -21, t, 3, 9},
         R"({"value":null,"status":-21,"time":"2026-07-01T09:30:15.000+00:00","channel":3,"channel_id":9})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readingPayload(c.fields), c.payload);
}

// With a limit of 3, pushing 1 to 5 keeps 3, 4, 5 and counts 5 accepted and 2 dropped. take
// returns the oldest first.
TEST(MqttQueue, KeepsTheNewestAndCountsWhatItDrops) {
    PublishQueue queue(3);
    for (int i = 1; i <= 5; ++i)
        queue.push({"t", std::to_string(i)});
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.accepted(), 5u);
    EXPECT_EQ(queue.dropped(), 2u);
    std::vector<MqttMessage> taken = queue.take(2);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].payload, "3");
    EXPECT_EQ(taken[1].payload, "4");
    // Undelivered values go back before the others; beyond the limit the oldest go.
    queue.push({"t", "6"});
    // The queue holds 5, 6, and pushFront puts 3, 4 ahead of them. Four messages against a limit
    // of three drop the oldest, 3, which leaves 4, 5, 6 and raises dropped to 3.
    queue.pushFront(std::move(taken));
    std::vector<std::string> order;
    for (const MqttMessage& m : queue.take(10))
        order.push_back(m.payload);
    EXPECT_EQ(order, (std::vector<std::string>{"4", "5", "6"}));
    EXPECT_EQ(queue.dropped(), 3u);
    queue.push({"t", "7"});
    // dropAll returns how many it discarded, 1 here, and adds them to dropped.
    EXPECT_EQ(queue.dropAll(), 1u);
    EXPECT_EQ(queue.dropped(), 4u);
    EXPECT_EQ(queue.size(), 0u);
}

// push must wake a thread in waitFor, waitFor must return at once while a message waits, and
// wake() must end a wait on an empty queue. A failure shows as a join that lasts the full 30
// seconds, not as a failed assertion.
TEST(MqttQueue, PushNeverWaitsForTheTakingThread) {
    PublishQueue queue(10);
    std::atomic<bool> woken{false};
    std::thread taker([&] {
        queue.waitFor(std::chrono::seconds(30));
        woken = true;
    });
    queue.push({"t", "1"});
    taker.join();
    EXPECT_TRUE(woken);
    std::thread waiter([&] { queue.waitFor(std::chrono::seconds(30)); }); // a message waits: returns at once
    waiter.join();
    // Empties the queue, so the next waiter has no message to return for.
    queue.take(1);
    std::thread sleeper([&] { queue.waitFor(std::chrono::seconds(30)); });
    queue.wake();
    sleeper.join();
}

} // namespace
} // namespace brennik::mqtt
