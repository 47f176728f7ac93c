/*
 * Starts and stops a collection run. start() may first register the configuration in the archive
 * as a job on the one-shot worker while the caller keeps pumping the UI loop; it then copies the
 * port options, builds the spool and the MQTT publisher, and only then prepares ports and starts
 * the polling workers. The workers read the archive settings through the ArchiveHooks lambdas at
 * every read while setArchive() writes them on the UI thread, so both sides take archiveMutex_.
 * Port, spool and publisher notices are all posted to the UI thread for the single notice handler.
 * stop() ends the workers before the spool and the publisher, so nothing feeds them once they go.
 */
#include "logic/collection_control.h"

#include <stdexcept>

#include "archive/archive_questions.h"
#include "common/cp1251.h"

namespace brennik::ui {

// The Russian literals are converted from UTF-8 to cp1251 and the port name is appended as it is.
// The Back kind gives the "open again" line; every other kind gives the "unavailable" line with
// the notice's code.
std::string portNoticeText(const PortNotice& notice) {
    if (notice.kind == PortNotice::Kind::Back)
        return common::utf8ToCp1251("Порт ") + notice.portName + common::utf8ToCp1251(" снова открыт");
    return common::utf8ToCp1251("Порт ") + notice.portName +
           common::utf8ToCp1251(" недоступен (код " + std::to_string(notice.code) +
                                "), программа открывает его заново каждые 1..30 с");
}

// The hooks capture this and run on the worker threads at every read, which is why saveToDb() and
// archiveParams() lock archiveMutex_.
CollectionControl::CollectionControl(ConfigTree& tree, common::NotificationBus& bus,
                                     common::OperatorPrompt& prompt, std::string spoolPath)
    : tree_(tree), bus_(bus), prompt_(prompt), spoolPath_(std::move(spoolPath)),
      polling_(tree, bus,
               ArchiveHooks{[this] { return saveToDb(); },
                            [this](const ChannelReading& channel) {
                                // spool_ is set in start() before startWorkers() and reset in
                                // stop() only after stopWorkers(). While it exists, reads go
                                // through the spool and a failed insert shows no message box.
                                if (spool_)
                                    return spool_->archive(channel);
                                return archiveChannelRead(channel, archiveParams(), prompt_);
                            }}),
      worker_(std::make_unique<TThreadSingle>()) {}

void CollectionControl::startPublisher() {
    // The previous run's observer holds a raw pointer to that publisher, so it is cleared before
    // the publisher is freed.
    if (publisher_) { // the last run's publisher and its observer go
        publisher_->stop();
        publisher_.reset();
        polling_.onRead({});
    }
    // With no settings file or [Mqtt] off there is no publisher, and mqttCounts() then gives
    // nullopt.
    if (mqttSettingsPath_.empty())
        return;
    const mqtt::MqttSettings settings = mqtt::readMqttSettings(mqttSettingsPath_);
    if (!settings.Enabled)
        return;
    common::UiDispatcher& ui = bus_.dispatcher();
    // Each posted task carries its own copy of noticeHandler_; nothing is posted while no handler
    // is set.
    auto show = [this, &ui](std::string text) {
        if (noticeHandler_)
            ui.post([handler = noticeHandler_, text = std::move(text)] { handler(text); });
    };
    // A section that cannot publish becomes one notice line, and collection still starts without a
    // publisher.
    if (const std::string problem = mqtt::mqttProblem(settings); !problem.empty()) {
        show(common::utf8ToCp1251("Публикация MQTT выключена: " + problem));
        return;
    }
    publisher_ = std::make_unique<mqtt::ReadPublisher>(
        settings, tree_,
        [show, limit = static_cast<std::size_t>(settings.QueueLimit)](const mqtt::MqttNotice& n) {
            show(mqtt::noticeTextCp1251(n, limit));
        });
    // The raw pointer stays valid because stop() ends the workers before the publisher stops, and
    // the next start clears this observer before it resets publisher_.
    polling_.onRead(
        [publisher = publisher_.get()](const TChan& channel, const ConfigNode& node, int archived) {
            publisher->observe(channel, node, archived);
        });
    publisher_->start();
}

// The publisher is kept after stop(), so the last run's counts stay available until the next start
// replaces them.
std::optional<mqtt::MqttCounts> CollectionControl::mqttCounts() const {
    if (!publisher_)
        return std::nullopt;
    return publisher_->counts();
}

// Waits for a registration job still on the worker before the members it uses are destroyed.
CollectionControl::~CollectionControl() {
    worker_->waitSuspended();
}

// Only SaveToDB and the connection values reach running workers; the port and spool options are
// copied at the next start.
void CollectionControl::setArchive(const TCollectorSettings& settings) {
    std::lock_guard lock(archiveMutex_);
    saveToDb_ = settings.SaveToDB;
    params_ = archiveConnectionParams(settings);
    parallelPorts_ = settings.ParallelPorts;
    reopenPorts_ = settings.ReopenPorts;
    spoolOn_ = settings.Spool;
    spoolLimit_ = settings.SpoolLimit;
}

bool CollectionControl::saveToDb() const {
    std::lock_guard lock(archiveMutex_);
    return saveToDb_;
}

ArchiveConnectionParams CollectionControl::archiveParams() const {
    std::lock_guard lock(archiveMutex_);
    return params_;
}

bool CollectionControl::start(const Pump& pump, const std::function<void(bool)>& setTreeEnabled) {
    // registering_ covers the time when pump lets the UI thread call start() again while
    // registration is still running.
    if (polling_.running() || registering_)
        throw std::logic_error("collection runs already");
    bool registered = true;
    // With archiving off, registered stays true and the run goes straight to starting.
    if (saveToDb()) {
        registered = false;
        registering_ = true;
        const ArchiveConnectionParams params = archiveParams();
        common::UiDispatcher& ui = bus_.dispatcher();
        // The registration walks the tree without the tree lock (its questions are answered on the
        // UI thread): it runs as a one-off exchange, so every command that could change or free a
        // node (the tree, project commands, adds and deletes, panel edits and searches) is disabled
        // from the same tables as during any other job.
        bus_.raise(common::Notification::NetConfigSingleExState, 0, 1);
        // Its destructor raises state 0, so any return or throw out of this block ends the one-off
        // exchange.
        struct ExchangeEnd {
            common::NotificationBus& bus;
            ~ExchangeEnd() { bus.raise(common::Notification::NetConfigSingleExState, 0, 0); }
        } exchangeEnd{bus_};
        // The job captures locals by reference; start() does not go on until the worker is
        // suspended, so they outlive the job.
        worker_->run([&] {
            ui.invoke([&] { setTreeEnabled(false); });
            try {
                registered = registerNetwork(tree_, params, prompt_);
            } catch (...) {
                // The tree is enabled again on the failure path too, before the exception reaches
                // the worker.
                ui.invoke([&] { setTreeEnabled(true); });
                throw;
            }
            ui.invoke([&] { setTreeEnabled(true); });
        });
        // pump returns when its condition holds or after about 100 ms, so the loop keeps calling
        // it until the job ends.
        while (!worker_->suspended())
            pump([this] { return worker_->suspended(); });
        registering_ = false;
        // A failed job is shown through the prompt as a database error, and start() returns false.
        if (std::exception_ptr failure = worker_->takeFailure()) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                prompt_.error(kArchiveCaption, databaseErrorMessage(e.what()));
            }
            return false;
        }
    }
    // registerNetwork refused; its own message has already been shown.
    if (!registered)
        return false;
    bool spoolOn = false;
    {
        std::lock_guard lock(archiveMutex_);
        // The spool is used only with Spool, SaveToDB and a spool path all set. For example, Spool
        // on with SaveToDB off gives no spool.
        spoolOn = spoolOn_ && saveToDb_ && !spoolPath_.empty();
        polling_.setParallelPorts(parallelPorts_);
        polling_.setReopenPorts(reopenPorts_);
    }
    // A lost port and its return: one line each in the message pane, without waiting.
    polling_.onPortNotice([this, &ui = bus_.dispatcher()](const PortNotice& notice) {
        if (noticeHandler_)
            ui.post([handler = noticeHandler_, text = portNoticeText(notice)] { handler(text); });
    });
    // Drops any spool left from an earlier start.
    spool_.reset();
    if (spoolOn) {
        common::UiDispatcher& ui = bus_.dispatcher();
        try {
            // The spool gets the connection values through archiveParams() at each use, so
            // setArchive() changes reach it. If opening fails, start() returns false before any
            // worker starts.
            spool_ = std::make_unique<SpoolArchiver>(
                spoolPath_, spoolLimitBytes(spoolLimit_), [this] { return archiveParams(); },
                [this, &ui](const ArchiveNotice& notice) {
                    if (noticeHandler_)
                        ui.post([handler = noticeHandler_, text = notice.text] { handler(text); });
                });
        } catch (const SpoolError& e) {
            prompt_.error(kArchiveCaption, databaseErrorMessage(e.what()));
            return false;
        }
    }
    // The publisher is hooked up before the workers start, so it observes every read of the run.
    startPublisher();
    polling_.preparePorts();
    polling_.startWorkers();
    return true;
}

std::vector<WorkerFailure> CollectionControl::stop(const std::function<void()>& whileWaiting) {
    // stopWorkers keeps the UI responsive through whileWaiting and returns the ports whose workers
    // ended by an error.
    std::vector<WorkerFailure> failures = polling_.stopWorkers(whileWaiting);
    spool_.reset(); // after the workers: what still waits stays in the spool file
    if (publisher_)
        publisher_->stop(whileWaiting); // after the workers: nothing is queued any more
    return failures;
}

} // namespace brennik::ui
