// The compiled help (Brennik.qch, built from brennik/ui/help) read by a plain QHelpEngine, and the
// help window over it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexModel>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <set>
#include <string>
#include <vector>

#include "windows/help_window.h"

namespace brennik::ui {
namespace {

// Path of the compiled help file, taken from the BRENNIK_QCH_PATH build macro; every test in both
// fixtures reads this one file and never writes to it.
const QString kQch = QStringLiteral(BRENNIK_QCH_PATH);
const QString kNamespace = QStringLiteral("org.zavrel.brennik");
const QString kStartTitle = QStringLiteral("Brennik — программа сбора и архивации данных");
const QString kContentsRoot = QStringLiteral("Brennik — сбор и архивация данных");

QString pageOf(const QUrl& url) {
    return url.fileName();
}

// A help engine of its own on a private collection, with the help file registered and set up.
class CompiledHelp : public ::testing::Test {
protected:
    // The order matters: setupData runs once so the new collection exists before
    // registerDocumentation, and again afterwards so the content, index and search models pick up
    // the newly registered file. Read-only is turned off first so the engine may create and write
    // the collection.
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kQch)) << kQch.toStdString();
        ASSERT_TRUE(dir_.isValid());
        // The collection file lives in the fixture's temporary directory, so each test starts with
        // an empty collection and leaves nothing behind.
        engine_ = std::make_unique<QHelpEngine>(dir_.filePath(QStringLiteral("test.qhc")));
        engine_->setReadOnly(false);
        engine_->setUsesFilterEngine(true);
        ASSERT_TRUE(engine_->setupData()) << engine_->error().toStdString();
        ASSERT_TRUE(engine_->registerDocumentation(kQch)) << engine_->error().toStdString();
        ASSERT_TRUE(engine_->setupData());
    }

    // Waits until the contents tree is built and returns its root item index.
    QModelIndex contentsRoot() {
        QHelpContentModel* model = engine_->contentModel();
        // The contents model is built asynchronously. This waits up to 10 s; on timeout the EXPECT
        // records a failure but the method still returns index(0, 0), which is invalid on an empty
        // model.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !model->isCreatingContents() && model->rowCount() > 0; }, 10000));
        return model->index(0, 0);
    }

    // Titles of the direct children only, in row order, so a title's position in the list is also
    // its row under `parent`; a leaf gives an empty list.
    QStringList childTitles(const QModelIndex& parent) {
        QStringList titles;
        QHelpContentModel* model = engine_->contentModel();
        for (int row = 0; row < model->rowCount(parent); ++row)
            titles << model->data(model->index(row, 0, parent), Qt::DisplayRole).toString();
        return titles;
    }

    // Every item of the contents tree below `parent`, depth first.
    void collectItems(const QModelIndex& parent, std::vector<QHelpContentItem*>& out) {
        QHelpContentModel* model = engine_->contentModel();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            // The item pointer belongs to the model and is used only while the engine lives.
            out.push_back(model->contentItemAt(index));
            // The recursion pushes each item before its children, so an invalid parent yields
            // every item in the tree, the top-level ones included.
            collectItems(index, out);
        }
    }

    // dir_ is declared before engine_, so the engine is destroyed first and closes the collection
    // before the directory is removed.
    QTemporaryDir dir_;
    std::unique_ptr<QHelpEngine> engine_;
};

TEST_F(CompiledHelp, RegistersUnderItsNamespaceWithTheStartPageAsTopicPage0) {
    // namespaceName reads the namespace straight from the file, without needing it registered.
    EXPECT_EQ(QHelpEngineCore::namespaceName(kQch), kNamespace);
    // The collection is new, so the help file must be its one and only registration.
    EXPECT_EQ(engine_->registeredDocumentations(), QStringList{kNamespace});
    // "page0" is looked up as a topic identifier, not as a file name, and must lead to exactly one
    // document.
    const QList<QHelpLink> page0 = engine_->documentsForIdentifier(QStringLiteral("page0"));
    ASSERT_EQ(page0.size(), 1);
    EXPECT_EQ(page0.first().url, QUrl(QStringLiteral("qthelp://org.zavrel.brennik/doc/page0.html")));
    // fileData returns raw bytes. The title is compared as an exact <title>…</title> string, so
    // extra whitespace inside the tag would fail the test.
    const QString html = QString::fromUtf8(engine_->fileData(page0.first().url));
    EXPECT_TRUE(html.contains(QStringLiteral("<title>") + kStartTitle + QStringLiteral("</title>")));
}

