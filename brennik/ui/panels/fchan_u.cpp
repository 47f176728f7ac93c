/*
 * Shows one channel node's name, address and polling period, writes edits back through the panel's
 * field bindings, and runs the channel check on the panel's worker. The tree lock is held only
 * while the selected channel is found; the check itself runs after the lock is released.
 */
#include "panels/fchan_u.h"

#include <mutex>

#include "logic/panel_rules.h"
#include "model/chan_u.h"
#include "model/connection_checks.h"
#include "qt/qt_text.h"
#include "ui_fchan_u.h"

namespace brennik::ui {

TfChan::TfChan(CollectorContext& context, QWidget* parent)
    : NodePanel(context, LevelChannel, parent), form_(std::make_unique<Ui::TfChanForm>()) {
    form_->setupUi(this);
    setObjectName(QStringLiteral("TfChan"));
    form_->SE1->setLimits(0, 255, 3);
    form_->SE2->setLimits(0, 999999, 6);

    bindText(form_->Edit1, 0);
    bindSpin(form_->SE1, 1);
    bindSpin(form_->SE2, 3);
    connect(form_->Button1, &QPushButton::clicked, this, &TfChan::checkConnection);
    applyEnabling();
}

TfChan::~TfChan() {
    // finishJobs() runs while form_ still exists, because members are destroyed only after this
    // body.
    finishJobs();
}

void TfChan::fill(const ConfigNode& node) {
    const TChan& chan = node.chan();
    // Clears the previous node's check result before the new values are shown.
    form_->Memo1->clear();
    form_->Edit1->setText(fromCp(chan.Name.view()));
    form_->SE1->setValue(chan.Number);
    form_->SE2->setValue(chan.Period);
}

void TfChan::applyEnabling() {
    const ChanPanelControls c = chanPanelControls(state());
    form_->Edit1->setEnabled(c.nameAndNumber);
    form_->SE1->setEnabled(c.nameAndNumber);
    form_->SE2->setEnabled(c.period);
    form_->Button1->setEnabled(c.check);
}

void TfChan::reportFailure(const std::string& text) {
    // The text is captured by value, so it outlives this call and reaches Memo1 through onUi
    // rather than directly.
    onUi([this, text] { form_->Memo1->setPlainText(fromCp(text)); });
}

void TfChan::checkConnection() {
    startCheck(form_->Memo1, [this] {
        TChan* channel = nullptr;
        {
            ConfigTree& tree = context().tree;
            std::lock_guard<ConfigTree::Lock> treeLock(tree.lock());
            ConfigNode* node = tree.selected();
            // A selection that is not a channel leaves channel null, which yields the
            // program-error text.
            if (node && node->level() == LevelChannel)
                channel = &node->chan();
        }
        // The exchange state keeps the tree window from changing the tree until the check ends.
        return channel ? checkChannel(*channel).text : cp("Ошибка программы!");
    });
}

} // namespace brennik::ui
