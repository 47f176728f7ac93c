// "Печать...": the active channel window's measurement table through the print settings dialog
// onto the main window's printer (here a PDF printer, read back with pdftotext and pdfinfo from
// poppler-utils); the settings in [TablePrintSettings] of "Korvana.ini".
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include "print/print_dialog.h"
#include "ui/MDIChild.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

// Each test plays the operator through answer_, which may change the print settings dialog and
// returns whether it is confirmed. SetUp fills adjustOptions_ so the main window gets this
// fixture's PDF printer, the printer list and default printer the test sets, and a dialog runner
// that records what the dialog opened with. When answer_ is empty, every dialog counts as
// cancelled.
class TablePrinting : public ViewerTest {
protected:
    // The lambdas capture this and read usePrinter_, systemPrinters_, defaultPrinter_ and answer_
    // each time they run. A test can therefore change them after SetUp, as long as it does so
    // before the window uses them.
    void SetUp() override {
        ViewerTest::SetUp();
        ASSERT_TRUE(out_.isValid());
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setOutputFormat(QPrinter::PdfFormat);
        // The page counts asserted below rest on this page size: 150 rows on at least two pages, 7
        // rows on one.
        printer_->setPageSize(QPageSize(QPageSize::A4));
        adjustOptions_ = [this](TfrmMain::Options& options) {
            // With usePrinter_ false, options.printer is left as it was, so the window prints
            // through the printer chosen in the dialog rather than this PDF printer.
            if (usePrinter_)
                options.printer = printer_.get();
            // The system's printers as this test says (never a real printer of the machine).
            options.systemPrinters = [this] { return systemPrinters_; };
            options.defaultPrinter = [this] { return defaultPrinter_; };
            // The title and settings are taken before answer_ runs, so shownTitle_ and
            // shownSettings_ hold what the dialog showed on opening, not what the operator then
            // changed. A false return means the dialog was cancelled.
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

    // Must be called before the print is triggered, because the file name set here is where the
    // next PDF is written. The returned path is used to read that PDF back.
    QString pdf(const char* name) {
        const QString path = out_.filePath(QString::fromLatin1(name));
        printer_->setOutputFileName(path);
        return path;
    }
    // The -layout option keeps each table row on one text line, so a row's date and time stay
    // together for timesIn. With page 0 the whole document is read; otherwise -f and -l limit
    // output to that one page. The "-" argument sends the text to standard output.
    static QString pdfText(const QString& path, int page = 0) {
        QStringList args{QStringLiteral("-layout")};
        if (page > 0)
            args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                 << QString::number(page);
        QProcess tool;
        tool.start(QStringLiteral("pdftotext"), args << path << QStringLiteral("-"));
        // If the tool never finishes, the expectation fails, but whatever output was read is still
        // returned.
        EXPECT_TRUE(tool.waitForFinished(60000)) << "pdftotext (package poppler-utils) did not run";
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    // Reads the "Pages: N" line from pdfinfo's output. A missing tool or an unreadable file gives
    // 0, so ASSERT_GE(pages, 2) fails instead of reading past an empty result.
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
        // The pattern has the same shape as expectedTimes produces, for example "01.03.2024
        // 08:00:00". Values such as "10.5" never match it.
        auto it = QRegularExpression(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d"))
                      .globalMatch(text);
        while (it.hasNext())
            times << it.next().captured(0);
        return times;
    }
    // Builds the times the tests expect addRows to have written: one row a minute from 01.03.2024
    // 08:00:00. For example, count 3 gives 08:00:00, 08:01:00 and 08:02:00.
    static QStringList expectedTimes(int count) {
        QStringList times;
        const QDateTime first(QDate(2024, 3, 1), QTime(8, 0, 0));
        for (int i = 0; i < count; ++i)
            times << first.addSecs(60 * i).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        return times;
    }

    // Holds every PDF the tests write and is removed with the fixture.
    QTemporaryDir out_;
    std::unique_ptr<QPrinter> printer_;
    bool usePrinter_ = true; // false: the window's own printer, set up from the printer choice
    QStringList systemPrinters_;
    QString defaultPrinter_;
    // Empty means every dialog is cancelled, because runPrintDialog then returns false.
    std::function<bool(print::TPrintSettingsDialog&)> answer_;
    // Counts how many times the dialog was run. A print that never reaches the dialog leaves it
    // unchanged.
    int dialogs_ = 0;
    QString shownTitle_;
    TablePrintSettings shownSettings_;
};

// The old TitleText stored in the file must give way to the active window's caption. The other
// settings confirmed in the first print must be saved and offered again when the second window is
// printed.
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
    // The print action is expected to become enabled only after appIdle has run with a channel
    // window active.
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

    // 150 rows must need more than one A4 page, so the page-number footer and the repeated header
    // row are checked on every page.
    const int pages = pdfPages(first);
    ASSERT_GE(pages, 2);
    QStringList printed;
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const QString text = pdfText(first, page);
        EXPECT_TRUE(text.contains(QStringLiteral("Цех-1|COM1|Термометр|Температура")));
        EXPECT_FALSE(text.contains(QStringLiteral("Старый")));
        EXPECT_TRUE(text.contains(QStringLiteral("Код ошибки")));
        // The footer is made from the prefix "Стр. ", the page number, the separator " из " and
        // the page count, so page 2 of 3 reads "Стр. 2 из 3". The << message is built only when
        // the check fails.
        EXPECT_TRUE(text.contains(QStringLiteral("Стр. %1 из %2").arg(page).arg(pages)))
            << text.toStdString();
        printed << timesIn(text);
    }
    // The times are joined page by page, so a row lost or printed twice at a page break would show
    // up here.
    EXPECT_EQ(printed, expectedTimes(150)); // every row once, in order
    const QString all = pdfText(first);
    // "10.5" is the value of the row at index 1: 10 + 0.5 * 1.
    EXPECT_TRUE(all.contains(QStringLiteral("10.5"))) << "values are printed";
    EXPECT_TRUE(all.contains(QStringLiteral("84.5"))); // the last row's value, 10 + 0.5 * 149

    const std::string file = readSettingsFile();
    EXPECT_NE(file.find(cp("\r\nPagePrefix=\"Стр. \"\r\n")), std::string::npos) << file;
    // The left margin of 15 set in the dialog is stored as 150.
    EXPECT_NE(file.find("\r\nLeftSize=150\r\n"), std::string::npos);
    // The saved title is the caption just printed, replacing "Старый заголовок".
    EXPECT_NE(file.find(cp("\r\nTitleText=Цех-1|COM1|Термометр|Температура\r\n")), std::string::npos);
    EXPECT_NE(file.find(std::string("[DataBase]\r\nIP=127.0.0.1")), std::string::npos)
        << "other sections stay";

    // Second print, of another window, confirmed as it opens: the first print's settings, this
    // window's caption.
    TfrmChild* pressure = tick(nodeOf({"Цех-1", "COM1", "Манометр", "Давление"}));
    ASSERT_NE(pressure, nullptr);
    // The print must apply to the pressure window, which tick is expected to have made active.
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
    // The 7 pressure rows fit on one page, so the footer reads "Стр. 1 из 1".
    ASSERT_EQ(pdfPages(second), 1);
    const QString text = pdfText(second);
    EXPECT_TRUE(text.contains(QStringLiteral("Цех-1|COM1|Манометр|Давление")));
    EXPECT_FALSE(text.contains(QStringLiteral("Температура")));
    EXPECT_TRUE(text.contains(QStringLiteral("Стр. 1 из 1")));
    EXPECT_EQ(timesIn(text), expectedTimes(7));
}

// The Borders value stored in the file must reach the dialog, where it appears as pbDouble. The
// margin changed in the dialog is then cancelled, so the settings file must stay unchanged byte
// for byte and no PDF may be created.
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
    // A cancelled dialog must not even begin the output file.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(window().statusText(), status);
}

