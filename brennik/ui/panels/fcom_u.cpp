/*
 * Shows one COM port node's port name, baud rate and search range, writes edits back, and runs
 * either a port check or a device search over an address range on the panel's worker. searching_
 * and cancelRequested_ are shared between the UI handlers and the job's UI callbacks:
 * searchDevices sets them, the job's exit callback clears searching_, and cancelSearch and
 * showProgress use cancelRequested_ so that a stop also reaches a search that had not yet begun.
 * The destructor stops a search before it waits on the jobs and frees the panel's own port.
 */
#include "panels/fcom_u.h"

#include <mutex>

#include "logic/panel_rules.h"
#include "model/com_u.h"
#include "model/connection_checks.h"
#include "panels/panel_support.h"
#include "qt/qt_text.h"
#include "ui_fcom_u.h"

namespace brennik::ui {

TfCOM::TfCOM(CollectorContext& context, QWidget* parent)
    : NodePanel(context, LevelPort, parent), form_(std::make_unique<Ui::TfCOMForm>()),
      ownPort_(EX_CreateCOM()), ports_(listComputerPorts(ownPort_)),
      progress_(context.ui, this, ZV_MSG_SEARCH_DEVICES,
                [this](std::uint32_t first, std::uint32_t) { showProgress(first); }) {
    form_->setupUi(this);
    setObjectName(QStringLiteral("TfCOM"));
    makeBlueBar(form_->Gauge1);

    for (const std::string& name : ports_)
        form_->CB1->addItem(fromCp(name));
    for (const std::string& rate : baudRateEntries())
        form_->CB2->addItem(QString::fromStdString(rate));
    form_->SE1->setLimits(0, 255, 3);
    form_->SE2->setLimits(0, 255, 3);

    connect(form_->CB1, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { writeField(0, text); });
    connect(form_->CB2, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { writeField(1, text); });
    bindSpin(form_->SE1, 2);
    bindSpin(form_->SE2, 3);
    connect(form_->Button1, &QPushButton::clicked, this, &TfCOM::checkConnection);
    connect(form_->Button2, &QPushButton::clicked, this, &TfCOM::searchDevices);
    connect(form_->Button3, &QPushButton::clicked, this, &TfCOM::cancelSearch);
    applyEnabling();
}

TfCOM::~TfCOM() {
    // The stop is requested before finishJobs(), and the port is freed only after it, so a running
    // search is asked to end before the panel waits on its jobs.
    cancelRequested_ = true;
    stop_.stop();
    finishJobs();
    EX_FreeCOM(&ownPort_);
}

void TfCOM::fill(const ConfigNode& node) {
    const TCOM& com = node.com();
    form_->Memo1->clear();
    // findText gives -1 for a name or rate that is not in the list, which leaves the box with no
    // current item.
    form_->CB1->setCurrentIndex(form_->CB1->findText(fromCp(com.PortName.view())));
    form_->CB2->setCurrentIndex(form_->CB2->findText(QString::number(com.BaudRate)));
    form_->SE1->setValue(com.SearchFirst);
    form_->SE2->setValue(com.SearchLast);
}

void TfCOM::applyEnabling() {
    const ComPanelControls c = comPanelControls(state(), searching_);
    form_->CB1->setEnabled(c.portAndBaud);
    form_->CB2->setEnabled(c.portAndBaud);
    form_->Button2->setEnabled(c.searchDevices);
    form_->SE1->setEnabled(c.range);
    form_->SE2->setEnabled(c.range);
    form_->Button1->setEnabled(c.check);
    form_->Gauge1->setVisible(c.gauge);
    form_->Button3->setVisible(c.cancel);
}

void TfCOM::reportFailure(const std::string& text) {
    onUi([this, text] { form_->Memo1->setPlainText(fromCp(text)); });
}

void TfCOM::checkConnection() {
    startCheck(form_->Memo1, [this] {
        ConfigTree& tree = context().tree;
        std::lock_guard<ConfigTree::Lock> treeLock(tree.lock());
        ConfigNode* port = tree.selected();
        if (!port || port->level() != LevelPort)
            return cp("Ошибка программы!");
        return checkPort(port->com(), tree.lock()).text;
    });
}

void TfCOM::searchDevices() {
    if (busy())
        return;
    const int first = form_->SE1->value();
    const int last = form_->SE2->value();
    // An empty range such as 5..3 starts nothing and leaves the panel as it was.
    if (last < first)
        return;
    searching_ = true;
    cancelRequested_ = false;
    applyEnabling(); // shows Gauge1 and "Отмена"
    form_->Gauge1->setRange(first, last);
    form_->Gauge1->setValue(first);
    const bool started = startJob([this, first, last] {
        runExchange(context().bus, [&] {
            // Runs however the search returns, putting searching_ back and re-deriving the
            // controls through onUi.
            const ScopeExit ended([this] {
                onUi([this] {
                    searching_ = false;
                    applyEnabling();
                });
            });
            const DeviceSearchOutcome outcome =
                brennik::ui::searchDevices(context().ops, first, last, progress_.window(), stop_);
            // An error text wins over the count; with neither, Memo1 keeps what it showed.
            if (!outcome.errorText.empty())
                onUi([this, text = outcome.errorText] { form_->Memo1->setPlainText(fromCp(text)); });
            else if (outcome.searched)
                // The summary of a search that ran (also one ended by "Отмена").
                onUi([this, found = outcome.found] {
                    form_->Memo1->setPlainText(QStringLiteral("Найдено приборов: %1").arg(found));
                });
        });
    });
    // When the job could not start, the exit callback never runs, so the panel undoes searching_
    // itself.
    if (!started) {
        searching_ = false;
        applyEnabling();
    }
}

void TfCOM::cancelSearch() {
    // cancelRequested_ keeps the request for showProgress, which repeats the stop once progress
    // arrives.
    cancelRequested_ = true;
    stop_.stop();
}

void TfCOM::showProgress(std::uint32_t address) {
    form_->Gauge1->setValue(static_cast<int>(address));
    // A stop that came before the search had begun does not reach it: repeat it now that it runs.
    if (cancelRequested_ && searching_)
        stop_.stop();
}

} // namespace brennik::ui