TEST_F(CompiledHelp, ContentsStartAtPage0AndListEveryPartOfTheProgram) {
    const QModelIndex root = contentsRoot();
    QHelpContentModel* model = engine_->contentModel();
    // Exactly one top-level entry; everything else must hang below it.
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(root, Qt::DisplayRole).toString(), kContentsRoot);
    EXPECT_EQ(pageOf(model->contentItemAt(root)->url()), QStringLiteral("page0.html"));

    const QStringList top = childTitles(root);
    // Only the presence of each section is checked, so the order may change and extra sections may
    // be added.
    for (const char* expected :
         {"Быстрый старт", "Главное окно", "Проекты (*.net)", "Окно дерева сети", "Панели свойств",
          "Настройки программы", "Сбор данных", "Архив в базе данных MySQL", "COM-порты в Linux",
          "Работа без приборов: имитатор zavrel-sim", "Сбор данных без окон", "Сообщения программы",
          "Окно справки"})
        EXPECT_TRUE(top.contains(QString::fromUtf8(expected))) << expected;

    // indexOf gives -1 for a missing title, and the ASSERT stops before index(-1, …). Because
    // childTitles keeps row order, the list position is also the model row.
    const int panels = top.indexOf(QStringLiteral("Панели свойств"));
    ASSERT_GE(panels, 0);
    // Unlike the top level, this sub-list must match exactly, order included.
    EXPECT_EQ(childTitles(model->index(panels, 0, root)),
              (QStringList{QStringLiteral("Компьютер"), QStringLiteral("COM-порт"), QStringLiteral("Прибор"),
                           QStringLiteral("Канал")}));
}

TEST_F(CompiledHelp, EveryContentsEntryOpensAPageAndEveryPageIsInTheContents) {
    // The return value is not needed; the call only waits for the tree to be built.
    contentsRoot();
    std::vector<QHelpContentItem*> items;
    collectItems(QModelIndex(), items);
    std::set<QString> listed;
    for (QHelpContentItem* item : items) {
        const QByteArray data = engine_->fileData(item->url());
        // An empty result means the entry's URL leads to no file in the help.
        EXPECT_FALSE(data.isEmpty()) << item->url().toString().toStdString();
        listed.insert(pageOf(item->url()));
    }
    // Lists the namespace's html files. The check runs both ways: every entry opens a page, and
    // every page has an entry.
    const QList<QUrl> pages = engine_->files(kNamespace, QString(), QStringLiteral("html"));
    // A lower bound so that a near-empty file list cannot pass the loop below without checking
    // anything.
    ASSERT_GE(pages.size(), 20);
    for (const QUrl& page : pages)
        EXPECT_TRUE(listed.count(pageOf(page))) << "not in the contents: " << page.toString().toStdString();
}

