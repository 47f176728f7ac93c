// The viewer's workers: the pool that runs them and their bodies (ThreadGetTree, ThreadGetData,
// ThreadSetFilter, ThreadRefreshData, the statement lists and the index of the administration page).
#include "ui/threads.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QTreeView>
#include <cstdio>
#include <exception>
#include <qcustomplot.h>
#include <vector>

#include "common/qt/qt_text.h"
#include "core/archive_index.h"
#include "core/viewer_texts.h"
#include "ui/MDIMain.h"
#include "ui/data_panel.h"
#include "ui/network_tree_model.h"

namespace korvana::ui {

// --- WorkerPool --------------------------------------------------------------------------------

WorkerPool::~WorkerPool() {
    waitAll();
}

void WorkerPool::start(std::function<void()> job) {
    reapFinished();
    std::lock_guard lock(mutex_);
    workers_.emplace_back();
    Worker* worker = &workers_.back();
    worker->thread = std::thread([this, worker, job = std::move(job)] {
        try {
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Korvana: a worker failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Korvana: a worker failed\n");
        }
        std::lock_guard lock(mutex_);
        worker->finished = true;
    });
}

std::size_t WorkerPool::running() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Worker& w : workers_)
        n += w.finished ? 0 : 1;
    return n;
}

void WorkerPool::reapFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (it->finished) {
                done.push_back(std::move(it->thread));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::thread& t : done)
        t.join();
}

void WorkerPool::waitAll() {
    std::list<Worker> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(workers_);
    }
    for (Worker& w : all)
        if (w.thread.joinable())
            w.thread.join();
}

// --- ThreadGetTree -------------------------------------------------------------------------------

void TfrmMain::loadTree() {
    // The windows close first: their loads stop (cancel flags). Nothing here waits for the shared
    // connection: a statement still running ends or is cancelled on its worker, and this load's
    // worker takes its turn after it.
    connection_.applyConnectionSettings(connectionParams(settings_), statementTimeouts(settings_),
                                        settings_.Servers);
    closeAllChildren();
    const int serial = ++treeLoadSerial_;
    if (treeLoadCancel_)
        treeLoadCancel_->store(true); // a load still running is replaced by this one
    treeLoadCancel_ = std::make_shared<std::atomic<bool>>(false);
    setStatusText(common::qt::fromCp(treeLoadingStatus()));
    workers_.start([this, serial, cancel = treeLoadCancel_] {
        std::string error;
        std::vector<TreeRow> rows;
        try {
            rows = loadTreeRows(connection_, cancel.get());
        } catch (const StatementCancelled&) {
            return; // replaced by a later load, or the program ends
        } catch (const std::exception& e) {
            error = e.what();
        }
        auto tree = std::make_shared<ArchiveTree>(buildNetworkTree(rows));
        post([this, serial, tree, error] {
            if (serial != treeLoadSerial_)
                return; // a later load replaces this one
            if (!error.empty())
                showDbError(error);
            // BuildNetworkTree: windows ticked meanwhile belong to the old nodes.
            closeAllChildren();
            treeModel_->setTree(std::move(*tree));
            tree_->expandAll();
            treeEverFilled_ = korvana::treeEverFilled(treeEverFilled_, treeModel_->tree());
            updateTreeColour();
            prepareTreePopup();
            setStatusText(common::qt::fromCp(error.empty() ? treeLoadedStatus() : sqlServerErrorStatus()));
            appIdle();
            emit treeBuilt();
        });
    });
}

// --- ThreadGetData, ThreadSetFilter, ThreadRefreshData -----------------------------------------------

void TfrmMain::startGetData(int key) {
    if (!findChildByKey(key))
        return;
    setStatusText(common::qt::fromCp(dataLoadingStatus()));
    startFetch(key, LoadKind::Open);
}

void TfrmMain::startSetFilter(int key) {
    TfrmChild* w = findChildByKey(key);
    if (!w)
        return;
    const FilterSettings settings = panel_->filterSettings();
    if (!isValidFilter(settings))
        return;
    w->FilterActive = true;
    filterRunning_ = true;
    panel_->setFilterControlsEnabled(false);
    setStatusText(common::qt::fromCp(filteringStatus()));
    std::string condition = conditionText(settings);
    const auto first = condition.find_first_not_of(' ');
    const auto last = condition.find_last_not_of(' ');
    condition = first == std::string::npos ? std::string() : condition.substr(first, last - first + 1);
    w->setCondition(std::move(condition));
    w->setFilterOn(true);
    startFetch(key, LoadKind::Filter);
}

void TfrmMain::startFilterCancel(int key) {
    TfrmChild* w = findChildByKey(key);
    if (!w)
        return;
    // The condition is kept for the administration page; the query runs without it.
    w->setFilterOn(false);
    w->FilterActive = false;
    PanelButtons b = panel_->buttons();
    b.filterCancel = false;
    panel_->setButtons(b);
    w->arrangeChildTables();
    setStatusText(common::qt::fromCp(dataLoadingStatus()));
    startFetch(key, LoadKind::FilterCancel);
}

