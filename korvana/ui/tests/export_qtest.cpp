// The spreadsheet export of the active channel window and the window's shared file-save dialog:
// files are read back by xlrd, the dialog is answered by a scripted chooser.
#include <QDir>
#include <QFile>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

#include "export/tests/table_read_back.h"
#include "export/tests/xls_test_support.h"
#include "ui/save_file_dialog.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

using xls::testing::readCsv;
using xls::testing::readWithXlrd;
using xls::testing::readXlsx;
using xls::testing::XlsBook;

// withDefaultExtension adds the chosen type's extension only when the last path part has none. A
// trailing dot is replaced, not doubled ("report." gives "report.xls"). A dot in a folder name
// such as "v1.2" does not count. Any existing extension is kept even when it is not the chosen
// type's ("report.frm"). An empty name stays empty.
TEST(SaveFileDialogName, GetsTheChosenTypesExtensionOnlyWhenItHasNone) {
    struct Case {
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {"/tmp/report", "/tmp/report.xls"},           {"/tmp/report.", "/tmp/report.xls"},
        {"/tmp/report.xls", "/tmp/report.xls"},       {"/tmp/report.frm", "/tmp/report.frm"},
        {"/tmp/v1.2/report", "/tmp/v1.2/report.xls"}, {"", ""},
    };
    // The typed text goes into the failure message so that a failing case can be told apart from
    // the others.
    for (const Case& c : cases)
        EXPECT_EQ(withDefaultExtension(QString::fromUtf8(c.typed), QStringLiteral("xls")),
                  QString::fromUtf8(c.expected))
            << c.typed;
}

TEST(SaveFileDialogName, StartsInTheProgramFolderAndFollowsTheLastChoice) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // The constructor's argument is the folder the first dialog opens in; the trailing slash
    // matters because the first folder shown is compared with it verbatim.
    SaveFileDialog dialog(dir.path() + QStringLiteral("/"));
    std::vector<QString> foldersShown;
    QString answer = dir.path() + QStringLiteral("/sub/chart");
    int type = 1;
    // The scripted chooser stands in for the real file dialog: it records the folder each call is
    // shown in and returns the current values of answer and type, which the test changes between
    // calls.
    dialog.setChooser([&](QWidget*, const QString&, const QString& folder, const std::vector<SaveFileType>&) {
        foldersShown.push_back(folder);
        return std::optional<SaveFileChoice>(SaveFileChoice{answer, type});
    });
    const std::vector<SaveFileType> types{{QStringLiteral("BMP (*.bmp)"), QStringLiteral("bmp")},
                                          {QStringLiteral("WMF (*.wmf)"), QStringLiteral("wmf")}};
    // Type 1 is WMF, so "chart" gets ".wmf"; the returned path keeps the folder the chooser gave,
    // and the returned index is the chooser's type.
    const auto first = dialog.ask(nullptr, QStringLiteral("t"), types);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, dir.path() + QStringLiteral("/sub/chart.wmf"));
    EXPECT_EQ(first->typeIndex, 1);
    // A blank name makes ask return no choice even though the chooser returned one; the chooser is
    // still called, so a second folder is recorded.
    answer = QStringLiteral("   ");
    EXPECT_FALSE(dialog.ask(nullptr, QStringLiteral("t"), types)) << "an empty name is no answer";
    ASSERT_EQ(foldersShown.size(), 2u);
    EXPECT_EQ(foldersShown[0], dir.path() + QStringLiteral("/"));
    // The second dialog opens in the folder of the last chosen file, written without a trailing
    // slash.
    EXPECT_EQ(foldersShown[1], dir.path() + QStringLiteral("/sub"));
}