// Output into a folder that does not exist makes the print fail to start. The error prompt must
// carry the path and the reason, and the status line must keep its earlier text.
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
    EXPECT_EQ(promptTexts()[0], "Не удалось начать печать: " +
                                    out_.filePath(QStringLiteral("no/such/folder/table.pdf")).toStdString() +
                                    ": нет такого файла или папки");
    EXPECT_EQ(prompt_.prompts()[0].icon, common::Icon::Error);
    EXPECT_EQ(window().statusText(), status);
}

// The window builds its own printer from the choice made in the dialog. The list must show, in
// order, a default entry naming the default printer, then the system printers, then "PDF-файл"
// last, which is why count() - 1 selects the PDF file.
TEST_F(TablePrinting, TheOperatorChoosesAPdfFileInTheDialogAndTheTableAndTheChartArePrintedThere) {
    usePrinter_ = false;
    systemPrinters_ = {QStringLiteral("Kyocera"), QStringLiteral("HP")};
    defaultPrinter_ = QStringLiteral("HP");
    fillDemo(6);
    openWindow();
    loadTree();
    TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
    ASSERT_NE(w, nullptr);
    const QString file = out_.filePath(QStringLiteral("Печать.pdf"));
    QStringList entries;
    QString shownFile;
    answer_ = [&](print::TPrintSettingsDialog& dialog) {
        for (int i = 0; i < dialog.cbPrinter()->count(); ++i)
            entries << dialog.cbPrinter()->itemText(i);
        shownFile = dialog.edPdfFile()->text();
        EXPECT_EQ(dialog.cbPrinter()->currentIndex(), 0); // the default printer at first
        EXPECT_FALSE(dialog.edPdfFile()->isEnabled());
        dialog.cbPrinter()->setCurrentIndex(dialog.cbPrinter()->count() - 1);
        EXPECT_TRUE(dialog.edPdfFile()->isEnabled());
        // A PDF choice with an empty file name must keep OK disabled.
        EXPECT_FALSE(dialog.btnOk()->isEnabled()); // a PDF file needs a name
        dialog.edPdfFile()->setText(file);
        EXPECT_TRUE(dialog.btnOk()->isEnabled());
        return true;
    };
    window().actPrint()->trigger();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Принтер по умолчанию (HP)"), QStringLiteral("Kyocera"),
                                    QStringLiteral("HP"), QStringLiteral("PDF-файл")}));
    EXPECT_TRUE(shownFile.isEmpty());
    // The << message reads promptTexts()[0] only when the check fails, which means the list is not
    // empty.
    EXPECT_TRUE(promptTexts().empty()) << promptTexts()[0];
    EXPECT_EQ(window().statusText(), QStringLiteral("Данные отправлены на печать"));
    EXPECT_TRUE(pdfText(file).contains(QStringLiteral("Код ошибки")));
    EXPECT_EQ(timesIn(pdfText(file)), expectedTimes(6));
    const std::string settings = readSettingsFile();
    // The choice of a PDF file is saved in its own [Printer] section, with ToFile=Y, an empty Name
    // and the file path.
    EXPECT_NE(settings.find("[Printer]\r\nToFile=Y\r\nName=\r\nFile=" + cp(file.toStdString()) + "\r\n"),
              std::string::npos)
        << settings;

    // The next time the dialog shows the choice; the chart is printed into the same file.
    answer_ = [&](print::TPrintSettingsDialog& dialog) {
        shownFile = dialog.edPdfFile()->text();
        EXPECT_EQ(dialog.cbPrinter()->currentText(), QStringLiteral("PDF-файл"));
        return false;
    };
    window().actPrint()->trigger();
    EXPECT_EQ(shownFile, file);
    // Removing the table's PDF means the text read below can only come from the chart print into
    // the same saved file.
    QFile::remove(file);
    window().visAction(TfrmMain::VisButton::Print)->trigger();
    EXPECT_TRUE(promptTexts().empty());
    EXPECT_TRUE(pdfText(file).contains(QStringLiteral("01.03.24"))) << "the chart's time axis";
}

