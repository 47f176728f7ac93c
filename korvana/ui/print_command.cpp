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
//    status text becomes "Данные отправлены на печать". A paged channel window (its table pages
//    through a channel too large to hold) prints every row of its channel, or of its filter, on a
//    worker (printChannelRows): the preview shows the rows the window holds; the status bar tells
//    "Печать данных: прочитано записей: N", then "Печать данных: напечатано страниц: N из M";
//    closing the window or the program's end stops it ("Печать данных прервана").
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
#include <atomic>
#include <chrono>
#include <limits>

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
#include "ui/data_panel.h"
#include "ui/measurement_export.h"

namespace korvana::ui {

namespace {

// Every row of a channel (or of its filter) as the printer reads it: the texts the table shows, read
// from the archive page by page in the table's order (the layout reads the rows twice in order).
class ChannelPrintSource final : public print::PrintTableSource {
public:
    ChannelPrintSource(const ChannelExportTable& rows, std::vector<QString> headers,
                       std::vector<Qt::Alignment> alignments)
        : rows_(rows), headers_(std::move(headers)), alignments_(std::move(alignments)) {}
    int rowCount() const override {
        return static_cast<int>(std::min<std::size_t>(rows_.rowCount(), std::numeric_limits<int>::max()));
    }
    int columnCount() const override { return 3; }
    QString headerText(int column) const override { return headers_.at(static_cast<std::size_t>(column)); }
    QString cellText(int row, int column) const override {
        static constexpr int kColumns[] = {kTimeColumn, kValueColumn, kStatusColumn};
        return common::qt::fromCp(
            measurementCellText(rows_.row(static_cast<std::size_t>(row)), kColumns[column]));
    }
    Qt::Alignment alignment(int column) const override {
        return alignments_.at(static_cast<std::size_t>(column));
    }

private:
    const ChannelExportTable& rows_;
    std::vector<QString> headers_;
    std::vector<Qt::Alignment> alignments_;
};

// One table print of a whole channel at a time: the worker paints on the main window's printer.
std::atomic<bool> channelPrintRunning{false};

} // namespace

void TfrmMain::printChannelRows(TfrmChild& window, QPrinter& target, const TablePrintSettings& settings,
                                const QDateTime& now, const print::ScreenFonts& screen,
                                const print::PrintTableSource& shown) {
    // A paged channel prints every row of its channel, or of its filter as the table pages through
    // it, on a worker: the rows come from the archive a page at a time (read twice: the column
    // widths, then the pages) and the worker paints the pages, so neither the memory nor the window
    // waits for the channel's size. The status bar tells the rows read and the pages printed;
    // closing the window or the program's end stops it (the job is abandoned, a PDF file begun is
    // removed).
    auto report = [this](const std::string& text) { options_.prompt->error(programCaption(), text); };
    std::optional<FilterSettings> filter;
    if (window.filterOn()) {
        filter = filterWithCondition(window.condition(), {panel_->filterSettings(), window.Filter});
        if (!filter)
            return report(common::utf8ToCp1251(
                "Фильтр окна изменён на панели и не применён: примените его или отмените перед печатью."));
    }
    if (channelPrintRunning.exchange(true))
        return report(common::utf8ToCp1251("Печать данных ещё идёт: дождитесь её окончания."));
    std::vector<QString> headers;
    std::vector<Qt::Alignment> alignments;
    for (int c = 0; c < 3; ++c) {
        headers.push_back(shown.headerText(c));
        alignments.push_back(c == 0 ? Qt::Alignment(Qt::AlignLeft) : Qt::Alignment(Qt::AlignRight));
    }
    const QString statusBefore = statusText();
    setStatusText(QStringLiteral("Печать данных: прочитано записей: 0"));
    QPrinter* printer = &target;
    workers_.start([this, printer, settings, now, screen, headers, alignments, filter, statusBefore,
                    channelId = window.ChannelId, cancel = window.cancelFlag()] {
        using Clock = std::chrono::steady_clock;
        Clock::time_point shown = Clock::now();
        auto due = [&shown] {
            if (Clock::now() - shown < std::chrono::milliseconds(200))
                return false;
            shown = Clock::now();
            return true;
        };
        const QLocale russian(QLocale::Russian);
        std::optional<QString> failure;
        std::string error;
        bool stopped = false;
        try {
            ChannelExportTable rows(connection_, channelId, filter, cancel.get(), [&](std::size_t read) {
                if (due())
                    post([this, text = QStringLiteral("Печать данных: прочитано записей: %1")
                                           .arg(russian.toString(static_cast<qulonglong>(read)))] {
                        setStatusText(text);
                    });
            });
            rows.open();
            const ChannelPrintSource source(rows, headers, alignments);
            failure = print::printTable(*printer, source, settings, now, screen, [&](int page, int pages) {
                if (due() || page == pages)
                    post([this, text = QStringLiteral("Печать данных: напечатано страниц: %1 из %2")
                                           .arg(page)
                                           .arg(pages)] { setStatusText(text); });
            });
        } catch (const StatementCancelled&) {
            stopped = true;
        } catch (const std::exception& e) {
            error = e.what();
        }
        channelPrintRunning = false;
        post([this, failure, error, stopped, statusBefore] {
            if (stopped) {
                setStatusText(QStringLiteral("Печать данных прервана"));
            } else if (failure || !error.empty()) {
                setStatusText(statusBefore);
                options_.prompt->error(programCaption(),
                                       failure ? common::qt::toCp(*failure) : common::utf8ToCp1251(error));
            } else {
                setStatusText(QStringLiteral("Данные отправлены на печать"));
            }
        });
    });
}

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
    if (window->pagedChannel()) {
        printChannelRows(*window, *target, settings, now, screen, source);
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
