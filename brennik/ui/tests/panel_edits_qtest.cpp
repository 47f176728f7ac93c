// The node property panels' controls: filling from a node, every edit written back with its field
// index, texts that are not whole numbers refused, the filling mark, and the enabling tables over
// exchange, collection and access.
#include "panel_fixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <map>
#include <memory>

#include "panels/fchan_u.h"
#include "panels/fcom_u.h"
#include "panels/fdev_u.h"
#include "panels/fnet_u.h"
#include "panels/integer_spin_edit.h"
#include "qt/qt_text.h"

namespace brennik::ui {
namespace {

using namespace panel_test;
using common::Notification;

// A computer with one port on COM5 (a simulated line, COM7 another) holding one device with one
// channel, and the four panels.
class PanelEditsTest : public PanelTest {
public:
    // The simulator is started in the initializer list, before the body adds the COM5 port with
    // its device and channel; COM7 exists only on the simulated line and is offered by the port
    // list.
    PanelEditsTest() : sim(ports.path(), {"--port", "COM5", "--device", "3:1", "--port", "COM7"}) {
        port = addPort("COM5", 1, 1);
        device = port->child(0);
        channel = device->child(0);
        // Each panel is paired with the node it shows; the keys are the names that select() and
        // the tests use.
        panels["TfNet"] = {std::make_unique<TfNet>(context), computer};
        panels["TfCOM"] = {std::make_unique<TfCOM>(context), port};
        panels["TfDev"] = {std::make_unique<TfDev>(context), device};
        panels["TfChan"] = {std::make_unique<TfChan>(context), channel};
        for (auto& [name, entry] : panels) {
            // Every panel is shown at the pane's minimum width, so its controls are laid out.
            entry.panel->resize(365, 360);
            entry.panel->show();
        }
        // Exchange and collection off with full access; the argument order is exchange,
        // collection, access.
        raiseState(0, 0, 1); // full access: the edits are enabled
        // Clears the notifications raised while building, so treeChanges starts from 0, and sets
        // the project to saved.
        notes.clear();
        seen.project = ProjectSaved; // as after saving the configuration built above
    }

    // The entry owns its panel; the node belongs to the fixture's configuration tree.
    struct Entry {
        std::unique_ptr<PropertyPanel> panel;
        ConfigNode* node = nullptr;
    };

    // Shows panel `name` with its node, as a selection does.
    PropertyPanel& select(const std::string& name) {
        // at() throws for a name not in the map.
        Entry& entry = panels.at(name);
        show(*entry.panel, entry.node);
        return *entry.panel;
    }
    // Counts the tree-change notifications recorded since notes was last cleared.
    int treeChanges() const { return static_cast<int>(raised(Notification::NetConfigTreeChange).size()); }

