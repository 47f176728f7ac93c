// printer_setup: a QPrinter set up for the operator's printer choice (PrinterChoice), and the
// reason, in the operator's words, when printing cannot start.
//
// - The system's default printer (the choice names no printer): printed there; when the system has
//   no default printer the reason says so and points to the print settings.
// - A named printer: printed there when the system has it, else the reason names it.
// - A PDF file: PDF output into the file; a missing name, a folder that does not exist or cannot
//   be written, a file that cannot be replaced are reasons (systemErrorText words the system's
//   answer).
// The texts start with a small letter, for "Не удалось начать печать: <reason>".
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "print/printer_choice.h"

class QPrinter;

namespace korvana::print {

// The system's printers and its default printer ("" when it has none), as the print system tells.
QStringList systemPrinterNames();
QString systemDefaultPrinterName();

// Sets `printer` up for `choice`, given the system's printers and default printer. nullopt when it
// can print, else why not; the printer is then left as it was.
std::optional<QString> setUpPrinter(QPrinter& printer, const PrinterChoice& choice,
                                    const QStringList& printers, const QString& defaultPrinter);

// Why a file cannot be written at `path` ("<path>: <reason>"); nullopt when its folder takes it.
std::optional<QString> outputFileProblem(const QString& path);

// The reason a printer that did not start gives: the output file's problem for PDF output, else
// that the printer (named) did not accept the job.
QString printerStartProblem(const QPrinter& printer);

} // namespace korvana::print
