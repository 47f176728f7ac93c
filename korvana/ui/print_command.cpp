// TfrmMain::printData ("Печать..." and "Печать данных", clickMainBtn): prints the measurement table
// of the active channel window.
//
// 1. No active channel window: nothing happens.
// 2. The print settings are read from [TablePrintSettings] of the settings file (defaults for
//    missing keys); the title becomes the window's caption, whatever the file held.
// 3. The print settings dialog asg_PSD opens over the window's table (time, value and error code
//    columns; not the indicator column) and the main window's printer's paper. "Отмена" ends the
//    command: nothing is written, nothing printed.
// 4. "OK": the settings go back into the file, the whole table is printed on the main window's
//    printer, and the status text becomes "Данные отправлены на печать".
// A step that fails (the file cannot be read or written, the printer cannot print) is reported to
// the operator with its text; the command ends there and the status text stays as it was.
#include <QDateTime>
#include <QHeaderView>
#include <QPrinter>
#include <QTableView>

#include "common/qt/qt_text.h"
#include "core/measurement.h"
#include "core/viewer_texts.h"
#include "print/print_dialog.h"
#include "print/print_settings.h"
#include "print/print_table_source.h"
#include "print/table_printer.h"
#include "ui/MDIChild.h"
#include "ui/MDIMain.h"

namespace korvana::ui {

void TfrmMain::printData() {
    TfrmChild* window = activeChild();
    if (!window)
        return;
    auto report = [this](const std::string& text) {
        options_.prompt->warn(programCaption(), text, common::Buttons::Ok, common::Answer::Ok);
    };

    TablePrintSettings settings;
    std::string error;
    if (!loadTablePrintSettings(options_.settingsPath, settings, error)) {
        report(common::qt::cp("Не удалось прочитать настройки печати из файла ") + options_.settingsPath +
               "\r" + error);
        return;
    }
    setPrintTitle(settings, common::qt::toCp(window->windowTitle()));

    const print::ModelTableSource source(*window->model(), {kTimeColumn, kValueColumn, kStatusColumn});
    const print::ScreenFonts screen{window->measurementTable()->font(),
                                    window->measurementTable()->horizontalHeader()->font()};
    const CivilSeconds moment = options_.now();
    const CalendarDate date = dateOf(moment);
    const TimeOfDay time = timeOf(moment);
    const QDateTime now(QDate(date.year, date.month, date.day), QTime(time.hour, time.minute, time.second));
    QPrinter& device = printer();

    print::TPrintSettingsDialog dialog(settings, source, device.pageLayout(), screen, now, this);
    const bool confirmed =
        options_.runPrintDialog ? options_.runPrintDialog(dialog) : dialog.exec() == QDialog::Accepted;
    if (!confirmed)
        return;
    settings = dialog.settings();

    if (!saveTablePrintSettings(options_.settingsPath, settings, error)) {
        report(common::qt::cp("Не удалось записать настройки печати в файл ") + options_.settingsPath + "\r" +
               error);
        return;
    }
    if (const auto failure = print::printTable(device, source, settings, now, screen)) {
        report(common::qt::toCp(*failure));
        return;
    }
    setStatusText(QStringLiteral("Данные отправлены на печать"));
}

} // namespace korvana::ui