void TfrmMain::startRefreshData(int key) {
    if (!findChildByKey(key))
        return;
    setStatusText(common::qt::fromCp(refreshingStatus()));
    startFetch(key, LoadKind::Refresh);
}

void TfrmMain::startFetch(int key, LoadKind kind) {
    TfrmChild* w = findChildByKey(key);
    if (!w)
        return;
    // A paged window pages its new rows as well (channel_rows_worker.cpp).
    if (w->pagedChannel()) {
        if (kind == LoadKind::Refresh)
            refreshPaged(w);
        else
            startPaged(key, kind);
        return;
    }
    // A load of the whole channel first looks whether it is small enough to be read whole.
    const bool probe = !w->filterOn();
    const std::int32_t channelId = w->ChannelId;
    const std::size_t allRowsLimit = options_.allRowsLimit;
    const ChannelRowsOptions pagedOptions = options_.pagedRows;
    const int serial = w->beginLoad();
    const std::string sql = w->queryText();
    const std::shared_ptr<std::atomic<bool>> identity = w->cancelFlag();
    FetchOptions options;
    // The record re-check tests the rows against the panel as it is now, while filtering is on.
    if (w->filterOn())
        options.recheck = panel_->filterSettings();
    options.progressEvery = options_.progressEvery;
    // A refresh reads about as many rows as the window holds: room for them is made at once.
    if (kind == LoadKind::Refresh && w->rows())
        options.reserveRows = w->rows()->size();
    loadProgress_[key] = 0;
    reportProgress(key, 0);
    workers_.start([this, key, serial, kind, sql, identity, options, probe, channelId, allRowsLimit,
                    pagedOptions]() mutable {
        options.cancel = identity.get();
        try {
            if (probe && channelLargerThan(connection_, channelId, allRowsLimit, identity.get())) {
                auto paged = std::make_shared<PagedChannel>(connection_, channelId, std::nullopt,
                                                            std::nullopt, pagedOptions);
                paged->requests.claim();
                servePaged(key, identity, paged, serial, kind, true);
                return;
            }
        } catch (const std::exception&) {
            // The load below meets the same failure or cancel and reports it as a load does.
        }
        options.progress = [this, key](std::size_t rows) {
            post([this, key, rows] { reportProgress(key, rows); });
        };
        auto result = std::make_shared<FetchResult>();
        QSharedPointer<QCPGraphDataContainer> points;
        std::string error;
        try {
            *result = fetchChannelData(connection_, sql, options);
            if (!result->cancelled)
                points = chartPointsOf(result->rows);
        } catch (const std::exception& e) {
            error = e.what();
        }
        post([this, key, identity, serial, kind, result, points, error] {
            applyFetch(key, identity, serial, kind, result, points, error);
        });
    });
}

void TfrmMain::applyFetch(int key, const std::shared_ptr<std::atomic<bool>>& identity, int serial,
                          LoadKind kind, const std::shared_ptr<FetchResult>& result,
                          const QSharedPointer<QCPGraphDataContainer>& points, const std::string& error) {
    TfrmChild* w = windowOf(key, identity);
    if (w && w->isLatestLoad(serial))
        endProgress(key);
    if (!error.empty()) {
        // A failing refresh shows in the status line only: a message every period would pile up.
        if (kind != LoadKind::Refresh)
            showDbError(error);
        setStatusText(common::qt::fromCp(sqlServerErrorStatus()));
    } else if (w && w->isLatestLoad(serial) && !result->cancelled) {
        auto rows = std::make_shared<const std::vector<MeasurementRow>>(std::move(result->rows));
        w->setRows(rows, points);
        // A filter and its cancellation leave the summary as it was; loads and refreshes recompute it.
        if (kind == LoadKind::Open || kind == LoadKind::Refresh)
            w->setSummaryTail(summarize(*rows));
        w->arrangeChildTables();
        switch (kind) {
        case LoadKind::Open:
        case LoadKind::FilterCancel:
            setStatusText(common::qt::fromCp(dataLoadedStatus()));
            break;
        case LoadKind::Filter:
            setStatusText(common::qt::fromCp(filteredStatus()));
            if (w == activeChild()) {
                PanelButtons b = panel_->buttons();
                b.filterCancel = true;
                panel_->setButtons(b);
            }
            break;
        case LoadKind::Refresh:
            setStatusText(common::qt::fromCp(refreshedStatus()));
            break;
        }
    }
    if (kind == LoadKind::Filter) {
        // The filter's end reloads the chart once more, when the window still exists.
        if (w && w->isLatestLoad(serial))
            w->reloadChart();
        // A later load of the window (a refresh tick that came while the filter ran) has shown its
        // rows instead of the filter's, with the filter's condition: the filter is on all the same,
        // so its cancel button comes back.
        if (w && error.empty() && !result->cancelled && w->FilterActive && w->filterOn() &&
            w == activeChild()) {
            PanelButtons b = panel_->buttons();
            b.filterCancel = true;
            panel_->setButtons(b);
        }
        filterRunning_ = false;
        panel_->setFilterControlsEnabled(true);
    }
    if (kind == LoadKind::Refresh && w)
        w->Refresh.finishTick();
    appIdle();
    switch (kind) {
    case LoadKind::Open:
    case LoadKind::FilterCancel:
        emit dataApplied(key);
        break;
    case LoadKind::Filter:
        emit filterFinished(key);
        break;
    case LoadKind::Refresh:
        emit refreshFinished(key);
        break;
    }
}