// Drives the main window's export action on an open channel window, with the save dialog answered
// by answerDialog and every file written into the program folder home_.
class Export : public ViewerTest {
protected:
    // Opens the window of a channel and makes the save dialog answer `name` in the program folder
    // (or cancel when `name` is empty).
    TfrmChild* openChannel(const std::vector<std::string>& path) {
        openWindow();
        loadTree();
        // Returns the window that ticking the channel's tree node opens; callers check it for null
        // before using it.
        return tick(nodeOf(path));
    }
    void answerDialog(const QString& name, int type = 0) {
        // The lambda captures name and type by value, so one answerDialog call fixes the answer
        // for every later dialog until the next call. Each call records the dialog's title and
        // replaces the recorded type list with the one last shown.
        window().saveFileDialog().setChooser([this, name, type](QWidget*, const QString& title,
                                                                const QString&,
                                                                const std::vector<SaveFileType>& types) {
            titles_.push_back(title);
            typesShown_ = types;
            // An empty name is answered as a cancel.
            if (name.isEmpty())
                return std::optional<SaveFileChoice>();
            return std::optional<SaveFileChoice>(
                SaveFileChoice{home_.path() + QStringLiteral("/") + name, type});
        });
    }
    // Full path of an exported file in the program folder, in the form the read-back helpers take.
    std::filesystem::path file(const char* name) const {
        return std::filesystem::path(home_.path().toStdString()) / name;
    }

    // One entry per dialog shown; tests count these entries to tell whether the dialog appeared at
    // all.
    std::vector<QString> titles_;
    std::vector<SaveFileType> typesShown_;
};

