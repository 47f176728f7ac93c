// The data-processing panel over the channel windows: the filter page's layout rule, filtering on
// the server, search and search next, the refresh timer, the per-window copies of the panel and the
// idle-time state of its buttons.
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <qcustomplot.h>

#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

QStringList entries(QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

const QStringList kPlainOperators = {QStringLiteral(">"), QStringLiteral(">="), QStringLiteral("="),
                                     QStringLiteral("<"), QStringLiteral("<=")};

class DataPanel : public ViewerTest {
protected:
    // Applies the filter of the panel's current settings to the active window and waits for it.
    void applyFilter() {
        QSignalSpy filtered(&window(), &TfrmMain::filterFinished);
        ASSERT_TRUE(panel().btnFilter()->isEnabled());
        QTest::mouseClick(panel().btnFilter(), Qt::LeftButton);
        ASSERT_TRUE(filtered.count() > 0 || filtered.wait(20000));
    }
    TfrmChild* openTemperature(int rows) {
        fillDemo(rows);
        openWindow();
        loadTree();
        return tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    }
    // The row and column of the measurement table's current cell.
    static std::pair<int, int> currentCell(TfrmChild* w) {
        const QModelIndex i = w->measurementTable()->currentIndex();
        return {i.isValid() ? i.row() : -1, i.isValid() ? i.column() : -1};
    }
};

TEST_F(DataPanel, LayoutRuleOffersTheRangeOnlyForTimeAndShowsTheEditorsOfTheFieldAndOperator) {
    openWindow();
    TDataWorkPanel& p = panel();
    EXPECT_EQ(entries(p.cbFilter1()), (QStringList{QStringLiteral("время"), QStringLiteral("значение"),
                                                   QStringLiteral("код ошибки")}));
    EXPECT_EQ(entries(p.cbFilter2()), kPlainOperators + QStringList{QStringLiteral("[ ]")});
    EXPECT_FALSE(p.edFilterDate()->isHidden());
    EXPECT_FALSE(p.edFilterTime()->isHidden());
    EXPECT_TRUE(p.edFilterValue()->isHidden());
    EXPECT_TRUE(p.rangeRow()->isHidden());

    // "[ ]": the range row instead of the single moment; the panel grows.
    const int oneRow = p.sizeHint().height();
    p.cbFilter2()->setCurrentIndex(5);
    EXPECT_FALSE(p.rangeRow()->isHidden());
    EXPECT_TRUE(p.edFilterDate()->isHidden());
    EXPECT_TRUE(p.edFilterTime()->isHidden());
    EXPECT_GT(p.sizeHint().height(), oneRow);

    // "значение" while "[ ]" is chosen: "[ ]" goes and ">" is selected; the value editor shows.
    p.cbFilter1()->setCurrentIndex(1);
    EXPECT_EQ(entries(p.cbFilter2()), kPlainOperators);
    EXPECT_EQ(p.cbFilter2()->currentIndex(), 0);
    EXPECT_TRUE(p.rangeRow()->isHidden());
    EXPECT_TRUE(p.edFilterDate()->isHidden());
    EXPECT_FALSE(p.edFilterValue()->isHidden());

    // "время" again: "[ ]" comes back without being selected.
    p.cbFilter2()->setCurrentIndex(3);
    p.cbFilter1()->setCurrentIndex(0);
    EXPECT_EQ(entries(p.cbFilter2()).size(), 6);
    EXPECT_EQ(p.cbFilter2()->currentIndex(), 3);
    EXPECT_FALSE(p.edFilterDate()->isHidden());
    EXPECT_TRUE(p.edFilterValue()->isHidden());

    // "код ошибки" shows the value editor too.
    p.cbFilter1()->setCurrentIndex(2);
    EXPECT_FALSE(p.edFilterValue()->isHidden());
    EXPECT_EQ(p.cbFilter2()->count(), 5);

    // The thinning page exists but is never shown; the editors share a menu whose one entry
    // does nothing.
    EXPECT_FALSE(p.isTabVisible(TDataWorkPanel::kRarePage));
    EXPECT_EQ(p.cbRare()->count(), 15);
    ASSERT_EQ(p.editorMenu()->actions().size(), 1);
    EXPECT_EQ(p.editorMenu()->actions().first()->text(), QStringLiteral("Установить для всех"));
    EXPECT_EQ(p.edSearch()->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(p.edFilterValue()->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(DataPanel, AFilterRunsOnTheServerAndItsCancellationBringsEveryRowBack) {
    TfrmChild* w = openTemperature(20);
    ASSERT_NE(w, nullptr);
    const QString countBefore = w->summaryTable()->item(11, 1)->text();
    panel().cbFilter1()->setCurrentIndex(1);
    panel().cbFilter2()->setCurrentIndex(3); // <
    panel().edFilterValue()->setText(QStringLiteral("12.5"));
    const std::size_t mark = logMark();
    applyFilter();
    EXPECT_TRUE(w->FilterActive);
    EXPECT_EQ(w->condition(), "Value < (12.5)");
    const std::string id = std::to_string(w->ChannelId);
    const auto statements = statementsSince(mark);
    EXPECT_NE(std::find(statements.begin(), statements.end(),
                        "SELECT DateTime, Value, Status FROM Data WHERE Channel_ID = " + id +
                            " AND Value < (12.5)"),
              statements.end());
    EXPECT_EQ(w->measurementTable()->model()->rowCount(), 5); // 10, 10.5, 11, 11.5, 12
    EXPECT_EQ(w->chart()->graph(0)->dataCount(), 5);
    EXPECT_EQ(window().statusText(), QStringLiteral("Фильтрация данных успешно завершена"));
    EXPECT_TRUE(panel().btnFilterCancel()->isEnabled());
    EXPECT_TRUE(panel().cbFilter1()->isEnabled());
    // The summary is not recomputed by a filter.
    EXPECT_EQ(w->summaryTable()->item(11, 1)->text(), countBefore);

    QSignalSpy reloaded(&window(), &TfrmMain::dataApplied);
    QTest::mouseClick(panel().btnFilterCancel(), Qt::LeftButton);
    EXPECT_FALSE(w->FilterActive);
    EXPECT_FALSE(panel().btnFilterCancel()->isEnabled());
    ASSERT_TRUE(reloaded.count() > 0 || reloaded.wait(20000));
    EXPECT_EQ(w->measurementTable()->model()->rowCount(), 20);
    // The condition stays for the administration page.
    EXPECT_EQ(w->condition(), "Value < (12.5)");
}

TEST_F(DataPanel, TimeFiltersWithOneMomentOrARangeAndTheRecheckOfChangedSettings) {
    TfrmChild* w = openTemperature(10); // 08:00 ... 08:09
    ASSERT_NE(w, nullptr);
    struct Case {
        int op;
        QTime t1, t2; // t2 only for the range
        int rows;
    };
    const Case cases[] = {
        {2, QTime(8, 3, 0), {}, 1},             // = matches the second exactly
        {0, QTime(8, 6, 0), {}, 3},             // >
        {5, QTime(8, 2, 0), QTime(8, 4, 0), 3}, // [ ] with both ends
        {5, QTime(8, 5, 0), QTime(8, 1, 0), 0}, // T1 after T2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        panel().cbFilter1()->setCurrentIndex(0);
        panel().cbFilter2()->setCurrentIndex(c.op);
        const QDate day(2024, 3, 1);
        if (c.op == 5) {
            panel().edFilterDate1()->setDate(day);
            panel().edFilterTime1()->setTime(c.t1);
            panel().edFilterDate2()->setDate(day);
            panel().edFilterTime2()->setTime(c.t2);
        } else {
            panel().edFilterDate()->setDate(day);
            panel().edFilterTime()->setTime(c.t1);
        }
        applyFilter();
        EXPECT_EQ(w->measurementTable()->model()->rowCount(), c.rows);
    }
    panel().cbFilter2()->setCurrentIndex(0);
    panel().edFilterTime()->setTime(QTime(8, 4, 0));
    applyFilter();
    EXPECT_EQ(w->condition(), "DateTime > \"2024-03-01 08:04:00\"");
    ASSERT_EQ(w->measurementTable()->model()->rowCount(), 5);

    // Settings changed without applying them: the next read of the rows (a refresh) skips the rows
    // that fail them, although the server's condition is unchanged.
    panel().edFilterTime()->setTime(QTime(8, 7, 0));
    QSignalSpy refreshed(&window(), &TfrmMain::refreshFinished);
    panel().edRefresh()->setTime(QTime(0, 0, 1));
    QTest::mouseClick(panel().btnRefresh(), Qt::LeftButton);
    ASSERT_TRUE(refreshed.wait(20000));
    EXPECT_EQ(w->measurementTable()->model()->rowCount(), 2);
}

TEST_F(DataPanel, SearchFindsTheFirstCellAndSearchNextTheFollowingOnes) {
    fillDemo(30); // values 10, 10.5, ..., 24.5; times 08:00 ... 08:29; status i % 3
    sql("INSERT INTO Data (Channel_ID, DateTime, Value, Status) SELECT Channel_ID, NULL, 99, 1 FROM Channel "
        "WHERE Name = '" +
        cp("Температура") + "'");
    openWindow();
    loadTree();
    TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->measurementTable()->model()->rowCount(), 31);
    EXPECT_FALSE(panel().btnSearchNext()->isEnabled());

    auto search = [&](int op, int field, const char* text) {
        panel().cbSearch01()->setCurrentIndex(op);
        panel().cbSearch02()->setCurrentIndex(field);
        panel().edSearch()->setText(QString::fromUtf8(text));
        QTest::mouseClick(panel().btnSearch(), Qt::LeftButton);
        return currentCell(w);
    };
    auto next = [&] {
        QTest::mouseClick(panel().btnSearchNext(), Qt::LeftButton);
        return currentCell(w);
    };
    EXPECT_EQ(search(0, 1, "12"), std::make_pair(4, 2)); // "12"
    EXPECT_TRUE(panel().btnSearchNext()->isEnabled());
    EXPECT_TRUE(w->measurementTable()->selectionModel()->isRowSelected(4, {}));
    EXPECT_EQ(next(), std::make_pair(5, 2)); // "12.5"
    EXPECT_EQ(next(), std::make_pair(5, 2)); // nothing further: the last cell found stays
    EXPECT_EQ(search(0, 0, "08:15"), std::make_pair(15, 1));
    EXPECT_EQ(search(1, 0, "08:15"), std::make_pair(15, 1));
    EXPECT_EQ(search(0, 2, "2"), std::make_pair(2, 3));
    EXPECT_EQ(next(), std::make_pair(5, 3));
    // Two double quotes find an empty cell.
    EXPECT_EQ(search(0, 0, "\"\""), std::make_pair(30, 1));
    // Nothing found: no selection and no current cell.
    EXPECT_EQ(search(0, 1, "77"), std::make_pair(-1, -1));
    EXPECT_FALSE(w->measurementTable()->selectionModel()->hasSelection());
}

TEST_F(DataPanel, RefreshRunsOnTheWindowsTimerUntilStoppedAndAZeroPeriodStartsNoTimer) {
    const DemoIds ids = fillDemo(3);
    openWindow();
    loadTree();
    TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(panel().btnRefresh()->isEnabled());
    EXPECT_FALSE(panel().btnRefreshCancel()->isEnabled());

    panel().edRefresh()->setTime(QTime(0, 0, 1));
    QTest::mouseClick(panel().btnRefresh(), Qt::LeftButton);
    EXPECT_TRUE(w->Refresh.active());
    EXPECT_TRUE(w->refreshTimer()->isActive());
    EXPECT_EQ(w->refreshTimer()->interval(), 1000);
    EXPECT_FALSE(panel().btnRefresh()->isEnabled());
    EXPECT_TRUE(panel().btnRefreshCancel()->isEnabled());
    window().appIdle();
    EXPECT_FALSE(panel().btnRefresh()->isEnabled());

    // New rows arrive with the next tick; the summary is recomputed.
    addRows(ids.temperature, 2);
    QSignalSpy refreshed(&window(), &TfrmMain::refreshFinished);
    ASSERT_TRUE(refreshed.wait(20000));
    EXPECT_EQ(w->measurementTable()->model()->rowCount(), 5);
    EXPECT_EQ(w->summaryTable()->item(11, 1)->text(), QStringLiteral("5"));
    EXPECT_EQ(window().statusText(), QStringLiteral("Обновление данных успешно завершено"));

    QTest::mouseClick(panel().btnRefreshCancel(), Qt::LeftButton);
    EXPECT_FALSE(w->Refresh.active());
    EXPECT_FALSE(w->refreshTimer()->isActive());
    EXPECT_TRUE(panel().btnRefresh()->isEnabled());
    EXPECT_FALSE(panel().btnRefreshCancel()->isEnabled());

    // 00:00:00: the window counts as refreshing, but no timer runs (a zero-interval timer would
    // fire without pause).
    panel().edRefresh()->setTime(QTime(0, 0, 0));
    QTest::mouseClick(panel().btnRefresh(), Qt::LeftButton);
    EXPECT_TRUE(w->Refresh.active());
    EXPECT_FALSE(w->refreshTimer()->isActive());
    EXPECT_FALSE(panel().btnRefresh()->isEnabled());
    EXPECT_TRUE(panel().btnRefreshCancel()->isEnabled());
    window().appIdle();
    EXPECT_FALSE(panel().btnRefresh()->isEnabled());
}

TEST_F(DataPanel, EachWindowKeepsItsOwnCopyOfThePanel) {
    fillDemo(3);
    openWindow();
    loadTree();
    const int a = nodeOf({"Цех-1", "COM1", "Термометр", "Температура"});
    const int b = nodeOf({"Цех-1", "COM1", "Манометр", "Давление"});
    panel().cbFilter1()->setCurrentIndex(1);
    panel().edFilterValue()->setText(QStringLiteral("3.5"));
    panel().edRefresh()->setTime(QTime(0, 5, 0));
    TfrmChild* wa = tick(a);
    ASSERT_NE(wa, nullptr);
    // A new window takes the panel as it is, with filter and refresh off.
    EXPECT_EQ(wa->Filter.fieldIndex, 1);
    EXPECT_EQ(wa->Filter.value, 3.5);
    EXPECT_EQ(wa->Refresh.period(), (TimeOfDay{0, 5, 0}));
    EXPECT_FALSE(wa->FilterActive);
    EXPECT_FALSE(wa->Refresh.active());

    // Changing the panel and ticking another node saves the panel into the active window first.
    panel().cbFilter1()->setCurrentIndex(2);
    panel().edFilterValue()->setText(QStringLiteral("7"));
    TfrmChild* wb = tick(b);
    ASSERT_NE(wb, nullptr);
    EXPECT_EQ(wa->Filter.fieldIndex, 2);
    EXPECT_EQ(wa->Filter.value, 7);
    panel().cbFilter1()->setCurrentIndex(0);
    panel().cbFilter2()->setCurrentIndex(5);

    // Selecting A's node brings A to the front with its settings; B keeps the range it was given.
    window().treeView()->setCurrentIndex(model().indexOf(static_cast<std::size_t>(a)));
    EXPECT_EQ(window().activeChild(), wa);
    EXPECT_EQ(panel().cbFilter1()->currentIndex(), 2);
    EXPECT_EQ(panel().edFilterValue()->text(), QStringLiteral("7"));
    EXPECT_EQ(panel().cbFilter2()->count(), 5);
    EXPECT_EQ(wb->Filter.operatorIndex, 5);
    window().treeView()->setCurrentIndex(model().indexOf(static_cast<std::size_t>(b)));
    EXPECT_EQ(window().activeChild(), wb);
    EXPECT_EQ(panel().cbFilter2()->currentIndex(), 5);
    EXPECT_FALSE(panel().rangeRow()->isHidden());

    // Unticking the active window's node leaves its settings in the panel, also when another
    // window becomes active afterwards.
    untick(b);
    QCoreApplication::processEvents();
    EXPECT_EQ(window().activeChild(), wa);
    EXPECT_EQ(panel().cbFilter2()->currentIndex(), 5);
}

TEST_F(DataPanel, IdleStateFollowsTheNumberOfChannelWindows) {
    fillDemo(3);
    openWindow();
    window().appIdle();
    for (QAction* a : {window().actCascade(), window().actTileHorizontal(), window().actTileVertical(),
                       window().actMinimize(), window().actPrint(), window().actExport()})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(window().chartToolBar()->isEnabled());
    const PanelButtons none = panel().buttons();
    EXPECT_EQ(none, PanelButtons{});

    loadTree();
    TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(w, nullptr);
    window().appIdle();
    for (QAction* a : {window().actCascade(), window().actTileHorizontal(), window().actTileVertical(),
                       window().actMinimize(), window().actPrint(), window().actExport()})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(window().chartToolBar()->isEnabled());
    EXPECT_TRUE(panel().btnSearch()->isEnabled());
    EXPECT_TRUE(panel().btnFilter()->isEnabled());
    EXPECT_TRUE(panel().btnRefresh()->isEnabled());
    EXPECT_FALSE(panel().btnSearchNext()->isEnabled());
    EXPECT_FALSE(panel().btnFilterCancel()->isEnabled());

    untick(w->WindowKey);
    window().appIdle();
    EXPECT_EQ(panel().buttons(), PanelButtons{});
    EXPECT_FALSE(window().actCascade()->isEnabled());
    // The idle timer keeps the state without a command.
    EXPECT_TRUE(window().idleTimer()->isActive());
    EXPECT_GT(window().idleTimer()->interval(), 0);
}

TEST_F(DataPanel, WindowCommandsCascadeTileAndMinimizeTheChannelWindows) {
    fillDemo(3);
    openWindow();
    window().resize(1000, 700);
    window().show();
    loadTree();
    TfrmChild* a = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    TfrmChild* b = tick(nodeOf({"Цех-1", "COM1", "Манометр", "Давление"}));
    ASSERT_TRUE(a && b);
    auto* sa = qobject_cast<QMdiSubWindow*>(a->parentWidget());
    auto* sb = qobject_cast<QMdiSubWindow*>(b->parentWidget());
    const QRect area = window().mdiArea()->viewport()->rect();

    window().actTileHorizontal()->trigger();
    EXPECT_EQ(sa->geometry(), QRect(0, 0, area.width(), area.height() / 2));
    EXPECT_EQ(sb->geometry().top(), area.height() / 2);
    EXPECT_EQ(sb->geometry().width(), area.width());

    window().actTileVertical()->trigger();
    EXPECT_EQ(sa->geometry(), QRect(0, 0, area.width() / 2, area.height()));
    EXPECT_EQ(sb->geometry().left(), area.width() / 2);
    EXPECT_FALSE(sa->geometry().intersects(sb->geometry()));

    window().actCascade()->trigger();
    EXPECT_FALSE(sa->isMaximized());
    EXPECT_NE(sa->geometry().topLeft(), sb->geometry().topLeft());

    window().actMinimize()->trigger();
    EXPECT_TRUE(sa->isMinimized());
    EXPECT_TRUE(sb->isMinimized());

    // The window menu lists the channel windows.
    emit window().windowMenu()->aboutToShow();
    QStringList titles;
    for (QAction* action : window().windowMenu()->actions())
        titles << action->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("&1 Цех-1|COM1|Термометр|Температура")));
    EXPECT_TRUE(titles.contains(QStringLiteral("&2 Цех-1|COM1|Манометр|Давление")));
}

} // namespace
} // namespace korvana::ui::testing
