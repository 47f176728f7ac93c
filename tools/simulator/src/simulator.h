// The simulator's event loop: one pseudo-terminal line per configured port,
// requests in, answers out (paced when line speed is emulated), configuration
// reload on request.
#pragma once

#include "config.h"
#include "device.h"
#include "pacing.h"
#include "protocol.h"
#include "pty_line.h"

#include <csignal>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zsim {

// Flags set by signal handlers; the loop waits with `wait_mask` in force, so
// a signal that arrives between two checks still wakes it.
struct SignalFlags {
    volatile std::sig_atomic_t* stop = nullptr;
    volatile std::sig_atomic_t* reload = nullptr;
    sigset_t wait_mask{};
};

class Simulator {
public:
    // `args` and `default_ports_dir` are kept to rebuild the configuration on
    // reload. Creates every line and its link; throws std::runtime_error.
    Simulator(SimConfig config, std::vector<std::string> args, std::string default_ports_dir,
              std::ostream& out, std::ostream& log);

    // Prints each port and then "ready" on the output stream.
    void announce();

    // Serves the lines until the stop flag is set. Throws on I/O failures.
    void run(const SignalFlags& signals);

    // Re-reads the configuration (arguments and files) and replaces devices,
    // generators, faults and line speeds of the existing ports. Prints
    // "reloaded" or "reload failed: ..." on the output stream.
    void reload();

private:
    struct Port {
        std::unique_ptr<PtyLine> line;
        FrameAssembler frames;
        LinePacer pacer;
        std::vector<SimDevice> devices;
    };

    void configure_port(Port& port, const PortConfig& config);
    void serve_input(Port& port, Clock::time_point now);
    void handle_frame(Port& port, const std::string& body, Clock::time_point received);
    double seconds_since_start(Clock::time_point t) const;

    SimConfig config_;
    std::vector<std::string> args_;
    std::string default_ports_dir_;
    std::ostream& out_;
    std::ostream& log_;
    Clock::time_point start_;
    std::vector<Port> ports_;
};

} // namespace zsim
