// What assistive tools read in the collector: the status bar's panes and every cell of the
// settings dialog's connection grid, read back through Qt's accessibility interfaces (those the
// Linux bridge serves: QAccessible::queryAccessibleInterface, text(Name), text(Value),
// text(Description)) and compared with what the control shows. A control that shows a changing text is read
// as that text; what it is stands in its description; the password cell is read as its bullets. The read-back
// is printed as a table.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QTableWidget>
#include <cstdio>

#include "collector_window_fixture.h"
#include "windows/fdbset_u.h"

namespace brennik::ui::test {
namespace {

struct ReadBack {
    std::string control;
    QString shown;
    QString name;
    QString value;
    QString description;
};

ReadBack readWidget(const std::string& control, QWidget* widget) {
    const auto* label = qobject_cast<QLabel*>(widget);
    const QString shown = label ? label->text() : QString();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    EXPECT_NE(a, nullptr) << control;
    if (!a)
        return {control, shown, {}, {}, {}};
    return {control, shown, a->text(QAccessible::Name), a->text(QAccessible::Value),
            a->text(QAccessible::Description)};
}

ReadBack readCell(const std::string& control, QTableWidget* grid, int row, int column) {
    // What the cell shows is what its delegate draws (the password row's delegate masks it).
    const QModelIndex index = grid->model()->index(row, column);
    QString shown = index.data().toString();
    if (auto* masked = dynamic_cast<MaskedCellDelegate*>(grid->itemDelegateForIndex(index)))
        shown = masked->shownText(index);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(grid);
    QAccessibleTableInterface* table = a ? a->tableInterface() : nullptr;
    QAccessibleInterface* cell = table ? table->cellAt(row, column) : nullptr;
    EXPECT_NE(cell, nullptr) << control;
    if (!cell)
        return {control, shown, {}, {}, {}};
    return {control, shown, cell->text(QAccessible::Name), cell->text(QAccessible::Value),
            cell->text(QAccessible::Description)};
}

void printTable(const char* title, const std::vector<ReadBack>& rows) {
    std::printf("%s\n| control | shown | name | value | description |\n|---|---|---|---|---|\n", title);
    for (const ReadBack& r : rows)
        std::printf("| %s | %s | %s | %s | %s |\n", r.control.c_str(), r.shown.toStdString().c_str(),
                    r.name.toStdString().c_str(), r.value.toStdString().c_str(),
                    r.description.toStdString().c_str());
}

// The value, when a tool reads one, is what the control shows as well (never a fixed name, never
// the password).
void expectValueFollowsTheText(const ReadBack& r) {
    if (!r.value.isEmpty()) {
        EXPECT_EQ(r.value.trimmed(), r.shown.trimmed());
    }
}

class Accessibility : public CollectorWindowTest {};

TEST_F(Accessibility, StatusPanesAndSettingsGridCellsAreReadAsTheTextsTheyShow) {
    TfrmMain& w = makeWindow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.projectNew(); // the project pane and the message pane show texts
    processEvents();

    struct Pane {
        const char* control;
        QLabel* label;
        const char* description;
    };
    const Pane panes[] = {{"clock", w.clockPane(), "Время"},
                          {"project state", w.projectPane(), "Состояние проекта"},
                          {"exchange state", w.exchangePane(), "Состояние обмена"},
                          {"message", w.messagePane(), "Сообщение"}};
    std::vector<ReadBack> read;
    for (const Pane& p : panes)
        read.push_back(readWidget(p.control, p.label));
    // A pane follows its text.
    w.messagePane()->setText(QStringLiteral("Открыт проект - plant.net"));
    read.push_back(readWidget("message, changed", w.messagePane()));
    printTable("Status bar", read);
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(read[i].control);
        EXPECT_FALSE(read[i].shown.isEmpty());
        EXPECT_EQ(read[i].name, read[i].shown);
        expectValueFollowsTheText(read[i]);
        EXPECT_EQ(read[i].description, QString::fromUtf8(panes[std::min<std::size_t>(i, 3)].description));
    }
    EXPECT_EQ(read[1].shown, QStringLiteral("Текущий проект изменен"));

    // The settings dialog's connection grid.
    CollectorContext context{w.tree(), w.ops(), w.bus(), prompt, ui, dir()};
    TCollectorSettings settings;
    settings.IP = "db.local";
    settings.Name = "archive";
    settings.Password = "s3cret";
    settings.Port = 3307;
    TfrmDBSet dialog(
        context, settings, [](bool) {}, [] {});
    auto* grid = dialog.findChild<QTableWidget*>(QStringLiteral("ASG"));
    ASSERT_NE(grid, nullptr);
    std::vector<ReadBack> cells;
    for (int row = 0; row < TfrmDBSet::GridRows; ++row) {
        const std::string caption = grid->item(row, 0)->text().trimmed().toStdString();
        cells.push_back(readCell("settings " + caption, grid, row, 0));
        cells.push_back(readCell("settings " + caption + ": value", grid, row, 1));
    }
    grid->item(TfrmDBSet::RowPassword, 1)->setText(QStringLiteral("longer secret"));
    grid->item(TfrmDBSet::RowHost, 1)->setText(QStringLiteral("10.0.0.7"));
    cells.push_back(readCell("settings password, changed", grid, TfrmDBSet::RowPassword, 1));
    cells.push_back(readCell("settings host, changed", grid, TfrmDBSet::RowHost, 1));
    printTable("Settings dialog", cells);
    for (const ReadBack& r : cells) {
        SCOPED_TRACE(r.control);
        EXPECT_EQ(r.name, r.shown.trimmed());
        expectValueFollowsTheText(r);
        for (const QString& read : {r.name, r.value, r.description})
            EXPECT_FALSE(read.contains(QStringLiteral("secret")) || read.contains(QStringLiteral("s3cret")));
    }
    EXPECT_EQ(cells[1].name, QStringLiteral("db.local"));
    EXPECT_EQ(cells[1].description, QStringLiteral("IP адрес сервера"));
    EXPECT_EQ(cells[7].name.size(), 6);
    EXPECT_EQ(cells[7].description, QStringLiteral("Пароль"));
    EXPECT_EQ(cells[9].name, QStringLiteral("3307"));
    EXPECT_EQ(cells[10].name.size(), 13);
    EXPECT_EQ(cells[11].name, QStringLiteral("10.0.0.7"));
}

} // namespace
} // namespace brennik::ui::test
