// HelpWindow: a program's help viewer over its compiled Qt Help file (.qch); the collector and the
// viewer each show their own help in it.
//
// Layout: a navigation bar ("Назад", "Вперёд", "Начало") above a splitter; on the left three tabs,
// "Содержание" (the help's table of contents), "Указатель" (its keywords, with a filter line) and
// "Поиск" (full-text search: a query line, "Найти", the list of pages found); on the right the page
// browser, which shows qthelp:// pages straight from the help engine.
//
// Guarantees:
// - open() registers the help file in the program's help collection (HelpBook::collectionName,
//   a .qhc) kept in a writable cache folder,
//   never next to the executable: the folder given to the constructor, else the user's cache
//   folder (QStandardPaths::CacheLocation), else a folder in the temporary directory. A collection
//   that names another copy of the same help is pointed at the file given. The search index lives
//   beside the collection; the help engine indexes a help file anew when it is newer than its
//   index, and searches asked while it indexes run when it has finished.
// - open() returns false, with a Russian errorString(), when the file is missing, is not a help
//   file, or cannot be registered; the window then shows nothing.
// - showTopic("page0") (or "page0.html") shows that page, showContents() the contents tab and,
//   when nothing is shown yet, the start page "page0"; both bring the window to the front.
// - Every control has an accessible name.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>

class QHelpEngine;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTextBrowser;
class QToolButton;

namespace common::qt {

// What tells one program's help from another's.
struct HelpBook {
    QString caption;        // the window's caption, e.g. "Справка - Brennik v1.32"
    QString collectionName; // file name of the help collection in the cache folder, e.g. "brennik-help.qhc"
};

// The help file `fileName` (e.g. "Brennik.qch") of a program whose executable lies in `programDir`
// (ending with a separator): programDir + fileName when that file exists (build tree, portable
// install), else the installed place programDir + "../share/" + shareFolder + "/" + fileName (as a
// clean path). Pass the executable's folder, not the settings folder.
QString helpFilePath(const QString& programDir, const QString& fileName, const QString& shareFolder);

// The full-text query for what the operator typed: each word becomes a quoted term (so "COM-порт"
// or "noname.prj" are searched as written) that also matches longer words (a prefix search, for
// Russian endings: "архив" finds "архива"); AND, OR and NOT stay operators. A text that holds a
// double quote is taken as written in the search language.
QString helpSearchQuery(const QString& typed);

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // `collectionDir`: where the help collection and its search index live; empty for the
    // user's cache folder.
    explicit HelpWindow(const HelpBook& book, QWidget* parent = nullptr, const QString& collectionDir = {});
    ~HelpWindow() override;

    // Registers `qchPath` and shows its contents and keywords. False (see errorString()) when the
    // file is missing or cannot be registered.
    bool open(const QString& qchPath);
    QString errorString() const { return error_; }
    bool isOpen() const { return !namespace_.isEmpty(); }

    // Shows the page `page` ("page0" or "page0.html", optionally with "#anchor"); false when no
    // help is open or the help has no such page.
    bool showTopic(const QString& page);
    // Shows the contents tab, and the start page when no page is shown yet.
    void showContents();

    // The address of a page of the open help ("page0" -> qthelp://<namespace>/doc/page0.html).
    QUrl topicUrl(const QString& page) const;
    // The collection file the window uses.
    QString collectionFile() const { return collectionFile_; }

    QHelpEngine* engine() const { return engine_.get(); }
    QTextBrowser* browser() const;
    QTabWidget* tabs() const { return tabs_; }
    QLineEdit* searchLine() const { return searchLine_; }
    QPushButton* searchButton() const { return searchButton_; }
    QListWidget* searchResults() const { return results_; }
    QLabel* searchStatus() const { return searchStatus_; }
    QLineEdit* indexFilter() const { return indexFilter_; }

signals:
    // A search has ended and its results are listed.
    void searchListed(int count);

private:
    void buildLayout();
    void startSearch();
    void runSearch(const QString& text);
    void listResults(int count);
    void followCurrentPage(const QUrl& url);
    void display(const QUrl& url);

    QString collectionFile_;
    QString error_;
    QString namespace_;
    QString pendingSearch_;
    bool indexing_ = false;
    std::unique_ptr<QHelpEngine> engine_;

    QSplitter* splitter_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* home_ = nullptr;
    QLineEdit* indexFilter_ = nullptr;
    QLineEdit* searchLine_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QListWidget* results_ = nullptr;
    QLabel* searchStatus_ = nullptr;
};

} // namespace common::qt
