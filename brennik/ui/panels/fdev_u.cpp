/*
 * Shows one device node's name, type and network address, writes edits back, and runs one of two
 * jobs on the panel's worker: the device check or the reading of the device's configuration. The
 * check takes the tree lock here only briefly, to find the selected device, and runs the check
 * itself after the lock is released.
 */
#include "panels/fdev_u.h"

#include <mutex>

#include "logic/panel_jobs.h"
#include "logic/panel_rules.h"
#include "model/connection_checks.h"
#include "model/dev_u.h"
#include "qt/qt_text.h"
#include "ui_fdev_u.h"

namespace brennik::ui {

TfDev::TfDev(CollectorContext& context, QWidget* parent)
    : NodePanel(context, LevelDevice, parent), form_(std::make_unique<Ui::TfDevForm>()) {
    form_->setupUi(this);
    setObjectName(QStringLiteral("TfDev"));
    form_->SE1->setLimits(0, 255, 3);
    form_->SE2->setLimits(0, 255, 3);

    bindText(form_->Edit1, 0);
    bindSpin(form_->SE1, 1);
    bindSpin(form_->SE2, 2);
    connect(form_->Button1, &QPushButton::clicked, this, &TfDev::checkConnection);
    connect(form_->Button2, &QPushButton::clicked, this, &TfDev::readConfig);
    applyEnabling();
}

TfDev::~TfDev() {
    // Called while form_ still exists, because members are destroyed only after this body.
    finishJobs();
}

void TfDev::fill(const ConfigNode& node) {
    const TDev& dev = node.dev();
    // Clears the previous node's result text before the new values are shown.
    form_->Memo1->clear();
    form_->Edit1->setText(fromCp(dev.Name.view()));
    form_->SE1->setValue(dev.DeviceType);
    form_->SE2->setValue(dev.Address);
}

void TfDev::applyEnabling() {
    const DevPanelControls c = devPanelControls(state());
    form_->Edit1->setEnabled(c.edits);
    form_->SE1->setEnabled(c.edits);
    form_->SE2->setEnabled(c.edits);
    form_->Button2->setEnabled(c.readConfig);
    form_->Button1->setEnabled(c.check);
}

void TfDev::reportFailure(const std::string& text) {
    onUi([this, text] { form_->Memo1->setPlainText(fromCp(text)); });
}

void TfDev::checkConnection() {
    startCheck(form_->Memo1, [this] {
        TDev* device = nullptr;
        {
            ConfigTree& tree = context().tree;
            std::lock_guard<ConfigTree::Lock> treeLock(tree.lock());
            ConfigNode* node = tree.selected();
            // A selection that is not a device leaves device null, which yields the program-error
            // text.
            if (node && node->level() == LevelDevice)
                device = &node->dev();
        }
        // The exchange state keeps the tree window from changing the tree until the check ends.
        return device ? checkDevice(*device).text : cp("Ошибка программы!");
    });
}

void TfDev::readConfig() {
    // runExchange wraps readDeviceConfig, which changes the tree under the tree lock, in the
    // exchange state described in the header.
    startJob([this] { runExchange(context().bus, [this] { readDeviceConfig(context().ops); }); });
}

} // namespace brennik::ui
