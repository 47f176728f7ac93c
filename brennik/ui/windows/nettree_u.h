// TfrmNetTree: the network tree window. It fills the main window's client area: the toolbar on
// top; below it the tree pane (the configuration as a two-column tree with check boxes), a
// splitter and the property pane that shows the panel of the selected node's level.
//
// It keeps the UI state from the notification bus and, after every notification, applies the
// enabling table (logic/window_state.h) to its commands: one QAction per command, shared by the
// toolbar, the main window's menu, the tray menu and the tree's popup menu. The project commands
// (new, open, save, save as, close), the settings, help and exit are the main window's: their
// actions live here so that they follow the same table, and the main window connects to them.
//
// It runs the start and stop of collection (CollectionControl), the add and delete commands and
// the check box clicks (TreeOperations). Widgets only: what it decides lives in logic/.
//
// The tree: the panels follow the visible (highlighted) selection only. The name column shows
// whole names: "Измерение" is as wide as its header and values, the names get the rest of the
// pane and at least what the longest shown name needs, so longer names scroll sideways. A check
// box changes by a mouse click or by Space on the selected row (Space on a row that only has the
// focus frame selects it), both through the same rules: nothing at user level or while the tree
// is disabled, the new state given to the descendants and the ancestors following.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

#include "logic/collection_control.h"
#include "logic/window_state.h"
#include "windows/collector_context.h"

class QAction;
class QKeyEvent;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeView;

namespace brennik::ui {

class ConfigTreeModel;
class PropertyPanel;

class TfrmNetTree : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        QAction* New = nullptr;
        QAction* Open = nullptr;
        QAction* Save = nullptr;
        QAction* SaveAs = nullptr;
        QAction* Close = nullptr;
        QAction* Run = nullptr;
        QAction* Stop = nullptr;
        QAction* ComAdd = nullptr;
        QAction* ComDel = nullptr;
        QAction* DevAdd = nullptr;
        QAction* DevDel = nullptr;
        QAction* ChanAdd = nullptr;
        QAction* ChanDel = nullptr;
        QAction* Settings = nullptr;
        QAction* Help = nullptr;
        QAction* Exit = nullptr;
    };

    TfrmNetTree(CollectorContext& context, CollectionControl& collection, QWidget* parent = nullptr);
    ~TfrmNetTree() override;

    const Actions& actions() const { return actions_; }
    const UiState& state() const { return state_; }
    // Sets the project state without a notification (the main window's start-up).
    void setProjectState(int state);

    // Shows or hides the tree, the splitter and the property pane.
    void setProjectShown(bool shown);
    bool projectShown() const;
    void setPicturesShown(bool shown);
    bool picturesShown() const;
    // The tree pane's width (the splitter; at least 256). A width set while the tree is hidden
    // takes effect when it is shown.
    int treeWidth() const;
    void setTreeWidth(int width);

    // The start and stop commands (btnRun, btnStop).
    void startCollection();
    void stopCollection();

    QToolBar* toolBar() const { return toolBar_; }
    QTreeView* treeView() const { return view_; }
    ConfigTreeModel* model() const { return model_; }
    QMenu* popupMenu() const { return popup_; }
    PropertyPanel* panel(int level) const;
    // The panel shown now, or none.
    PropertyPanel* visiblePanel() const;
    // Whether the popup menu is attached to the tree now (full access only).
    bool popupAttached() const;

signals:
    // After every notification the state follows, once the enabling has been applied.
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void createToolBar();
    void createTree();
    void notified(common::Notification kind, int first, int second);
    void applyEnabling();
    void resetEditTexts();
    void afterSelectionChange();
    void selectFromView();
    void checkClicked(std::uint64_t nodeId);
    void deleteSelected(int level);
    void selectionRemoved(int level);
    void scheduleFit(int delayMs);
    void fitColumns();
    void applyTreeWidth();
    // Space on the tree (true: handled here).
    bool spaceOnTree(const QKeyEvent* key);

    CollectorContext& context_;
    CollectionControl& collection_;
    UiState state_;
    Actions actions_;
    QToolBar* toolBar_ = nullptr;
    std::array<QAction*, 3> spacers_{}; // after the COM port, device and channel groups
    QSplitter* splitter_ = nullptr;
    QWidget* treePane_ = nullptr;
    QTreeView* view_ = nullptr;
    ConfigTreeModel* model_ = nullptr;
    QWidget* propertyPane_ = nullptr;
    std::array<PropertyPanel*, 4> panels_{};
    QMenu* popup_ = nullptr;
    QTimer* fitTimer_ = nullptr;
    int measurementWidth_ = 0; // the "Измерение" column's width, grown to its values
    int pendingTreeWidth_ = 0; // a tree pane width waiting for the splitter to be shown
    bool shownOnce_ = false;
    bool selecting_ = false;
    common::NotificationBus::SubscriptionId subscription_ = 0;
};

} // namespace brennik::ui