TEST_F(Export, WritesTheTableAsANewWorkbookThenAppendsASheetPerExport) {
    fillDemo(25);
    TfrmChild* w = openChannel({"Цех-1", "COM1", "Термометр", "Температура"});
    ASSERT_NE(w, nullptr);
    // No extension is typed, so type 0's ".xls" is appended, as the status text below shows.
    answerDialog(QStringLiteral("архив"));

    window().actExport()->trigger();
    // The export runs on a worker, and waitForWorkers blocks until it ends so that the checks see
    // the finished file and status.
    window().waitForWorkers();
    ASSERT_EQ(titles_.size(), 1u);
    EXPECT_EQ(titles_[0], QStringLiteral("Экспорт данных в Excel"));
    // The types in this order give the indexes used across these tests: 0 is .xls, 1 is .xlsx, 2
    // is CSV with ";" and 3 is CSV with ",".
    const std::vector<QString> types{QStringLiteral("Файлы Microsoft Excel (*.xls)"),
                                     QStringLiteral("Файлы Microsoft Excel 2007 и новее (*.xlsx)"),
                                     QStringLiteral("CSV, разделитель ; (*.csv)"),
                                     QStringLiteral("CSV, разделитель , (*.csv)")};
    ASSERT_EQ(typesShown_.size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(typesShown_[i].description, types[i]) << i;
    EXPECT_EQ(window().statusText(), QStringLiteral("Данные экспортированы в файл архив.xls"));
    // No prompt means the export raised no message box.
    EXPECT_TRUE(promptTexts().empty());

    window().actExport()->trigger();
    window().waitForWorkers();
    // The file is read after the second export by xlrd, a reader independent of the writer.
    const XlsBook book = readWithXlrd(file("архив.xls"));
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_NE(book.sheets[0].name, book.sheets[1].name);
    for (const auto& sheet : book.sheets) {
        // .xls sheets hold data rows only, unlike the .xlsx and CSV files below, which start with
        // a header row.
        ASSERT_EQ(sheet.rows, 25u) << "data rows only, no header row";
        ASSERT_EQ(sheet.columns, 3u) << "time, value, error code";
        const QAbstractItemModel& table = *w->measurementTable()->model();
        for (std::size_t row = 0; row < sheet.rows; ++row) {
            const auto& cells = sheet.cells[row];
            const int r = static_cast<int>(row);
            ASSERT_EQ(cells[0].kind, 'd') << row;
            // Times are compared through the table's shown text. Its dd.MM.yyyy form is parsed and
            // reprinted as yyyy-MM-ddThh:mm:ss, the form the reader gives for a date cell (kind
            // 'd'). So the exported cell must be a real date, not text.
            const QString shown = table.index(r, kTimeColumn).data().toString(); // dd.MM.yyyy hh:mm:ss
            const QString iso = QDateTime::fromString(shown, QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                                    .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
            EXPECT_EQ(QString::fromStdString(cells[0].moment), iso) << row;
            ASSERT_EQ(cells[1].kind, 'n');
            // Numbers compare exactly as doubles parsed from the shown text, so the export must
            // keep the shown values digit for digit.
            EXPECT_EQ(cells[1].number, table.index(r, kValueColumn).data().toString().toDouble()) << row;
            ASSERT_EQ(cells[2].kind, 'n');
            EXPECT_EQ(cells[2].number, table.index(r, kStatusColumn).data().toString().toDouble()) << row;
        }
    }
    // Both sheets hold the same cells because the table did not change between the two exports.
    EXPECT_EQ(book.sheets[0].cells, book.sheets[1].cells);
}

TEST_F(Export, WritesXlsxAndBothCsvTypesWithTheTableTitlesAndReplacesTheFile) {
    fillDemo(12);
    TfrmChild* w = openChannel({"Цех-1", "COM1", "Термометр", "Температура"});
    ASSERT_NE(w, nullptr);
    const QAbstractItemModel& table = *w->measurementTable()->model();
    std::vector<std::string> titles;
    // Header titles of the exported columns; the loop takes kTimeColumn through kStatusColumn to
    // be consecutive.
    for (int c = kTimeColumn; c <= kStatusColumn; ++c)
        titles.push_back(table.headerData(c, Qt::Horizontal).toString().toStdString());
    ASSERT_EQ(titles[1], "Значение");
    auto shownTime = [&](int r) {
        return QDateTime::fromString(table.index(r, kTimeColumn).data().toString(),
                                     QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    };
    auto shownNumber = [&](int r, int c) { return table.index(r, c).data().toString().toDouble(); };

    struct Case {
        int type;
        const char* typed;
        const char* written;
    };
    // Names are typed without an extension; each type adds its own, and both CSV types add ".csv".
    const Case cases[] = {{1, "книга", "книга.xlsx"},
                          {2, "точка-с-запятой", "точка-с-запятой.csv"},
                          {3, "запятая", "запятая.csv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        answerDialog(QString::fromUtf8(c.typed), c.type);
        window().actExport()->trigger();
        window().waitForWorkers();
        window().actExport()->trigger(); // the second export replaces the first file
        window().waitForWorkers();
        EXPECT_TRUE(promptTexts().empty());
        EXPECT_EQ(window().statusText(),
                  QStringLiteral("Данные экспортированы в файл ") + QString::fromUtf8(c.written));
        // The .xlsx reader keys cells by 1-based {row, column}: row 1 holds the titles, and data
        // row r sits at row r + 2.
        if (c.type == 1) {
            const auto book = readXlsx(file(c.written));
            ASSERT_EQ(book.error, "");
            ASSERT_EQ(book.sheets.size(), 1u) << "replaced, not appended";
            const auto& sheet = book.sheets[0];
            ASSERT_EQ(sheet.rows, 13u) << "a header row and the data rows";
            for (std::size_t col = 0; col < 3; ++col)
                EXPECT_EQ(sheet.cells.at({1, col + 1}).value, titles[col]);
            for (int r = 0; r < 12; ++r) {
                const std::size_t row = static_cast<std::size_t>(r) + 2;
                // The time cell must be flagged as a date and read back in ISO form.
                EXPECT_TRUE(sheet.cells.at({row, 1}).date);
                EXPECT_EQ(QString::fromStdString(sheet.cells.at({row, 1}).value),
                          shownTime(r).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
                EXPECT_EQ(std::stod(sheet.cells.at({row, 2}).value), shownNumber(r, kValueColumn)) << r;
                EXPECT_EQ(std::stod(sheet.cells.at({row, 3}).value), shownNumber(r, kStatusColumn)) << r;
            }
            // The CSV checks below do not apply to the .xlsx case.
            continue;
        }
        // Type 2 is the ";" dialect and type 3 the "," one; the reader is told which separator to
        // split on.
        const bool semicolon = c.type == 2;
        const auto csv =
            readCsv(file(c.written), semicolon ? xls::CsvDialect::Semicolon : xls::CsvDialect::Comma);
        ASSERT_EQ(csv.error, "");
        // Thirteen records are the header plus 12 data rows; an appended second export would give
        // 26.
        ASSERT_EQ(csv.records.size(), 13u) << "one header row, not two: the file was replaced";
        EXPECT_EQ(csv.records[0], titles);
        for (int r = 0; r < 12; ++r) {
            const auto& record = csv.records[static_cast<std::size_t>(r) + 1];
            ASSERT_EQ(record.size(), 3u);
            // The ";" dialect writes times as dd.MM.yyyy hh:mm:ss, and the "," dialect as
            // yyyy-MM-dd hh:mm:ss.
            EXPECT_EQ(QString::fromStdString(record[0]),
                      shownTime(r).toString(semicolon ? QStringLiteral("dd.MM.yyyy hh:mm:ss")
                                                      : QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            QString value = QString::fromStdString(record[1]);
            // The ";" file must hold no '.' in values and the "," file no ','. So "21,5" is the
            // ";" form and "21.5" the "," form, and replacing ',' with '.' lets both parse for the
            // comparison.
            EXPECT_FALSE(value.contains(semicolon ? QLatin1Char('.') : QLatin1Char(','))) << record[1];
            EXPECT_EQ(value.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(),
                      shownNumber(r, kValueColumn))
                << r;
            // The status column holds whole numbers, so no separator handling is needed.
            EXPECT_EQ(QString::fromStdString(record[2]).toDouble(), shownNumber(r, kStatusColumn)) << r;
        }
    }
    // Any name containing ".tmp", hidden files included, counts as left over from writing.
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")),
              QStringList())
        << "no temporary files left behind";
}

// Writing into a folder that does not exist fails for each type tried. Each attempt adds one
// prompt naming the full path with the type's extension and the reason, and the status bar keeps
// its earlier text.
TEST_F(Export, AFileThatCannotBeWrittenIsReportedAndTheStatusKept) {
    fillDemo(3);
    ASSERT_NE(openChannel({"Цех-1", "COM1", "Термометр", "Температура"}), nullptr);
    const QString statusBefore = window().statusText();
    for (int type : {1, 2, 3}) {
        answerDialog(QStringLiteral("нет-папки/отчёт"), type);
        window().actExport()->trigger();
        window().waitForWorkers();
        const auto texts = promptTexts();
        // promptTexts accumulates over the iterations, so after the attempt with type n there are
        // n texts, and the newest is last.
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(type));
        // Type 1 writes .xlsx, while types 2 and 3 both write .csv.
        const std::string expected = "Не удалось записать файл «" + home_.path().toStdString() +
                                     "/нет-папки/отчёт." + (type == 1 ? "xlsx" : "csv") +
                                     "»: нет такого файла или папки.";
        EXPECT_EQ(texts.back(), expected) << type;
        EXPECT_EQ(window().statusText(), statusBefore);
    }
}

TEST_F(Export, AnEmptyTableWritesASheetWithoutCells) {
    fillDemo(0);
    ASSERT_NE(openChannel({"Цех-1", "COM2", "Счётчик", "Уровень"}), nullptr);
    // The name already ends with ".xls", so nothing is appended.
    answerDialog(QStringLiteral("пусто.xls"));
    window().actExport()->trigger();
    window().waitForWorkers();
    // Zero rows still give a readable workbook with a single sheet.
    const XlsBook book = readWithXlrd(file("пусто.xls"));
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].rows, 0u);
}

// The .xls type adds a sheet to an existing file. A file that is not a workbook is refused with
// one prompt naming it, and its bytes are left unchanged.
TEST_F(Export, AFileThatIsNotAWorkbookIsRefusedAndLeftAsItWas) {
    fillDemo(5);
    ASSERT_NE(openChannel({"Цех-1", "COM1", "Термометр", "Температура"}), nullptr);
    const QByteArray text("just some text, not a workbook\n");
    {
        // The file is closed at the end of this block, before the export opens it.
        QFile f(QString::fromStdString(file("notes.xls").string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const QString statusBefore = window().statusText();
    answerDialog(QStringLiteral("notes.xls"));
    window().actExport()->trigger();
    window().waitForWorkers();

    const auto texts = promptTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("notes.xls"), std::string::npos) << texts[0];
    EXPECT_EQ(window().statusText(), statusBefore);
    QFile f(QString::fromStdString(file("notes.xls").string()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), text);
    // Only notes.xls matches among names containing "xls", so no temporary copy of the workbook
    // remains.
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("xls")),
              QStringList{QStringLiteral("notes.xls")})
        << "no temporary file left behind";
}

TEST_F(Export, CancellingTheDialogOrNoWindowWritesNothing) {
    fillDemo(5);
    openWindow();
    answerDialog(QString());
    // Called directly with no channel window open: the chooser is never called, so titles_ stays
    // empty.
    window().exportData(); // no channel window: the dialog is not even shown
    EXPECT_TRUE(titles_.empty());

    loadTree();
    ASSERT_NE(tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"})), nullptr);
    const QString statusBefore = window().statusText();
    // Now the dialog is shown once and cancelled: the status, the folder and the prompts must all
    // stay as they were.
    window().actExport()->trigger();
    window().waitForWorkers();
    EXPECT_EQ(titles_.size(), 1u);
    EXPECT_EQ(window().statusText(), statusBefore);
    EXPECT_TRUE(QDir(home_.path()).entryList({QStringLiteral("*.xls")}, QDir::Files).isEmpty());
    EXPECT_TRUE(promptTexts().empty());
}

// A channel larger than its window holds: the export reads every row of it (or of its filter) from
// the archive on a worker, in the table's order, while the window's UI thread goes on.
class PagedExport : public Export {
protected:
    // 70000 rows fill the first .xls sheet's 65536 rows and put the remaining 4464 on a second
    // sheet.
    static constexpr int kRows = 70000; // two .xls sheets

    void SetUp() override {
        Export::SetUp();
        // The options are changed before any test opens the window. With a limit of 500 against
        // 70000 rows, the tests expect a paged window and check that with pagedChannel.
        adjustOptions_ = [](TfrmMain::Options& options) {
            options.allRowsLimit = 500;
            options.pagedRows = ChannelRowsOptions{50, 200, 300, 4096};
        };
    }
    // Three rows in each second from 2024-03-01 08:00:00, inserted against the time order; Value =
    // the row's place in the time order.
    TfrmChild* openLarge() {
        // fillDemo(0) gives the demo tree with no rows; the rows come from the insert below.
        const DemoIds ids = fillDemo(0);
        channel_ = ids.temperature;
        // p = seq * 7919 mod 70000 takes each value 0..69999 exactly once, since 7919 shares no
        // factor with 70000 = 2^4·5^4·7. Each p gets start + p DIV 3 seconds, Value p and Status p
        // % 4. Inserting by p % 5 and then descending makes insertion (DATA_ID) order differ from
        // time order.
        sql("INSERT INTO Data (Channel_ID, DateTime, Value, Status) SELECT " + std::to_string(channel_) +
            ", '2024-03-01 08:00:00' + INTERVAL (p DIV 3) SECOND, p, p % 4 FROM (SELECT (seq * 7919) % " +
            std::to_string(kRows) + " AS p FROM seq_0_to_" + std::to_string(kRows - 1) +
            ") s ORDER BY p % 5, p DESC");
        sql("CREATE INDEX data_channel_time ON Data (CHANNEL_ID, DateTime)");
        return openChannel({"Цех-1", "COM1", "Термометр", "Температура"});
    }
    // Reference order: the channel's values straight from the server, ordered by DateTime and then
    // DATA_ID, which the exported rows must follow, ties within one second included. condition is
    // appended verbatim, so it must start with " AND".
    std::vector<double> serverValues(const std::string& condition = "") {
        const auto result =
            server().query("SELECT Value FROM Data WHERE Channel_ID = " + std::to_string(channel_) +
                               condition + " ORDER BY DateTime, DATA_ID",
                           database());
        std::vector<double> values;
        for (std::size_t r = 0; r < result.rowCount(); ++r)
            values.push_back(result.number(r, 0));
        return values;
    }
    // Runs the export and waits for its end, counting the UI thread's heartbeats meanwhile.
    int exportAndCountBeats() {
        int beats = 0;
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++beats; });
        // The 5 ms timer fires only while the UI thread's event loop runs, so beats counted during
        // waitForWorkers show the thread was not blocked.
        heartbeat.start(5);
        window().actExport()->trigger();
        // trigger returns before any row is written; the status starts at zero records written.
        EXPECT_EQ(window().statusText(), QStringLiteral("Экспорт данных: записано записей: 0"));
        window().waitForWorkers();
        return beats;
    }

    // ID of the temperature channel, set by openLarge and used by serverValues.
    int channel_ = 0;
};

TEST_F(PagedExport, WritesEveryRowOfTheChannelInOrderOverTwoXlsSheets) {
    TfrmChild* w = openLarge();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->pagedChannel());
    EXPECT_LE(w->rows()->size(), 200u) << "the window holds a bounded run";
    const std::vector<double> order = serverValues();
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kRows));
    window().waitForWorkers(); // the count and the summary, which tell their own states
    answerDialog(QStringLiteral("канал.xls"));
    EXPECT_GT(exportAndCountBeats(), 0) << "the UI thread runs while the rows are written";
    EXPECT_EQ(window().statusText(), QStringLiteral("Данные экспортированы в файл канал.xls"));
    EXPECT_TRUE(promptTexts().empty());
    const XlsBook book = readWithXlrd(file("канал.xls"));
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, "Лист1");
    EXPECT_EQ(book.sheets[1].name, "Лист2");
    // The first sheet is full at 65536 rows, and the other 70000 - 65536 = 4464 rows go to the
    // second sheet.
    ASSERT_EQ(book.sheets[0].rows, 65536u);
    ASSERT_EQ(book.sheets[1].rows, static_cast<std::size_t>(kRows - 65536));
    std::size_t row = 0;
    for (const auto& sheet : book.sheets)
        for (std::size_t r = 0; r < sheet.rows; ++r, ++row) {
            ASSERT_EQ(sheet.cells[r][1].number, order[row]) << row;
            // Status is p % 4 of the row's Value p, so it is checked against the same reference
            // row.
            ASSERT_EQ(sheet.cells[r][2].number, static_cast<double>(static_cast<int>(order[row]) % 4)) << row;
        }
    // Row 0 is p 0, at the start time.
    EXPECT_EQ(book.sheets[0].cells[0][0].moment, "2024-03-01T08:00:00");
    EXPECT_EQ(book.sheets[1].cells.back()[0].moment, "2024-03-01T14:28:53"); // row 69999: 23333 s on
}