TEST_F(CompiledHelp, EveryPageIsUtf8WithATitleAndTheStylesheet) {
    const QList<QUrl> pages = engine_->files(kNamespace, QString(), QStringLiteral("html"));
    ASSERT_FALSE(pages.isEmpty());
    for (const QUrl& page : pages) {
        SCOPED_TRACE(page.toString().toStdString());
        const QByteArray data = engine_->fileData(page);
        // The decoder keeps its error state across the whole buffer, so checking hasError once
        // after decoding catches any invalid byte in the page.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(data);
        EXPECT_FALSE(utf8.hasError());
        EXPECT_TRUE(text.contains(QStringLiteral("charset=utf-8")));
        EXPECT_TRUE(text.contains(QStringLiteral("href=\"brennik.css\"")));
        // The title is parsed by QTextDocument rather than searched as text; trimmed() also
        // rejects a title made only of whitespace.
        QTextDocument document;
        document.setHtml(text);
        EXPECT_FALSE(document.metaInformation(QTextDocument::DocumentTitle).trimmed().isEmpty());
    }
    // The stylesheet the pages link to must itself be in the help file, under the same doc/ folder
    // as the pages.
    EXPECT_FALSE(
        engine_->fileData(QUrl(QStringLiteral("qthelp://org.zavrel.brennik/doc/brennik.css"))).isEmpty());
}

TEST_F(CompiledHelp, KeywordsLeadToTheirPages) {
    struct Case {
        const char* keyword;
        const char* page;
    };
    const Case cases[] = {
        {"noname.prj", "projects.html"},
        {"*.net", "projects.html"},
        {"Brennik.ini", "settings_file.html"},
        {"XDG_CONFIG_HOME", "settings_file.html"},
        {"dialout", "com_ports.html"},
        {"ZAVREL_PORTS_DIR", "com_ports.html"},
        {"/dev/serial/by-id", "com_ports.html"},
        {"udev", "com_ports.html"},
        {"F10", "menu.html"},
        {"Ctrl+X", "menu.html"},
        {"Shift+Ins", "popup_menu.html"},
        {"zavrel-sim", "simulator.html"},
        {"--collect", "headless.html"},
        {"пароль", "access.html"},
        {"ошибка базы данных", "archive.html"},
        {"область уведомлений", "tray.html"},
        {"О программе", "about.html"},
        {"периодичность опроса", "panel_channel.html"},
    };
    for (const Case& c : cases) {
        // Keywords may be Cyrillic, so they are decoded as UTF-8; page names are ASCII and use
        // fromLatin1. A keyword that leads to two pages fails the size ASSERT.
        const QList<QHelpLink> links = engine_->documentsForKeyword(QString::fromUtf8(c.keyword));
        ASSERT_EQ(links.size(), 1) << c.keyword;
        EXPECT_EQ(pageOf(links.first().url), QString::fromLatin1(c.page)) << c.keyword;
        EXPECT_FALSE(engine_->fileData(links.first().url).isEmpty()) << c.keyword;
    }

    QHelpIndexModel* index = engine_->indexModel();
    // The index model is also built asynchronously; the count of at least 100 keywords is checked
    // only once it is complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !index->isCreatingIndex() && index->rowCount() > 0; }, 10000));
    EXPECT_GE(index->rowCount(), 100);
    EXPECT_TRUE(index->stringList().contains(QStringLiteral("COM-порт")));
}

