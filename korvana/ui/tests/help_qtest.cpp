// The viewer's compiled help (Korvana.qch, built from korvana/ui/help) read by a plain QHelpEngine,
// and the help window the main window opens over it.
#include <QDir>
#include <QFileInfo>
#include <QHelpContentModel>
#include <QHelpEngine>
#include <QHelpLink>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <set>

#include "common/qt/help_window.h"
#include "viewer_fixture.h"

namespace korvana::ui::testing {
namespace {

// KORVANA_QCH_PATH is a compile definition holding the path of the built .qch file.
const QString kQch = QStringLiteral(KORVANA_QCH_PATH);
// The same namespace is the host part of the qthelp URLs checked below.
const QString kNamespace = QStringLiteral("org.zavrel.korvana");

// Registers the .qch in a fresh collection file inside a temporary folder, so each test's engine
// knows only this documentation.
class CompiledHelp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kQch)) << kQch.toStdString();
        ASSERT_TRUE(dir_.isValid());
        engine_ = std::make_unique<QHelpEngine>(dir_.filePath(QStringLiteral("test.qhc")));
        // The engine must not be read-only, so that setupData can create the collection file,
        // which does not exist yet.
        engine_->setReadOnly(false);
        ASSERT_TRUE(engine_->setupData()) << engine_->error().toStdString();
        ASSERT_TRUE(engine_->registerDocumentation(kQch)) << engine_->error().toStdString();
        // setupData runs again after registration, so the queries in the tests see the new
        // documentation.
        ASSERT_TRUE(engine_->setupData());
    }

    QTemporaryDir dir_;
    std::unique_ptr<QHelpEngine> engine_;
};

TEST_F(CompiledHelp, TopicPage0IsTheStartPageAndEveryPageIsInTheContents) {
    const QList<QHelpLink> page0 = engine_->documentsForIdentifier(QStringLiteral("page0"));
    ASSERT_EQ(page0.size(), 1);
    EXPECT_EQ(page0.first().url, QUrl(QStringLiteral("qthelp://org.zavrel.korvana/doc/page0.html")));

    QHelpContentModel* model = engine_->contentModel();
    // The contents model is filled asynchronously; qWaitFor polls for up to 10 s until it is built
    // and not empty.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !model->isCreatingContents() && model->rowCount() > 0; }, 10000));
    std::set<QString> listed;
    // A depth-first walk with an explicit stack, from the first top-level item only. Every item's
    // URL must have data, and its file name is collected.
    std::vector<QModelIndex> pending{model->index(0, 0)};
    while (!pending.empty()) {
        const QModelIndex index = pending.back();
        pending.pop_back();
        QHelpContentItem* item = model->contentItemAt(index);
        EXPECT_FALSE(engine_->fileData(item->url()).isEmpty()) << item->url().toString().toStdString();
        listed.insert(item->url().fileName());
        for (int row = 0; row < model->rowCount(index); ++row)
            pending.push_back(model->index(row, 0, index));
    }
    // Every HTML page in the namespace must match a listed item by file name, decode as UTF-8
    // without error, link korvana.css and have a title that is not blank.
    const QList<QUrl> pages = engine_->files(kNamespace, QString(), QStringLiteral("html"));
    EXPECT_GE(pages.size(), 25);
    for (const QUrl& page : pages) {
        SCOPED_TRACE(page.toString().toStdString());
        EXPECT_TRUE(listed.count(page.fileName()));
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(engine_->fileData(page));
        EXPECT_FALSE(utf8.hasError());
        EXPECT_TRUE(text.contains(QStringLiteral("href=\"korvana.css\"")));
        QTextDocument document;
        document.setHtml(text);
        EXPECT_FALSE(document.metaInformation(QTextDocument::DocumentTitle).trimmed().isEmpty());
    }
}

