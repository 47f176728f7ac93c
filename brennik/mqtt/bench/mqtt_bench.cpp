// What publishing costs a port worker: the time of one ReadPublisher-style hand-over (topic and
// payload made, pushed into the queue) while the publishing thread sends to a broker, while the
// broker is away (the queue full, dropping the oldest), and the rate the publishing thread reaches
// at QoS 1 on loopback. Not a test: run brennik/mqtt/bench/brennik_mqtt_bench and read the figures.
//
// Needs the mosquitto program (a private broker on a loopback port).
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/date_text.h"
#include "mqtt/mqtt_message.h"
#include "mqtt/mqtt_publisher.h"
#include "mqtt_test_support.h"

using namespace brennik;
using Clock = std::chrono::steady_clock;

namespace {

// Pushes `n` readings the way a worker does; returns nanoseconds per value.
double handOver(mqtt::MqttPublisher& publisher, int n) {
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        mqtt::ReadingFields f{20.0 + i * 0.001, 0, common::Clock::now(), static_cast<std::uint16_t>(i % 4),
                              17};
        publisher.publish(mqtt::readingTopic("brennik", "STATION1", "COM1", mqtt::topicLevel("Boiler"),
                                             mqtt::topicLevel("T" + std::to_string(i % 4))),
                          mqtt::readingPayload(f));
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n;
}

} // namespace

int main() {
    constexpr int kValues = 20000;
    mqtt_test::Broker broker;
    mqtt::MqttConnection c;
    c.host = "127.0.0.1";
    c.port = static_cast<std::uint16_t>(broker.port());
    c.clientId = "bench";
    c.statusTopic = "brennik/STATION1/status";
    c.queueLimit = 100000;
    mqtt::MqttPublisher publisher(c, {});
    publisher.start();
    while (!publisher.counts().connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const auto sendStart = Clock::now();
    const double connectedNs = handOver(publisher, kValues);
    while (publisher.counts().published < kValues)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double seconds = std::chrono::duration<double>(Clock::now() - sendStart).count();
    std::printf("hand-over while connected:   %8.0f ns per value (%d values)\n", connectedNs, kValues);
    std::printf("delivered at QoS 1:          %8.0f values/s (all %d acknowledged in %.2f s)\n",
                kValues / seconds, kValues, seconds);

    broker.kill();
    while (publisher.counts().connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double awayNs = handOver(publisher, 5 * static_cast<int>(c.queueLimit) / 4);
    const mqtt::MqttCounts away = publisher.counts();
    std::printf("hand-over, broker away:      %8.0f ns per value (queue full: %zu waiting, %llu dropped)\n",
                awayNs, away.waiting, static_cast<unsigned long long>(away.dropped));
    publisher.stop();
    return 0;
}
