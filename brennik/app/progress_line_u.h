// progress_line_u: the collector's running progress while it collects headless — reads, failed
// reads, rows stored (and values waiting in the spool when there is one), and the time elapsed.
//
// On a terminal the line is rewritten in place ("\r", cleared to the end); anywhere else (a log
// file, the journal) each report is a plain line. Reports come at most once per interval; finish()
// ends a line rewritten in place so that later output starts on a fresh line.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/collect_report_u.h"

namespace brennik::app {

struct ProgressFigures {
    std::uint64_t reads = 0;
    std::uint64_t failed = 0;
    std::uint64_t stored = 0;
    std::optional<std::uint64_t> waitingInSpool; // only with store and forward
    double seconds = 0;
};

// The sums over every channel's tally.
ProgressFigures sumTallies(const std::vector<ChannelTally>& tallies, double seconds);

// "Collecting: 1234 reads, 5 failed, 1229 rows stored, 0:01:05" (+ ", 12 values in the spool").
std::string progressText(const ProgressFigures& figures);

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    ProgressLine(std::FILE* out, bool terminal, Clock::duration every);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Prints the figures when `every` has passed since the last report (or there was none yet).
    // Returns whether it printed.
    bool update(Clock::time_point now, const ProgressFigures& figures);
    // Ends the rewritten line, if any.
    void finish();

private:
    std::FILE* out_;
    bool terminal_;
    Clock::duration every_;
    std::optional<Clock::time_point> last_;
    bool lineOpen_ = false;
};

} // namespace brennik::app
