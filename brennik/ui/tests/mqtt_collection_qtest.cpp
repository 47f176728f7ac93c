// Collection from the window with [Mqtt] on: the values reach a private mosquitto broker, its loss
// and return are one line each in the message pane (no message box), collection goes on meanwhile.
#include "collector_window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "mqtt/mqtt_settings.h"
#include "mqtt_test_support.h"
#include "windows/fdbset_u.h"
#include "windows/fmqttset_u.h"

namespace brennik::ui::test {
namespace {

// Runs collection from the window against a simulator process and a broker started by the test
// support, and checks how the settings dialog reaches the MQTT window and what it writes. SetUp
// points ZAVREL_PORTS_DIR at the same ports folder it gives the simulator. TearDown stops any
// running collection before the window is destroyed, and destroys the window before the simulator.
// In the collection test the broker is killed and started again while collection runs; the only
// signs of that are lines in the message pane, never prompts.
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
    // The subscriber listens to the whole prefix before the window starts, so it also receives the
    // status topic.
    mqtt_test::Subscriber live(broker.port(), "brennik/#");
    writeSettingsFile("Load=1\r\nProject=" + writeProjectFile() + "\r\n");
    mqtt::MqttSettings s;
    s.Enabled = true;
    s.Host = "127.0.0.1";
    s.Port = static_cast<std::uint16_t>(broker.port());
    std::string error;
    // writeMqttSettings adds the [Mqtt] record to the settings file that the window reads at
    // start; error carries the reason if it fails.
    ASSERT_TRUE(mqtt::writeMqttSettings(settingsPath(), s, error)) << error;

    TfrmMain& w = makeWindow();
    w.show();
    actions().Run->trigger();
    ASSERT_TRUE(w.collection().running());
    const std::string brokerName = "MQTT-брокер 127.0.0.1:" + std::to_string(broker.port());
    // Publishing starts only after the broker connection is made, so each wait is given up to 60
    // seconds.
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
    // The subscriber itself must have subscribed a second time, to the restarted broker, before a
    // fresh value is awaited.
    ASSERT_TRUE(live.waitFor([](const mqtt_test::Subscriber& sub) { return sub.subscriptions() >= 2; }));
    ASSERT_TRUE(live.waitFor([&](const mqtt_test::Subscriber& sub) { return !sub.last(topic).empty(); }));
    actions().Stop->trigger();
    EXPECT_FALSE(w.collection().running());
    // After Stop the counters must show values published and none dropped across the outage.
    ASSERT_TRUE(w.collection().mqttCounts());
    EXPECT_GT(w.collection().mqttCounts()->published, 0u);
    EXPECT_EQ(w.collection().mqttCounts()->dropped, 0u);
    // The outage raised no message box at any point.
    EXPECT_TRUE(prompt.prompts().empty()) << promptTexts().front();
    // After Stop the status topic reads offline.
    EXPECT_TRUE(live.waitFor(
        [](const mqtt_test::Subscriber& sub) { return sub.last("brennik/STATION/status") == "offline"; }));
}

class MqttWindow : public CollectorWindowTest {};

TEST_F(MqttWindow, OpensFromTheSettingsDialogAndWritesTheSectionAfterTheOthers) {
    writeSettingsFile("Load=0\r\n", "IP=db\r\nPassword=db-secret\r\n");
    TfrmMain& w = makeWindow();
    // The dialog gets its context from the window's own tree, operations and bus.
    CollectorContext context{w.tree(), w.ops(), w.bus(), prompt, ui, dir()};
    TCollectorSettings settings;
    TfrmDBSet settingsDialog(
        context, settings, [](bool) {}, [] {});
    int opened = 0;
    // The hook stands in for opening the MQTT window, so the click can be counted.
    settingsDialog.setMqttDialog([&] { ++opened; });
    auto* button = settingsDialog.findChild<QPushButton*>(QStringLiteral("btnMqtt"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("MQTT..."));
    button->click();
    EXPECT_EQ(opened, 1);

    // The settings file has no [Mqtt] section yet, so the window shows the defaults.
    TfrmMqttSet dialog(settingsPath(), prompt);
    EXPECT_FALSE(dialog.enabledBox()->isChecked());
    EXPECT_EQ(dialog.field(QStringLiteral("Порт"))->text(), QStringLiteral("1883"));
    EXPECT_EQ(dialog.field(QStringLiteral("Префикс темы"))->text(), QStringLiteral("brennik"));
    QLineEdit* password = dialog.field(QStringLiteral("Пароль"));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->accessibleName(), QStringLiteral("Пароль"));

    dialog.enabledBox()->setChecked(true);
    dialog.field(QStringLiteral("Адрес брокера"))->setText(QStringLiteral("broker.plant"));
    dialog.field(QStringLiteral("Порт"))->setText(QStringLiteral("88x3"));
    password->setText(QStringLiteral("тайна"));
    dialog.qosBox()->setCurrentIndex(0);
    // A port that is not a number refuses the whole form with one prompt naming the port, and
    // nothing is written.
    EXPECT_FALSE(dialog.takeOver());
    ASSERT_EQ(promptTexts().size(), 1u);
    EXPECT_NE(promptTexts().back().find("Порт MQTT-брокера"), std::string::npos) << promptTexts().back();
    EXPECT_EQ(readFile(settingsPath()).find("[Mqtt]"), std::string::npos); // nothing written

    dialog.field(QStringLiteral("Порт"))->setText(QStringLiteral("8883"));
    ASSERT_TRUE(dialog.takeOver());
    const mqtt::MqttSettings written = mqtt::readMqttSettings(settingsPath());
    EXPECT_TRUE(written.Enabled);
    EXPECT_EQ(written.Host, "broker.plant");
    EXPECT_EQ(written.Port, 8883);
    EXPECT_EQ(written.Password, cp("тайна"));
    EXPECT_EQ(written.QoS, 0);
    const std::string text = readFile(settingsPath());
    // The [Mqtt] section goes after [DataBase], and the database keys already in the file are
    // kept.
    EXPECT_GT(text.find("[Mqtt]"), text.find("[DataBase]")) << text;
    EXPECT_NE(text.find("Password=db-secret"), std::string::npos) << text;

    // Opened again, the window shows what was written.
    TfrmMqttSet again(settingsPath(), prompt);
    EXPECT_TRUE(again.enabledBox()->isChecked());
    EXPECT_EQ(again.field(QStringLiteral("Пароль"))->text(), QStringLiteral("тайна"));
    EXPECT_EQ(again.qosBox()->currentIndex(), 0);
}

} // namespace
} // namespace brennik::ui::test
