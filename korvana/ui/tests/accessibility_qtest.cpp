// What assistive tools read in the viewer: every status pane and every cell of the connection
// grid, the summary and the measurement table, read back through Qt's accessibility interfaces
// (those the Linux bridge serves: QAccessible::queryAccessibleInterface, text(Name) and
// text(Description)) and compared with what the control shows. A control that shows a changing
// text is read as that text; what it is stands in its description; the password is read as its
// dots. The read-back is printed as a table.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QTableWidget>
#include <cstdio>

#include "ui/fDBSettings.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

struct ReadBack {
    std::string control;
    QString shown; // what the control shows
    QString name;  // what a screen reader says
    QString description;
};

ReadBack readWidget(const std::string& control, QWidget* widget, const QString& shown) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    EXPECT_NE(a, nullptr) << control;
    if (!a)
        return {control, shown, {}, {}};
    return {control, shown, a->text(QAccessible::Name), a->text(QAccessible::Description)};
}

ReadBack readCell(const std::string& control, QAbstractItemView* view, int row, int column,
                  const QString& shown) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface* table = a ? a->tableInterface() : nullptr;
    EXPECT_NE(table, nullptr) << control;
    QAccessibleInterface* cell = table ? table->cellAt(row, column) : nullptr;
    EXPECT_NE(cell, nullptr) << control;
    if (!cell)
        return {control, shown, {}, {}};
    return {control, shown, cell->text(QAccessible::Name), cell->text(QAccessible::Description)};
}

void printTable(const char* title, const std::vector<ReadBack>& rows) {
    std::printf("%s\n| control | shown | read as (name) | description |\n|---|---|---|---|\n", title);
    for (const ReadBack& r : rows)
        std::printf("| %s | %s | %s | %s |\n", r.control.c_str(), r.shown.toStdString().c_str(),
                    r.name.toStdString().c_str(), r.description.toStdString().c_str());
}

class Accessibility : public ViewerTest {};

TEST_F(Accessibility, StatusPanesAndGridCellsAreReadAsTheTextsTheyShow) {
    fillDemo(4);
    openWindow();
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    loadTree();
    TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(w, nullptr);

    // The status bar: the clock, the load's progress (shown while a load runs) and the status pane.
    window().progressPane()->setText(QStringLiteral("Прочитано записей: 50 000"));
    std::vector<ReadBack> panes = {
        readWidget("clock", window().clockPane(), window().clockPane()->text()),
        readWidget("load progress", window().progressPane(), window().progressPane()->text()),
        readWidget("status", window().statusPane(), window().statusText()),
    };
    const QString descriptions[] = {QStringLiteral("Часы"), QStringLiteral("Ход загрузки"),
                                    QStringLiteral("Состояние")};
    ASSERT_EQ(window().statusText(), QStringLiteral("Загрузка данных из БД успешно завершена"));
    // The pane follows its text.
    window().setStatusText(QStringLiteral("Обновление данных ..."));
    panes.push_back(readWidget("status, changed", window().statusPane(), window().statusText()));
    printTable("Status bar", panes);
    for (std::size_t i = 0; i < panes.size(); ++i) {
        SCOPED_TRACE(panes[i].control);
        EXPECT_FALSE(panes[i].shown.isEmpty());
        EXPECT_EQ(panes[i].name, panes[i].shown);
        EXPECT_EQ(panes[i].description, descriptions[std::min<std::size_t>(i, 2)]);
    }
    // The channel window's index state on the "Админ" page follows its text the same way.
    w->setIndexState(QStringLiteral("Индекс данных по каналу и времени есть."), false);
    panes.push_back(readWidget("index state", w->indexStateLabel(), w->indexStateLabel()->text()));
    EXPECT_EQ(panes.back().name, QStringLiteral("Индекс данных по каналу и времени есть."));
    EXPECT_EQ(panes.back().description, QStringLiteral("Состояние индекса"));
    const ReadBack bar = readWidget("progress bar", window().progressBar(), {});
    EXPECT_EQ(bar.description, QStringLiteral("Ход загрузки"));

    // The connection dialog's grid, the password masked.
    TViewerSettings settings = window().settings();
    settings.IP = "db.local";
    settings.Password = "s3cret";
    TfrmDBSettings dialog(settings, prompt_, "/tmp/");
    std::vector<ReadBack> grid;
    for (int row = 0; row < 5; ++row) {
        const QString label = dialog.grid()->item(row, 0)->text();
        grid.push_back(readCell("connection " + label.trimmed().toStdString(), dialog.grid(), row, 0, label));
        grid.push_back(readCell("connection " + label.trimmed().toStdString() + ": value", dialog.grid(), row,
                                1, dialog.shownText(row)));
    }
    dialog.setCell(3, QStringLiteral("longer secret"));
    grid.push_back(readCell("connection password, changed", dialog.grid(), 3, 1, dialog.shownText(3)));
    printTable("Connection dialog", grid);
    for (const ReadBack& r : grid) {
        SCOPED_TRACE(r.control);
        EXPECT_EQ(r.name, r.shown);
        EXPECT_FALSE(r.name.contains(QStringLiteral("secret")));
        EXPECT_FALSE(r.name.contains(QStringLiteral("s3cret")));
    }
    EXPECT_EQ(grid[7].name, QString(6, QChar(0x25CF)));
    EXPECT_EQ(grid[1].description, QStringLiteral("IP адрес сервера"));
    EXPECT_EQ(grid[7].description, QStringLiteral("Пароль"));
    EXPECT_EQ(grid.back().name, QString(13, QChar(0x25CF)));

    // The channel window's summary (label and value) and measurement table.
    std::vector<ReadBack> summary;
    QTableWidget* s = w->summaryTable();
    for (int row = 0; row < s->rowCount(); ++row) {
        const QString label = s->item(row, 0)->text();
        summary.push_back(readCell("summary " + label.trimmed().toStdString(), s, row, 0, label));
        summary.push_back(readCell("summary " + label.trimmed().toStdString() + ": value", s, row, 1,
                                   s->item(row, 1)->text()));
    }
    QAbstractItemModel* m = w->measurementTable()->model();
    for (int row = 0; row < m->rowCount(); ++row)
        for (int column = kTimeColumn; column <= kStatusColumn; ++column)
            summary.push_back(readCell("measurement " + std::to_string(row) + "," + std::to_string(column),
                                       w->measurementTable(), row, column,
                                       m->index(row, column).data().toString()));
    printTable("Channel window", summary);
    for (std::size_t i = 0; i < summary.size(); ++i) {
        SCOPED_TRACE(summary[i].control);
        EXPECT_EQ(summary[i].name, summary[i].shown);
    }
    EXPECT_EQ(summary[23].shown, QStringLiteral("4")); // " Кол-во измерений"
    EXPECT_EQ(summary[23].description, QStringLiteral("Кол-во измерений"));
    EXPECT_EQ(summary[11].name, QStringLiteral("Температура")); // row 5, " Канал"
    EXPECT_EQ(summary[11].description, QStringLiteral("Канал"));
}

} // namespace
} // namespace korvana::ui::testing
