/*
 * Gives the node panels a one-job worker whose exceptions become messages, a guarded hand-off of
 * control changes to the UI thread, and the write-back of edited fields. startJob wraps each job
 * so any exception reaches reportFailure. finishJobs, run from the destructor, pumps queued events
 * until the worker is idle. onUi posts through context().ui and runs a change only while self_
 * still points at a live panel. bindText and bindSpin route control changes into writeField, and
 * startCheck chains two onUi posts around a check inside runExchange.
 */
#include "panels/node_panel.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <chrono>
#include <exception>

#include "logic/panel_jobs.h"
#include "model/itemslib_u.h"
#include "panels/integer_spin_edit.h"
#include "qt/qt_text.h"

namespace brennik::ui {

// Used as the caption by writeField, refuseText and the default reportFailure.
const char* const panelMessageCaption = "Brennik v1.32";

NodePanel::NodePanel(CollectorContext& context, int level, QWidget* parent)
    : PropertyPanel(context, level, parent), self_(this) {}

NodePanel::~NodePanel() {
    // Waiting here too means no job is still running while the PropertyPanel base and its bus
    // subscription are torn down.
    finishJobs();
}

bool NodePanel::startJob(std::function<void()> job) {
    // A running job makes this call a no-op that returns false; the job is neither queued nor run
    // later.
    if (!worker_.suspended())
        return false;
    // The job is moved into the wrapper, so the caller's std::function is left empty.
    worker_.run([this, job = std::move(job)] {
        try {
            job();
        } catch (const std::exception& e) {
            // reportFailure is called here on the worker's thread, not on the UI thread.
            reportFailure(e.what());
        } catch (...) {
            // An exception not derived from std::exception gets a fixed program-error text.
            reportFailure(cp("Ошибка программы!"));
        }
    });
    return true;
}

// Each wait lasts at most 20 ms between event passes. ExcludeUserInputEvents keeps keys and clicks
// from reaching widgets while the panel waits, but posted calls still run.
void NodePanel::finishJobs() {
    // A job may be waiting for the UI thread (a notification's delivery): keep the queued calls
    // running until it has ended.
    while (!worker_.waitSuspended(std::chrono::milliseconds(20)))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void NodePanel::onUi(std::function<void()> change) {
    // self_ is copied into the closure, so the check below reads a QPointer that Qt clears when
    // the panel's QObject is destroyed; posting does not wait for the call.
    context().ui.post([self = self_, change = std::move(change)] {
        if (self)
            change();
    });
}

void NodePanel::writeField(int index, const QString& text) {
    // While the tree window fills the controls, every textChanged or valueChanged would otherwise
    // write the node's own values straight back.
    if (filling())
        return;
    try {
        // toCp converts the text to the code-page string that setField takes, and level() selects
        // which level's field is meant.
        context().ops.setField(level(), index, toCp(text));
    } catch (const FieldError& e) {
        context().prompt.message(panelMessageCaption, e.what());
    }
}

void NodePanel::refuseText(const QString& text) {
    // The FieldError is built only for its what() text, so nothing is thrown here.
    context().prompt.message(panelMessageCaption, FieldError(toCp(text)).what());
}

void NodePanel::bindText(QLineEdit* edit, int index) {
    // textChanged also fires on programmatic setText, so fill() relies on the filling mark to keep
    // those changes from being written.
    connect(edit, &QLineEdit::textChanged, this,
            [this, index](const QString& text) { writeField(index, text); });
}

void NodePanel::bindSpin(IntegerSpinEdit* spin, int index) {
    // The number is written as its decimal text, e.g. 25 becomes "25", through the same path as a
    // text field.
    connect(spin, &QSpinBox::valueChanged, this,
            [this, index](int value) { writeField(index, QString::number(value)); });
    // Queued: the message box opens after the spin edit has finished its key or focus handling.
    connect(spin, &IntegerSpinEdit::textRefused, this, &NodePanel::refuseText, Qt::QueuedConnection);
}

void NodePanel::startCheck(QPlainTextEdit* memo, std::function<std::string()> check) {
    // The memo may be destroyed before the posted changes run; the QPointer copies make them skip
    // it then.
    QPointer<QPlainTextEdit> target(memo);
    startJob([this, target, check = std::move(check)] {
        runExchange(context().bus, [&] {
            onUi([target] {
                if (target)
                    target->setPlainText(QStringLiteral("Ждите..."));
            });
            // The check runs on the worker thread between the two posts; its result is copied into
            // the second closure, so it outlives this frame.
            const std::string text = check();
            onUi([target, text] {
                if (target)
                    target->setPlainText(fromCp(text));
            });
        });
    });
}

void NodePanel::reportFailure(const std::string& text) {
    // Derived panels override this; this version shows a message box.
    context().prompt.message(panelMessageCaption, text);
}

} // namespace brennik::ui
