/*
 * Builds a help window over a QHelpEngine: a tab panel with the engine's contents tree, its
 * keyword index and a full-text search page, beside a text browser that reads pages straight from
 * the engine. open() registers a compiled help file in a collection file kept in a cache folder
 * and stores its namespace; showTopic() fails until then, and startSearch() does nothing while
 * isOpen() is false. Every panel navigates through display(), and each page the browser shows is
 * marked in the contents tree when the tree lists it. A search asked while the engine is indexing
 * waits in pendingSearch_ until indexing ends, and results arrive later through listResults().
 */
#include "common/qt/help_window.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace common::qt {

namespace {

// Turns a UTF-8 literal of this source into a QString; all the window's Russian captions go
// through it.
QString tr8(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A text browser that reads qthelp:// pages, pictures and stylesheets from the help engine.
class HelpBrowser : public QTextBrowser {
public:
    HelpBrowser(QHelpEngine& engine, QWidget* parent) : QTextBrowser(parent), engine_(engine) {}

    QVariant loadResource(int type, const QUrl& name) override {
        QUrl url = name;
        if (url.isRelative())
            url = source().resolved(url);
        if (url.scheme() == QLatin1String("qthelp"))
            return engine_.fileData(url);
        return QTextBrowser::loadResource(type, name);
    }

private:
    // A reference: the engine must outlive the browser, which the destructor keeps by deleting the
    // splitter before the engine member goes.
    QHelpEngine& engine_;
};

// Prefers the platform's cache folder. If it has none, falls back to a per-user folder in the temp
// directory: collection "help.qhc" for user "op" gives <temp>/help-op, and an unset USER gives
// <temp>/help-user.
QString defaultCollectionDir(const HelpBook& book) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QLatin1Char('/') + QFileInfo(book.collectionName).completeBaseName() +
              QLatin1Char('-') + qEnvironmentVariable("USER", QStringLiteral("user"));
    return dir;
}

} // namespace

// Turns what the operator typed into the engine's search syntax. Each word is quoted. AND, OR and
// NOT pass through unquoted. A word gets a trailing * (prefix match) if it was typed with one, or
// if it has at least three characters and ends in a letter or digit. Example: `net  AND ab x*`
// gives `"net"* AND "ab" "x"*`.
QString helpSearchQuery(const QString& typed) {
    const QString text = typed.simplified();
    if (text.contains(QLatin1Char('"')))
        return text; // the operator writes the search language himself
    QStringList parts;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("AND") || word == QLatin1String("OR") || word == QLatin1String("NOT")) {
            parts << word;
            continue;
        }
        QString term = word;
        bool prefix = false;
        // Several trailing stars count as one. A word made only of stars is left empty and dropped
        // below.
        while (term.endsWith(QLatin1Char('*'))) {
            term.chop(1);
            prefix = true;
        }
        if (term.isEmpty())
            continue;
        // Short words stay exact, so "ab" does not match every word that begins with those
        // letters.
        prefix = prefix || (term.size() >= 3 && term.back().isLetterOrNumber());
        parts << QLatin1Char('"') + term + QLatin1Char('"') + (prefix ? QStringLiteral("*") : QString());
    }
    return parts.join(QLatin1Char(' '));
}

// Looks for the help file beside the program first, else in the installed layout's share folder
// next to it. programDir must end with a separator, because both paths are built by plain
// concatenation. Example: "/opt/x/bin/" gives "/opt/x/share/<shareFolder>/<fileName>" once
// cleanPath() folds the "..".
QString helpFilePath(const QString& programDir, const QString& fileName, const QString& shareFolder) {
    const QString local = programDir + fileName;
    if (QFileInfo(local).isFile())
        return local;
    return QDir::cleanPath(programDir + QStringLiteral("../share/") + shareFolder + QLatin1Char('/') +
                           fileName);
}

