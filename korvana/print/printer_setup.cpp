/*
 * Turns a PrinterChoice into QPrinter settings and puts into the operator's words why printing
 * cannot go on. setUpPrinter checks the choice against the given printer list, the default printer
 * and, for PDF output, outputFileProblem before it sets the printer's format, file and name.
 * outputFileProblem probes the target with POSIX stat and access, and printerStartProblem reads a
 * printer whose painting did not begin to pick the matching reason.
 */
#include "print/printer_setup.h"

#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "common/qt/qt_text.h"
#include "common/system_error_text.h"

namespace korvana::print {

namespace {

// Shared by setUpPrinter and printerStartProblem for the case of no default printer.
const QString kNoDefaultPrinter = QStringLiteral(
    "в системе не задан принтер по умолчанию — выберите принтер или PDF-файл в настройках печати "
    "(\"Печать...\")");

QString reason(int error) {
    return QString::fromStdString(common::systemErrorText(error));
}

} // namespace

QStringList systemPrinterNames() {
    return QPrinterInfo::availablePrinterNames();
}

QString systemDefaultPrinterName() {
    return QPrinterInfo::defaultPrinterName();
}

// The checks run in order: empty path, the folder exists, it is a folder, then either an existing
// target that is not a folder and is writable, or a writable folder. For "/x/out.pdf" with no /x,
// stat on the folder fails and errno gives the reason.
std::optional<QString> outputFileProblem(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("не задано имя PDF-файла — задайте его в настройках печати (\"Печать...\")");
    const QFileInfo file(path);
    // Local 8-bit file names for the POSIX calls, made absolute so that a relative path is checked
    // against the current folder.
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    const QByteArray name = QFile::encodeName(file.absoluteFilePath());
    struct stat info {};
    if (::stat(folder.constData(), &info) != 0)
        return QStringLiteral("%1: %2").arg(path, reason(errno));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1: %2").arg(path, reason(ENOTDIR));
    if (::stat(name.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return QStringLiteral("%1: %2").arg(path, reason(EISDIR));
        if (::access(name.constData(), W_OK) != 0)
            return QStringLiteral("%1: %2").arg(path, reason(errno));
    } else if (::access(folder.constData(), W_OK) != 0) {
        return QStringLiteral("%1: %2").arg(path, reason(errno));
    }
    return std::nullopt;
}

std::optional<QString> setUpPrinter(QPrinter& printer, const PrinterChoice& choice,
                                    const QStringList& printers, const QString& defaultPrinter) {
    // The file is checked before the printer is touched, so a bad file leaves the printer as it
    // was.
    if (choice.toFile) {
        const QString file = common::qt::fromCp(choice.file);
        if (const auto problem = outputFileProblem(file))
            return problem;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return std::nullopt;
    }
    QString name = common::qt::fromCp(choice.name);
    if (name.isEmpty()) {
        if (defaultPrinter.isEmpty())
            return kNoDefaultPrinter;
        name = defaultPrinter;
    } else if (!printers.contains(name)) {
        return QStringLiteral("принтер \"%1\" не найден в системе — выберите другой в настройках печати "
                              "(\"Печать...\")")
            .arg(name);
    }
    // Clears a file name left by an earlier PDF choice before native output is selected.
    printer.setOutputFileName(QString());
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(name);
    if (!printer.isValid())
        return QStringLiteral("принтер \"%1\" недоступен").arg(name);
    return std::nullopt;
}

QString printerStartProblem(const QPrinter& printer) {
    // A printer without a print system (or without a printer in it) prints PDF and then needs a file.
    if (!printer.outputFileName().isEmpty() || printer.outputFormat() == QPrinter::PdfFormat) {
        // PDF output with neither a file nor a printer name is the no-default case. A file that
        // passes outputFileProblem but was still not created gets the plain message.
        if (printer.outputFileName().isEmpty() && printer.printerName().isEmpty())
            return kNoDefaultPrinter;
        if (const auto problem = outputFileProblem(printer.outputFileName()))
            return *problem;
        return QStringLiteral("%1: файл не удалось создать").arg(printer.outputFileName());
    }
    if (printer.printerName().isEmpty())
        return kNoDefaultPrinter;
    return QStringLiteral("принтер \"%1\" не принял задание").arg(printer.printerName());
}

} // namespace korvana::print
