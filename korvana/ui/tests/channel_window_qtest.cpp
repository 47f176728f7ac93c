// Channel windows: opening from the tree, caption, pages, summary, measurement table, key lookup,
// closing, and the deletions of the administration page.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <qcustomplot.h>

#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

// Gathers the texts of one summary-table column from top to bottom, reading rowCount anew on each
// pass; it expects every row to have an item in that column, since it calls text() on each one
// unchecked.
QStringList summaryColumn(TfrmChild& w, int column) {
    QStringList texts;
    for (int row = 0; row < w.summaryTable()->rowCount(); ++row)
        texts << w.summaryTable()->item(row, column)->text();
    return texts;
}

// Adds nothing to ViewerTest; it only groups these tests under one name.
class ChannelWindow : public ViewerTest {};

// With 25 demo rows the temperature channel runs one minute apart from 08:00 to 08:24, its values
// stepping by 0.5 from 10, so the 25th value is 10 + 24 * 0.5 = 22; the summary below checks
// exactly these bounds.
TEST_F(ChannelWindow, OpensFromATickWithCaptionPagesSummaryAndRows) {
    fillDemo(25);
    openWindow();
    loadTree();
    // The path starts at the computer; the network sits above it and appears only as the first
    // summary row.
    const int node = nodeOf({"Цех-1", "COM1", "Термометр", "Температура"});
    TfrmChild* w = tick(node);
    ASSERT_NE(w, nullptr);

    EXPECT_EQ(w->windowTitle(), QStringLiteral("Цех-1|COM1|Термометр|Температура"));
    // WindowKey is the tree node itself, which is what findChildByKey matches later.
    EXPECT_EQ(w->WindowKey, node);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(w->parentWidget())->isMaximized());
    QStringList pages;
    for (int i = 0; i < w->pages()->count(); ++i)
        pages << w->pages()->tabText(i);
    EXPECT_EQ(pages, (QStringList{QStringLiteral("Общие данные"), QStringLiteral("Измерение"),
                                  QStringLiteral("Визуализация"), QStringLiteral("Админ")}));
    // A new window opens on the measurement page rather than the first tab.
    EXPECT_EQ(w->pages()->currentIndex(), TfrmChild::kMeasurementPage);
    EXPECT_EQ(w->pages()->tabBar()->tabRect(0).width(), 120);

    // Every label carries one leading space; the comparison is exact, so the space is part of the
    // expected text.
    EXPECT_EQ(
        summaryColumn(*w, 0),
        (QStringList{
            QStringLiteral(" Сеть"), QStringLiteral(" Компьютер"), QStringLiteral(" COM-порт"),
            QStringLiteral(" Прибор"), QStringLiteral(" Сетевой адрес прибора"), QStringLiteral(" Канал"),
            QStringLiteral(" Адрес канала"), QStringLiteral(" Время первого измерения"),
            QStringLiteral(" Время последнего измерения"), QStringLiteral(" Минимальное измеренное значение"),
            QStringLiteral(" Максимальное измеренное значение"), QStringLiteral(" Кол-во измерений")}));
    EXPECT_EQ(summaryColumn(*w, 1),
              (QStringList{QStringLiteral("Norvath Network"), QStringLiteral("Цех-1"), QStringLiteral("COM1"),
                           QStringLiteral("Термометр"), QStringLiteral("1"), QStringLiteral("Температура"),
                           QStringLiteral("0"), QStringLiteral("01.03.2024 08:00:00"),
                           QStringLiteral("01.03.2024 08:24:00"), QStringLiteral("10"), QStringLiteral("22"),
                           QStringLiteral("25")}));
    // Only the first row, the network, is bold in both columns; row 1 shows the rule does not
    // spread down.
    EXPECT_TRUE(w->summaryTable()->item(0, 0)->font().bold());
    EXPECT_TRUE(w->summaryTable()->item(0, 1)->font().bold());
    EXPECT_FALSE(w->summaryTable()->item(1, 1)->font().bold());
    EXPECT_EQ(w->summaryTable()->editTriggers(), QAbstractItemView::NoEditTriggers);

    QTableView* table = w->measurementTable();
    EXPECT_EQ(table->model()->rowCount(), 25);
    EXPECT_EQ(table->model()->columnCount(), 4);
    EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Дата/Время"));
    EXPECT_EQ(table->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Значение"));
    EXPECT_EQ(table->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Код ошибки"));
    // Row 1 is the second point: 08:00 plus one minute, and value 10 plus one step of 0.5, giving
    // 10.5.
    EXPECT_EQ(table->model()->index(1, 1).data().toString(), QStringLiteral("01.03.2024 08:01:00"));
    EXPECT_EQ(table->model()->index(1, 2).data().toString(), QStringLiteral("10.5"));
    EXPECT_EQ(table->model()->index(1, 3).data().toString(), QStringLiteral("1"));
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The chart shows the same points.
    EXPECT_EQ(w->chart()->graph(0)->dataCount(), 25);
    // The status bar reports the finished database load only after the rows reach the window.
    EXPECT_EQ(window().statusText(), QStringLiteral("Загрузка данных из БД успешно завершена"));
}

// fillDemo(0) leaves the channel empty, so its times and extremes have nothing to show.
TEST_F(ChannelWindow, AChannelWithoutMeasurementsShowsDashesAndZero) {
    fillDemo(0);
    openWindow();
    loadTree();
    TfrmChild* w = tick(nodeOf({"Цех-1", "COM2", "Счётчик", "Уровень"}));
    ASSERT_NE(w, nullptr);
    const QStringList values = summaryColumn(*w, 1);
    // mid(4) skips network, computer, port and device; the rest is the device address 46, the
    // channel, channel address 0, four dashes for the times and the extremes, and a count of 0.
    EXPECT_EQ(values.mid(4), (QStringList{QStringLiteral("46"), QStringLiteral("Уровень"),
                                          QStringLiteral("0"), QStringLiteral("-"), QStringLiteral("-"),
                                          QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("0")}));
    EXPECT_EQ(w->measurementTable()->model()->rowCount(), 0);
}

TEST_F(ChannelWindow, ArrangeGivesHalfAndHalfAndThreeEqualColumnsAfterTheIndicator) {
    fillDemo(3);
    openWindow();
    // The main window is resized and shown so the table viewports get real widths before the
    // columns are arranged.
    window().resize(1000, 700);
    window().show();
    loadTree();
    TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(w, nullptr);
    w->arrangeChildTables();
    const int width = w->measurementTable()->viewport()->width();
    // Worked example: a viewport 621 wide leaves 601 after the 20-pixel first column; 601 / 3
    // rounds to 200 for columns 1 and 2, and column 3 takes the remainder of 201, so the four add
    // up to the full width.
    const int third = static_cast<int>(std::lround((width - 20) / 3.0));
    EXPECT_EQ(w->measurementTable()->columnWidth(0), 20);
    EXPECT_EQ(w->measurementTable()->columnWidth(1), third);
    EXPECT_EQ(w->measurementTable()->columnWidth(2), third);
    EXPECT_EQ(w->measurementTable()->columnWidth(3), width - 20 - 2 * third);
    // The summary table is checked only after its page is made current.
    w->pages()->setCurrentIndex(TfrmChild::kSummaryPage);
    const int summaryWidth = w->summaryTable()->viewport()->width();
    // The two summary columns fill the viewport together, and an odd width may make them differ by
    // one pixel.
    EXPECT_EQ(w->summaryTable()->columnWidth(0) + w->summaryTable()->columnWidth(1), summaryWidth);
    EXPECT_LE(std::abs(w->summaryTable()->columnWidth(0) - w->summaryTable()->columnWidth(1)), 1);
}

TEST_F(ChannelWindow, SameNamesInTwoPortsAreTwoWindowsToldApartByTheirKeys) {
    const DemoIds ids = fillDemo(2);
    // COM2 gets a thermometer with the same channel name as COM1's.
    const int twin = addDevice(comOf(ids.com2), "Термометр", "7");
    addRows(addChannel(twin, "Температура", 0), 4);
    openWindow();
    loadTree();
    const int first = nodeOf({"Цех-1", "COM1", "Термометр", "Температура"});
    const int second = nodeOf({"Цех-1", "COM2", "Термометр", "Температура"});
    ASSERT_NE(first, second);
    TfrmChild* a = tick(first);
    TfrmChild* b = tick(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->windowTitle(), QStringLiteral("Цех-1|COM1|Термометр|Температура"));
    EXPECT_EQ(b->windowTitle(), QStringLiteral("Цех-1|COM2|Термометр|Температура"));
    EXPECT_EQ(window().findChildByKey(first), a);
    EXPECT_EQ(window().findChildByKey(second), b);
    // A key chosen to match neither window must give no window.
    EXPECT_EQ(window().findChildByKey(first + second + 100), nullptr);
    // The first channel keeps fillDemo's 2 rows and the twin has the 4 added above, so each window
    // shows only its own channel.
    EXPECT_EQ(a->measurementTable()->model()->rowCount(), 2);
    EXPECT_EQ(b->measurementTable()->model()->rowCount(), 4);
}

TEST_F(ChannelWindow, UntickClosesTheWindowAndClosingTheWindowClearsTheTickSilently) {
    fillDemo(2);
    openWindow();
    loadTree();
    const int node = nodeOf({"Цех-1", "COM1", "Манометр", "Давление"});
    ASSERT_NE(tick(node), nullptr);
    untick(node);
    EXPECT_EQ(window().findChildByKey(node), nullptr);
    EXPECT_TRUE(window().childWindows().isEmpty());

    TfrmChild* w = tick(node);
    ASSERT_NE(w, nullptr);
    // The spy is made after the tick, so it counts only what the close below emits; zero means
    // closing clears the tick without signalling it.
    QSignalSpy ticks(&model(), &NetworkTreeModel::channelTickChanged);
    qobject_cast<QMdiSubWindow*>(w->parentWidget())->close();
    EXPECT_FALSE(model().isTicked(static_cast<std::size_t>(node)));
    EXPECT_EQ(ticks.count(), 0);
    EXPECT_TRUE(window().childWindows().isEmpty());

    // A reload of the tree closes every window.
    ASSERT_NE(tick(node), nullptr);
    // Reloading the tree closes the window that was just opened.
    loadTree();
    EXPECT_TRUE(window().childWindows().isEmpty());
}

// 2000 rows with progress every 100 make the load long enough for the window to close while it is
// still running.
TEST_F(ChannelWindow, AWindowClosedWhileItsRowsLoadIsLeftAloneByItsWorker) {
    const DemoIds ids = fillDemo(0);
    addRows(ids.temperature, 2000);
    progressEvery_ = 100;
    openWindow();
    loadTree();
    const int node = nodeOf({"Цех-1", "COM1", "Термометр", "Температура"});
    QSignalSpy applied(&window(), &TfrmMain::dataApplied);
    // Checking through the model and looking the window up straight after lets the untick below
    // land during the load.
    ASSERT_TRUE(
        model().setData(model().indexOf(static_cast<std::size_t>(node)), Qt::Checked, Qt::CheckStateRole));
    TfrmChild* w = window().findChildByKey(node);
    ASSERT_NE(w, nullptr);
    // The flag is taken before the untick so it can still be read once the window is gone.
    const auto cancel = w->cancelFlag();
    untick(node);
    EXPECT_TRUE(cancel->load());
    // The signal may already have fired by now, so the spy waits only if it has not.
    ASSERT_TRUE(applied.count() > 0 || applied.wait(20000));
    EXPECT_TRUE(window().childWindows().isEmpty());
    // After the cancelled load the progress bar is hidden again.
    EXPECT_FALSE(window().progressBar()->isVisibleTo(&window()));
    // The shared connection serves the next window as usual.
    TfrmChild* again = tick(node);
    ASSERT_NE(again, nullptr);
    // The same channel opens normally afterwards and shows all 2000 rows.
    EXPECT_EQ(again->measurementTable()->model()->rowCount(), 2000);
}

// The administration page: deleting all rows, the rows the applied filter keeps, or those it hides.
TEST_F(ChannelWindow, AdministrationDeletionsRemoveExactlyTheRowsChosen) {
    struct Case {
        const char* name;
        bool filter;       // apply "значение >= 15" first
        bool matchingBox;  // which check box is ticked
        // Worked example: 20 rows hold 10, 10.5, ..., 19.5; 15 to 19.5 is ten values, so deleting
        // either the matching or the non-matching half leaves 10, and deleting all leaves 0.
        std::int64_t left; // rows of the channel left afterwards
    };
    // Values 10, 10.5, ..., 19.5: ten of them are >= 15.
    const Case cases[] = {
        {"all", false, true, 0},
        {"matching", true, true, 10},
        {"not matching", true, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tables are emptied from the measurements up to the computers, so each case starts
        // from a fresh fillDemo(20).
        sql("DELETE FROM Data");
        sql("DELETE FROM Channel");
        sql("DELETE FROM Device");
        sql("DELETE FROM Com_Port");
        sql("DELETE FROM Port");
        sql("DELETE FROM Computer");
        const DemoIds ids = fillDemo(20);
        openWindow();
        loadTree();
        TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
        ASSERT_NE(w, nullptr);
        // The filter deletion stays off until a filter has been applied.
        EXPECT_FALSE(w->btnFilterDel()->isEnabled());
        if (c.filter) {
            panel().cbFilter1()->setCurrentIndex(1); // значение
            panel().cbFilter2()->setCurrentIndex(1); // >=
            panel().edFilterValue()->setText(QStringLiteral("15"));
            QSignalSpy filtered(&window(), &TfrmMain::filterFinished);
            QTest::mouseClick(panel().btnFilter(), Qt::LeftButton);
            ASSERT_TRUE(filtered.count() > 0 || filtered.wait(20000));
            EXPECT_TRUE(w->btnFilterDel()->isEnabled());
            // Clicking the non-matching box switches the choice, as the two checks below confirm.
            if (!c.matchingBox)
                QTest::mouseClick(w->cbFilterNotMatching(), Qt::LeftButton);
            EXPECT_EQ(w->cbFilterMatching()->isChecked(), c.matchingBox);
            EXPECT_EQ(w->cbFilterNotMatching()->isChecked(), !c.matchingBox);
        }
        prompt_.clear();
        // The deletion asks for confirmation first, and the script answers it with Yes.
        prompt_.script({common::Answer::Yes});
        QSignalSpy finished(&window(), &TfrmMain::statementsFinished);
        // The mark limits statementsSince to the statements this deletion issues.
        const std::size_t mark = logMark();
        QTest::mouseClick(c.filter ? w->btnFilterDel() : w->btnAllDel(), Qt::LeftButton);
        // The button and the box are disabled at once, before the deletion finishes, and come back
        // afterwards.
        EXPECT_FALSE(w->btnAllDel()->isEnabled());
        EXPECT_FALSE(w->cbFilterMatching()->isEnabled());
        ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
        EXPECT_EQ(promptTexts().front(), "Удалить записи из базы данных?");
        EXPECT_EQ(prompt_.prompts().front().icon, common::Icon::Question);
        const std::string id = std::to_string(ids.temperature);
        // The rows go in chunks, each a statement of the channel with the filter's condition (the
        // channel's overview rows, dropped around them, are statements of their own tables).
        std::string tail;
        // With no filter the tail stays empty, and find always locates an empty string, so only
        // the channel condition is checked.
        if (c.filter)
            tail = c.matchingBox ? " AND (Value >= (15))" : " AND (NOT (Value >= (15)))";
        std::vector<std::string> deletes;
        // rfind at position 0 tests for the prefix, keeping only the deletions from Data.
        for (const std::string& s : statementsSince(mark))
            if (s.rfind("DELETE FROM Data ", 0) == 0)
                deletes.push_back(s);
        ASSERT_FALSE(deletes.empty());
        for (const std::string& s : deletes) {
            EXPECT_NE(s.find("Channel_ID = " + id), std::string::npos) << s;
            EXPECT_NE(s.find(tail), std::string::npos) << s;
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM Data WHERE Channel_ID = " + id), c.left);
        EXPECT_EQ(window().statusText(),
                  QStringLiteral("Удаление данных: удалено записей: %1").arg(20 - c.left));
        if (c.filter) {
            // None of the rows the deletion aimed at is left.
            EXPECT_EQ(count("SELECT COUNT(*) FROM Data WHERE Channel_ID = " + id +
                            (c.matchingBox ? " AND Value >= 15" : " AND Value < 15")),
                      0);
        }
        // Other channels keep their rows; the controls are back; the table still shows the old rows.
        EXPECT_EQ(count("SELECT COUNT(*) FROM Data WHERE Channel_ID = " + std::to_string(ids.humidity)), 20);
        EXPECT_TRUE(w->btnAllDel()->isEnabled());
        EXPECT_TRUE(w->cbFilterMatching()->isEnabled());
        // The filter deletion stays enabled afterwards only where a filter had been applied.
        EXPECT_EQ(w->btnFilterDel()->isEnabled(), c.filter);
        // The window is closed so the next case can open a new main window.
        closeWindow();
    }
}

TEST_F(ChannelWindow, FilterDeleteIsOffUntilAFilterIsAppliedAndAgainAfterItIsCancelled) {
    fillDemo(6);
    openWindow();
    loadTree();
    TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->btnFilterDel()->isEnabled());
    EXPECT_TRUE(w->cbFilterMatching()->isChecked());
    EXPECT_FALSE(w->cbFilterNotMatching()->isChecked());
    QSignalSpy filtered(&window(), &TfrmMain::filterFinished);
    // The filter is applied with the panel's default choices; only its having run matters here.
    QTest::mouseClick(panel().btnFilter(), Qt::LeftButton);
    ASSERT_TRUE(filtered.count() > 0 || filtered.wait(20000));
    EXPECT_TRUE(w->btnFilterDel()->isEnabled());
    QSignalSpy reloaded(&window(), &TfrmMain::dataApplied);
    QTest::mouseClick(panel().btnFilterCancel(), Qt::LeftButton);
    // Cancelling disables the filter deletion at once and keeps it off after the reload.
    EXPECT_FALSE(w->btnFilterDel()->isEnabled());
    ASSERT_TRUE(reloaded.count() > 0 || reloaded.wait(20000));
    EXPECT_FALSE(w->btnFilterDel()->isEnabled());
    // Clicking either box unticks the other.
    QTest::mouseClick(w->cbFilterNotMatching(), Qt::LeftButton);
    EXPECT_FALSE(w->cbFilterMatching()->isChecked());
    QTest::mouseClick(w->cbFilterMatching(), Qt::LeftButton);
    EXPECT_FALSE(w->cbFilterNotMatching()->isChecked());
    EXPECT_TRUE(w->cbFilterMatching()->isChecked());
}

TEST_F(ChannelWindow, TheAdministrationPageOffersTheIndexAndAddsIt) {
    fillDemo(3);
    openWindow();
    loadTree();
    TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(w, nullptr);
    QSignalSpy shown(&window(), &TfrmMain::indexStateShown);
    // The index state is looked up only when the administration page is shown, and indexStateShown
    // reports the result.
    w->pages()->setCurrentIndex(TfrmChild::kAdminPage);
    ASSERT_TRUE(shown.count() > 0 || shown.wait(20000));
    EXPECT_EQ(w->indexStateLabel()->text(),
              QStringLiteral("Индекс данных по каналу и времени отсутствует. Добавить?"));
    EXPECT_TRUE(w->btnIndexAdd()->isEnabled());

    // Adding the index asks for confirmation, which the script answers with Yes.
    prompt_.script({common::Answer::Yes});
    shown.clear();
    QTest::mouseClick(w->btnIndexAdd(), Qt::LeftButton);
    // Creating the index can take longer, so this wait is 60 s instead of 20 s.
    ASSERT_TRUE(shown.wait(60000));
    EXPECT_EQ(w->indexStateLabel()->text(), QStringLiteral("Индекс данных по каналу и времени есть."));
    EXPECT_FALSE(w->btnIndexAdd()->isEnabled());
    EXPECT_EQ(promptTexts().back(), "Индекс данных по каналу и времени добавлен.");
    // information_schema.statistics holds one row per indexed column, so a count of 2 means the
    // index covers two columns.
    EXPECT_EQ(count("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = '" + database() +
                    "' AND index_name = 'data_channel_time'"),
              2);
}

} // namespace
} // namespace korvana::ui::testing
