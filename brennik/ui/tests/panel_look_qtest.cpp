// The node property panels laid out in a property pane of the narrowest width (365 pixels): every
// text fits its control, nothing lies outside the panel, the device search shows its progress.
// With BRENNIK_UI_SCREENSHOTS set to a folder, each panel is saved there as a picture.
#include "panel_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <memory>

#include "panels/fchan_u.h"
#include "panels/fcom_u.h"
#include "panels/fdev_u.h"
#include "panels/fnet_u.h"

namespace brennik::ui {
namespace {

using namespace panel_test;

// Does nothing unless BRENNIK_UI_SCREENSHOTS is set and non-empty. The picture goes to that folder
// as name plus ".png". The result of save() is not checked, so a folder that cannot be written
// never fails a test.
void saveScreenshot(QWidget& widget, const QString& name) {
    // The variable's bytes are read in the local 8-bit encoding, so a folder name with non-ASCII
    // letters keeps them.
    if (const QByteArray dir = qgetenv("BRENNIK_UI_SCREENSHOTS"); !dir.isEmpty())
        widget.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
}

// Every visible control of `panel` lies inside it and is at least as wide and high as its content
// needs.
void expectWholeControls(QWidget& panel) {
    // rect() is in the panel's own coordinates, with its origin at 0,0. A direct child's
    // geometry() uses the same coordinates, which is why only direct children are compared with
    // it.
    const QRect inside = panel.rect();
    for (QWidget* w : panel.findChildren<QWidget*>()) {
        // A grandchild's geometry is relative to its own parent, so comparing it with the panel's
        // rect would be meaningless. Such widgets are skipped, as are hidden ones.
        if (!w->isVisibleTo(&panel) || w->parentWidget() != &panel)
            continue;
        // Only controls that show text or a value are measured. Frames, layouts' helper widgets
        // and other containers are left out.
        const bool control = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QProgressBar*>(w) ||
                             qobject_cast<QPlainTextEdit*>(w);
        if (!control)
            continue;
        // Names the failing control as panel.control, so a failure in the loop says which one
        // broke.
        SCOPED_TRACE(panel.objectName().toStdString() + "." + w->objectName().toStdString());
        // QRect::contains(QRect) holds only when the whole control lies inside, not just a part of
        // it.
        EXPECT_TRUE(inside.contains(w->geometry())) << "outside the panel";
        // minimumSizeHint is the smallest size the style says the content needs. A control
        // narrower or lower than this clips its text.
        const QSize needed = w->minimumSizeHint();
        EXPECT_GE(w->width(), needed.width()) << "text clipped";
        EXPECT_GE(w->height(), needed.height()) << "text clipped";
    }
}

// Builds one port on COM5 with one device and that device's channel. The test pairs each of these
// nodes with the panel of its level.
class PanelLookTest : public PanelTest {
public:
    PanelLookTest() {
        port = addPort("COM5", 1, 1);
        set(port, 2, "0");
        set(port, 3, "255");
        device = port->child(0);
        set(device, 0, cp("Прибор учёта тепла на вводе №1"));
        channel = device->child(0);
    }
    ConfigNode* port = nullptr;
    ConfigNode* device = nullptr;
    ConfigNode* channel = nullptr;
};

// Each of the four level panels is sized to the narrowest pane, shown on its node and checked. The
// device panel then runs a check so its result text can be pictured too.
TEST_F(PanelLookTest, PanelsFitTheNarrowestPropertyPane) {
    // The simulator lives until the end of the test, so the device check at the end has a device
    // that answers.
    Simulator sim(ports.path(), {"--port", "COM5", "--device", "3:1"});
    struct Case {
        std::unique_ptr<NodePanel> panel;
        ConfigNode* node;
    };
    // The panels are owned here and destroyed at the end of the test. Entry 2, the device panel,
    // is used again after the loop.
    Case cases[] = {
        {std::make_unique<TfNet>(context), computer},
        {std::make_unique<TfCOM>(context), port},
        {std::make_unique<TfDev>(context), device},
        {std::make_unique<TfChan>(context), channel},
    };
    // Gives the panels access 1 before they are shown, as the property panel test shows this
    // notification does. This way they are laid out in their full-access state.
    bus.raise(common::Notification::NetConfigAccessState, 0, 1);
    for (Case& c : cases) {
        NodePanel& panel = *c.panel;
        SCOPED_TRACE(panel.objectName().toStdString());
        // A minimum width above 365 would force the layout below its own hints, so it is checked
        // before resizing.
        EXPECT_LE(panel.minimumSizeHint().width(), 365);
        // Resizing before show() makes the first layout already happen at the narrow width.
        panel.resize(365, 330);
        panel.show();
        show(panel, c.node);
        expectWholeControls(panel);
        saveScreenshot(panel, panel.objectName());
    }

    // A check's result text in its box.
    NodePanel& devPanel = *cases[2].panel;
    show(devPanel, device);
    QTest::mouseClick(devPanel.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    // Button1 starts the device check. The panel reports busy while it runs, and ASSERT stops the
    // test if it never finishes.
    ASSERT_TRUE(waitFor([&] { return !devPanel.busy(); }));
    saveScreenshot(devPanel, QStringLiteral("TfDev_check"));
}

TEST_F(PanelLookTest, DeviceSearchInProgressShowsItsBarAndCancel) {
    // Two devices answer on COM5, so the search finds more than one.
    Simulator sim(ports.path(), {"--port", "COM5", "--device", "3:1", "--device", "3:3"});
    ASSERT_EQ(EX_SetTimeout(port->com().ComHandle, 500), ZV_OK);
    TfCOM panel(context);
    bus.raise(common::Notification::NetConfigAccessState, 0, 1);
    panel.resize(365, 330);
    panel.show();
    show(panel, port);
    // Button2 starts the device search.
    QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    auto* gauge = panel.findChild<QProgressBar*>(QStringLiteral("Gauge1"));
    // Waits until the gauge reaches at least 4, so the search is surely running when the checks
    // and the picture are taken.
    ASSERT_TRUE(waitFor([&] { return gauge->value() >= 4; }));
    EXPECT_TRUE(gauge->isVisible());
    // Button3 is the search's cancel button, and the rules test expects it to show exactly while
    // searching.
    EXPECT_TRUE(panel.findChild<QPushButton*>(QStringLiteral("Button3"))->isVisible());
    expectWholeControls(panel);
    saveScreenshot(panel, QStringLiteral("TfCOM_search"));
    // Cancels, then waits until the panel is idle. Once it is no longer searching, the gauge must
    // be hidden.
    QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !panel.busy(); }));
    EXPECT_FALSE(gauge->isVisible());
    saveScreenshot(panel, QStringLiteral("TfCOM_found"));
}

} // namespace
} // namespace brennik::ui
