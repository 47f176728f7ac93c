/*
 * Runs collection. startWorkers opens every port node's port and starts one TThreadCycle per port.
 * Each worker step picks the earliest due checked channel and reads it outside the scan lock. It
 * writes the result back only if the channel still exists, archives a copy and posts the
 * measurement text to the UI thread. PortWorker entries own each port's optional private poll
 * lock, its reopen state and its worker, and they outlive stopWorkers until the next start. Hooks
 * and switches change only while running_ is false, because the workers read them without a lock.
 */
#include "model/polling_u.h"

#include <chrono>
#include <stdexcept>

#include "common/lock_check.h"
#include "common/number_text.h"
#include "model/port_scan.h"
#include "zavrel.h"

namespace brennik {

namespace {
// How often stopWorkers() looks up from its wait to call `whileWaiting`.
constexpr std::chrono::milliseconds stopPumpInterval{20};
// Set by every step of a port worker on its own thread.
thread_local bool portWorkerThread = false;
} // namespace

// Reads the calling thread's own flag. It is false on the UI thread and on any thread that calls
// cycleStep directly, because only the worker lambda sets it.
bool TPolling::onPortWorker() {
    return portWorkerThread;
}

TPolling::TPolling(ConfigTree& tree, common::NotificationBus& bus, ArchiveHooks archive, ClockFn now)
    : tree_(tree), bus_(bus), archive_(std::move(archive)), now_(std::move(now)) {}

TPolling::~TPolling() {
    // Each worker is joined before workers_ is destroyed, because its step uses the entry's poll
    // lock and reopen state and this object's members. Ports are closed only while running_;
    // otherwise stopWorkers has already closed them.
    for (PortWorker& w : workers_) {
        w.worker->stop();
        w.worker->waitFor();
        if (running_)
            EX_CloseCOM(w.port->ComHandle);
    }
}

std::vector<ConfigNode*> TPolling::portNodes() const {
    // The tree lock is held only while collecting and is released before returning, so callers use
    // the port pointers without it.
    std::lock_guard<ConfigTree::Lock> treeLock(tree_.lock());
    std::vector<ConfigNode*> ports;
    tree_.forEach([&](ConfigNode& node) {
        if (node.level() == LevelPort)
            ports.push_back(&node);
    });
    return ports;
}

void TPolling::preparePorts() {
    for (ConfigNode* node : portNodes()) {
        TCOM& port = node->com();
        // step() uses Node to scan the port's channels; a port that was never prepared has no
        // Node, and its steps return at once.
        port.Node = node;
        port.CurrentChannel = nullptr;
    }
}

void TPolling::startWorkers() {
    if (running_)
        throw std::logic_error("TPolling: collection already runs");
    // Clearing destroys the last run's ended workers together with their own poll locks and reopen
    // states.
    workers_.clear(); // the workers of the last run have ended
    running_ = true;  // from here on the stop (or the destructor) closes what was opened
    for (ConfigNode* node : portNodes()) {
        TCOM& port = node->com();
        EX_SetBaudRate(port.ComHandle, port.BaudRate);
        const bool throughLink = portLinkExists(port.PortName.view());
        // The open result only seeds the reopen state. Without reopening, a failed open is not
        // acted on and the port's reads fail instead.
        const std::int32_t opened = EX_OpenCOM(port.ComHandle, port.PortName.c_str());
        auto ownPollLock = parallelPorts_
                               ? std::make_unique<PollLock>(common::LockRank::Poll, "poll lock of a port")
                               : nullptr;
        // In a parallel run each worker has its own lock of the same rank; otherwise every port
        // shares pollLock_, so all steps run one after another.
        PollLock* pollLock = ownPollLock ? ownPollLock.get() : &pollLock_;
        auto reopen = reopenPorts_ ? std::make_unique<PortReopen>() : nullptr;
        if (reopen)
            reopen->setThroughLink(throughLink);
        // 0 counts as opened; any other result marks the port lost from the start, so the schedule
        // retries it.
        if (reopen && opened == 0)
            reopen->opened();
        else if (reopen)
            reopen->notOpenedAtStart(); // tried again on the schedule, e.g. an adapter plugged in later
        // Raw pointers are captured because the unique_ptrs move into workers_ next; moving a
        // unique_ptr does not move the object it owns, so the pointers stay valid.
        PortReopen* reopenState = reopen.get();
        auto worker =
            std::make_unique<TThreadCycle>(port.PortLockName.view(), [this, &port, pollLock, reopenState] {
                portWorkerThread = true;
                step(*pollLock, port, reopenState);
            });
        port.Worker = worker.get();
        workers_.push_back(
            PortWorker{node, &port, std::move(ownPollLock), std::move(reopen), std::move(worker)});
        // Started only once its entry is in workers_, so every running worker is reachable by
        // stopWorkers and the destructor.
        workers_.back().worker->start();
    }
    bus_.raise(common::Notification::NetConfigCycleExState, 0, 1);
}

std::vector<WorkerFailure> TPolling::stopWorkers(const std::function<void()>& whileWaiting) {
    // Workers are stopped one at a time in tree order. Each is stopped, waited for and only then
    // closed, so a port is never closed during its own exchange.
    std::vector<WorkerFailure> failures;
    if (!running_)
        return failures;
    for (PortWorker& w : workers_) {
        w.worker->stop();
        if (whileWaiting) {
            // Waits in 20 ms slices and calls whileWaiting between them, so a worker blocked on a
            // UI prompt can still be served. Without whileWaiting the wait has no limit.
            while (!w.worker->waitFor(stopPumpInterval))
                whileWaiting();
        } else {
            w.worker->waitFor();
        }
        // Closed whether or not the open at start succeeded.
        EX_CloseCOM(w.port->ComHandle);
        if (w.worker->failure())
            failures.push_back(WorkerFailure{w.port->PortName.str(), w.worker->failureText()});
    }
    // Cleared only after every worker has ended, so the setters stay locked until then.
    running_ = false;
    bus_.raise(common::Notification::NetConfigCycleExState, 0, 0);
    return failures;
}

void TPolling::onRead(ReadObserver observer) {
    // Workers call the observer without a lock, so replacing it while they run is refused.
    if (running_)
        throw std::logic_error("TPolling: the read observer is set while collection runs");
    readObserver_ = std::move(observer);
}

void TPolling::setParallelPorts(bool on) {
    if (running_)
        throw std::logic_error("TPolling: parallel ports are switched while collection runs");
    parallelPorts_ = on;
}

void TPolling::setReopenPorts(bool on) {
    if (running_)
        throw std::logic_error("TPolling: reopening lost ports is switched while collection runs");
    // The PortReopen objects are made in startWorkers, so a change takes effect only at the next
    // start.
    reopenPorts_ = on;
}

void TPolling::onPortNotice(PortNoticeReceiver receiver) {
    if (running_)
        throw std::logic_error("TPolling: the port notice receiver is set while collection runs");
    portNotice_ = std::move(receiver);
}

std::vector<WorkerFailure> TPolling::endedWorkers() const {
    // Only workers that have both ended and failed are listed; a worker still running is skipped.
    std::vector<WorkerFailure> failures;
    for (const PortWorker& w : workers_)
        if (w.worker->ended() && w.worker->failure())
            failures.push_back(WorkerFailure{w.port->PortName.str(), w.worker->failureText()});
    return failures;
}

void TPolling::cycleStep(TCOM& port) {
    // A direct call always uses the shared poll lock and no reopen state, so it never reopens a
    // port, even when parallel ports are on.
    std::lock_guard<NamedLock> portLock(port.PortLock);
    step(pollLock_, port, nullptr);
}

namespace {

// The channel node `chosen` (with id `id`) when it is still one of the port's channels; the scan
// lock is held by `scan`.
ConfigNode* stillThere(const PortScan& scan, const ConfigNode* chosen, std::uint64_t id) {
    ConfigNode* found = nullptr;
    scan.forEachChannel([&](ConfigNode&, ConfigNode& channelNode) {
        // Matches both address and id, so a new node placed at a deleted channel's address is not
        // mistaken for it.
        if (&channelNode == chosen && channelNode.id() == id)
            found = &channelNode;
    });
    return found;
}

} // namespace

void TPolling::step(PollLock& pollLockOfPort, TCOM& port, PortReopen* reopen) {
    std::lock_guard<PollLock> pollLock(pollLockOfPort);
    // Without Node, set by preparePorts, there is nothing to scan.
    if (!port.Node)
        return;
    // 1. Under the scan lock, in memory only: choose the channel and copy what its exchange needs.
    const ConfigNode* chosenNode = nullptr;
    std::uint64_t chosenId = 0;
    // A copy of the exchange's inputs, taken so the scan lock can be dropped before
    // EX_GetDeviceData while the operator edits or deletes the channel.
    struct {
        ZvHandle handle = nullptr;
        std::uint8_t type = 0, address = 0;
        std::uint16_t number = 0;
    } request;
    bool due = false;
    {
        PortScan scan(*port.Node);
        // A due reopen attempt runs before the choice, so a port that opens again is read in this
        // same step.
        if (reopen && reopen->attemptDue())
            tryReopen(port, *reopen); // an open, not an exchange: quick
        port.CurrentChannel = nullptr;
        TChan* chosen = nullptr;
        scan.forEachChannel([&](ConfigNode&, ConfigNode& channelNode) {
            TChan& channel = channelNode.chan();
            if (channel.Checked != 1)
                return;
            // The strict < keeps the first channel met on equal times: if A and B both fall due at
            // t and A comes first in the tree, A is read.
            if (!chosen || channel.NextPoll < chosen->NextPoll) {
                chosen = &channel;
                port.CurrentChannel = &channelNode;
            }
        });
        // With NextPoll at 10:00:05 and now at 10:00:04, nothing is read and the step ends; a
        // later step tries again.
        due = chosen && now_() >= chosen->NextPoll;
        if (!due) {
            // CurrentChannel stays set only while a read is in progress.
            port.CurrentChannel = nullptr;
        } else {
            chosenNode = port.CurrentChannel;
            chosenId = chosenNode->id();
            request.handle = chosen->ComHandle;
            request.type = chosen->DeviceType;
            request.address = chosen->DeviceAddress;
            request.number = chosen->Number;
        }
    }
    // 2. The exchange, without the scan lock.
    if (!due)
        return;
    double value = 0;
    std::int32_t result = 0;
    {
        const common::lockcheck::BlockingScope io("in a serial exchange");
        // Runs with only the port lock and the poll lock held, so UI ticks and edits that take the
        // scan lock never wait for the serial line.
        result = EX_GetDeviceData(request.handle, request.type, request.address, request.number, &value);
    }
    // 3. Under the scan lock again: the result goes to the channel, if the operator has not deleted it
    // meanwhile, and a copy of it to the archive.
    ChannelReading reading;
    bool archiving = false;
    {
        PortScan scan(*port.Node);
        ConfigNode* node = stillThere(scan, chosenNode, chosenId);
        // The channel was deleted during the exchange, so the read is dropped: nothing is applied
        // or archived.
        if (!node) {
            port.CurrentChannel = nullptr;
        } else {
            TChan& channel = node->chan();
            applyRead(channel, *node, result, value);
            // The reading is copied under the scan lock, so the unlocked archive insert works on a
            // consistent snapshot.
            reading = channel.reading();
            reading.NodeId = chosenId;
            // The save-to-DB question is asked at every read, and archiving needs both hooks to be
            // set.
            archiving = archive_.saveToDb && archive_.saveToDb() && archive_.archive;
        }
    }
    // 4. The archive insert without the scan lock (a database statement may take seconds).
    int archived = -1;
    if (archiving) {
        const common::lockcheck::BlockingScope io("in an archive insert");
        archived = archive_.archive(reading);
    }
    if (readObserver_ && reading.NodeId != 0) {
        // The observer runs under a fresh scan lock and only if the channel still exists, because
        // the insert ran without the lock.
        PortScan scan(*port.Node);
        if (ConfigNode* node = stillThere(scan, chosenNode, chosenId))
            readObserver_(node->chan(), *node, archived);
    }
    // Checked after the archive and the observer, so the read that lost the port is still stored
    // and observed before the port is closed.
    if (reopen && reopen->readResult(result)) {
        EX_CloseCOM(port.ComHandle); // the device has gone: -10 is expected and says nothing new
        notify(PortNotice::Kind::Lost, port, result);
    }
}

void TPolling::tryReopen(TCOM& port, PortReopen& reopen) {
    const bool link = portLinkExists(port.PortName.view());
    // A port reached through a link whose link is not back yet is not opened at all; the attempt
    // counts as failed.
    if (!reopen.mayOpen(link)) { // its link is not back yet: no fallback to a ttyS node
        reopen.attemptFailed();
        return;
    }
    EX_SetBaudRate(port.ComHandle, port.BaudRate);
    // Any nonzero result leaves the port lost until its next scheduled attempt; failed attempts
    // give no notice.
    if (EX_OpenCOM(port.ComHandle, port.PortName.c_str()) != 0) {
        reopen.attemptFailed();
        return;
    }
    // The route used now is recorded, so a later loss retries through the same link.
    reopen.setThroughLink(link);
    reopen.opened();
    notify(PortNotice::Kind::Back, port, 0);
}

void TPolling::notify(PortNotice::Kind kind, const TCOM& port, std::int32_t code) {
    // Without a receiver, the notice is dropped.
    if (portNotice_)
        portNotice_(PortNotice{kind, port.PortName.str(), code});
}

std::int32_t TPolling::readChannel(TChan& channel, ConfigNode& node) {
    // Takes no lock of its own, unlike step; the exchange, the archive insert and the observer run
    // with whatever locks the caller holds.
    double value = 0;
    const std::int32_t result = EX_GetDeviceData(channel.ComHandle, channel.DeviceType, channel.DeviceAddress,
                                                 channel.Number, &value);
    applyRead(channel, node, result, value);
    int archived = -1;
    if (archive_.saveToDb && archive_.saveToDb() && archive_.archive) {
        ChannelReading reading = channel.reading();
        reading.NodeId = node.id();
        archived = archive_.archive(reading);
    }
    if (readObserver_)
        readObserver_(channel, node, archived);
    // Returns LastResult as setStatus left it, not the raw result.
    return channel.LastResult;
}

void TPolling::applyRead(TChan& channel, const ConfigNode& node, std::int32_t result, double value) {
    channel.setStatus(result);
    if (result != 0) {
        // Setting the old value again still moves ValueTime and NextPoll, so a failing channel is
        // retried one Period later rather than at once.
        channel.setValue(channel.Value, now_());
        showMeasurement(node, "-");
    } else {
        channel.setValue(value, now_());
        showMeasurement(node, common::generalNumberText(value));
    }
}

void TPolling::showMeasurement(const ConfigNode& node, std::string text) {
    // The posted function captures the tree pointer and the node id, not this or the node, so it
    // depends only on the tree. It finds the node on the UI thread under the tree lock and skips
    // it if the node is gone.
    ConfigTree* tree = &tree_;
    bus_.dispatcher().post([tree, id = node.id(), text = std::move(text)] {
        std::lock_guard<ConfigTree::Lock> treeLock(tree->lock());
        if (ConfigNode* target = tree->findById(id))
            tree->setMeasurement(*target, text);
    });
}

} // namespace brennik
