/*
 * Shows the computer node's name, IP address and mask, writes edits back, and after confirmation
 * runs the COM port search on the panel's worker. The SearchProgress receiver moves Gauge1
 * straight to each reported value. searching_ is set from the confirmed start until the job's exit
 * callback clears it through onUi.
 */
#include "panels/fnet_u.h"

#include "logic/panel_jobs.h"
#include "logic/panel_rules.h"
#include "model/net_u.h"
#include "panels/panel_support.h"
#include "qt/qt_text.h"
#include "ui_fnet_u.h"

namespace brennik::ui {

TfNet::TfNet(CollectorContext& context, QWidget* parent)
    : NodePanel(context, LevelComputer, parent), form_(std::make_unique<Ui::TfNetForm>()),
      progress_(context.ui, this, ZV_MSG_SEARCH_PORTS, [this](std::uint32_t first, std::uint32_t) {
          // Only the first value of each progress message is used; the second is ignored.
          form_->Gauge1->setValue(static_cast<int>(first));
      }) {
    form_->setupUi(this);
    setObjectName(QStringLiteral("TfNet"));
    makeBlueBar(form_->Gauge1);

    bindText(form_->Edit1, 0);
    bindText(form_->Edit2, 1);
    bindText(form_->Edit3, 2);
    connect(form_->Button1, &QPushButton::clicked, this, &TfNet::searchPorts);
    applyEnabling();
}

TfNet::~TfNet() {
    finishJobs();
}

void TfNet::fill(const ConfigNode& node) {
    const TNet& net = node.net();
    form_->Edit1->setText(fromCp(net.Name.view()));
    form_->Edit2->setText(fromCp(net.IP.view()));
    form_->Edit3->setText(fromCp(net.Mask.view()));
}

void TfNet::applyEnabling() {
    const NetPanelControls c = netPanelControls(state(), searching_);
    form_->Edit1->setEnabled(c.edits);
    form_->Edit2->setEnabled(c.edits);
    form_->Edit3->setEnabled(c.edits);
    form_->Button1->setEnabled(c.searchPorts);
    form_->Gauge1->setVisible(c.gauge);
}

void TfNet::searchPorts() {
    if (busy())
        return;
    // The default answer is No, and any answer other than Yes leaves the network setup untouched.
    const common::Answer answer = context().prompt.ask(
        cp("Подтверждение"),
        cp("Выполнить поиск доступных COM-портов?\rТекущая настройка сети будет заменена!"),
        common::Buttons::YesNo, common::Answer::No);
    if (answer != common::Answer::Yes)
        return;
    // The gauge is reset to the start of the 1..256 range before every search.
    form_->Gauge1->setRange(1, 256);
    form_->Gauge1->setValue(1);
    searching_ = true;
    const bool started = startJob([this] {
        runExchange(context().bus, [this] {
            const ScopeExit ended([this] {
                onUi([this] {
                    searching_ = false;
                    applyEnabling();
                });
            });
            searchComPorts(context().ops, progress_.window());
        });
    });
    // A job that never started has no exit callback to clear searching_, so it is cleared here.
    if (!started)
        searching_ = false;
}

} // namespace brennik::ui
