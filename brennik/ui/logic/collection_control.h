// CollectionControl: the start and stop of collection from the collector's windows.
//
// Start: with archiving on, the registration of the whole configuration in the archive runs as a
// job on the window's one-shot worker, announced as a one-off exchange (SX_NetConfigSingleExState
// 1 before, 0 after, so the windows disable every command that changes the tree), while the
// caller's UI thread keeps running its event loop
// (`pump`, which returns once its condition holds or after about 100 ms); the job disables the
// tree before it registers and enables it again afterwards (through `setTreeEnabled`, which the
// caller runs on the UI thread). The registration's questions and messages reach the operator
// through the prompt. On success the COM port nodes are prepared and one polling worker per port
// starts (SX_NetConfigCycleExState 1). With archiving off registration counts as success.
//
// Stop: every polling worker is told to stop and waited for (the UI loop keeps running meanwhile,
// so a worker waiting for the operator's answer to a database error can finish), its port closed,
// SX_NetConfigCycleExState 0.
//
// Archive settings: the workers read whether to archive and where at every read; the UI thread
// changes them (the settings dialog) through setArchive(). Both sides go through one mutex.
// ParallelPorts, ReopenPorts and Spool of the record take effect at the next start.
//
// Lost ports (ReopenPorts on, the default): a port lost while collecting, and its return, are
// posted to the UI thread for the notice handler as one line each (portNoticeText).
//
// Store and forward (Spool on, with archiving on): the start opens the spool file `spoolPath`
// (SpoolArchiver; a spool that cannot be opened shows the database error message and collection
// does not start) and the workers archive through it: a failed insert shows no message box; the
// spool's notices (an outage, its end) are posted to the UI thread for the archive notice handler,
// which shows them without waiting. Without Spool every failed insert shows its message box.
//
// MQTT (the section [Mqtt] of the settings file given to setMqttSettingsFile, read at every start):
// when it is on, the start makes a ReadPublisher (mqtt/read_publisher.h) that the workers feed with
// every read, and starts its thread; its notices (connected, an outage, its end with the number of
// values dropped) are posted to the UI thread for the notice handler like the spool's. A section
// that cannot publish (no host, say) is one line there and collection starts all the same. The
// stop ends the publishing thread after the workers; mqttCounts() keeps the run's figures.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/dblib_u.h"
#include "archive/settings_u.h"
#include "archive/spool_archive_u.h"
#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "model/config_tree.h"
#include "model/polling_u.h"
#include "model/thsingle_u.h"
#include "mqtt/read_publisher.h"

namespace brennik::ui {

// The message pane's line of a port notice (cp1251).
std::string portNoticeText(const PortNotice& notice);

class CollectionControl {
public:
    // Runs the UI loop until `done` returns true or about 100 ms have passed.
    using Pump = std::function<void(const std::function<bool()>& done)>;

    // Gets the spool's and the ports' notices on the UI thread (a text in cp1251).
    using NoticeHandler = std::function<void(const std::string& text)>;

    CollectionControl(ConfigTree& tree, common::NotificationBus& bus, common::OperatorPrompt& prompt,
                      std::string spoolPath = {});
    ~CollectionControl();

    // Takes SaveToDB and the connection values of the record (UI thread).
    void setArchive(const TCollectorSettings& settings);
    bool saveToDb() const;

    // True when collection started; false when registration was refused or failed (the
    // registration's own message has then been shown). std::logic_error while it runs already.
    bool start(const Pump& pump, const std::function<void(bool enabled)>& setTreeEnabled);
    // Does nothing when collection does not run.
    std::vector<WorkerFailure> stop(const std::function<void()>& whileWaiting);

    // Sets the handler of the spool's notices (UI thread, while collection does not run).
    void onArchiveNotice(NoticeHandler handler) { noticeHandler_ = std::move(handler); }
    // The settings file whose [Mqtt] section the next starts read (UI thread).
    void setMqttSettingsFile(std::string path) { mqttSettingsPath_ = std::move(path); }
    // Published and dropped values of the running or the last collection, or nothing when it did
    // not publish.
    std::optional<mqtt::MqttCounts> mqttCounts() const;

    // The spool of the running collection, or null.
    const SpoolArchiver* spool() const { return spool_.get(); }

    bool running() const { return polling_.running(); }
    // True while the registration job runs.
    bool registering() const { return registering_; }
    TPolling& polling() { return polling_; }
    // The ports whose workers ended by an error while collection runs.
    std::vector<WorkerFailure> endedWorkers() const { return polling_.endedWorkers(); }

private:
    ArchiveConnectionParams archiveParams() const;
    // Makes and starts the publisher when [Mqtt] is on, and hooks it to the workers' reads.
    void startPublisher();

    ConfigTree& tree_;
    common::NotificationBus& bus_;
    common::OperatorPrompt& prompt_;
    mutable std::mutex archiveMutex_;
    bool saveToDb_ = false;
    ArchiveConnectionParams params_;
    bool parallelPorts_ = false;
    bool reopenPorts_ = true;
    bool spoolOn_ = false;
    std::int32_t spoolLimit_ = 64;
    std::string spoolPath_;
    NoticeHandler noticeHandler_;
    std::unique_ptr<SpoolArchiver> spool_; // set from the start to the stop, before the workers run
    std::string mqttSettingsPath_;
    // Made at a start when [Mqtt] is on; outlives the workers that feed it (declared before them).
    std::unique_ptr<mqtt::ReadPublisher> publisher_;
    TPolling polling_;
    std::unique_ptr<TThreadSingle> worker_;
    bool registering_ = false;
};

} // namespace brennik::ui
