// "Печать...": the active channel window's measurement table through the print settings dialog
// onto the main window's printer (here a PDF printer, read back with pdftotext and pdfinfo from
// poppler-utils); the settings in [TablePrintSettings] of "Korvana.ini".
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include "print/print_dialog.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

class TablePrinting : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        ASSERT_TRUE(out_.isValid());
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setPageSize(QPageSize(QPageSize::A4));
        adjustOptions_ = [this](TfrmMain::Options& options) {
            options.printer = printer_.get();
            options.runPrintDialog = [this](print::TPrintSettingsDialog& dialog) {
                ++dialogs_;
                shownTitle_ = dialog.edTitle()->toPlainText();
                shownSettings_ = dialog.settings();
                return answer_ ? answer_(dialog) : false;
            };
        };
    }
    void TearDown() override {
        closeWindow(); // before the printer it uses goes
        ViewerTest::TearDown();
    }

    QString pdf(const char* name) {
        const QString path = out_.filePath(QString::fromLatin1(name));
        printer_->setOutputFileName(path);
        return path;
    }
    static QString pdfText(const QString& path, int page = 0) {
        QStringList args{QStringLiteral("-layout")};
        if (page > 0)
            args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                 << QString::number(page);
        QProcess tool;
        tool.start(QStringLiteral("pdftotext"), args << path << QStringLiteral("-"));
        EXPECT_TRUE(tool.waitForFinished(60000)) << "pdftotext (package poppler-utils) did not run";
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    static int pdfPages(const QString& path) {
        QProcess tool;
        tool.start(QStringLiteral("pdfinfo"), {path});
        EXPECT_TRUE(tool.waitForFinished(60000));
        const auto match = QRegularExpression(QStringLiteral("Pages:\\s*(\\d+)"))
                               .match(QString::fromUtf8(tool.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }
    // The measurement times in a text, in order.
    static QStringList timesIn(const QString& text) {
        QStringList times;
        auto it = QRegularExpression(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d"))
                      .globalMatch(text);
        while (it.hasNext())
            times << it.next().captured(0);
        return times;
    }
    static QStringList expectedTimes(int count) {
        QStringList times;
        const QDateTime first(QDate(2024, 3, 1), QTime(8, 0, 0));
        for (int i = 0; i < count; ++i)
            times << first.addSecs(60 * i).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        return times;
    }

    QTemporaryDir out_;
    std::unique_ptr<QPrinter> printer_;
    std::function<bool(print::TPrintSettingsDialog&)> answer_;
    int dialogs_ = 0;
    QString shownTitle_;
    TablePrintSettings shownSettings_;
};

TEST_F(TablePrinting, PrintingTwiceKeepsTheConfirmedSettingsAndTitlesEachTableWithItsWindowsCaption) {
    const DemoIds ids = fillDemo(0);
    addRows(ids.temperature, 150);
    addRows(ids.pressure, 7);
    writeSettingsFile(connectionSection() + "[TablePrintSettings]\r\nTitleText=" + cp("Старый заголовок") +
                      "\r\nTitleLines=" + cp("Старый\\nзаголовок") + "\r\nTitle=3\r\n");
    openWindow();
    loadTree();
    EXPECT_FALSE(window().actPrint()->isEnabled()); // no channel window yet
    TfrmChild* temperature = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(temperature, nullptr);
    window().appIdle();
    ASSERT_TRUE(window().actPrint()->isEnabled());

    // First print: the operator numbers the pages, repeats the header row, widens the left margin.
    answer_ = [](print::TPrintSettingsDialog& dialog) {
        dialog.cbPageNr()->setCurrentIndex(static_cast<int>(PrintPosition::ppBottomCenter));
        dialog.edPagePrefix()->setText(QStringLiteral("Стр. "));
        dialog.edPageNumSep()->setText(QStringLiteral(" из "));
        dialog.chbxRepeatRows()->setChecked(true);
        dialog.edLeft()->setValue(15);
        dialog.cbBorders()->setCurrentIndex(static_cast<int>(PrintBorders::pbSingle));
        return true;
    };
    const QString first = pdf("first.pdf");
    window().actPrint()->trigger();
    EXPECT_EQ(dialogs_, 1);
    EXPECT_EQ(shownTitle_, QStringLiteral("Цех-1|COM1|Термометр|Температура"));
    EXPECT_EQ(shownSettings_.Title, PrintPosition::ppTopCenter);
    EXPECT_EQ(window().statusText(), QStringLiteral("Данные отправлены на печать"));
    EXPECT_TRUE(promptTexts().empty());

    const int pages = pdfPages(first);
    ASSERT_GE(pages, 2);
    QStringList printed;
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const QString text = pdfText(first, page);
        EXPECT_TRUE(text.contains(QStringLiteral("Цех-1|COM1|Термометр|Температура")));
        EXPECT_FALSE(text.contains(QStringLiteral("Старый")));
        EXPECT_TRUE(text.contains(QStringLiteral("Код ошибки")));
        EXPECT_TRUE(text.contains(QStringLiteral("Стр. %1 из %2").arg(page).arg(pages)))
            << text.toStdString();
        printed << timesIn(text);
    }
    EXPECT_EQ(printed, expectedTimes(150)); // every row once, in order
    const QString all = pdfText(first);
    EXPECT_TRUE(all.contains(QStringLiteral("10.5"))) << "values are printed";
    EXPECT_TRUE(all.contains(QStringLiteral("84.5"))); // the last row's value, 10 + 0.5 * 149

    const std::string file = readSettingsFile();
    EXPECT_NE(file.find(cp("\r\nPagePrefix=\"Стр. \"\r\n")), std::string::npos) << file;
    EXPECT_NE(file.find("\r\nLeftSize=150\r\n"), std::string::npos);
    EXPECT_NE(file.find(cp("\r\nTitleText=Цех-1|COM1|Термометр|Температура\r\n")), std::string::npos);
    EXPECT_NE(file.find(std::string("[DataBase]\r\nIP=127.0.0.1")), std::string::npos)
        << "other sections stay";

    // Second print, of another window, confirmed as it opens: the first print's settings, this
    // window's caption.
    TfrmChild* pressure = tick(nodeOf({"Цех-1", "COM1", "Манометр", "Давление"}));
    ASSERT_NE(pressure, nullptr);
    ASSERT_EQ(window().activeChild(), pressure);
    answer_ = [](print::TPrintSettingsDialog&) { return true; };
    const QString second = pdf("second.pdf");
    window().actPrint()->trigger();
    EXPECT_EQ(dialogs_, 2);
    EXPECT_EQ(shownTitle_, QStringLiteral("Цех-1|COM1|Манометр|Давление"));
    EXPECT_EQ(shownSettings_.PagePrefix, cp("Стр. "));
    EXPECT_EQ(shownSettings_.LeftSize, 150);
    EXPECT_TRUE(shownSettings_.RepeatFixedRows);
    EXPECT_EQ(shownSettings_.Borders, PrintBorders::pbSingle);
    ASSERT_EQ(pdfPages(second), 1);
    const QString text = pdfText(second);
    EXPECT_TRUE(text.contains(QStringLiteral("Цех-1|COM1|Манометр|Давление")));
    EXPECT_FALSE(text.contains(QStringLiteral("Температура")));
    EXPECT_TRUE(text.contains(QStringLiteral("Стр. 1 из 1")));
    EXPECT_EQ(timesIn(text), expectedTimes(7));
}

TEST_F(TablePrinting, CancelSavesAndPrintsNothing) {
    fillDemo(4);
    const std::string before = connectionSection() + "[TablePrintSettings]\r\nBorders=2\r\n";
    writeSettingsFile(before);
    openWindow();
    loadTree();
    ASSERT_NE(tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"})), nullptr);
    const QString status = window().statusText();
    answer_ = [](print::TPrintSettingsDialog& dialog) {
        dialog.edLeft()->setValue(30);
        return false;
    };
    const QString path = pdf("cancelled.pdf");
    window().actPrint()->trigger();
    EXPECT_EQ(dialogs_, 1);
    EXPECT_EQ(shownSettings_.Borders, PrintBorders::pbDouble);
    EXPECT_EQ(readSettingsFile(), before);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(window().statusText(), status);
}

TEST_F(TablePrinting, AFailingPrintIsReportedAndLeavesTheStatus) {
    fillDemo(4);
    openWindow();
    loadTree();
    ASSERT_NE(tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"})), nullptr);
    const QString status = window().statusText();
    answer_ = [](print::TPrintSettingsDialog&) { return true; };
    printer_->setOutputFileName(out_.filePath(QStringLiteral("no/such/folder/table.pdf")));
    window().actPrint()->trigger();
    ASSERT_EQ(promptTexts().size(), 1u);
    EXPECT_EQ(promptTexts()[0].rfind("Не удалось начать печать: ", 0), 0u) << promptTexts()[0];
    EXPECT_EQ(window().statusText(), status);
}

TEST_F(TablePrinting, WithoutAChannelWindowNothingHappens) {
    openWindow();
    const QString status = window().statusText();
    window().printData();
    EXPECT_EQ(dialogs_, 0);
    EXPECT_TRUE(promptTexts().empty());
    EXPECT_EQ(window().statusText(), status);
}

} // namespace
} // namespace korvana::ui::testing
