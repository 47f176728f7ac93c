// TPolling: collection — one polling worker per COM port, each reading its port's checked channels
// one at a time as they fall due, showing each value in the tree and, when archiving is on, handing
// each read to the archive.
//
// The program owns one TPolling for its configuration tree. It holds the poll lock: one lock for
// the whole process around every step of every port worker, so the reads and archive inserts of all
// ports are strictly sequential.
//
// Parallel ports (setParallelPorts(true), the setting [Main] ParallelPorts=1; off by default): each
// port worker gets a poll lock of its own instead of the shared one, so exchanges and archive
// inserts of different ports overlap. Everything else stays: the port lock, the scan lock and their
// order, one read per step, the 10 ms pause. The archiver is then called from several workers at
// once and must be safe for that (one connection per insert is).
//
// Lost ports (setReopenPorts(true), the default; the setting [Main] ReopenPorts=0 switches it off):
// a port whose read fails as if its device had gone (a USB adapter pulled out, a pseudo-terminal
// whose far end closed) is closed by its worker and opened again by its name on a back-off schedule
// (1 s doubling to 30 s), so collection resumes by itself when the device is back under the same
// COMn. A port that could not be opened at the start is tried on the same schedule. A port reached
// through its link in the ports directory is opened again only through that link (no fallback to
// /dev/ttyS{n-1} while the link is gone). The rule and the
// schedule: model/port_reopen_u.h. Meanwhile the port's channels are read as always, at their periods, and
// fail with the library's codes
// (-11 while the port is closed), each read handed to the archive as any other.
//
// Locks, in the order they are taken: the port lock (TCOM::PortLock, held by the worker around each
// step), the poll lock, the scan lock (TCOM::ScanLock). The scan lock is held only for work in
// memory: choosing the channel, and writing its result back; never across the serial exchange or
// the archive insert, so the UI thread (which takes it for a tick or an edit) never waits for I/O.
// A database error message that the archiver shows is deferred until the worker has released its
// locks (common/lock_check.h), so a worker never waits for the operator with a lock held. The
// workers never take the tree lock.
//
// Guarantees:
// - preparePorts(): every port node of the tree, in tree order, gets Node = that node and
//   CurrentChannel = none. Nodes of other levels are not touched.
// - startWorkers(): for every port node in tree order: EX_SetBaudRate(ComHandle, BaudRate), then
//   EX_OpenCOM(ComHandle, PortName), results not checked (a port that cannot be opened still gets
//   its worker, and its reads fail with the library's codes; when lost ports are reopened, a port
//   that did not open here counts as lost from the start); then a TThreadCycle under the port's
//   PortLockName whose step is cycleStep(port) is created, stored in the port's Worker and started.
//   Every port node gets a worker, checked or not. Then SX_NetConfigCycleExState (0, 1) is raised.
//   Ports must not be added or removed from here to the stop.
// - stopWorkers(): for every port of the start, in tree order: clear the worker's Running, wait for
//   its end, EX_CloseCOM(ComHandle). Then SX_NetConfigCycleExState (0, 0) is raised. A worker in the
//   middle of a step finishes it first, so the stop may wait for a read, an archive insert, or for
//   the operator to close a database error message. While it waits it calls `whileWaiting` (when
//   given) every few milliseconds, so a UI thread can keep serving the workers' prompts.
// - Ports keep Worker, Node and CurrentChannel after the stop. The ended workers stay owned by this
//   object until the next start or its destruction, so a port's Worker names a live (ended) object
//   as long as this TPolling lives.
// - cycleStep(port): under the port lock and the poll lock (the shared one; a worker of a parallel
//   run takes its port's own), when port.Node is set: under the port's scan lock,
//   CurrentChannel := none; over the port's devices and their channels in tree order, the channel
//   whose TChan::Checked is 1 (a grayed 2 does not count) with the earliest NextPoll becomes
//   CurrentChannel (on equal times the one met first stays); when now >= its NextPoll it is read
//   (as readChannel does, with the scan lock released for the exchange and the archive insert; a
//   channel deleted meanwhile gets nothing and its read is dropped), otherwise CurrentChannel :=
//   none. So a step reads at most one channel.
// - A port worker's step with lost ports reopened (cycleStep(port) called directly never reopens):
//   under the same locks, before it chooses a channel, a lost port whose next attempt is due gets
//   EX_SetBaudRate(ComHandle, BaudRate) and EX_OpenCOM(ComHandle, PortName); when that opens it the
//   port notice Back is given. After the read, a result that loses the open port (isPortLostCode)
//   closes it (EX_CloseCOM) in the same step and gives the port notice Lost with that result. So
//   each outage gives exactly one Lost and, when the port comes back, one Back; failed attempts
//   give nothing.
// - readChannel(chan, node): EX_GetDeviceData(ComHandle, DeviceType, DeviceAddress, Number); the
//   status becomes the result; on failure the value is set again to the current Value, on success
//   to the value read (both move ValueTime to now and NextPoll one Period past now); the node's
//   measurement text becomes "-" or the general number text of the value; when the save-to-DB
//   question answers true (asked at each read) the archiver gets a copy of the read
//   (ChannelReading), failed read or not.
//   Returns the channel's LastResult. Then the read observer (onRead), when set, hears of the read
//   with the archiver's result (-1 when archiving was off).
// - The measurement text is handed to the UI thread with UiDispatcher::post (never waiting); the
//   posted function finds the node by its id under the tree lock and writes nothing when the node
//   has gone. The tree must outlive the processing of those posted functions.
// - An exception that escapes a step (from the archiver, say) ends that port's worker only
//   (TThreadCycle); endedWorkers() and the result of stopWorkers() tell which ports and why.
// - Per-thread state of the archiver: onPortWorker() tells an archiver that it runs on a port
//   worker's thread, whose life spans one collection (the archive keeps its connection there, so it
//   is never shared between threads and is closed when the stop ends the thread).
//
// Threads: preparePorts(), startWorkers(), stopWorkers(), running() and the destructor run on the
// owner's (UI) thread; cycleStep() and readChannel() on the port workers (tests may call them from
// any thread, one at a time per port). The clock, the save-to-DB question, the archiver and the
// port notice receiver are called on the workers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "common/lock_check.h"
#include "common/notification_bus.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/config_tree.h"
#include "model/port_reopen_u.h"
#include "model/thcycle_u.h"

