/*
 * Builds the MQTT publishing dialog from the settings file when it is constructed.
 * readMqttSettings gives the record, mqttFormFields turns it into text fields, and the form shows
 * them as labelled line edits with a delivery-quality combo box and two check boxes. The edits are
 * kept in edits_ as label and editor pairs, and fields() finds them again by label. OK runs
 * takeOver: takeMqttForm puts the form's values onto a copy of the record, the copy is written to
 * the same file, and only when both succeed is settings_ replaced and the dialog accepted. Cancel
 * closes without writing.
 */
#include "windows/fmqttset_u.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "archive/dbset_jobs.h"
#include "common/cp1251.h"
#include "qt/qt_text.h"

namespace brennik::ui {

namespace {

// fromStdString reads the bytes as UTF-8, the encoding of the form fields.
QString q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

} // namespace

TfrmMqttSet::TfrmMqttSet(std::string settingsPath, common::OperatorPrompt& prompt, QWidget* parent)
    : QDialog(parent), settingsPath_(std::move(settingsPath)), prompt_(prompt),
      settings_(mqtt::readMqttSettings(settingsPath_)) {
    setObjectName(QStringLiteral("frmMqttSet"));
    setWindowTitle(QStringLiteral("Публикация MQTT"));
    const MqttFormFields f = mqttFormFields(settings_);

    auto* layout = new QVBoxLayout(this);
    enabled_ = new QCheckBox(QStringLiteral("Публиковать значения по MQTT"), this);
    enabled_->setAccessibleName(enabled_->text());
    enabled_->setChecked(f.enabled);
    layout->addWidget(enabled_);

    auto* form = new QFormLayout;
    // The label is the row's caption, the editor's accessible name and its key in edits_, so
    // fields() must look it up with the same string.
    auto addEdit = [&](const QString& label, const std::string& value) {
        auto* edit = new QLineEdit(q(value), this);
        edit->setAccessibleName(label);
        form->addRow(label, edit);
        edits_.emplace_back(label, edit);
        return edit;
    };
    addEdit(QStringLiteral("Адрес брокера"), f.host);
    addEdit(QStringLiteral("Порт"), f.port);
    addEdit(QStringLiteral("Идентификатор клиента"), f.clientId)
        ->setPlaceholderText(QStringLiteral("brennik-<компьютер>"));
    addEdit(QStringLiteral("Пользователь"), f.user);
    addEdit(QStringLiteral("Пароль"), f.password)->setEchoMode(QLineEdit::Password);
    addEdit(QStringLiteral("Файл центров сертификации"), f.caFile)
        ->setPlaceholderText(QStringLiteral("пусто — без TLS"));
    addEdit(QStringLiteral("Сертификат клиента"), f.certFile);
    addEdit(QStringLiteral("Ключ клиента"), f.keyFile);
    qos_ = new QComboBox(this);
    qos_->addItems({QStringLiteral("0 — без подтверждения"), QStringLiteral("1 — с подтверждением брокера")});
    // Any quality of service other than 0 is shown as the second entry; for example, 2 selects
    // index 1.
    qos_->setCurrentIndex(f.qos == 0 ? 0 : 1);
    qos_->setAccessibleName(QStringLiteral("Качество доставки"));
    form->addRow(QStringLiteral("Качество доставки"), qos_);
    addEdit(QStringLiteral("Префикс темы"), f.topicPrefix);
    layout->addLayout(form);
    retain_ = new QCheckBox(QStringLiteral("Брокер хранит последнее значение"), this);
    retain_->setAccessibleName(retain_->text());
    retain_->setChecked(f.retain);
    layout->addWidget(retain_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setAccessibleName(ok->text());
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setAccessibleName(cancel->text());
    // OK calls takeOver instead of accept, so a refused or unwritten form keeps the dialog open.
    connect(ok, &QPushButton::clicked, this, [this] { takeOver(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// A linear search over the pairs that returns nullptr when no label matches. fields() dereferences
// the result without a check, so its labels must be ones addEdit registered.
QLineEdit* TfrmMqttSet::field(const QString& label) const {
    for (const auto& [name, edit] : edits_)
        if (name == label)
            return edit;
    return nullptr;
}

MqttFormFields TfrmMqttSet::fields() const {
    MqttFormFields f;
    f.enabled = enabled_->isChecked();
    // Text fields lose leading and trailing blanks before they are taken over.
    auto text = [this](const char* label) {
        return field(QString::fromUtf8(label))->text().trimmed().toStdString();
    };
    f.host = text("Адрес брокера");
    f.port = text("Порт");
    f.clientId = text("Идентификатор клиента");
    f.user = text("Пользователь");
    f.password = field(QStringLiteral("Пароль"))->text().toStdString(); // blanks may belong to it
    f.caFile = text("Файл центров сертификации");
    f.certFile = text("Сертификат клиента");
    f.keyFile = text("Ключ клиента");
    // The combo's index gives the quality directly: index 0 is 0, index 1 is 1.
    f.qos = qos_->currentIndex() == 0 ? 0 : 1;
    f.topicPrefix = text("Префикс темы");
    f.retain = retain_->isChecked();
    return f;
}

bool TfrmMqttSet::takeOver() {
    // Works on a copy, so a refusal or a failed write leaves settings_ as it was.
    mqtt::MqttSettings s = settings_;
    if (const std::optional<std::string> refusal = takeMqttForm(fields(), s)) {
        // The refusal text is UTF-8 and the prompt takes code page 1251, so it is converted.
        prompt_.warn(kCollectorCaption, common::utf8ToCp1251(*refusal), common::Buttons::Ok,
                     common::Answer::Ok);
        return false;
    }
    std::string error;
    if (!mqtt::writeMqttSettings(settingsPath_, s, error)) {
        // The write error is shown as an error rather than a warning, converted to code page 1251
        // like the refusal.
        prompt_.error(kCollectorCaption, common::utf8ToCp1251(error));
        return false;
    }
    settings_ = s;
    accept();
    return true;
}

} // namespace brennik::ui