TEST_F(CompiledHelp, FullTextSearchFindsRussianWords) {
    // Setting the engine up has scheduled the index's update; it runs once the event loop turns.
    QHelpSearchEngine* search = engine_->searchEngine();
    // The spy exists before the event loop turns, so indexingFinished cannot be missed; wait()
    // spins the loop until the signal arrives.
    QSignalSpy indexed(search, &QHelpSearchEngine::indexingFinished);
    ASSERT_TRUE(indexed.wait(30000));

    struct Case {
        const char* query;
        const char* page; // a page that must be among the results; empty: no results at all
    };
    // Queries in the search language of the index (SQLite FTS5): a quoted term is searched as
    // written, a trailing * makes it a prefix.
    const Case cases[] = {
        {"\"COM-порт\"", "com_ports.html"},
        {"dialout", "com_ports.html"},
        {"архив", "archive.html"},
        {"\"регистрац\"*", "archive.html"},
        {"\"noname.prj\"", "projects.html"},
        {"\"zavrel-sim\"", "simulator.html"},
        {"синхрофазотрон", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // A fresh spy for each query, so first() is always this search's signal.
        QSignalSpy finished(search, &QHelpSearchEngine::searchingFinished);
        search->search(QString::fromUtf8(c.query));
        ASSERT_TRUE(finished.wait(10000));
        // The first argument of searchingFinished is the hit count, used to fetch every result
        // starting from 0.
        const int count = finished.first().first().toInt();
        const QList<QHelpSearchResult> results = search->searchResults(0, count);
        // An empty page name marks the case that must find nothing at all.
        if (*c.page == '\0') {
            EXPECT_TRUE(results.isEmpty());
            continue;
        }
        QStringList found;
        for (const QHelpSearchResult& r : results)
            found << pageOf(r.url());
        // The page only has to be among the results; its rank is not checked.
        EXPECT_TRUE(found.contains(QString::fromLatin1(c.page)))
            << found.join(QLatin1Char(' ')).toStdString();
    }
}

// --- the help window -------------------------------------------------------------------------

// With BRENNIK_UI_SCREENSHOTS=DIR set (for looking at the window under a real display), saves a
// picture of the window as DIR/<name>.png.
void saveScreenshot(HelpWindow& window, const char* name) {
    // With the variable unset or empty, nothing is resized or waited for, so the tests behave the
    // same without it.
    const QByteArray dir = qgetenv("BRENNIK_UI_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    // A fixed size makes pictures from different runs comparable.
    window.resize(1000, 680);
    QHelpContentModel* model = window.engine()->contentModel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isCreatingContents() && model->rowCount() > 0; }, 5000));
    // Gives queued events 50 ms to run after the contents are built, before the window is
    // rendered.
    QTest::qWait(50);
    window.grab().save(
        QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

class HelpWindowTest : public ::testing::Test {
protected:
    // Each test gets a fresh collection folder, which is passed to every window it creates.
    void SetUp() override { ASSERT_TRUE(collection_.isValid()); }

    QTemporaryDir collection_;
};

TEST_F(HelpWindowTest, OpensTheHelpAndShowsPage0WithItsTitle) {
    HelpWindow window(nullptr, collection_.path());
    // The title is already set by the constructor, before any help file is opened.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Справка - Brennik v1.32"));
    ASSERT_TRUE(window.open(kQch)) << window.errorString().toStdString();
    EXPECT_TRUE(window.errorString().isEmpty());
    // The collection lives in the folder given, not next to the executable or the help file.
    EXPECT_EQ(QFileInfo(window.collectionFile()).absolutePath(), QDir(collection_.path()).absolutePath());
    EXPECT_TRUE(QFile::exists(window.collectionFile()));

    // showTopic also makes the window visible, as the next check expects.
    ASSERT_TRUE(window.showTopic(QStringLiteral("page0")));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.browser()->source(), QUrl(QStringLiteral("qthelp://org.zavrel.brennik/doc/page0.html")));
    EXPECT_EQ(window.browser()->documentTitle(), kStartTitle);
    EXPECT_TRUE(window.browser()->toPlainText().contains(QStringLiteral("Что делает программа")));
    // The program icon in the heading came from the help file.
    const QVariant icon = window.browser()->document()->resource(
        QTextDocument::ImageResource,
        QUrl(QStringLiteral("qthelp://org.zavrel.brennik/doc/images/brennik.svg")));
    EXPECT_TRUE(icon.isValid());

    saveScreenshot(window, "help_window_contents");
}