// The collection file path is fixed here: the given folder, or the default one when none is given,
// joined with book.collectionName. Nothing is read from it until open() calls setupData().
HelpWindow::HelpWindow(const HelpBook& book, QWidget* parent, const QString& collectionDir)
    : QWidget(parent, Qt::Window),
      collectionFile_(QDir(collectionDir.isEmpty() ? defaultCollectionDir(book) : collectionDir)
                          .filePath(book.collectionName)),
      engine_(std::make_unique<QHelpEngine>(collectionFile_)) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(book.caption);
    setAccessibleName(book.caption);
    // Writable, so that open() can register and unregister help files in the collection.
    engine_->setReadOnly(false);
    engine_->setUsesFilterEngine(true);
    buildLayout();
    resize(960, 640);

    // The indexing signals keep indexing_ in step with the engine. std::exchange empties
    // pendingSearch_ before the held search runs, so it runs only once.
    QHelpSearchEngine* search = engine_->searchEngine();
    connect(search, &QHelpSearchEngine::indexingStarted, this, [this] {
        indexing_ = true;
        searchStatus_->setText(tr8("Идёт построение поискового указателя..."));
    });
    connect(search, &QHelpSearchEngine::indexingFinished, this, [this] {
        indexing_ = false;
        searchStatus_->clear();
        if (!pendingSearch_.isEmpty())
            runSearch(std::exchange(pendingSearch_, QString()));
    });
    connect(search, &QHelpSearchEngine::searchingFinished, this, &HelpWindow::listResults);
}

HelpWindow::~HelpWindow() {
    // The engine's widgets live in the splitter and use the engine's models: they go first.
    delete splitter_;
    splitter_ = nullptr;
}

QTextBrowser* HelpWindow::browser() const {
    return browser_;
}

