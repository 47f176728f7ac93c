// TfrmMain::printData ("Печать..." and "Печать данных", clickMainBtn): prints the measurement table
// of the active channel window.
//
// 1. No active channel window: nothing happens.
// 2. The print settings are read from [TablePrintSettings] of the settings file (defaults for
//    missing keys); the title becomes the window's caption, whatever the file held.
// 3. The print settings dialog asg_PSD opens over the window's table (time, value and error code
//    columns; not the indicator column) and the main window's printer's paper, with the printer
//    chosen before ([Printer], the system's default printer at first). "Отмена" ends the
//    command: nothing is written, nothing printed.
// 4. "OK": the settings and the printer choice go back into the file, the whole table is printed
//    on the chosen printer (a PDF file, a printer of the system, its default printer), and the
//    status text becomes "Данные отправлены на печать".
// A step that fails (the file cannot be read or written, the printer cannot print) is reported to
// the operator with its text and the error picture: "Не удалось начать печать: " and the reason
// (no default printer, a printer the system does not have, a PDF file whose folder is missing or
// closed, ...). The command ends there and the status text stays as it was.
//
// The chart's print (chart_toolbar.cpp) prints on the same chosen printer.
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
#include "print/printer_choice.h"
#include "print/printer_setup.h"
#include "print/table_printer.h"
#include "ui/MDIChild.h"
#include "ui/MDIMain.h"

namespace korvana::ui {

void TfrmMain::printData() {
    TfrmChild* window = activeChild();
    if (!window)
        return;
    auto report = [this](const std::string& text) { options_.prompt->error(programCaption(), text); };

    TablePrintSettings settings;
    PrinterChoice choice;
    std::string error;
    if (!loadTablePrintSettings(options_.settingsPath, settings, error) ||
        !loadPrinterChoice(options_.settingsPath, choice, error)) {
        report(common::qt::cp("Не удалось прочитать настройки печати:\r") + common::utf8ToCp1251(error));
        return;
    }
    setPrintTitle(settings, common::qt::toCp(window->windowTitle()));

    // A paged channel prints the rows its window holds (its table's model covers rows not read).
    MeasurementModel held;
    if (window->model()->paged()) {
        held.setRows(window->rows());
        held.setHeaders({window->model()->headerData(kTimeColumn, Qt::Horizontal).toString(),
                         window->model()->headerData(kValueColumn, Qt::Horizontal).toString(),
                         window->model()->headerData(kStatusColumn, Qt::Horizontal).toString()});
    }
    const print::ModelTableSource source(window->model()->paged() ? held : *window->model(),
                                         {kTimeColumn, kValueColumn, kStatusColumn});
    const print::ScreenFonts screen{window->measurementTable()->font(),
                                    window->measurementTable()->horizontalHeader()->font()};
    const CivilSeconds moment = options_.now();
    const CalendarDate date = dateOf(moment);
    const TimeOfDay time = timeOf(moment);
    const QDateTime now(QDate(date.year, date.month, date.day), QTime(time.hour, time.minute, time.second));
    QPrinter& device = printer();

    print::TPrintSettingsDialog dialog(settings, source, device.pageLayout(), screen, now, this);
    dialog.setPrinterChoice(
        choice, options_.systemPrinters ? options_.systemPrinters() : print::systemPrinterNames(),
        options_.defaultPrinter ? options_.defaultPrinter() : print::systemDefaultPrinterName());
    const bool confirmed =
        options_.runPrintDialog ? options_.runPrintDialog(dialog) : dialog.exec() == QDialog::Accepted;
    if (!confirmed)
        return;
    settings = dialog.settings();
    choice = dialog.printerChoice();

    if (!savePrintSettingsAndPrinter(options_.settingsPath, settings, choice, error)) {
        report(common::qt::cp("Не удалось записать настройки печати:\r") + common::utf8ToCp1251(error));
        return;
    }
    QString problem;
    QPrinter* target = preparePrinter(choice, problem);
    if (!target) {
        report(common::qt::toCp(QStringLiteral("Не удалось начать печать: ") + problem));
        return;
    }
    if (const auto failure = print::printTable(*target, source, settings, now, screen)) {
        report(common::qt::toCp(*failure));
        return;
    }
    setStatusText(QStringLiteral("Данные отправлены на печать"));
}

QPrinter* TfrmMain::preparePrinter(const PrinterChoice& choice, QString& problem) {
    QPrinter& device = printer();
    if (options_.printer)
        return &device; // a printer given to the window is used as it is
    const QStringList printers =
        options_.systemPrinters ? options_.systemPrinters() : print::systemPrinterNames();
    const QString fallback =
        options_.defaultPrinter ? options_.defaultPrinter() : print::systemDefaultPrinterName();
    if (const auto failure = print::setUpPrinter(device, choice, printers, fallback)) {
        problem = *failure;
        return nullptr;
    }
    return &device;
}

} // namespace korvana::ui