    Simulator sim;
    ConfigNode* port = nullptr;
    ConfigNode* device = nullptr;
    ConfigNode* channel = nullptr;
    std::map<std::string, Entry> panels;
};

TEST_F(PanelEditsTest, SpinEditsWriteTheirFieldAndRefuseWhatIsNotAWholeNumber) {
    struct Case {
        const char* panel;
        const char* control;
        // Field index of the control at its panel's level, as read back with ops.getField.
        int index;
        int maximum;
        // The longest text the editor takes, equal to the digit count of the maximum: 255 gives 3,
        // 999999 gives 6.
        int digits;
        const char* typed;
        std::function<long long(PanelEditsTest&)> field;
    };
    const Case cases[] = {
        {"TfCOM", "SE1", 2, 255, 3, "42", [](auto& t) { return t.port->com().SearchFirst; }},
        {"TfCOM", "SE2", 3, 255, 3, "17", [](auto& t) { return t.port->com().SearchLast; }},
        {"TfDev", "SE1", 1, 255, 3, "13", [](auto& t) { return t.device->dev().DeviceType; }},
        {"TfDev", "SE2", 2, 255, 3, "200", [](auto& t) { return t.device->dev().Address; }},
        {"TfChan", "SE1", 1, 255, 3, "7", [](auto& t) { return t.channel->chan().Number; }},
        {"TfChan", "SE2", 3, 999999, 6, "999999", [](auto& t) { return t.channel->chan().Period; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + "." + c.control);
        PropertyPanel& panel = select(c.panel);
        auto* spin = control<IntegerSpinEdit>(panel, c.control);
        ASSERT_NE(spin, nullptr);
        const long long before = c.field(*this);
        // The spin edit is filled from the node when the panel is shown.
        EXPECT_EQ(spin->value(), before) << "filled from the node";
        EXPECT_EQ(spin->minimum(), 0);
        EXPECT_EQ(spin->maximum(), c.maximum);
        EXPECT_EQ(spin->editor()->maxLength(), c.digits);
        EXPECT_EQ(spin->accessibleName().isEmpty(), false);
        EXPECT_EQ(treeChanges(), 0) << "filling writes nothing";

        // Typing a number writes it through at once.
        seen.project = ProjectSaved;
        spin->setFocus();
        spin->selectAll();
        typeText(spin, QString::fromLatin1(c.typed));
        // The node holds the typed number before Return is pressed.
        EXPECT_EQ(c.field(*this), std::stoll(c.typed));
        QTest::keyClick(spin, Qt::Key_Return); // the entry ends; a later refusal comes back to it
        // The field read through the operations layer gives the same number as text.
        EXPECT_EQ(ops.getField(panel.level(), c.index).text, c.typed);
        EXPECT_GE(treeChanges(), 1);
        EXPECT_EQ(seen.project, ProjectModified);

        // Texts that are not whole numbers: the message names them, the node keeps its value.
        const std::size_t shown = messages().size();
        spin->editor()->setText(QStringLiteral("abc"));
        QTest::keyClick(spin, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return messages().size() == shown + 1; }));
        EXPECT_EQ(messages().back(), "'abc' не является допустимым целым значением");
        // The refused text is replaced with the last value written.
        EXPECT_EQ(spin->text(), QString::fromLatin1(c.typed)) << "the field shows its value again";

        // However a text that is no whole number got into the field, it stays as entered and is
        // refused when the entry ends; digits typed on the way ("2" of "2.5") are taken back.
        struct Entry {
            const char* way;
            QString text;
            std::function<void(IntegerSpinEdit*, const QString&)> enter;
        };
        const Entry entries[] = {
            {"typed key by key", QStringLiteral("2.5"),
             [](IntegerSpinEdit* s, const QString& t) {
                 s->selectAll();
                 typeText(s, t);
             }},
            {"pasted", QStringLiteral("1,5"),
             [](IntegerSpinEdit* s, const QString& t) {
                 QApplication::clipboard()->setText(t);
                 s->selectAll();
                 QTest::keyClick(s, Qt::Key_V, Qt::ControlModifier);
             }},
            {"set at once", QStringLiteral("12a"),
             [](IntegerSpinEdit* s, const QString& t) { s->editor()->setText(t); }},
        };
        // Counted forward after each way of entry, so every refusal must add exactly one message.
        std::size_t refused = messages().size();
        for (const Entry& e : entries) {
            SCOPED_TRACE(e.way);
            e.enter(spin, e.text);
            EXPECT_EQ(spin->text(), e.text) << "nothing of the entry is dropped";
            QTest::keyClick(spin, Qt::Key_Return);
            ASSERT_TRUE(waitFor([&] { return messages().size() == refused + 1; }));
            refused = messages().size();
            EXPECT_EQ(messages().back(),
                      "'" + e.text.toStdString() + "' не является допустимым целым значением");
            // A refused entry does not change the node, whatever way the text came in.
            EXPECT_EQ(c.field(*this), std::stoll(c.typed)) << "the node keeps its value";
            EXPECT_EQ(spin->text(), QString::fromLatin1(c.typed));
        }

        // An emptied field is refused like any other non-number, with an empty text in the
        // message.
        spin->selectAll();
        QTest::keyClick(spin, Qt::Key_Backspace);
        EXPECT_EQ(spin->text(), QString());
        QTest::keyClick(spin, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return messages().size() == refused + 1; }));
        EXPECT_EQ(messages().back(), "'' не является допустимым целым значением");
        EXPECT_EQ(c.field(*this), std::stoll(c.typed));
        EXPECT_EQ(spin->text(), QString::fromLatin1(c.typed));