TEST_F(HelpWindowTest, TopicsByNameWithOrWithoutExtensionAndUnknownTopicsRefused) {
    HelpWindow window(nullptr, collection_.path());
    ASSERT_TRUE(window.open(kQch));
    struct Case {
        const char* topic;
        bool shown;
        const char* page;
    };
    // Topics are accepted with or without ".html", and "archive#x" still lands on archive.html; an
    // unknown topic must return false.
    const Case cases[] = {
        {"page0", true, "page0.html"},         {"settings.html", true, "settings.html"},
        {"com_ports", true, "com_ports.html"}, {"archive#x", true, "archive.html"},
        {"no_such_page", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        // Recorded so a refused topic can be shown to leave the page unchanged.
        const QUrl before = window.browser()->source();
        EXPECT_EQ(window.showTopic(QString::fromLatin1(c.topic)), c.shown);
        if (c.shown)
            EXPECT_EQ(pageOf(window.browser()->source()), QString::fromLatin1(c.page));
        else
            EXPECT_EQ(window.browser()->source(), before);
    }
}

TEST_F(HelpWindowTest, ContentsFollowThePageShownAndOpenPagesWhenActivated) {
    HelpWindow window(nullptr, collection_.path());
    ASSERT_TRUE(window.open(kQch));
    // Per the checks below, showContents selects the first tab and shows page0.
    window.showContents();
    EXPECT_EQ(window.tabs()->currentIndex(), 0);
    EXPECT_EQ(pageOf(window.browser()->source()), QStringLiteral("page0.html"));

    QHelpContentWidget* contents = window.engine()->contentWidget();
    QHelpContentModel* model = window.engine()->contentModel();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !model->isCreatingContents() && model->rowCount() > 0; }, 10000));
    // Once built, the contents show the sections of the start page and mark the page shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return contents->isExpanded(model->index(0, 0)); }, 5000));
    EXPECT_EQ(model->data(contents->currentIndex(), Qt::DisplayRole).toString(), kContentsRoot);
    // Showing a page by topic must move the contents' current item to that page's entry, here one
    // nested under a section.
    ASSERT_TRUE(window.showTopic(QStringLiteral("panel_port")));
    EXPECT_EQ(model->data(contents->currentIndex(), Qt::DisplayRole).toString(), QStringLiteral("COM-порт"));

    // Activating an entry of the contents shows its page.
    const QModelIndex root = model->index(0, 0);
    // The entry is found by its title, not its row, so reordering the sections does not break the
    // test.
    QModelIndex archive;
    for (int row = 0; row < model->rowCount(root); ++row)
        if (model->data(model->index(row, 0, root), Qt::DisplayRole).toString() ==
            QStringLiteral("Архив в базе данных MySQL"))
            archive = model->index(row, 0, root);
    ASSERT_TRUE(archive.isValid());
    // Emitting activated directly stands in for a user's click or Enter, with no need for widget
    // geometry.
    emit contents->activated(archive);
    EXPECT_EQ(pageOf(window.browser()->source()), QStringLiteral("archive.html"));

    // Back returns to the page before.
    window.browser()->backward();
    EXPECT_EQ(pageOf(window.browser()->source()), QStringLiteral("panel_port.html"));
}

TEST_F(HelpWindowTest, IndexFilterAndEnterOpenTheKeywordsPage) {
    HelpWindow window(nullptr, collection_.path());
    ASSERT_TRUE(window.open(kQch));
    window.showContents();
    QHelpIndexModel* index = window.engine()->indexModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !index->isCreatingIndex() && index->rowCount() > 0; }, 10000));
    // The tab order assumed here and below: 0 contents, 1 index, 2 search.
    window.tabs()->setCurrentIndex(1);
    QTest::keyClicks(window.indexFilter(), QStringLiteral("dialout"));
    // Typing filters the index; Return then opens the page of the current keyword, and "dialout"
    // leads only to com_ports.html.
    QTest::keyClick(window.indexFilter(), Qt::Key_Return);
    EXPECT_EQ(pageOf(window.browser()->source()), QStringLiteral("com_ports.html"));
    saveScreenshot(window, "help_window_index");
}

