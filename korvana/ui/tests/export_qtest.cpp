// The spreadsheet export of the active channel window and the window's shared file-save dialog:
// files are read back by xlrd, the dialog is answered by a scripted chooser.
#include <QDir>
#include <QFile>
#include <QTableView>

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
    for (const Case& c : cases)
        EXPECT_EQ(withDefaultExtension(QString::fromUtf8(c.typed), QStringLiteral("xls")),
                  QString::fromUtf8(c.expected))
            << c.typed;
}

TEST(SaveFileDialogName, StartsInTheProgramFolderAndFollowsTheLastChoice) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    SaveFileDialog dialog(dir.path() + QStringLiteral("/"));
    std::vector<QString> foldersShown;
    QString answer = dir.path() + QStringLiteral("/sub/chart");
    int type = 1;
    dialog.setChooser([&](QWidget*, const QString&, const QString& folder, const std::vector<SaveFileType>&) {
        foldersShown.push_back(folder);
        return std::optional<SaveFileChoice>(SaveFileChoice{answer, type});
    });
    const std::vector<SaveFileType> types{{QStringLiteral("BMP (*.bmp)"), QStringLiteral("bmp")},
                                          {QStringLiteral("WMF (*.wmf)"), QStringLiteral("wmf")}};
    const auto first = dialog.ask(nullptr, QStringLiteral("t"), types);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, dir.path() + QStringLiteral("/sub/chart.wmf"));
    EXPECT_EQ(first->typeIndex, 1);
    answer = QStringLiteral("   ");
    EXPECT_FALSE(dialog.ask(nullptr, QStringLiteral("t"), types)) << "an empty name is no answer";
    ASSERT_EQ(foldersShown.size(), 2u);
    EXPECT_EQ(foldersShown[0], dir.path() + QStringLiteral("/"));
    EXPECT_EQ(foldersShown[1], dir.path() + QStringLiteral("/sub"));
}

class Export : public ViewerTest {
protected:
    // Opens the window of a channel and makes the save dialog answer `name` in the program folder
    // (or cancel when `name` is empty).
    TfrmChild* openChannel(const std::vector<std::string>& path) {
        openWindow();
        loadTree();
        return tick(nodeOf(path));
    }
    void answerDialog(const QString& name, int type = 0) {
        window().saveFileDialog().setChooser([this, name, type](QWidget*, const QString& title,
                                                                const QString&,
                                                                const std::vector<SaveFileType>& types) {
            titles_.push_back(title);
            typesShown_ = types;
            if (name.isEmpty())
                return std::optional<SaveFileChoice>();
            return std::optional<SaveFileChoice>(
                SaveFileChoice{home_.path() + QStringLiteral("/") + name, type});
        });
    }
    std::filesystem::path file(const char* name) const {
        return std::filesystem::path(home_.path().toStdString()) / name;
    }

    std::vector<QString> titles_;
    std::vector<SaveFileType> typesShown_;
};

