/*
 * Sums the per-channel tallies into one set of figures, turns the figures into a single text line,
 * and prints that line no more often than a set interval. ProgressLine remembers when it last
 * printed and whether a rewritten terminal line is still open. Its destructor calls finish(), so
 * an open line always ends with a newline.
 */
#include "app/progress_line_u.h"

#include <cmath>

namespace brennik::app {

ProgressFigures sumTallies(const std::vector<ChannelTally>& tallies, double seconds) {
    ProgressFigures f;
    f.seconds = seconds;
    for (const ChannelTally& t : tallies) {
        f.reads += t.reads;
        f.failed += t.failures;
        f.stored += t.stored;
    }
    return f;
}

std::string progressText(const ProgressFigures& f) {
    // Negative seconds are clamped to 0 and fractions are dropped. For example, 3905.7 s becomes
    // 3905, which prints as 3905/3600 = 1, 3905/60 % 60 = 5 and 3905 % 60 = 5, giving "1:05:05".
    const auto total = static_cast<std::uint64_t>(std::max(0.0, std::floor(f.seconds)));
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%llu:%02u:%02u", static_cast<unsigned long long>(total / 3600),
                  static_cast<unsigned>(total / 60 % 60), static_cast<unsigned>(total % 60));
    std::string text = "Collecting: " + std::to_string(f.reads) + " reads, " + std::to_string(f.failed) +
                       " failed, " + std::to_string(f.stored) + " rows stored";
    if (f.waitingInSpool)
        text += ", " + std::to_string(*f.waitingInSpool) + " values in the spool";
    return text + ", " + elapsed;
}

ProgressLine::ProgressLine(std::FILE* out, bool terminal, Clock::duration every)
    : out_(out), terminal_(terminal), every_(every) {}

ProgressLine::~ProgressLine() {
    finish();
}

bool ProgressLine::update(Clock::time_point now, const ProgressFigures& figures) {
    // With no earlier report, last_ is empty, so the first call always prints. With every = 1 s
    // and the last report at t, a call at t + 0.4 s prints nothing and returns false.
    if (last_ && now - *last_ < every_)
        return false;
    last_ = now;
    const std::string text = progressText(figures);
    if (terminal_) {
        // The erase-to-end-of-line sequence wipes what is left of a longer earlier line after a
        // shorter new text.
        std::fprintf(out_, "\r%s\x1b[K", text.c_str());
        lineOpen_ = true;
    } else {
        std::fprintf(out_, "%s\n", text.c_str());
    }
    std::fflush(out_);
    return true;
}

void ProgressLine::finish() {
    // Plain-line output already ends each report with a newline, so only the terminal mode leaves
    // a line to close.
    if (!lineOpen_)
        return;
    std::fputc('\n', out_);
    std::fflush(out_);
    lineOpen_ = false;
}

} // namespace brennik::app