TEST_F(HelpWindowTest, SearchListsThePagesFoundAndOpensTheOneChosen) {
    HelpWindow window(nullptr, collection_.path());
    // The spy is made before open, so a searchListed emitted at any point afterwards is counted.
    QSignalSpy listed(&window, &HelpWindow::searchListed);
    ASSERT_TRUE(window.open(kQch));
    window.showContents();
    window.tabs()->setCurrentIndex(2);
    // Asked at once, while the index is still to be built: the search runs when it is ready.
    window.searchLine()->setText(QStringLiteral("COM-порт"));
    QTest::mouseClick(window.searchButton(), Qt::LeftButton);
    // count() > 0 covers a signal that was already emitted before wait() is called.
    ASSERT_TRUE(listed.count() > 0 || listed.wait(30000));
    ASSERT_GT(window.searchResults()->count(), 0);
    EXPECT_TRUE(window.searchStatus()->text().startsWith(QStringLiteral("Найдено разделов: ")));

    QListWidgetItem* comPorts = nullptr;
    for (int row = 0; row < window.searchResults()->count(); ++row)
        if (window.searchResults()->item(row)->text() == QStringLiteral("COM-порты в Linux"))
            comPorts = window.searchResults()->item(row);
    ASSERT_NE(comPorts, nullptr);
    EXPECT_FALSE(comPorts->toolTip().isEmpty());
    // Emitting itemActivated directly stands in for the user choosing the result.
    emit window.searchResults()->itemActivated(comPorts);
    EXPECT_EQ(pageOf(window.browser()->source()), QStringLiteral("com_ports.html"));
    saveScreenshot(window, "help_window_search");

    // Cleared so the next wait refers only to the second search.
    listed.clear();
    window.searchLine()->setText(QStringLiteral("синхрофазотрон"));
    // Return in the query line starts a search, just as the button does.
    QTest::keyClick(window.searchLine(), Qt::Key_Return);
    ASSERT_TRUE(listed.count() > 0 || listed.wait(10000));
    EXPECT_EQ(window.searchResults()->count(), 0);
    EXPECT_EQ(window.searchStatus()->text(), QStringLiteral("Ничего не найдено."));
}

TEST_F(HelpWindowTest, EveryControlHasAnAccessibleName) {
    HelpWindow window(nullptr, collection_.path());
    ASSERT_TRUE(window.open(kQch));
    window.showContents();
    int checked = 0;
    // findChildren is recursive, so nested widgets are visited too.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Parts that Qt builds inside its own controls (tab scroll arrows, clear buttons, the
        // contents tree's hidden header).
        QWidget* parent = w->parentWidget();
        if (qobject_cast<QTabBar*>(parent) || qobject_cast<QLineEdit*>(parent) ||
            qobject_cast<QAbstractItemView*>(parent))
            continue;
        // Only interactive controls are checked; labels and containers are skipped.
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTextEdit*>(w) ||
            qobject_cast<QTabWidget*>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
            ++checked;
        }
    }
    EXPECT_GE(checked, 11); // 3 buttons, tabs, contents, filter, index, query, Найти, results, browser
}

TEST_F(HelpWindowTest, MissingOrBrokenHelpFileIsAnError) {
    struct Case {
        const char* name;
        const char* content; // nullptr: the file does not exist
        const char* message;
    };
    const Case cases[] = {
        {"missing.qch", nullptr, "Файл справки не найден: "},
        {"empty.qch", "", "Файл не является файлом справки: "},
        {"garbage.qch", "not a help file at all", "Файл не является файлом справки: "},
    };
    // The broken files go in a directory of their own, apart from the collection folder.
    QTemporaryDir files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = files.filePath(QString::fromLatin1(c.name));
        // A null content leaves the file absent. An empty string still creates the file, because
        // opening for writing creates it.
        if (c.content) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        // A new window for each case, so an error from one case cannot carry over to the next.
        HelpWindow window(nullptr, collection_.path());
        EXPECT_FALSE(window.open(path));
        EXPECT_TRUE(window.errorString().startsWith(QString::fromUtf8(c.message)))
            << window.errorString().toStdString();
        EXPECT_TRUE(window.errorString().contains(path));
        EXPECT_FALSE(window.isOpen());
        // After a failed open, showTopic refuses and the window stays hidden.
        EXPECT_FALSE(window.showTopic(QStringLiteral("page0")));
        EXPECT_FALSE(window.isVisible());
    }
}