TEST_F(Export, WritesTheTableAsANewWorkbookThenAppendsASheetPerExport) {
    fillDemo(25);
    TfrmChild* w = openChannel({"Цех-1", "COM1", "Термометр", "Температура"});
    ASSERT_NE(w, nullptr);
    answerDialog(QStringLiteral("архив"));

    window().actExport()->trigger();
    ASSERT_EQ(titles_.size(), 1u);
    EXPECT_EQ(titles_[0], QStringLiteral("Экспорт данных в Excel"));
    const std::vector<QString> types{QStringLiteral("Файлы Microsoft Excel (*.xls)"),
                                     QStringLiteral("Файлы Microsoft Excel 2007 и новее (*.xlsx)"),
                                     QStringLiteral("CSV, разделитель ; (*.csv)"),
                                     QStringLiteral("CSV, разделитель , (*.csv)")};
    ASSERT_EQ(typesShown_.size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(typesShown_[i].description, types[i]) << i;
    EXPECT_EQ(window().statusText(), QStringLiteral("Данные экспортированы в файл архив.xls"));
    EXPECT_TRUE(promptTexts().empty());

    window().actExport()->trigger();
    const XlsBook book = readWithXlrd(file("архив.xls"));
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_NE(book.sheets[0].name, book.sheets[1].name);
    for (const auto& sheet : book.sheets) {
        ASSERT_EQ(sheet.rows, 25u) << "data rows only, no header row";
        ASSERT_EQ(sheet.columns, 3u) << "time, value, error code";
        const QAbstractItemModel& table = *w->measurementTable()->model();
        for (std::size_t row = 0; row < sheet.rows; ++row) {
            const auto& cells = sheet.cells[row];
            const int r = static_cast<int>(row);
            ASSERT_EQ(cells[0].kind, 'd') << row;
            const QString shown = table.index(r, kTimeColumn).data().toString(); // dd.MM.yyyy hh:mm:ss
            const QString iso = QDateTime::fromString(shown, QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                                    .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
            EXPECT_EQ(QString::fromStdString(cells[0].moment), iso) << row;
            ASSERT_EQ(cells[1].kind, 'n');
            EXPECT_EQ(cells[1].number, table.index(r, kValueColumn).data().toString().toDouble()) << row;
            ASSERT_EQ(cells[2].kind, 'n');
            EXPECT_EQ(cells[2].number, table.index(r, kStatusColumn).data().toString().toDouble()) << row;
        }
    }
    EXPECT_EQ(book.sheets[0].cells, book.sheets[1].cells);
}

TEST_F(Export, WritesXlsxAndBothCsvTypesWithTheTableTitlesAndReplacesTheFile) {
    fillDemo(12);
    TfrmChild* w = openChannel({"Цех-1", "COM1", "Термометр", "Температура"});
    ASSERT_NE(w, nullptr);
    const QAbstractItemModel& table = *w->measurementTable()->model();
    std::vector<std::string> titles;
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
    const Case cases[] = {{1, "книга", "книга.xlsx"},
                          {2, "точка-с-запятой", "точка-с-запятой.csv"},
                          {3, "запятая", "запятая.csv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        answerDialog(QString::fromUtf8(c.typed), c.type);
        window().actExport()->trigger();
        window().actExport()->trigger(); // the second export replaces the first file
        EXPECT_TRUE(promptTexts().empty());
        EXPECT_EQ(window().statusText(),
                  QStringLiteral("Данные экспортированы в файл ") + QString::fromUtf8(c.written));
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
                EXPECT_TRUE(sheet.cells.at({row, 1}).date);
                EXPECT_EQ(QString::fromStdString(sheet.cells.at({row, 1}).value),
                          shownTime(r).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
                EXPECT_EQ(std::stod(sheet.cells.at({row, 2}).value), shownNumber(r, kValueColumn)) << r;
                EXPECT_EQ(std::stod(sheet.cells.at({row, 3}).value), shownNumber(r, kStatusColumn)) << r;
            }
            continue;
        }
        const bool semicolon = c.type == 2;
        const auto csv =
            readCsv(file(c.written), semicolon ? xls::CsvDialect::Semicolon : xls::CsvDialect::Comma);
        ASSERT_EQ(csv.error, "");
        ASSERT_EQ(csv.records.size(), 13u) << "one header row, not two: the file was replaced";
        EXPECT_EQ(csv.records[0], titles);
        for (int r = 0; r < 12; ++r) {
            const auto& record = csv.records[static_cast<std::size_t>(r) + 1];
            ASSERT_EQ(record.size(), 3u);
            EXPECT_EQ(QString::fromStdString(record[0]),
                      shownTime(r).toString(semicolon ? QStringLiteral("dd.MM.yyyy hh:mm:ss")
                                                      : QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            QString value = QString::fromStdString(record[1]);
            EXPECT_FALSE(value.contains(semicolon ? QLatin1Char('.') : QLatin1Char(','))) << record[1];
            EXPECT_EQ(value.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(),
                      shownNumber(r, kValueColumn))
                << r;
            EXPECT_EQ(QString::fromStdString(record[2]).toDouble(), shownNumber(r, kStatusColumn)) << r;
        }
    }
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")),
              QStringList())
        << "no temporary files left behind";
}

TEST_F(Export, AFileThatCannotBeWrittenIsReportedAndTheStatusKept) {
    fillDemo(3);
    ASSERT_NE(openChannel({"Цех-1", "COM1", "Термометр", "Температура"}), nullptr);
    const QString statusBefore = window().statusText();
    for (int type : {1, 2, 3}) {
        answerDialog(QStringLiteral("нет-папки/отчёт"), type);
        window().actExport()->trigger();
        const auto texts = promptTexts();
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(type));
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
    answerDialog(QStringLiteral("пусто.xls"));
    window().actExport()->trigger();
    const XlsBook book = readWithXlrd(file("пусто.xls"));
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].rows, 0u);
}

TEST_F(Export, AFileThatIsNotAWorkbookIsRefusedAndLeftAsItWas) {
    fillDemo(5);
    ASSERT_NE(openChannel({"Цех-1", "COM1", "Термометр", "Температура"}), nullptr);
    const QByteArray text("just some text, not a workbook\n");
    {
        QFile f(QString::fromStdString(file("notes.xls").string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const QString statusBefore = window().statusText();
    answerDialog(QStringLiteral("notes.xls"));
    window().actExport()->trigger();

    const auto texts = promptTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("notes.xls"), std::string::npos) << texts[0];
    EXPECT_EQ(window().statusText(), statusBefore);
    QFile f(QString::fromStdString(file("notes.xls").string()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), text);
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("xls")),
              QStringList{QStringLiteral("notes.xls")})
        << "no temporary file left behind";
}

TEST_F(Export, CancellingTheDialogOrNoWindowWritesNothing) {
    fillDemo(5);
    openWindow();
    answerDialog(QString());
    window().exportData(); // no channel window: the dialog is not even shown
    EXPECT_TRUE(titles_.empty());

    loadTree();
    ASSERT_NE(tick(nodeOf({"Цех-1", "COM1", "Термометр", "Температура"})), nullptr);
    const QString statusBefore = window().statusText();
    window().actExport()->trigger();
    EXPECT_EQ(titles_.size(), 1u);
    EXPECT_EQ(window().statusText(), statusBefore);
    EXPECT_TRUE(QDir(home_.path()).entryList({QStringLiteral("*.xls")}, QDir::Files).isEmpty());
    EXPECT_TRUE(promptTexts().empty());
}

} // namespace
} // namespace korvana::ui::testing