void TfrmMain::reportProgress(int key, std::size_t rows) {
    const auto it = loadProgress_.find(key);
    if (it == loadProgress_.end())
        return;
    it->second = rows;
    progress_->show();
    progressText_->show();
    progressText_->setText(QString::fromUtf8("Прочитано записей: %1")
                               .arg(QLocale(QLocale::Russian).toString(static_cast<qulonglong>(rows))));
}

void TfrmMain::endProgress(int key) {
    loadProgress_.erase(key);
    if (loadProgress_.empty()) {
        progress_->hide();
        progressText_->hide();
        progressText_->clear();
    }
}

void TfrmMain::waitForWorkers() {
    while (workers_.running() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    workers_.waitAll();
    QCoreApplication::processEvents();
}

// --- statement lists -------------------------------------------------------------------------------

void TfrmMain::runDeletion(TreeCommandPlan plan, std::shared_ptr<std::atomic<bool>> stop,
                           std::function<void(bool ok)> done) {
    if (plan.statements.empty() && plan.chunked.empty()) {
        done(true);
        return;
    }
    workers_.start([this, plan = std::move(plan), stop, done = std::move(done)] {
        ChunkedDeleteOptions options;
        options.stop = stop.get();
        options.progress = [this](std::uint64_t deleted) {
            post([this, deleted] {
                setStatusText(QString::fromUtf8("Удаление данных: удалено записей: %1")
                                  .arg(QLocale(QLocale::Russian).toString(static_cast<qulonglong>(deleted))));
            });
        };
        std::string error;
        try {
            runTreeCommandPlan(connection_, plan, options);
        } catch (const StatementCancelled&) {
            return; // the program ends
        } catch (const std::exception& e) {
            error = e.what();
        }
        post([this, error, done] {
            if (!error.empty())
                showDbError(error);
            done(error.empty());
        });
    });
}

// --- the archive's index -----------------------------------------------------------------------------

void TfrmMain::showIndexState(TfrmChild* window) {
    const int key = window->WindowKey;
    const std::shared_ptr<std::atomic<bool>> identity = window->cancelFlag();
    workers_.start([this, key, identity] {
        std::string error;
        bool present = false;
        try {
            present = hasChannelTimeIndex(connection_, identity.get());
        } catch (const StatementCancelled&) {
            return; // the window has closed
        } catch (const std::exception& e) {
            error = e.what();
        }
        post([this, key, identity, error, present] {
            if (TfrmChild* w = windowOf(key, identity)) {
                if (!error.empty())
                    w->setIndexState(common::qt::fromCp(sqlServerErrorMessage(error)), false);
                else
                    w->setIndexState(common::qt::fromCp(present ? indexPresentText() : indexMissingText()),
                                     !present);
            }
            emit indexStateShown(key);
        });
    });
}

void TfrmMain::addIndex(TfrmChild* window) {
    if (options_.prompt->ask(
            programCaption(),
            common::qt::cp("Добавление индекса перестраивает таблицу данных и на большом архиве "
                           "может занять несколько минут. Продолжить?"),
            common::Buttons::YesNo, common::Answer::No) != common::Answer::Yes)
        return;
    const int key = window->WindowKey;
    const std::shared_ptr<std::atomic<bool>> identity = window->cancelFlag();
    window->setIndexState(QString::fromUtf8("Добавление индекса ..."), false);
    workers_.start([this, key, identity] {
        std::string error;
        try {
            addChannelTimeIndex(connection_);
        } catch (const StatementCancelled&) {
            return; // the program ends
        } catch (const std::exception& e) {
            error = e.what();
        }
        post([this, key, identity, error] {
            if (!error.empty())
                showDbError(error);
            else
                options_.prompt->message(programCaption(), indexAddedText());
            if (TfrmChild* w = windowOf(key, identity))
                showIndexState(w);
            emit statementsFinished(error.empty());
        });
    });
}

} // namespace korvana::ui