// Each case writes a fresh settings file and opens a fresh window. Both the table print and the
// chart print must then fail before anything is printed, and each must report the same reason. The
// chart's message adds its own first line, separated by "\r".
TEST_F(TablePrinting, APrinterThatCannotPrintIsReportedWithItsReason) {
    usePrinter_ = false;
    struct Case {
        const char* name;
        std::string printerSection; // [Printer] in the settings file
        QStringList printers;
        QString defaultPrinter;
        std::string reason;
    };
    const std::string missing = out_.filePath(QStringLiteral("нет/t.pdf")).toStdString();
    const Case cases[] = {
        {"no default printer",
         "",
         {},
         {},
         "в системе не задан принтер по умолчанию — выберите принтер или PDF-файл в настройках печати "
         "(\"Печать...\")"},
        {"a printer the system no longer has",
         "[Printer]\r\nToFile=N\r\nName=Old\r\n",
         {QStringLiteral("HP")},
         QStringLiteral("HP"),
         "принтер \"Old\" не найден в системе — выберите другой в настройках печати (\"Печать...\")"},
        {"a PDF file in a missing folder",
         "[Printer]\r\nToFile=Y\r\nFile=" + cp(missing) + "\r\n",
         {},
         {},
         missing + ": нет такого файла или папки"},
    };
    fillDemo(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        systemPrinters_ = c.printers;
        defaultPrinter_ = c.defaultPrinter;
        writeSettingsFile(connectionSection() + c.printerSection);
        // The prompts are cleared so the expected count of 2 holds for each case on its own.
        prompt_.clear();
        openWindow();
        loadTree();
        ASSERT_NE(tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"})), nullptr);
        const QString status = window().statusText();
        answer_ = [](print::TPrintSettingsDialog&) { return true; };
        window().actPrint()->trigger();
        window().visAction(TfrmMain::VisButton::Print)->trigger();
        ASSERT_EQ(promptTexts().size(), 2u);
        EXPECT_EQ(promptTexts()[0], "Не удалось начать печать: " + c.reason);
        EXPECT_EQ(promptTexts()[1], "Не удалось напечатать график.\rНе удалось начать печать: " + c.reason);
        for (const auto& p : prompt_.prompts())
            EXPECT_EQ(p.icon, common::Icon::Error);
        EXPECT_EQ(window().statusText(), status);
        // The window is closed so the next case's openWindow reads that case's settings file.
        closeWindow();
    }
}

// A channel larger than its window holds prints every row of the channel (or of its filter), read
// from the archive on a worker that paints the pages, while the UI thread goes on.
class PagedTablePrinting : public TablePrinting {
protected:
    void SetUp() override {
        TablePrinting::SetUp();
        // The base hooks are copied into the new lambda first. Calling adjustOptions_ from inside
        // its own replacement would call the new lambda again instead of the printing hooks.
        auto printing = adjustOptions_;
        adjustOptions_ = [printing](TfrmMain::Options& options) {
            printing(options);
            options.allRowsLimit = 500;
            options.pagedRows = ChannelRowsOptions{50, 200, 300, 4096};
        };
    }
    TfrmChild* openLarge(int rows) {
        const DemoIds ids = fillDemo(0);
        addRows(ids.temperature, rows);
        sql("CREATE INDEX data_channel_time ON Data (CHANNEL_ID, DateTime)");
        openWindow();
        loadTree();
        TfrmChild* w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
        window().waitForWorkers(); // the count and the summary, which tell their own states
        return w;
    }
};

// 1200 rows make a paged channel whose window holds at most 200 rows, yet the print must hold all
// 1200. Right after the trigger, the status shows 0 rows read, so the pages are printed while
// trigger has already returned.
TEST_F(PagedTablePrinting, PrintsEveryRowOfTheChannelOrOfItsFilterInOrder) {
    constexpr int kRows = 1200;
    TfrmChild* w = openLarge(kRows);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->pagedChannel());
    EXPECT_LE(w->rows()->size(), 200u);
    answer_ = [](print::TPrintSettingsDialog&) { return true; };

    const QString whole = pdf("whole.pdf");
    int beats = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++beats; });
    // The timer counts only while the UI thread's event loop runs, so beats > 0 shows the UI
    // thread ran during the print.
    heartbeat.start(5);
    window().actPrint()->trigger();
    EXPECT_EQ(window().statusText(), QStringLiteral("Печать данных: прочитано записей: 0"));
    window().waitForWorkers();
    EXPECT_GT(beats, 0) << "the UI thread runs while the pages are printed";
    EXPECT_TRUE(promptTexts().empty());
    EXPECT_EQ(window().statusText(), QStringLiteral("Данные отправлены на печать"));
    EXPECT_EQ(timesIn(pdfText(whole)), expectedTimes(kRows)) << "every row once, in order";

    // The filter: the rows from 08:30 on (the time 10 + 0.5 * i > 25 keeps i > 30).
    panel().cbFilter1()->setCurrentIndex(1); // значение
    panel().cbFilter2()->setCurrentIndex(0); // >
    panel().edFilterValue()->setText(QStringLiteral("25"));
    QSignalSpy filtered(&window(), &TfrmMain::filterFinished);
    QTest::mouseClick(panel().btnFilter(), Qt::LeftButton);
    // filterFinished may have been emitted before wait() starts, so the count is checked first.
    ASSERT_TRUE(filtered.count() > 0 || filtered.wait(20000));
    window().waitForWorkers();
    const QString part = pdf("filtered.pdf");
    window().actPrint()->trigger();
    window().waitForWorkers();
    EXPECT_TRUE(promptTexts().empty());
    // mid(31) drops indexes 0 to 30, whose values go up to 10 + 0.5 * 30 = 25, which is not > 25.
    // The first row kept is index 31, with 25.5 at 08:31:00.
    EXPECT_EQ(timesIn(pdfText(part)), expectedTimes(kRows).mid(31));
}

// Closing the window in the middle of a 3000-row print must stop the worker, show the interrupted
// status without any prompt, and leave no partial PDF.
TEST_F(PagedTablePrinting, ClosingTheWindowStopsThePrintAndRemovesThePdfBegun) {
    TfrmChild* w = openLarge(3000);
    ASSERT_NE(w, nullptr);
    answer_ = [](print::TPrintSettingsDialog&) { return true; };
    const QString file = pdf("stopped.pdf");
    window().actPrint()->trigger();
    // The child's parent is the MDI subwindow, and closing that subwindow is what closes the
    // channel window.
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(sub, nullptr);
    sub->close();
    window().waitForWorkers();
    EXPECT_EQ(window().statusText(), QStringLiteral("Печать данных прервана"));
    EXPECT_TRUE(promptTexts().empty());
    EXPECT_FALSE(QFile::exists(file));
}

// printData with no channel window open must not open the dialog, show a prompt, or change the
// status.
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
