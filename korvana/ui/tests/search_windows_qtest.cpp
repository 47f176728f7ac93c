// Search and search next over several channel windows: each window continues its own search, so
// that switching windows (a click into one, the Windows menu) never makes search next start in the
// new window from a row found in the old one.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QToolButton>

#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

using SearchWindows = ViewerTest;

// The row of the measurement table's current cell, -1 when none.
int currentRow(TfrmChild* w) {
    const QModelIndex i = w->measurementTable()->currentIndex();
    return i.isValid() ? i.row() : -1;
}

TEST_F(SearchWindows, SearchNextInAnotherWindowStartsAtThatWindowsFirstRowAndEachKeepsItsPlace) {
    fillDemo(30); // both channels: values 10, 10.5, 11, ... 24.5
    openWindow();
    loadTree();
    TfrmChild* a = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    TfrmChild* b = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Влажность"}));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->model()->rowCount(), 30);
    ASSERT_EQ(b->model()->rowCount(), 30);
    auto activate = [&](TfrmChild* w) { // a click into the window: the panel is neither saved nor loaded
        window().mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
        ASSERT_EQ(window().activeChild(), w);
    };
    auto next = [&] { QTest::mouseClick(panel().btnSearchNext(), Qt::LeftButton); };

    // In A: "1" in the value column is found in 10, 10.5, 11, 11.5, ...
    activate(a);
    panel().cbSearch01()->setCurrentIndex(0);
    panel().cbSearch02()->setCurrentIndex(1);
    panel().edSearch()->setText(QStringLiteral("1"));
    QTest::mouseClick(panel().btnSearch(), Qt::LeftButton);
    EXPECT_EQ(currentRow(a), 0);
    next();
    next();
    next();
    EXPECT_EQ(currentRow(a), 3);

    // B has not been searched: search next there starts at its first row.
    activate(b);
    ASSERT_TRUE(panel().btnSearchNext()->isEnabled());
    next();
    EXPECT_EQ(currentRow(b), 0);
    next();
    EXPECT_EQ(currentRow(b), 1);
    EXPECT_EQ(currentRow(a), 3) << "A's selection stays where it was";

    // Back in A, search next continues below A's own row.
    activate(a);
    next();
    EXPECT_EQ(currentRow(a), 4);
    activate(b);
    next();
    EXPECT_EQ(currentRow(b), 2);
}

} // namespace
} // namespace korvana::ui::testing
