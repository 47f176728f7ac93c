/*
 * Decides when a port counts as lost and when the next attempt to reopen it is due, and checks
 * whether a port's link exists. isPortLostCode sorts read results, reopenWait turns an attempt
 * number into a capped doubling wait, and PortReopen is the per-port state. The port worker
 * reports opens, reads and failed attempts to PortReopen, and polls attemptDue for its clock time.
 * The worker calls opened() or notOpenedAtStart() first; before that, readResult and attemptFailed
 * change nothing.
 */
#include "model/port_reopen_u.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "zavrel.h"

namespace brennik {

bool isPortLostCode(std::int32_t code) {
    return code == ZV_E_GET_SETTINGS || code == ZV_E_SET_SETTINGS || code == ZV_E_WRITE ||
           code == ZV_E_WRITE_SHORT || code == ZV_E_READ;
}

std::chrono::milliseconds reopenWait(unsigned attempt) {
    std::chrono::milliseconds wait = PortReopen::firstWait;
    // Doubling stops once the cap is reached, so a huge attempt number cannot overflow. attempt 3
    // gives 1000, 2000, 4000 ms; attempt 6 reaches 32000 ms and is cut to 30000.
    for (unsigned n = 1; n < attempt && wait < PortReopen::longestWait; ++n)
        wait *= 2;
    return wait < PortReopen::longestWait ? wait : PortReopen::longestWait;
}

PortReopen::PortReopen(ClockFn now) : now_(std::move(now)) {}

void PortReopen::opened() {
    state_ = State::Open;
    failedAttempts_ = 0;
}

void PortReopen::notOpenedAtStart() {
    state_ = State::Lost;
    failedAttempts_ = 0;
    nextAttempt_ = now_() + reopenWait(1);
}

bool PortReopen::readResult(std::int32_t code) {
    // Reads on a port that is lost or not yet watched return false, so one outage is reported
    // once.
    if (state_ != State::Open || !isPortLostCode(code))
        return false;
    state_ = State::Lost;
    failedAttempts_ = 0;
    nextAttempt_ = now_() + reopenWait(1);
    return true;
}

bool PortReopen::attemptDue() const {
    return state_ == State::Lost && now_() >= nextAttempt_;
}

void PortReopen::attemptFailed() {
    if (state_ != State::Lost)
        return;
    ++failedAttempts_;
    // After the first failure failedAttempts_ is 1 and the wait is reopenWait(2) = 2 s, counted
    // from this call's clock time rather than from the missed due time.
    nextAttempt_ = now_() + reopenWait(failedAttempts_ + 1);
}

bool portLinkExists(std::string_view portName) {
    const char* dir = std::getenv(ZV_PORTS_DIR_ENV);
    // An unset or empty variable falls back to the library's default directory.
    const std::string path =
        std::string(dir && *dir ? dir : ZV_DEFAULT_PORTS_DIR) + "/" + std::string(portName);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0; // follows the link: a dangling one does not count
}

} // namespace brennik