TEST_F(HelpWindowTest, ACollectionThatKnowsAnotherCopyOfTheHelpIsPointedAtTheFileGiven) {
    {
        // This window is destroyed at the closing brace, leaving the collection with the namespace
        // registered for kQch.
        HelpWindow first(nullptr, collection_.path());
        ASSERT_TRUE(first.open(kQch));
    }
    // The same help in another place (an installed copy): the namespace moves to it.
    QTemporaryDir other;
    const QString copy = other.filePath(QStringLiteral("Brennik.qch"));
    // Same namespace, different path: opening the copy must re-point the existing registration
    // rather than fail on the duplicate namespace.
    ASSERT_TRUE(QFile::copy(kQch, copy));
    HelpWindow second(nullptr, collection_.path());
    ASSERT_TRUE(second.open(copy)) << second.errorString().toStdString();
    // The collection must now name the copy, as an absolute path.
    EXPECT_EQ(second.engine()->documentationFileName(kNamespace), QFileInfo(copy).absoluteFilePath());
    EXPECT_TRUE(second.showTopic(QStringLiteral("page0")));
    // And back again, in the same collection.
    HelpWindow third(nullptr, collection_.path());
    ASSERT_TRUE(third.open(kQch));
    EXPECT_EQ(third.engine()->documentationFileName(kNamespace), QFileInfo(kQch).absoluteFilePath());
}

// The cases expect: surrounding spaces trimmed; each word quoted with a trailing * for a prefix;
// no * after a word ending in punctuation such as "порт." or after the short word "ок" unless one
// was typed; OR and NOT kept bare; a typed phrase in quotes passed through unchanged; input made
// only of stars giving an empty query.
TEST(HelpSearchQuery, WordsBecomeQuotedPrefixTermsAndOperatorsStay) {
    struct Case {
        const char* typed;
        const char* query;
    };
    const Case cases[] = {
        {"COM-порт", "\"COM-порт\"*"},
        {"  noname.prj  ", "\"noname.prj\"*"},
        {"порт.", "\"порт.\""},
        {"архив порт", "\"архив\"* \"порт\"*"},
        {"порт OR прибор", "\"порт\"* OR \"прибор\"*"},
        {"порт NOT USB", "\"порт\"* NOT \"USB\"*"},
        {"F10 ок", "\"F10\"* \"ок\""},
        {"регистрац*", "\"регистрац\"*"},
        {"ок*", "\"ок\"*"},
        {"* **", ""},
        {"\"сбор данных\" архив", "\"сбор данных\" архив"},
        {"", ""},
    };
    // Compared as std::string so a failure prints both strings readably, with the typed input
    // appended.
    for (const Case& c : cases)
        EXPECT_EQ(helpSearchQuery(QString::fromUtf8(c.typed)).toStdString(), std::string(c.query)) << c.typed;
}

TEST(HelpFilePath, NextToTheProgramElseTheInstalledShareFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("portable")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("bin")));
    // An empty file is enough here; the expected result depends only on the file being in that
    // folder.
    QFile qch(root.filePath(QStringLiteral("portable/Brennik.qch")));
    ASSERT_TRUE(qch.open(QIODevice::WriteOnly));
    qch.close();

    const QString portable = root.filePath(QStringLiteral("portable")) + QLatin1Char('/');
    const QString bin = root.filePath(QStringLiteral("bin")) + QLatin1Char('/');
    // The folder is passed with a trailing slash; where Brennik.qch exists in it, that file's path
    // is returned.
    EXPECT_EQ(helpFilePath(portable), portable + QStringLiteral("Brennik.qch"));
    // bin holds no help file, so the expected path is share/brennik/Brennik.qch under bin's
    // parent, even though that file does not exist.
    EXPECT_EQ(helpFilePath(bin), root.filePath(QStringLiteral("share/brennik/Brennik.qch")));
}

} // namespace
} // namespace brennik::ui
