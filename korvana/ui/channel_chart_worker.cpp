// The summary and the chart of a paged channel window: their workers on the main window's
// background connections (core/channel_overview.h).
//
// Summary: the channel's first and last moments first (the chart's time axis, two statements on the
// index), then the channel's overview built (on the first open of the channel in this archive, in
// resumable chunks with its progress in the status line) or extended by the rows written since,
// and summary rows 7 to 11 from it; plain aggregates when the archive cannot hold the overview
// (a user without the right to create tables). Until then the rows show the pending text.
// Chart: the curve of the visible time range reduced by the server to a minimum and a maximum per
// pixel column; a request replaces the one before (its statements stop), and the curve shown stays
// until the new one arrives. While filtering is on, the filter's rows are reduced (raw rows, with
// progress).
#include <QLocale>
#include <cmath>
#include <limits>
#include <qcustomplot.h>

#include "common/qt/qt_text.h"
#include "core/channel_overview.h"
#include "core/viewer_texts.h"
#include "ui/MDIMain.h"

namespace korvana::ui {

namespace {

bool sameServer(const common::MySqlParams& a, const common::MySqlParams& b) {
    return a.host == b.host && a.database == b.database && a.user == b.user && a.password == b.password &&
           a.port == b.port && a.socket == b.socket;
}

QString percentText(const char* what, double share) {
    return QString::fromUtf8(what).arg(static_cast<int>(std::floor(share * 100)));
}

} // namespace

void TfrmMain::syncBackgroundConnections() {
    const common::MySqlParams params = connection_.connectionSettings();
    const StatementTimeouts timeouts = connection_.timeouts();
    const std::vector<common::ServerAddress> servers = connection_.moreServers();
    if (!sameServer(params, overviewConnection_.connectionSettings()) ||
        servers != overviewConnection_.moreServers()) {
        reopenOverview_ = true;
        reopenCurve_ = true;
    }
    // The same servers to fail over to as the shared connection.
    overviewConnection_.applyConnectionSettings(params, timeouts, servers);
    curveConnection_.applyConnectionSettings(params, timeouts, servers);
}

void TfrmMain::startChannelSummary(TfrmChild* window) {
    if (!window || window->isClosing() || !window->pagedChannel())
        return;
    const int key = window->WindowKey;
    const std::shared_ptr<std::atomic<bool>> identity = window->cancelFlag();
    if (summariesRunning_.count(identity.get()) > 0)
        return; // the running one reads the rows written meanwhile as well
    summariesRunning_.insert(identity.get());
    syncBackgroundConnections();
    const std::int32_t channelId = window->ChannelId;
    workers_.start([this, key, identity, channelId] {
        SharedConnection& c = overviewConnection_;
        const std::atomic<bool>* cancel = identity.get();
        std::optional<ChannelSummary> summary;
        std::string error;
        try {
            if (reopenOverview_.exchange(false))
                c.close();
            if (const auto span = channelTimeSpan(c, channelId, cancel)) {
                const chart::AxisRange times{static_cast<double>(span->first),
                                             static_cast<double>(span->second)};
                post([this, key, identity, times] {
                    if (TfrmChild* w = windowOf(key, identity))
                        w->setChartExtent(times);
                });
            }
            bool overview = true;
            try {
                ensureOverviewTables(c, cancel);
            } catch (const StatementCancelled&) {
                throw;
            } catch (const common::DbError&) {
                overview = false; // e.g. no right to create tables: plain aggregates below
            }
            if (overview) {
                if (readOverviewState(c, channelId, cancel).complete) {
                    extendOverview(c, channelId, cancel);
                } else {
                    OverviewBuildOptions build;
                    build.progress = [this](double share) {
                        post([this, share] {
                            setStatusText(percentText("Построение обзора канала: %1 %", share));
                        });
                    };
                    buildOverview(c, channelId, build, cancel);
                }
                summary = overviewSummary(c, channelId, cancel);
            }
            if (!summary)
                summary = plainSummary(c, channelId, {}, cancel);
        } catch (const StatementCancelled&) {
            post([this, identity] { summariesRunning_.erase(identity.get()); });
            return; // the window has closed, or the program ends
        } catch (const std::exception& e) {
            error = e.what();
        }
        post([this, key, identity, summary, error] {
            summariesRunning_.erase(identity.get());
            TfrmChild* w = windowOf(key, identity);
            if (!error.empty()) {
                setStatusText(common::qt::fromCp(sqlServerErrorStatus()));
            } else if (w && summary) {
                w->setChannelSummary(*summary);
                if (summary->first && summary->last)
                    w->setChartExtent(chart::AxisRange{static_cast<double>(*summary->first),
                                                       static_cast<double>(*summary->last)});
                setStatusText(QString::fromUtf8("Сводка канала готова"));
                // The overview may have become complete: the curve is read from it.
                startCurve(w);
            }
            emit channelSummaryShown(key);
        });
    });
}

void TfrmMain::startCurve(TfrmChild* window) {
    if (!window || window->isClosing() || !window->pagedChannel())
        return;
    const chart::ChannelChart& c = *window->chart();
    const chart::AxisRange shown = c.visibleTimes();
    const double lowest = static_cast<double>(civilSeconds({1, 1, 1}, {0, 0, 0}));
    const double highest = static_cast<double>(civilSeconds({9999, 12, 31}, {23, 59, 59}));
    const double lo = std::max(lowest, std::floor(std::min(shown.minimum, shown.maximum)));
    const double hi = std::min(highest, std::ceil(std::max(shown.minimum, shown.maximum)));
    if (!(hi > lo))
        return; // nothing in view (e.g. a manual axis at 0..0)
    const auto from = static_cast<CivilSeconds>(lo);
    const auto to = static_cast<CivilSeconds>(hi);
    const int pixels = c.plotWidth();
    const int key = window->WindowKey;
    const std::int32_t channelId = window->ChannelId;
    const std::shared_ptr<std::atomic<bool>> identity = window->cancelFlag();
    const std::shared_ptr<std::atomic<bool>> request = window->beginCurve();
    CurveOptions options;
    options.condition = window->filterOn() ? window->condition() : std::string();
    syncBackgroundConnections();
    workers_.start([this, key, identity, request, channelId, from, to, pixels, options]() mutable {
        bool reported = false;
        options.progress = [this, &reported](double share) {
            if (share < 1.0) {
                reported = true;
                post([this, share] { setStatusText(percentText("Построение графика: %1 %", share)); });
            }
        };
        auto points = QSharedPointer<QCPGraphDataContainer>::create();
        std::string error;
        try {
            if (reopenCurve_.exchange(false))
                curveConnection_.close();
            const Curve curve =
                reducedCurve(curveConnection_, channelId, from, to, pixels, options, request.get());
            QVector<QCPGraphData> data;
            data.reserve(static_cast<qsizetype>(curve.points.size()));
            for (const CurvePoint& p : curve.points)
                data.append(QCPGraphData(static_cast<double>(p.time),
                                         p.gap ? std::numeric_limits<double>::quiet_NaN() : p.value));
            points->set(data, true);
        } catch (const StatementCancelled&) {
            return; // replaced by a later request, or the window has closed
        } catch (const std::exception& e) {
            error = e.what();
        }
        post([this, key, identity, request, points, error, reported] {
            TfrmChild* w = windowOf(key, identity);
            if (!w || !w->isLatestCurve(request))
                return;
            if (!error.empty()) {
                setStatusText(common::qt::fromCp(sqlServerErrorStatus()));
            } else {
                w->setCurve(points);
                if (reported)
                    setStatusText(QString::fromUtf8("Построение графика завершено"));
            }
            emit curveShown(key);
        });
    });
}

} // namespace korvana::ui
