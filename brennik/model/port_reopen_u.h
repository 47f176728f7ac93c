// port_reopen_u: when a port worker counts its COM port as lost, and when it tries to open it again
// (a USB adapter pulled out and plugged in again, an instrument line that went away and came back).
//
// The rule of loss (isPortLostCode): a read whose result is one of the library's port failures
//   -7 (ZV_E_GET_SETTINGS) and -8 (ZV_E_SET_SETTINGS): a read sets the type's timeout on the open
//      port first, and tcgetattr/tcsetattr fail on a terminal whose device has gone;
//   -11 (ZV_E_WRITE: the write call failed), -12 (ZV_E_WRITE_SHORT: nothing or too little written),
//   -13 (ZV_E_READ: the read call failed)
// on a port that is open. Those are what the system reports for a device that has gone: ENODEV or
// EIO from an unplugged adapter's node, a hang-up from a pseudo-terminal whose far end closed. No
// other result counts: no answer in time (-14), an answer that does not fit (-15 .. -21) or a
// device error (-1000 - n) all come from a port that works. A port whose open at the start failed
// (an adapter not plugged in yet, a port another program holds) counts as lost from the start
// (notOpenedAtStart): it is tried on the same schedule, and its -11 reads meanwhile stay as they are.
//
// The schedule (reopenWait): on a loss the worker closes the port at once; the first attempt to
// open it again by its name comes 1 s after the loss, each further one twice the wait before it
// after the previous attempt, at most 30 s: 1, 2, 4, 8, 16, 30, 30, ... s. Each wait is measured
// from the moment the previous attempt (or the loss) actually happened, so a port that never comes
// back costs at most one open attempt per interval, however often the worker asks. An attempt that
// opens the port ends the outage; the next loss starts the schedule again at 1 s.
//
// The mapping: a name maps to the link COMn in the ports directory when there is one, else to
// /dev/ttyS{n-1}. A port reached through its link is opened again only through its link: while
// the link is gone (an unplugged adapter whose udev link went with it, a simulator line that
// ended) an attempt is not made and counts as failed, so the name does not fall back to a
// /dev/ttySx node of the machine, a different device that may well open and never answer.
//
// PortReopen is the state of one port: not watched (not yet started), open, or lost with the time
// of its next attempt. It opens and closes nothing itself; the port's worker does that and tells it
// what happened. Its clock is injected (steady clock by default). One thread at a time (the
// port's worker, under the port lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace brennik {

// True for the read results that mean the port itself has gone: -7, -8, -11, -12, -13.
bool isPortLostCode(std::int32_t code);

// The wait before open attempt `attempt` of an outage (1 for the first): 1 s doubled for each
// attempt before it, at most 30 s. Attempt 0 counts as the first.
std::chrono::milliseconds reopenWait(unsigned attempt);

class PortReopen {
public:
    using Clock = std::chrono::steady_clock;
    using ClockFn = std::function<Clock::time_point()>;

    static constexpr std::chrono::milliseconds firstWait{1000};
    static constexpr std::chrono::milliseconds longestWait{30000};

    explicit PortReopen(ClockFn now = [] { return Clock::now(); });

    // The port is open: after its open at the start, or after an attempt that opened it (which
    // ends the outage).
    void opened();
    // The open at the start failed: the port is lost from now on, its first attempt 1 s later.
    void notOpenedAtStart();
    // Whether the port was reached through its link when it was opened (or tried at the start).
    void setThroughLink(bool on) { throughLink_ = on; }
    bool throughLink() const { return throughLink_; }
    // Whether a due attempt may open the port now that its link exists or not (see the mapping).
    bool mayOpen(bool linkExistsNow) const { return !throughLink_ || linkExistsNow; }
    // A read of the port ended with `code`. True exactly when this read lost an open port: the
    // caller closes the port then and reports the loss. Reads while the port is lost or not
    // watched change nothing.
    bool readResult(std::int32_t code);
    // True when the port is lost and its next attempt is due now.
    bool attemptDue() const;
    // The attempt that was due did not open the port: the next one comes after the next wait.
    void attemptFailed();

    bool lost() const { return state_ == State::Lost; }
    bool watched() const { return state_ != State::NotWatched; }
    // Failed attempts of the current outage.
    unsigned failedAttempts() const { return failedAttempts_; }
    // When the next attempt is due (meaningful while lost).
    Clock::time_point nextAttempt() const { return nextAttempt_; }

private:
    enum class State { NotWatched, Open, Lost };

    ClockFn now_;
    State state_ = State::NotWatched;
    unsigned failedAttempts_ = 0;
    Clock::time_point nextAttempt_{};
    bool throughLink_ = false;
};

// Whether the ports directory ($ZAVREL_PORTS_DIR, else the library's default) holds an entry
// named `portName` (a link, dangling or not, counts only when its target exists).
bool portLinkExists(std::string_view portName);

} // namespace brennik
