// PropertyPanel: the base of the four node property panels shown in the tree window's property
// pane (computer, COM port, device, channel).
//
// Guarantees:
// - A panel subscribes to the notification bus when it is made and unsubscribes when destroyed.
//   It keeps its own copy of the UI state (exchange, collection, access) and calls
//   applyEnabling() after every notification of those kinds; a derived panel calls it once at the
//   end of its own constructor.
// - The filling mark: while it is set (the tree window writes a node's values into the panel),
//   the panel's change handlers write nothing back.
// - fill() is called by the tree window on the UI thread with the filling mark set; it reads the
//   node's object and sets the controls.
#pragma once

#include <QWidget>

#include "logic/window_state.h"
#include "model/config_tree.h"
#include "windows/collector_context.h"

namespace brennik::ui {

class PropertyPanel : public QWidget {
    Q_OBJECT
public:
    PropertyPanel(CollectorContext& context, int level, QWidget* parent = nullptr);
    ~PropertyPanel() override;

    int level() const { return level_; }

    void setFilling(bool filling) { filling_ = filling; }
    bool filling() const { return filling_; }

    // Writes the node's values into the controls.
    virtual void fill(const ConfigNode& node) = 0;

    // The panel's copy of the UI state.
    const UiState& state() const { return state_; }

protected:
    // Enables and shows the controls from state(); called after every notification it follows.
    virtual void applyEnabling() {}
    // Every notification, after the state has been updated and applyEnabling() has run.
    virtual void notified(common::Notification /*kind*/, int /*first*/, int /*second*/) {}

    CollectorContext& context() const { return context_; }

private:
    CollectorContext& context_;
    int level_;
    bool filling_ = false;
    UiState state_;
    common::NotificationBus::SubscriptionId subscription_ = 0;
};

// A panel that shows nothing yet: the level's place in the property pane.
class EmptyPanel : public PropertyPanel {
    Q_OBJECT
public:
    EmptyPanel(CollectorContext& context, int level, QWidget* parent = nullptr)
        : PropertyPanel(context, level, parent) {}
    void fill(const ConfigNode&) override {}
};

} // namespace brennik::ui
