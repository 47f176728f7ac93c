// Paged channel windows: the worker that opens a window's row source and serves the rows its table
// wants, the background count and the refreshes; the views it hands to the UI thread.
//
// One worker at a time serves a window's source (ChannelRowRequests): it opens the source, then
// takes the requests, the latest wanted row first, then a refresh, then one interval of the count,
// and ends when nothing is left; the next request starts a new one. Every statement runs on the
// shared connection with the source's cancel flag, which the window sets when it closes and which
// a new source (a filter, its cancel) sets for the one it replaces. The UI thread only posts
// requests and shows the views; a view of a source the window no longer has is dropped.
#include <QLocale>
#include <chrono>
#include <cstdio>
#include <exception>

#include "common/qt/qt_text.h"
#include "core/viewer_texts.h"
#include "ui/MDIMain.h"
#include "ui/data_panel.h"

namespace korvana::ui {

namespace {

using Clock = std::chrono::steady_clock;
// Views of a running count or of a long filtered scan are handed over at most this often.
constexpr auto kViewInterval = std::chrono::milliseconds(200);
// Rows a search looks at before the requests of the table are served again.
constexpr std::int64_t kSearchStepRows = 20000;

} // namespace

void TfrmMain::startPaged(int key, LoadKind kind) {
    TfrmChild* w = findChildByKey(key);
    if (!w)
        return;
    std::optional<FilterSettings> filter;
    std::optional<FilterSettings> recheck;
    if (w->filterOn()) {
        // The filter applied now (startSetFilter built the window's condition from these settings);
        // the record re-check tests the rows against the panel as it is when they are read.
        filter = panel_->filterSettings();
        recheck = filter;
    }
    std::shared_ptr<PagedChannel> paged;
    try {
        paged =
            std::make_shared<PagedChannel>(connection_, w->ChannelId, filter, recheck, options_.pagedRows);
    } catch (const std::exception& e) {
        showDbError(e.what());
        return;
    }
    const int serial = w->beginLoad();
    w->setPagedChannel(paged);
    paged->requests.claim();
    if (kind == LoadKind::Filter) {
        // The window stays usable while a filter scans: a new filter or its cancel replaces it.
        filterRunning_ = false;
        panel_->setFilterControlsEnabled(true);
        PanelButtons b = panel_->buttons();
        b.filterCancel = true;
        panel_->setButtons(b);
    }
    loadProgress_[key] = 0;
    reportProgress(key, 0);
    const std::shared_ptr<std::atomic<bool>> identity = w->cancelFlag();
    workers_.start(
        [this, key, identity, paged, serial, kind] { servePaged(key, identity, paged, serial, kind, true); });
}

void TfrmMain::startPagedSearch(TfrmChild* window, const SearchRequest& request, std::int64_t from) {
    const std::shared_ptr<PagedChannel>& paged = window->pagedChannel();
    const int key = window->WindowKey;
    const int serial = ++pagedSearchSerial_;
    pagedSearch_[key] = PagedSearch{request, from, serial};
    loadProgress_[key] = static_cast<std::size_t>(from);
    reportProgress(key, static_cast<std::size_t>(from));
    if (!paged->requests.wantSearch(request, from, serial))
        return; // the serving worker takes it
    const std::shared_ptr<std::atomic<bool>> identity = window->cancelFlag();
    std::shared_ptr<PagedChannel> source = paged;
    workers_.start(
        [this, key, identity, source] { servePaged(key, identity, source, 0, LoadKind::Open, false); });
}

void TfrmMain::wantPagedRow(TfrmChild* window, qint64 row) {
    const std::shared_ptr<PagedChannel>& paged = window->pagedChannel();
    if (!paged || window->isClosing())
        return;
    if (!paged->requests.wantRow(row))
        return; // the serving worker takes it
    const int key = window->WindowKey;
    const std::shared_ptr<std::atomic<bool>> identity = window->cancelFlag();
    std::shared_ptr<PagedChannel> source = paged;
    workers_.start(
        [this, key, identity, source] { servePaged(key, identity, source, 0, LoadKind::Open, false); });
}

void TfrmMain::refreshPaged(TfrmChild* window) {
    const std::shared_ptr<PagedChannel>& paged = window->pagedChannel();
    if (!paged->requests.wantRefresh())
        return;
    const int key = window->WindowKey;
    const std::shared_ptr<std::atomic<bool>> identity = window->cancelFlag();
    std::shared_ptr<PagedChannel> source = paged;
    workers_.start(
        [this, key, identity, source] { servePaged(key, identity, source, 0, LoadKind::Refresh, false); });
}

void TfrmMain::servePaged(int key, const std::shared_ptr<std::atomic<bool>>& identity,
                          const std::shared_ptr<PagedChannel>& paged, int serial, LoadKind kind, bool open) {
    const std::atomic<bool>* cancel = &paged->cancel;
    auto hand = [this, key, identity, paged, serial,
                 kind](PagedEvent event, std::shared_ptr<const ChannelRowsView> view,
                       const std::string& error = {}, std::int64_t row = -1, int searchSerial = 0) {
        post([this, key, identity, paged, serial, kind, event, view, error, row, searchSerial] {
            applyPagedView(key, identity, paged, searchSerial != 0 ? searchSerial : serial, kind, event, view,
                           error, row);
        });
    };
    bool opening = open;
    try {
        if (open) {
            // A long scan (a filter on the value has no index) shows its rows as they are found.
            auto found = std::make_shared<std::vector<MeasurementRow>>();
            auto last = Clock::now();
            std::function<void(const MeasurementRow&)> onRow;
            if (kind == LoadKind::Filter) {
                onRow = [&](const MeasurementRow& row) {
                    found->push_back(row);
                    if (Clock::now() - last < kViewInterval)
                        return;
                    last = Clock::now();
                    auto view = std::make_shared<ChannelRowsView>();
                    view->rows = std::make_shared<const std::vector<MeasurementRow>>(*found);
                    view->total = static_cast<std::int64_t>(found->size()) + 1;
                    view->positionExact = true;
                    view->startReached = true;
                    hand(PagedEvent::Partial, view);
                };
            }
            paged->source.open(cancel, onRow);
            opening = false;
            hand(PagedEvent::Opened, paged->source.view());
        }
        auto lastCount = Clock::now();
        for (;;) {
            if (identity->load() || cancel->load()) {
                paged->requests.release();
                return;
            }
            const ChannelRowRequests::Next next = paged->requests.take(!paged->source.countComplete());
            switch (next.kind) {
            case ChannelRowRequests::Kind::None:
                return;
            case ChannelRowRequests::Kind::Row:
                paged->source.moveTo(next.row, cancel);
                hand(PagedEvent::Moved, paged->source.view());
                break;
            case ChannelRowRequests::Kind::Refresh:
                paged->source.refresh(cancel);
                hand(PagedEvent::Refreshed, paged->source.view());
                break;
            case ChannelRowRequests::Kind::Search: {
                // A bounded stretch per step: rows wanted by the table meanwhile come first.
                const ChannelRowSource::SearchStep step =
                    paged->source.search(next.search, next.row, kSearchStepRows, cancel);
                if (step.found) {
                    hand(PagedEvent::SearchFound, paged->source.view(), {}, *step.found, next.searchSerial);
                } else if (step.ended) {
                    hand(PagedEvent::SearchEnded, nullptr, {}, step.next, next.searchSerial);
                } else {
                    paged->requests.continueSearch(next.search, step.next, next.searchSerial);
                    hand(PagedEvent::SearchProgress, nullptr, {}, step.next, next.searchSerial);
                }
                break;
            }
            case ChannelRowRequests::Kind::Count:
                paged->source.countStep(cancel);
                if (paged->source.countComplete() || Clock::now() - lastCount >= kViewInterval) {
                    lastCount = Clock::now();
                    hand(PagedEvent::Counted, paged->source.view());
                }
                break;
            }
        }
    } catch (const StatementCancelled&) {
        paged->requests.release(); // the window closed or the source was replaced
        if (opening)
            hand(PagedEvent::OpenFailed, nullptr);
    } catch (const std::exception& e) {
        paged->requests.release();
        hand(opening ? PagedEvent::OpenFailed : PagedEvent::Failed, nullptr, e.what());
    }
}

void TfrmMain::applyPagedView(int key, const std::shared_ptr<std::atomic<bool>>& identity,
                              const std::shared_ptr<PagedChannel>& paged, int serial, LoadKind kind,
                              PagedEvent event, const std::shared_ptr<const ChannelRowsView>& view,
                              const std::string& error, std::int64_t row) {
    TfrmChild* w = windowOf(key, identity);
    if (w && w->pagedChannel() != paged && event == PagedEvent::Opened && w->isLatestLoad(serial)) {
        // The opening after the size check: the window pages its channel from now on.
        w->setPagedChannel(paged);
    }
    // The end of an opening (shown, failed or cancelled) is announced as a load's end is.
    auto announce = [this, key, kind] {
        if (kind == LoadKind::Filter) {
            filterRunning_ = false;
            panel_->setFilterControlsEnabled(true);
        }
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
    };
    const bool opening = event == PagedEvent::Opened || event == PagedEvent::OpenFailed;
    if (!w || w->pagedChannel() != paged) {
        paged->cancel.store(true); // replaced, or its window has gone
        if (opening)
            announce();
        return;
    }
    switch (event) {
    case PagedEvent::Partial:
        w->showPagedRows(view, true, false);
        reportProgress(key, view->rows->size());
        return;
    case PagedEvent::SearchFound:
    case PagedEvent::SearchProgress:
    case PagedEvent::SearchEnded: {
        auto it = pagedSearch_.find(key);
        if (it == pagedSearch_.end() || it->second.serial != serial)
            return; // a newer search replaced it
        if (event == PagedEvent::SearchProgress) {
            reportProgress(key, static_cast<std::size_t>(row));
            return;
        }
        endProgress(key);
        if (event == PagedEvent::SearchFound) {
            w->showPagedRows(view, false, false);
            it->second.next = row + 1;
            w->selectChannelRow(row, 1 + it->second.request.fieldIndex);
        }
        emit searchFinished(key);
        return;
    }
    case PagedEvent::Moved:
    case PagedEvent::Counted:
        w->showPagedRows(view, false, false);
        if (view->totalExact && event == PagedEvent::Counted)
            w->setSummaryPending(*view);
        return;
    case PagedEvent::Refreshed:
        w->showPagedRows(view, false, false);
        setStatusText(common::qt::fromCp(refreshedStatus()));
        w->Refresh.finishTick();
        appIdle();
        emit refreshFinished(key);
        return;
    case PagedEvent::Failed:
    case PagedEvent::OpenFailed:
        endProgress(key);
        if (!error.empty()) {
            // A failing refresh shows in the status line only: a message every period would pile up.
            if (kind != LoadKind::Refresh || opening)
                showDbError(error);
            setStatusText(common::qt::fromCp(sqlServerErrorStatus()));
        }
        if (kind == LoadKind::Refresh)
            w->Refresh.finishTick();
        if (opening)
            announce();
        else
            appIdle();
        return;
    case PagedEvent::Opened:
        break;
    }
    endProgress(key);
    w->showPagedRows(view, true, true);
    // A filter and its cancellation leave the summary as it was; an opening shows what is known.
    if (kind == LoadKind::Open || kind == LoadKind::Refresh)
        w->setSummaryPending(*view);
    w->arrangeChildTables();
    switch (kind) {
    case LoadKind::Open:
    case LoadKind::FilterCancel:
        setStatusText(common::qt::fromCp(dataLoadedStatus()));
        break;
    case LoadKind::Filter:
        setStatusText(common::qt::fromCp(filteredStatus()));
        w->reloadChart();
        if (w == activeChild() && w->FilterActive) {
            PanelButtons b = panel_->buttons();
            b.filterCancel = true;
            panel_->setButtons(b);
        }
        break;
    case LoadKind::Refresh:
        setStatusText(common::qt::fromCp(refreshedStatus()));
        w->Refresh.finishTick();
        break;
    }
    announce();
}

} // namespace korvana::ui