TEST_F(CompiledHelp, EveryWindowCommandAndSettingHasItsPage) {
    struct Case {
        const char* keyword;
        const char* page;
    };
    const Case cases[] = {
        {"Ctrl+O", "menu.html"},
        {"F10", "menu.html"},
        {"пароль", "connection.html"},
        {"Korvana.ini", "settings_file.html"},
        {"Default", "settings_file.html"},
        {"дерево сети", "tree.html"},
        {"удаление узла", "tree_menu.html"},
        {"окно канала", "channel_window.html"},
        {"сводка", "summary.html"},
        {"таблица измерений", "measurements.html"},
        {"график", "chart.html"},
        {"индекс архива", "admin.html"},
        {"фильтр", "filter.html"},
        {"поиск", "search.html"},
        {"период обновления", "refresh.html"},
        {"RarePeriod", "thinning.html"},
        {"--load-tree", "command_line.html"},
        {"Ошибка при обращении к SQL-серверу!", "messages.html"},
    };
    // Each keyword must lead to exactly one link, on the given page.
    for (const Case& c : cases) {
        const QList<QHelpLink> links = engine_->documentsForKeyword(QString::fromUtf8(c.keyword));
        ASSERT_EQ(links.size(), 1) << c.keyword;
        EXPECT_EQ(links.first().url.fileName(), QString::fromLatin1(c.page)) << c.keyword;
    }
    // The texts of the program appear in its pages as the program shows them.
    const QString connection = QString::fromUtf8(
        engine_->fileData(QUrl(QStringLiteral("qthelp://org.zavrel.korvana/doc/connection.html"))));
    // These are matched verbatim in connection.html read as UTF-8.
    for (const char* text : {"IP адрес сервера", "Имя базы данных", "Имя пользователя", "Пароль", "Порт БД",
                             "По умолчанию", "Очистить", "Cell does not contain integer value"})
        EXPECT_TRUE(connection.contains(QString::fromUtf8(text))) << text;
}

class HelpFromTheMainWindow : public ViewerTest {};

TEST_F(HelpFromTheMainWindow, F10OpensTheContentsAndTheDialogsHelpTopicPage0) {
    // The help collection goes to the cache folder: here a private one.
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    // The collection file the window writes then lands in the private folder, as collectionFile is
    // checked for below.
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    TfrmMain::Options options;
    options.settingsPath = settingsPath();
    options.programDir = home_.path().toStdString() + "/";
    // The folder of the built .qch stands as the executable's folder, where the window looks for
    // its help file.
    options.executableDir = QFileInfo(kQch).absolutePath().toStdString() + "/";
    options.ui = &ui_;
    options.prompt = &prompt_;
    window_ = std::make_unique<TfrmMain>(options);
    window_->startUp();

    window().actHelp()->trigger();
    // The help window may not be a child of the main window, so top-level widgets are searched
    // too.
    auto* help = window().findChild<common::qt::HelpWindow*>();
    if (!help)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* h = qobject_cast<common::qt::HelpWindow*>(w))
                help = h;
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(prompt_.prompts().empty());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Справка - Korvana v1.31"));
    EXPECT_TRUE(help->isVisible());
    // The help action opens at topic page0.
    EXPECT_EQ(help->browser()->source().fileName(), QStringLiteral("page0.html"));
    EXPECT_TRUE(help->collectionFile().startsWith(cache.path()));

    // openHelp takes a topic identifier and moves the same browser to that topic's page.
    window().openHelp("filter");
    EXPECT_EQ(help->browser()->source().fileName(), QStringLiteral("filter.html"));
    window().openHelp("page0");
    EXPECT_EQ(help->browser()->source().fileName(), QStringLiteral("page0.html"));
    closeWindow();
    qunsetenv("XDG_CACHE_HOME");
}

TEST_F(HelpFromTheMainWindow, AMissingHelpFileIsReported) {
    TfrmMain::Options options;
    options.settingsPath = settingsPath();
    options.programDir = home_.path().toStdString() + "/";
    // A folder that does not exist, so no help file is found there.
    options.executableDir = home_.path().toStdString() + "/nowhere/bin/";
    options.ui = &ui_;
    options.prompt = &prompt_;
    window_ = std::make_unique<TfrmMain>(options);
    window_->startUp();
    window().openHelp({});
    const auto texts = promptTexts();
    ASSERT_EQ(texts.size(), 1u);
    // rfind with position 0 is a starts-with test; the text after "\r" is not checked.
    EXPECT_EQ(texts[0].rfind("Справка недоступна.\r", 0), 0u) << texts[0];
}

} // namespace
} // namespace korvana::ui::testing