        // Leaving an emptied field is the same as ending it with Return.
        spin->selectAll();
        QTest::keyClick(spin, Qt::Key_Backspace);
        // The count is not advanced after the Return refusal above, so the focus-out refusal is
        // the second message after refused.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(spin, &leave);
        ASSERT_TRUE(waitFor([&] { return messages().size() == refused + 2; }));
        EXPECT_EQ(messages().back(), "'' не является допустимым целым значением");
        EXPECT_EQ(c.field(*this), std::stoll(c.typed));
        EXPECT_EQ(spin->text(), QString::fromLatin1(c.typed));

        // While the filling mark is set nothing is written.
        notes.clear();
        panel.setFilling(true);
        // A value set while the filling mark is set is not written to the node.
        spin->setValue(5);
        panel.setFilling(false);
        EXPECT_EQ(c.field(*this), std::stoll(c.typed));
        EXPECT_EQ(treeChanges(), 0);
    }
}

TEST_F(PanelEditsTest, TextFieldsWriteTheirFieldAndNameFieldsTheNodeText) {
    struct Case {
        const char* panel;
        const char* control;
        const char* label;
        int index;
        // Name fields also set the node's displayed text; the IP address and mask fields do not.
        bool nodeText;
        std::function<std::string(PanelEditsTest&)> field;
    };
    const Case cases[] = {
        {"TfNet", "Edit1", "Название компьютера", 0, true,
         [](auto& t) { return t.computer->net().Name.str(); }},
        {"TfNet", "Edit2", "IP - адрес", 1, false, [](auto& t) { return t.computer->net().IP.str(); }},
        {"TfNet", "Edit3", "Маска подсети", 2, false, [](auto& t) { return t.computer->net().Mask.str(); }},
        {"TfDev", "Edit1", "Название прибора", 0, true, [](auto& t) { return t.device->dev().Name.str(); }},
        {"TfChan", "Edit1", "Название канала", 0, true, [](auto& t) { return t.channel->chan().Name.str(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + "." + c.control);
        PropertyPanel& panel = select(c.panel);
        auto* edit = control<QLineEdit>(panel, c.control);
        ASSERT_NE(edit, nullptr);
        // The edit text is compared in the node's string form, through toCp, as the node keeps it.
        EXPECT_EQ(toCp(edit->text()), c.field(*this)) << "filled from the node";
        EXPECT_EQ(edit->maxLength(), 255);
        EXPECT_EQ(edit->accessibleName(), QString::fromUtf8(c.label));
        EXPECT_EQ(treeChanges(), 0);

        seen.project = ProjectSaved;
        edit->setFocus();
        edit->selectAll();
        typeText(edit, QStringLiteral("Узел 7"));
        // Typing writes the field through at once, with no Return needed.
        EXPECT_EQ(c.field(*this), cp("Узел 7"));
        EXPECT_EQ(ops.getField(panel.level(), c.index).text, cp("Узел 7"));
        ConfigNode* node = panels.at(c.panel).node;
        if (c.nodeText) {
            EXPECT_EQ(node->text(), cp("Узел 7"));
        }
        EXPECT_EQ(seen.project, ProjectModified);

        notes.clear();
        panel.setFilling(true);
        // Text set while filling stays out of the node, as with the spin edits.
        edit->setText(QStringLiteral("другое"));
        panel.setFilling(false);
        EXPECT_EQ(c.field(*this), cp("Узел 7"));
        EXPECT_EQ(treeChanges(), 0);
    }
}

TEST_F(PanelEditsTest, PortAndBaudListsWriteTheirFieldAndTheNodeText) {
    auto& panel = static_cast<TfCOM&>(select("TfCOM"));
    auto* portList = control<QComboBox>(panel, "CB1");
    auto* baudList = control<QComboBox>(panel, "CB2");
    ASSERT_TRUE(portList && baudList);

    // The computer's ports as listed when the panel was made, and the seven rates.
    const std::vector<std::string> expected = expectedPortList({5, 7});
    ASSERT_EQ(panel.portList(), expected);
    ASSERT_EQ(portList->count(), static_cast<int>(expected.size()));
    for (int i = 0; i < portList->count(); ++i)
        EXPECT_EQ(portList->itemText(i).toStdString(), expected[static_cast<std::size_t>(i)]);
    QStringList rates;
    for (int i = 0; i < baudList->count(); ++i)
        rates << baudList->itemText(i);
    EXPECT_EQ(rates, QStringList({"300", "600", "1200", "2400", "4800", "9600", "19200"}));
    EXPECT_EQ(portList->currentText(), QStringLiteral("COM5"));
    EXPECT_EQ(baudList->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(treeChanges(), 0);

    portList->setCurrentIndex(portList->findText(QStringLiteral("COM7")));
    // Choosing a port writes the name, and the node text becomes name and rate joined by a slash.
    EXPECT_EQ(port->com().PortName.str(), "COM7");
    EXPECT_EQ(port->text(), "COM7/9600");
    baudList->setCurrentIndex(baudList->findText(QStringLiteral("19200")));
    EXPECT_EQ(port->com().BaudRate, 19200);
    EXPECT_EQ(port->text(), "COM7/19200");
    // The rate is copied to the device below and the port name to the channel.
    EXPECT_EQ(device->dev().BaudRate, 19200) << "the devices below follow";
    EXPECT_EQ(channel->chan().PortName.str(), "COM7");
    // One tree change per list change.
    EXPECT_EQ(raised(Notification::NetConfigTreeChange).size(), 2u);

    // A port name or rate the lists do not hold selects no entry and writes nothing.
    set(port, 0, "COM99");
    set(port, 1, "38400");
    // Cleared after the direct writes so that only the refilling is counted.
    notes.clear();
    // Refilling with values the lists lack leaves both lists on no entry and writes nothing back,
    // so the node keeps COM99 and 38400.
    show(panel, port);
    EXPECT_EQ(portList->currentIndex(), -1);
    EXPECT_EQ(baudList->currentIndex(), -1);
    EXPECT_EQ(port->com().PortName.str(), "COM99");
    EXPECT_EQ(port->com().BaudRate, 38400);
    EXPECT_EQ(treeChanges(), 0);

    // The list was made once: a port that appears later is not offered.
    Simulator later(ports.path(), {"--port", "COM9"});
    show(panel, port);
    // Showing the panel again does not rebuild the list from the current ports.
    EXPECT_EQ(panel.portList(), expected);
    EXPECT_EQ(portList->findText(QStringLiteral("COM9")), -1);
}

TEST_F(PanelEditsTest, FillingEmptiesTheResultTextAndWritesNothing) {
    for (const char* name : {"TfCOM", "TfDev", "TfChan"}) {
        SCOPED_TRACE(name);
        PropertyPanel& panel = *panels.at(name).panel;
        auto* memo = control<QPlainTextEdit>(panel, "Memo1");
        ASSERT_NE(memo, nullptr);
        // Text put in the result field before the panel is shown, so the filling has something to
        // clear.
        memo->setPlainText(QStringLiteral("Ждите..."));
        select(name);
        EXPECT_EQ(memo->toPlainText(), QString());
        // The result field is read-only: it only shows results.
        EXPECT_TRUE(memo->isReadOnly());
    }
    EXPECT_EQ(treeChanges(), 0);
    EXPECT_EQ(seen.project, ProjectSaved) << "a selection alone never marks the project modified";
}

// A row of the enabling table: the conditions under which a control is enabled.
enum Condition { Always = 0, NoExchange = 1, NotCollecting = 2, FullAccess = 4 };
// All three conditions together, the value 7.
constexpr int kEditable = NoExchange | NotCollecting | FullAccess;

// Walks all eight combinations of exchange, collection and access and checks every control against
// its row's conditions.
TEST_F(PanelEditsTest, ControlsFollowTheEnablingTablesOverExchangeCollectionAndAccess) {
    struct Row {
        const char* panel;
        const char* control;
        int conditions;
    };
    // SE1 and SE2 of the port panel and SE2 of the channel panel stay enabled while collecting;
    // Button1 of the port, device and channel panels needs only no exchange, so it works at user
    // level; the result fields are never disabled.
    const Row rows[] = {
        {"TfNet", "Edit1", kEditable},
        {"TfNet", "Edit2", kEditable},
        {"TfNet", "Edit3", kEditable},
        {"TfNet", "Button1", kEditable},
        {"TfCOM", "CB1", kEditable},
        {"TfCOM", "CB2", kEditable},
        {"TfCOM", "Button2", kEditable},
        {"TfCOM", "SE1", NoExchange | FullAccess},
        {"TfCOM", "SE2", NoExchange | FullAccess},
        {"TfCOM", "Button1", NoExchange},
        {"TfCOM", "Memo1", Always},
        {"TfDev", "Edit1", kEditable},
        {"TfDev", "SE1", kEditable},
        {"TfDev", "SE2", kEditable},
        {"TfDev", "Button2", kEditable},
        {"TfDev", "Button1", NoExchange},
        {"TfDev", "Memo1", Always},
        {"TfChan", "Edit1", kEditable},
        {"TfChan", "SE1", kEditable},
        {"TfChan", "SE2", NoExchange | FullAccess},
        {"TfChan", "Button1", NoExchange},
        {"TfChan", "Memo1", Always},
    };
    for (int exchange : {0, 1})
        for (int collection : {0, 1})
            for (int access : {0, 1}) {
                raiseState(exchange, collection, access);
                for (const Row& row : rows) {
                    SCOPED_TRACE(std::string(row.panel) + "." + row.control + " exchange " +
                                 std::to_string(exchange) + " collection " + std::to_string(collection) +
                                 " access " + std::to_string(access));
                    // Each set condition bit must hold; example: the port panel's SE1 (NoExchange
                    // | FullAccess) is enabled at exchange 0, collection 1, access 1 but not at
                    // access 0.
                    const bool expected = (!(row.conditions & NoExchange) || exchange == 0) &&
                                          (!(row.conditions & NotCollecting) || collection == 0) &&
                                          (!(row.conditions & FullAccess) || access == 1);
                    auto* widget = control<QWidget>(*panels.at(row.panel).panel, row.control);
                    ASSERT_NE(widget, nullptr);
                    EXPECT_EQ(widget->isEnabled(), expected);
                    // Every control in the tables has an accessible name in every state.
                    EXPECT_FALSE(widget->accessibleName().isEmpty());
                }
                // Without a search of their own the progress bars and "Отмена" stay hidden.
                EXPECT_TRUE(control<QProgressBar>(*panels.at("TfNet").panel, "Gauge1")->isHidden());
                EXPECT_TRUE(control<QProgressBar>(*panels.at("TfCOM").panel, "Gauge1")->isHidden());
                EXPECT_TRUE(control<QPushButton>(*panels.at("TfCOM").panel, "Button3")->isHidden());
            }
}

} // namespace
} // namespace brennik::ui
