// The printer set up for the operator's choice: the system's default printer, a named printer, a
// PDF file; and the reason in the operator's words when it cannot print.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "common/cp1251.h"
#include "print/printer_setup.h"

namespace korvana::print {
namespace {

TEST(PrinterSetup, EachChoiceGivesItsPrinterOrTheReasonWhyNot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder with mode 0500 lets its owner list and enter it but not create files in it.
    const QString closed = dir.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkdir(closed));
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0500), 0);
    const bool rootWrites = ::access(QFile::encodeName(closed).constData(), W_OK) == 0; // root ignores modes
    // The Cyrillic file name checks that the path reaches the printer intact after the CP1251
    // round trip.
    const std::string good = dir.filePath(QStringLiteral("отчёт.pdf")).toStdString();
    const std::string missingFolder = dir.filePath(QStringLiteral("нет/отчёт.pdf")).toStdString();
    const std::string inClosed = (closed + QStringLiteral("/a.pdf")).toStdString();

    // Each case gives the choice, the printer names the system offers, its default printer and the
    // reason expected, if any.
    const struct {
        const char* what;
        PrinterChoice choice;
        QStringList printers;
        QString defaultPrinter;
        std::optional<QString> reason; // nullopt: it can print
    } cases[] = {
        {"no default printer", {}, {}, {}, QStringLiteral("в системе не задан принтер по умолчанию")},
        {"a named printer the system lacks",
         {false, common::utf8ToCp1251("Бухгалтерия"), {}},
         {QStringLiteral("Lab")},
         QStringLiteral("Lab"),
         QStringLiteral("принтер \"Бухгалтерия\" не найден в системе")},
        {"PDF without a name", {true, {}, {}}, {}, {}, QStringLiteral("не задано имя PDF-файла")},
        {"PDF in a missing folder",
         {true, {}, common::utf8ToCp1251(missingFolder)},
         {},
         {},
         QString::fromStdString(missingFolder) + QStringLiteral(": нет такого файла или папки")},
        {"PDF in a closed folder",
         {true, {}, common::utf8ToCp1251(inClosed)},
         {},
         {},
         rootWrites ? std::nullopt
                    : std::optional<QString>(QString::fromStdString(inClosed) +
                                             QStringLiteral(": доступ запрещён"))},
        {"PDF file", {true, {}, common::utf8ToCp1251(good)}, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QPrinter printer;
        // The output file is set first, so a failing case can show that the printer was left as it
        // was.
        printer.setOutputFileName(QStringLiteral("/before.pdf"));
        const std::optional<QString> reason = setUpPrinter(printer, c.choice, c.printers, c.defaultPrinter);
        // Whether a reason is returned must match the case. Its text is checked only by prefix, so
        // more may follow it.
        ASSERT_EQ(reason.has_value(), c.reason.has_value()) << (reason ? reason->toStdString() : "prints");
        if (reason) {
            EXPECT_TRUE(reason->startsWith(*c.reason)) << reason->toStdString();
            EXPECT_EQ(printer.outputFileName(), QStringLiteral("/before.pdf")); // left as it was
        } else {
            EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
            // On success the printer writes PDF to the choice's file, converted from CP1251 to
            // UTF-8.
            EXPECT_EQ(printer.outputFileName(), QString::fromStdString(common::cp1251ToUtf8(c.choice.file)));
        }
    }
    ::chmod(QFile::encodeName(closed).constData(), 0700);
}

TEST(PrinterSetup, APrinterThatDoesNotStartSaysWhy) {
    QPrinter noPrinter;
    // With an empty file name and an empty printer name, there is nothing to print to.
    noPrinter.setOutputFileName(QString());
    noPrinter.setPrinterName(QString());
    // Without a print system Qt prints PDF and needs a file: the operator learns there is no printer.
    EXPECT_FALSE(printerStartProblem(noPrinter).isEmpty());
    EXPECT_TRUE(
        printerStartProblem(noPrinter).startsWith(QStringLiteral("в системе не задан принтер по умолчанию")))
        << printerStartProblem(noPrinter).toStdString();

    QPrinter pdf;
    pdf.setOutputFormat(QPrinter::PdfFormat);
    // The folder does not exist, so the printer cannot start, and the reason is the path followed
    // by the system's message.
    pdf.setOutputFileName(QStringLiteral("/nonexistent-folder/a.pdf"));
    EXPECT_EQ(printerStartProblem(pdf),
              QStringLiteral("/nonexistent-folder/a.pdf: нет такого файла или папки"));
}

} // namespace
} // namespace korvana::print
