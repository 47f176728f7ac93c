// Collection from the window with [Mqtt] on: the values reach a private mosquitto broker, its loss
// and return are one line each in the message pane (no message box), collection goes on meanwhile.
#include "collector_window_fixture.h"

#include "mqtt/mqtt_settings.h"
#include "mqtt_test_support.h"

namespace brennik::ui::test {
namespace {

class MqttCollection : public CollectorWindowTest {
protected:
    void SetUp() override {
        ::setenv("ZAVREL_PORTS_DIR", (folder.path() / "ports").c_str(), 1);
        simulator = std::make_unique<testsupport::SimulatorProcess>(
            ZAVREL_SIM_PATH, folder.path() / "ports",
            std::vector<std::string>{"--port", "COM1", "--device", "1:3", "--channel", "1:3:0=ramp(10,1)"});
    }
    void TearDown() override {
        if (window && window->collection().running())
            window->netTree()->stopCollection();
        window.reset();
        simulator.reset();
    }

    std::unique_ptr<testsupport::SimulatorProcess> simulator;
};

TEST_F(MqttCollection, ValuesReachTheBrokerAndItsOutageIsOneLineEachWay) {
    mqtt_test::Broker broker;
    mqtt_test::Subscriber live(broker.port(), "brennik/#");
    writeSettingsFile("Load=1\r\nProject=" + writeProjectFile() + "\r\n");
    mqtt::MqttSettings s;
    s.Enabled = true;
    s.Host = "127.0.0.1";
    s.Port = static_cast<std::uint16_t>(broker.port());
    std::string error;
    ASSERT_TRUE(mqtt::writeMqttSettings(settingsPath(), s, error)) << error;

    TfrmMain& w = makeWindow();
    w.show();
    actions().Run->trigger();
    ASSERT_TRUE(w.collection().running());
    const std::string brokerName = "MQTT-брокер 127.0.0.1:" + std::to_string(broker.port());
    QTRY_COMPARE_WITH_TIMEOUT(w.messagePane()->text(),
                              QString::fromStdString("Значения публикуются через " + brokerName), 60000);
    const std::string topic = "brennik/STATION/COM1/Котёл/Температура";
    ASSERT_TRUE(live.waitFor([&](const mqtt_test::Subscriber& sub) { return !sub.last(topic).empty(); }));
    EXPECT_EQ(live.last("brennik/STATION/status"), "online");

    broker.kill();
    QTRY_VERIFY_WITH_TIMEOUT(
        w.messagePane()->text().startsWith(QString::fromStdString(brokerName + ": связь потеряна")), 60000);
    EXPECT_TRUE(
        w.messagePane()->text().endsWith(QStringLiteral("очередь хранит до 10000 последних значений")))
        << w.messagePane()->text().toStdString();
    broker.start();
    QTRY_VERIFY_WITH_TIMEOUT(w.messagePane()->text().startsWith(QString::fromStdString(
                                 brokerName + " снова доступен; не передано значений за время перерыва: 0")),
                             60000);
    ASSERT_TRUE(live.waitFor([](const mqtt_test::Subscriber& sub) { return sub.subscriptions() >= 2; }));
    ASSERT_TRUE(live.waitFor([&](const mqtt_test::Subscriber& sub) { return !sub.last(topic).empty(); }));
    actions().Stop->trigger();
    EXPECT_FALSE(w.collection().running());
    ASSERT_TRUE(w.collection().mqttCounts());
    EXPECT_GT(w.collection().mqttCounts()->published, 0u);
    EXPECT_EQ(w.collection().mqttCounts()->dropped, 0u);
    EXPECT_TRUE(prompt.prompts().empty()) << promptTexts().front();
    EXPECT_TRUE(live.waitFor(
        [](const mqtt_test::Subscriber& sub) { return sub.last("brennik/STATION/status") == "offline"; }));
}

} // namespace
} // namespace brennik::ui::test
