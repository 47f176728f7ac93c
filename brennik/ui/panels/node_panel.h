// NodePanel: what the four node property panels (TfNet, TfCOM, TfDev, TfChan) share on top of
// PropertyPanel: their one-shot worker, writing edits back, refusing texts that are not whole
// numbers, and handing a job's changes of controls to the UI thread.
//
// Guarantees:
// - Each panel runs its jobs on a TThreadSingle of its own, one at a time: startJob() refuses
//   (returns false) while a job runs. A job that throws has its text reported (reportFailure) and
//   the worker stays usable.
// - writeField() hands an edit to TreeOperations::setField with the panel's level; a FieldError is
//   shown with the caption "Brennik v1.32" and the node keeps its value. Nothing is written while
//   the filling mark is set.
// - onUi() queues a change of controls for the UI thread without waiting; it is dropped when the
//   panel has gone by then.
// - Destroying a panel waits for a job under way (derived panels call finishJobs() first in their
//   destructors), letting the UI thread's queued calls run meanwhile so that a job waiting for a
//   notification's delivery can end.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <string>

#include "model/thsingle_u.h"
#include "panels/property_panel.h"

class QLineEdit;
class QPlainTextEdit;

namespace brennik::ui {

class IntegerSpinEdit;

// "Brennik v1.32", the caption of the panels' messages.
extern const char* const panelMessageCaption;

class NodePanel : public PropertyPanel {
    Q_OBJECT
public:
    NodePanel(CollectorContext& context, int level, QWidget* parent);
    ~NodePanel() override;

    // Whether a job of this panel runs.
    bool busy() const { return !worker_.suspended(); }

protected:
    // Runs `job` on the panel's worker; false when a job already runs.
    bool startJob(std::function<void()> job);
    // Waits until no job runs (the UI thread's queued calls keep running).
    void finishJobs();

    // Queues `change` for the UI thread; it runs only if the panel still exists then.
    void onUi(std::function<void()> change);

    // Sets field `index` of the selected node to `text` unless the filling mark is set.
    void writeField(int index, const QString& text);
    // Tells the operator that `text` is not a whole number.
    void refuseText(const QString& text);
    // Edits of a text field / a spin edit write field `index` on every change.
    void bindText(QLineEdit* edit, int index);
    void bindSpin(IntegerSpinEdit* spin, int index);

    // A connection check as a job: SX_NetConfigSingleExState 1, `memo` := "Ждите...", `memo` :=
    // what `check` returns (code page 1251), SX_NetConfigSingleExState 0 - on every path.
    void startCheck(QPlainTextEdit* memo, std::function<std::string()> check);

    // Shows a job's failure; by default as a message, panels with a text box put it there.
    virtual void reportFailure(const std::string& text);

private:
    QPointer<NodePanel> self_;
    TThreadSingle worker_; // last: goes first, while the rest of the panel is still whole
};

} // namespace brennik::ui
