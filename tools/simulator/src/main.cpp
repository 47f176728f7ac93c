// zavrel-sim: plays a line of instruments on pseudo-terminals.
#include "config.h"
#include "simulator.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Only the handlers set these, and the simulator loop reads them through SignalFlags; sig_atomic_t
// keeps each store whole even when a signal interrupts the program.
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t reload_requested = 0;

void on_stop(int) {
    stop_requested = 1;
}
void on_reload(int) {
    reload_requested = 1;
}

constexpr const char* default_ports_dir = "/etc/zavrel/ports";

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const char* env_dir = std::getenv("ZAVREL_PORTS_DIR");
    // An empty ZAVREL_PORTS_DIR counts as unset and falls back to the default directory.
    const std::string ports_dir = env_dir && *env_dir ? env_dir : default_ports_dir;

    zsim::SimConfig config;
    try {
        config = zsim::parse_arguments(args, ports_dir);
        if (config.help) {
            std::cout << zsim::usage_text();
            return 0;
        }
        zsim::validate(config);
    } catch (const zsim::ConfigError& e) {
        std::cerr << "zavrel-sim: " << e.what() << "\n(zavrel-sim --help shows the options)\n";
        // Configuration errors are found before anything is opened and exit with status 2.
        return 2;
    }

    // Block the signals we handle; the loop unblocks them only while it waits.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGHUP);
    zsim::SignalFlags flags;
    flags.stop = &stop_requested;
    flags.reload = &reload_requested;
    // Blocks the three signals and saves the previous mask in wait_mask; deleting them from it
    // below gives the mask to wait with, in which they can be delivered while every other signal
    // keeps its earlier state.
    sigprocmask(SIG_BLOCK, &handled, &flags.wait_mask);
    sigdelset(&flags.wait_mask, SIGINT);
    sigdelset(&flags.wait_mask, SIGTERM);
    sigdelset(&flags.wait_mask, SIGHUP);

    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = on_reload;
    sigaction(SIGHUP, &sa, nullptr);
    // With SIGPIPE ignored, a write to a closed peer fails with an error instead of ending the
    // process.
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);

    try {
        zsim::Simulator sim(std::move(config), args, ports_dir, std::cout, std::cerr);
        sim.announce();
        sim.run(flags);
    } catch (const zsim::LinkInUse& e) {
        // LinkInUse shares exit status 2 with configuration errors; any other failure exits with
        // 1.
        std::cerr << "zavrel-sim: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "zavrel-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
