// The spreadsheet export of the active channel window and the window's shared file-save dialog:
// files are read back by xlrd, the dialog is answered by a scripted chooser.
#include <QDir>
#include <QFile>
#include <QTableView>

#include "export/tests/xls_test_support.h"
#include "ui/save_file_dialog.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

using xls::testing::readWithXlrd;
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
    void answerDialog(const QString& name) {
        window().saveFileDialog().setChooser([this, name](QWidget*, const QString& title, const QString&,
                                                          const std::vector<SaveFileType>& types) {
            titles_.push_back(title);
            typesShown_ = types;
            if (name.isEmpty())
                return std::optional<SaveFileChoice>();
            return std::optional<SaveFileChoice>(
                SaveFileChoice{home_.path() + QStringLiteral("/") + name, 0});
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
    ASSERT_EQ(typesShown_.size(), 1u);
    EXPECT_EQ(typesShown_[0].description, QStringLiteral("Файлы Microsoft Excel (*.xls)"));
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