TEST_F(PagedExport, WritesExactlyTheFilteredRowsToEveryFormat) {
    TfrmChild* w = openLarge();
    ASSERT_NE(w, nullptr);
    panel().cbFilter1()->setCurrentIndex(1); // значение
    panel().cbFilter2()->setCurrentIndex(0); // >
    panel().edFilterValue()->setText(QStringLiteral("61999.5"));
    QSignalSpy filtered(&window(), &TfrmMain::filterFinished);
    QTest::mouseClick(panel().btnFilter(), Qt::LeftButton);
    // filterFinished may be emitted before the spy starts waiting, so an earlier count counts too.
    ASSERT_TRUE(filtered.count() > 0 || filtered.wait(20000));
    // The window's condition text is what the export's read of the archive is checked against
    // below.
    ASSERT_EQ(w->condition(), "Value > (61999.5)");
    const std::vector<double> kept = serverValues(" AND Value > 61999.5");
    // Value > 61999.5 keeps p 62000 through 69999, which is 8000 rows, or 70000 - 62000.
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(kRows - 62000));
    EXPECT_LE(w->rows()->size(), 200u);

    answerDialog(QStringLiteral("фильтр.xls"));
    exportAndCountBeats();
    const XlsBook book = readWithXlrd(file("фильтр.xls"));
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 1u);
    // .xls has no header row, so the sheet's rows equal kept.size(); the CSV and .xlsx files below
    // add one.
    ASSERT_EQ(book.sheets[0].rows, kept.size());
    for (std::size_t r = 0; r < kept.size(); ++r)
        ASSERT_EQ(book.sheets[0].cells[r][1].number, kept[r]) << r;

    answerDialog(QStringLiteral("фильтр"), 3); // CSV with ","
    exportAndCountBeats();
    const auto csv = readCsv(file("фильтр.csv"), xls::CsvDialect::Comma);
    ASSERT_EQ(csv.error, "");
    ASSERT_EQ(csv.records.size(), kept.size() + 1) << "a header row and the filtered rows";
    for (std::size_t r = 0; r < kept.size(); ++r)
        ASSERT_EQ(std::stod(csv.records[r + 1][1]), kept[r]) << r;

    answerDialog(QStringLiteral("фильтр"), 1); // .xlsx
    exportAndCountBeats();
    const auto xlsx = readXlsx(file("фильтр.xlsx"));
    ASSERT_EQ(xlsx.error, "");
    ASSERT_EQ(xlsx.sheets.size(), 1u);
    ASSERT_EQ(xlsx.sheets[0].rows, kept.size() + 1);
    // Only the first, middle and last rows are sampled; {r + 2, 2} skips the header and converts
    // to 1-based, and column 2 is Value.
    for (const std::size_t r : {std::size_t{0}, kept.size() / 2, kept.size() - 1})
        EXPECT_EQ(std::stod(xlsx.sheets[0].cells.at({r + 2, 2}).value), kept[r]) << r;
}