// The constructor calls this before connecting the search engine's signals, whose handlers use
// searchStatus_, which is created here.
void HelpWindow::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(4);

    auto* bar = new QHBoxLayout;
    // Each toolbar button uses the same text for its caption, tooltip and accessible name.
    auto makeButton = [this, bar](const char* text, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(this);
        b->setText(tr8(text));
        b->setToolTip(tr8(text));
        b->setAccessibleName(tr8(text));
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    back_ = makeButton("Назад", QStyle::SP_ArrowBack);
    forward_ = makeButton("Вперёд", QStyle::SP_ArrowForward);
    home_ = makeButton("Начало", QStyle::SP_DirHomeIcon);
    bar->addStretch(1);
    outer->addLayout(bar);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    outer->addWidget(splitter_, 1);

    tabs_ = new QTabWidget(splitter_);
    tabs_->setAccessibleName(tr8("Разделы справки"));

    // Contents.
    QHelpContentWidget* contents = engine_->contentWidget();
    contents->setAccessibleName(tr8("Содержание"));
    contents->setHeaderHidden(true);
    tabs_->addTab(contents, tr8("Содержание"));

    // Index: a filter line over the keyword list.
    auto* indexPage = new QWidget;
    auto* indexLayout = new QVBoxLayout(indexPage);
    indexLayout->setContentsMargins(4, 4, 4, 4);
    auto* indexLabel = new QLabel(tr8("Искать в указателе:"), indexPage);
    indexFilter_ = new QLineEdit(indexPage);
    indexFilter_->setAccessibleName(tr8("Искать в указателе"));
    indexFilter_->setClearButtonEnabled(true);
    indexLabel->setBuddy(indexFilter_);
    QHelpIndexWidget* index = engine_->indexWidget();
    index->setAccessibleName(tr8("Указатель"));
    indexLayout->addWidget(indexLabel);
    indexLayout->addWidget(indexFilter_);
    indexLayout->addWidget(index, 1);
    tabs_->addTab(indexPage, tr8("Указатель"));

    // Search: our own query line and result list over the engine's full-text search.
    auto* searchPage = new QWidget;
    auto* searchLayout = new QVBoxLayout(searchPage);
    searchLayout->setContentsMargins(4, 4, 4, 4);
    auto* searchLabel = new QLabel(tr8("Искать слова:"), searchPage);
    auto* queryRow = new QHBoxLayout;
    searchLine_ = new QLineEdit(searchPage);
    searchLine_->setAccessibleName(tr8("Искать в справке"));
    searchLine_->setClearButtonEnabled(true);
    searchLabel->setBuddy(searchLine_);
    searchButton_ = new QPushButton(tr8("Найти"), searchPage);
    searchButton_->setAccessibleName(tr8("Найти"));
    queryRow->addWidget(searchLine_, 1);
    queryRow->addWidget(searchButton_);
    searchStatus_ = new QLabel(searchPage);
    searchStatus_->setAccessibleName(tr8("Результат поиска"));
    searchStatus_->setWordWrap(true);
    results_ = new QListWidget(searchPage);
    results_->setAccessibleName(tr8("Найденные разделы"));
    results_->setWordWrap(true);
    searchLayout->addWidget(searchLabel);
    searchLayout->addLayout(queryRow);
    searchLayout->addWidget(searchStatus_);
    searchLayout->addWidget(results_, 1);
    tabs_->addTab(searchPage, tr8("Поиск"));

    // Created with the engine, so it can fetch qthelp pages, pictures and stylesheets through
    // loadResource().
    browser_ = new HelpBrowser(*engine_, splitter_);
    browser_->setAccessibleName(tr8("Текст справки"));
    // Links outside the help open in the desktop's default handler instead of the help browser.
    browser_->setOpenExternalLinks(true);

    splitter_->addWidget(tabs_);
    splitter_->addWidget(browser_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({320, 640});

    // Both start disabled; the browser's history signals enable them once there is a page to go
    // back or forward to.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    // Home is the help's page0, the same start page that showContents() opens.
    connect(home_, &QToolButton::clicked, this, [this] { showTopic(QStringLiteral("page0")); });
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
    // Every page change, whether from links, history or the panels, is marked in the contents
    // tree.
    connect(browser_, &QTextBrowser::sourceChanged, this, &HelpWindow::followCurrentPage);

    connect(contents, &QHelpContentWidget::linkActivated, this, &HelpWindow::display);
    // The contents are built in the background: open the start page's sections and mark the
    // page shown once they are there.
    connect(engine_->contentModel(), &QHelpContentModel::contentsCreated, this, [this, contents] {
        contents->expandToDepth(0);
        followCurrentPage(browser_->source());
    });
    // A keyword with one target opens it. A keyword with several targets opens the first, with no
    // choice offered.
    connect(index, &QHelpIndexWidget::documentActivated, this,
            [this](const QHelpLink& link, const QString&) { display(link.url); });
    connect(index, &QHelpIndexWidget::documentsActivated, this,
            [this](const QList<QHelpLink>& links, const QString&) {
                if (!links.isEmpty())
                    display(links.first().url);
            });
    // The filter narrows the keyword list as the operator types; Return opens the selected
    // keyword.
    connect(indexFilter_, &QLineEdit::textChanged, index,
            [index](const QString& text) { index->filterIndices(text); });
    connect(indexFilter_, &QLineEdit::returnPressed, index, &QHelpIndexWidget::activateCurrentItem);

    connect(searchLine_, &QLineEdit::returnPressed, this, &HelpWindow::startSearch);
    connect(searchButton_, &QPushButton::clicked, this, &HelpWindow::startSearch);
    // Both activation and a single click open a result, so one mouse click is enough as well as
    // Return.
    connect(results_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { display(item->data(Qt::UserRole).toUrl()); });
    connect(results_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { display(item->data(Qt::UserRole).toUrl()); });
}

// Registers a compiled help file in the collection and sets the engine up on it. It returns false,
// with errorString() set and no namespace kept, when the file is missing, the collection folder
// cannot be made, the collection cannot be opened, the file has no help namespace, or registering
// fails. A file already registered from the same path is not registered again.
bool HelpWindow::open(const QString& qchPath) {
    // Cleared first, so a failed call leaves no namespace from an earlier success.
    error_.clear();
    namespace_.clear();
    const QFileInfo file(qchPath);
    if (!file.isFile()) {
        error_ = tr8("Файл справки не найден: ") + QDir::toNativeSeparators(qchPath);
        return false;
    }
    const QString path = file.absoluteFilePath();
    const QString folder = QFileInfo(collectionFile_).absolutePath();
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        error_ = tr8("Не удалось создать папку справки ") + QDir::toNativeSeparators(folder);
        return false;
    }
    // The collection must be set up before it can be asked which file holds a namespace.
    if (!engine_->setupData()) {
        error_ = tr8("Не удалось открыть коллекцию справки ") + QDir::toNativeSeparators(collectionFile_) +
                 QStringLiteral(": ") + engine_->error();
        return false;
    }
    // The namespace is read from the help file itself. An empty one means the file is not readable
    // help, as with a plain text file.
    const QString ns = QHelpEngineCore::namespaceName(path);
    if (ns.isEmpty()) {
        error_ = tr8("Файл не является файлом справки: ") + QDir::toNativeSeparators(path);
        return false;
    }
    const QString registered = engine_->documentationFileName(ns);
    // A namespace registered from another path is unregistered first, because a namespace can be
    // registered only once.
    if (registered != path) {
        if (!registered.isEmpty())
            engine_->unregisterDocumentation(ns);
        // Another process may register the same file at the same moment: that counts as done.
        if (!engine_->registerDocumentation(path) && engine_->documentationFileName(ns) != path) {
            error_ = tr8("Не удалось зарегистрировать файл справки ") + QDir::toNativeSeparators(path) +
                     QStringLiteral(": ") + engine_->error();
            return false;
        }
    }
    namespace_ = ns;
    // A fresh set-up rebuilds the contents and the keyword list from the registered help, and
    // schedules the search index's update (a help file newer than its index is indexed anew).
    engine_->setupData();
    indexing_ = true; // until the scheduled update has run; searches asked meanwhile wait for it
    return true;
}

