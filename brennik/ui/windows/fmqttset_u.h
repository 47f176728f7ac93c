// TfrmMqttSet: the window "Публикация MQTT", opened by the settings dialog's button "MQTT...". It
// edits the section [Mqtt] of the settings file (logic/mqtt_form.h for the fields' rules).
//
// Guarantees:
// - Opening fills the fields from the file's section (defaults when there is none).
// - OK takes the fields over; fields that cannot be taken (a port that is not a whole number
//   1..65535, an empty topic prefix, publishing on without a host, a certificate without its key)
//   show the reason as a warning and the window stays open. Otherwise the section is written into
//   the file (the other sections kept) and the window closes; a file that cannot be written shows
//   the reason as an error and the window stays open. Cancel, Escape and the close box write
//   nothing. The new section takes effect at the next start of collection.
// - The password field is masked (Password echo mode), and the password is never shown in clear.
// - Each field's accessible name is its label's text.
#pragma once

#include <QDialog>
#include <string>
#include <utility>
#include <vector>

#include "common/operator_prompt.h"
#include "logic/mqtt_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace brennik::ui {

class TfrmMqttSet : public QDialog {
    Q_OBJECT
public:
    TfrmMqttSet(std::string settingsPath, common::OperatorPrompt& prompt, QWidget* parent = nullptr);

    // Fields by their label (tests, assistive tools): "Адрес брокера", "Порт", "Пароль", ...
    QLineEdit* field(const QString& label) const;
    QCheckBox* enabledBox() const { return enabled_; }
    QCheckBox* retainBox() const { return retain_; }
    QComboBox* qosBox() const { return qos_; }

    // OK: true when the section was written and the window closed.
    bool takeOver();

private:
    MqttFormFields fields() const;

    std::string settingsPath_;
    common::OperatorPrompt& prompt_;
    mqtt::MqttSettings settings_;
    QCheckBox* enabled_ = nullptr;
    QCheckBox* retain_ = nullptr;
    QComboBox* qos_ = nullptr;
    std::vector<std::pair<QString, QLineEdit*>> edits_;
};

} // namespace brennik::ui