namespace brennik {

// The archive side of a read: the save-to-DB question and the insert of a channel's latest read
// (1 stored, 0 not; errors are the archiver's to report).
struct ArchiveHooks {
    std::function<bool()> saveToDb;
    std::function<int(const ChannelReading&)> archive;
};

// A lost port (Lost: `code` is the read result that lost it) or a lost port open again (Back).
struct PortNotice {
    enum class Kind { Lost, Back };
    Kind kind = Kind::Lost;
    std::string portName; // TCOM::PortName (cp1251)
    std::int32_t code = 0;
};

// A port worker that ended by an error escaping its step.
struct WorkerFailure {
    std::string portName; // TCOM::PortName (cp1251)
    std::string what;     // the error's text
};

class TPolling {
public:
    using ClockFn = std::function<common::TimePoint()>;
    // Hears of every read, on the worker, inside the step's locks: it must be quick and must not
    // wait for the UI thread. `archived` is the archiver's result, or -1 when archiving was off.
    using ReadObserver = std::function<void(const TChan& channel, const ConfigNode& node, int archived)>;
    // Hears of lost ports and of their return, on the worker, inside the step's locks: it must be
    // quick and must not wait for the UI thread.
    using PortNoticeReceiver = std::function<void(const PortNotice& notice)>;

    TPolling(
        ConfigTree& tree, common::NotificationBus& bus, ArchiveHooks archive,
        ClockFn now = [] { return common::Clock::now(); });
    // Stops the workers when they still run (without raising the notification: the bus may be
    // going too).
    ~TPolling();
    TPolling(const TPolling&) = delete;
    TPolling& operator=(const TPolling&) = delete;

    void preparePorts();
    // std::logic_error when the workers already run.
    void startWorkers();
    // Does nothing (and raises nothing) when the workers do not run.
    std::vector<WorkerFailure> stopWorkers(const std::function<void()>& whileWaiting = {});
    bool running() const { return running_; }
    // Sets the read observer; only while the workers do not run.
    void onRead(ReadObserver observer);
    // Gives each port worker a poll lock of its own from the next start on (see above); only while
    // the workers do not run (std::logic_error otherwise).
    void setParallelPorts(bool on);
    bool parallelPorts() const { return parallelPorts_; }
    // Whether lost ports are closed and opened again (see above; on unless switched off) from the
    // next start on; only while the workers do not run (std::logic_error otherwise).
    void setReopenPorts(bool on);
    bool reopenPorts() const { return reopenPorts_; }
    // Sets the receiver of port notices; only while the workers do not run.
    void onPortNotice(PortNoticeReceiver receiver);

    // Workers that have ended by an error while collection still runs.
    std::vector<WorkerFailure> endedWorkers() const;

    // True on the thread of a port worker of a running collection (from its first step until the
    // thread ends). The archive keeps one connection for each such thread, which ends with it.
    static bool onPortWorker();

    void cycleStep(TCOM& port);
    std::int32_t readChannel(TChan& channel, ConfigNode& node);

private:
    using PollLock = common::RankedPlainMutex;
    struct PortWorker {
        ConfigNode* node;
        TCOM* port;
        std::unique_ptr<PollLock> ownPollLock; // a parallel run's poll lock of this port
        std::unique_ptr<PortReopen> reopen;    // the port's loss and reopen state when reopening
        std::unique_ptr<TThreadCycle> worker;
    };

    void step(PollLock& pollLock, TCOM& port, PortReopen* reopen);
    void applyRead(TChan& channel, const ConfigNode& node, std::int32_t result, double value);
    void tryReopen(TCOM& port, PortReopen& reopen);
    void notify(PortNotice::Kind kind, const TCOM& port, std::int32_t code);
    void showMeasurement(const ConfigNode& node, std::string text);
    std::vector<ConfigNode*> portNodes() const;

    ConfigTree& tree_;
    common::NotificationBus& bus_;
    ArchiveHooks archive_;
    ClockFn now_;
    ReadObserver readObserver_;
    PortNoticeReceiver portNotice_;
    PollLock pollLock_{common::LockRank::Poll, "poll lock"};
    std::vector<PortWorker> workers_;
    bool running_ = false;
    bool parallelPorts_ = false;
    bool reopenPorts_ = true;
};

} // namespace brennik
