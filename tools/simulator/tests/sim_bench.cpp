// Throughput of the simulator through a real pseudo-terminal: round trips per
// second without line-speed emulation and at a few baud rates. Prints figures;
// never fails on speed.
#include "sim_harness.h"

#include <cstdio>
#include <string>

using namespace zsim_test;
using Clock = std::chrono::steady_clock;

namespace {

// Each call starts a fresh simulator in its own temporary ports directory, with the device at
// address 3 on COM1 and a sine on channel 0. The extra options such as --baud go before the device
// arguments. Only answers ending in CR count as good.
void measure(const char* label, std::vector<std::string> extra, int rounds) {
    TempDir dir;
    std::vector<std::string> args{"--ports-dir", dir.path(), "--port", "COM1"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--device", "1:3", "--channel", "1:3:0=sine(20,5,60)"});
    SimProcess sim(args, dir.path() + "/stderr.log");
    // If "ready" never appears, the label is reported and the remaining measurements still run.
    if (!sim.wait_for_line("ready")) {
        std::printf("%-24s simulator did not start\n", label);
        return;
    }
    PortClient port(dir.path() + "/COM1");
    const std::string req = request(3, 1, "0");
    int good = 0;
    std::size_t answer_bytes = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        const std::string a = port.exchange(req);
        if (!a.empty() && a.back() == '\r') {
            ++good;
            answer_bytes += a.size();
        }
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    const double per_round_ms = secs * 1000.0 / rounds;
    // This is the request size plus the mean length of the good answers.
    const double line_bytes = static_cast<double>(req.size()) + static_cast<double>(answer_bytes) / good;
    std::printf(
        "%-24s %6d round trips in %7.3f s: %8.1f /s, %7.3f ms each (%d answered, %.1f bytes on the line "
        "per round trip)\n",
        label, rounds, secs, rounds / secs, per_round_ms, good, line_bytes);
}

} // namespace

int main() {
    // Rounds shrink as the baud rate falls because each round trip waits out the emulated line
    // time.
    measure("no line-speed emulation", {}, 5000);
    measure("57600 baud", {"--baud", "57600"}, 500);
    measure("9600 baud", {"--baud", "9600"}, 100);
    measure("1200 baud", {"--baud", "1200"}, 20);
    return 0;
}