TEST_F(PagedExport, ClosingTheWindowStopsTheExportAndLeavesNoFile) {
    TfrmChild* w = openLarge();
    ASSERT_NE(w, nullptr);
    // Types 0 and 1 are stopped by closing the channel window's MDI subwindow, and type 2 by
    // closing the main window; as the last case, it ends the loop.
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        answerDialog(QStringLiteral("прервано"), type);
        window().actExport()->trigger();
        if (type < 2) {
            // Stopped while it runs: the window closes.
            auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
            ASSERT_NE(sub, nullptr);
            sub->close();
        } else {
            // The program ends while it runs.
            closeWindow();
        }
        // Once closeWindow has run, window_ holds no window, and the main-window checks are
        // skipped.
        if (window_)
            window().waitForWorkers();
        // Neither the target file under any extension nor any hidden or .tmp file may remain.
        EXPECT_EQ(QDir(home_.path()).entryList({QStringLiteral("прервано*")}, QDir::Files | QDir::Hidden),
                  QStringList());
        EXPECT_TRUE(QDir(home_.path())
                        .entryList(QDir::Files | QDir::Hidden)
                        .filter(QStringLiteral(".tmp"))
                        .isEmpty());
        if (window_) {
            EXPECT_EQ(window().statusText(), QStringLiteral("Экспорт данных прерван"));
            EXPECT_TRUE(promptTexts().empty());
            // The closed channel window is opened again for the next case.
            w = tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"}));
            ASSERT_NE(w, nullptr);
        }
    }
}

} // namespace
} // namespace korvana::ui::testing