QUrl HelpWindow::topicUrl(const QString& page) const {
    if (namespace_.isEmpty())
        return {};
    QString name = page;
    QString anchor;
    if (const qsizetype hash = name.indexOf(QLatin1Char('#')); hash >= 0) {
        anchor = name.mid(hash + 1);
        name.truncate(hash);
    }
    if (!name.endsWith(QLatin1String(".html")))
        name += QLatin1String(".html");
    QUrl url;
    url.setScheme(QStringLiteral("qthelp"));
    url.setHost(namespace_);
    url.setPath(QStringLiteral("/doc/") + name);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return url;
}

// Returns false without showing the window when nothing is open or the page is not in the help,
// since fileData() is then empty. Otherwise it shows the page and brings the window to the front.
bool HelpWindow::showTopic(const QString& page) {
    const QUrl url = topicUrl(page);
    if (url.isEmpty() || engine_->fileData(url).isEmpty())
        return false;
    display(url);
    QWidget::show();
    raise();
    activateWindow();
    return true;
}

// Switches to the Contents tab and opens the start page only if nothing has been shown yet. The
// window is shown even when that page is missing, with an empty browser.
void HelpWindow::showContents() {
    tabs_->setCurrentIndex(0);
    if (browser_->source().isEmpty())
        showTopic(QStringLiteral("page0"));
    QWidget::show();
    raise();
    activateWindow();
}

// Invalid URLs, such as one from an item that carries no link, are ignored.
void HelpWindow::display(const QUrl& url) {
    if (url.isValid())
        browser_->setSource(url);
}

void HelpWindow::followCurrentPage(const QUrl& url) {
    QHelpContentWidget* contents = engine_->contentWidget();
    QUrl page = url;
    // The contents tree lists pages without anchors, so the fragment is dropped before the lookup.
    // A page that is not in the tree leaves the selection unchanged.
    page.setFragment(QString());
    const QModelIndex item = contents->indexOf(page);
    if (item.isValid()) {
        contents->setCurrentIndex(item);
        contents->scrollTo(item);
    }
}

// Does nothing for an empty query or before open(). While indexing, only the last query asked is
// kept.
void HelpWindow::startSearch() {
    const QString query = helpSearchQuery(searchLine_->text());
    if (query.isEmpty() || !isOpen())
        return;
    if (indexing_) {
        pendingSearch_ = query; // runs when the index is ready
        searchStatus_->setText(tr8("Идёт построение поискового указателя..."));
        return;
    }
    runSearch(query);
}

// The results come back through searchingFinished to listResults().
void HelpWindow::runSearch(const QString& text) {
    results_->clear();
    searchStatus_->setText(tr8("Идёт поиск..."));
    engine_->searchEngine()->search(text);
}

void HelpWindow::listResults(int count) {
    results_->clear();
    // Fetches all `count` results in one call.
    const QList<QHelpSearchResult> found = engine_->searchEngine()->searchResults(0, count);
    for (const QHelpSearchResult& result : found) {
        auto* item = new QListWidgetItem(result.title(), results_);
        // The page's URL is stored on the item for the activation handlers set up in
        // buildLayout().
        item->setData(Qt::UserRole, result.url());
        // The snippet comes as rich text with the words found marked.
        QTextDocument snippet;
        snippet.setHtml(result.snippet());
        // The tooltip shows the snippet as plain text, without the markup.
        item->setToolTip(snippet.toPlainText());
    }
    searchStatus_->setText(found.isEmpty() ? tr8("Ничего не найдено.")
                                           : tr8("Найдено разделов: ") + QString::number(found.size()));
    // Emitted after the list is filled, with the number of results listed.
    emit searchListed(static_cast<int>(found.size()));
}

} // namespace common::qt
