/*
 * Runs the event loop over the configured serial lines, each held in a Port with a frame
 * assembler, a pacer and its devices. Bytes read from a line get an arrival time from the pacer,
 * are cut into frames and parsed, and go to the device whose address matches; its answer is handed
 * to the pacer with a due time. Each loop pass writes the answers that are due, turns the earliest
 * next due time into a ppoll timeout, and waits for input, write room or a signal. Reload rebuilds
 * the configuration from the stored arguments and swaps devices and line speeds on the existing
 * ports, keeping their lines.
 */
#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>

namespace zsim {

Simulator::Simulator(SimConfig config, std::vector<std::string> args, std::string default_ports_dir,
                     std::ostream& out, std::ostream& log)
    : config_(std::move(config)), args_(std::move(args)), default_ports_dir_(std::move(default_ports_dir)),
      out_(out), log_(log), start_(Clock::now()) {
    ports_.reserve(config_.ports.size());
    for (const auto& pc : config_.ports) {
        Port port;
        // If a PtyLine constructor throws, the lines already moved into ports_ are destroyed with
        // the member, and their destructors remove their links.
        port.line = std::make_unique<PtyLine>(config_.ports_dir, pc.name, config_.force);
        configure_port(port, pc);
        ports_.push_back(std::move(port));
    }
}

void Simulator::configure_port(Port& port, const PortConfig& pc) {
    std::vector<SimDevice> devices;
    for (const auto& dc : pc.devices)
        devices.emplace_back(dc, config_.seed, config_.decimals);
    port.devices = std::move(devices);
    const auto baud = config_.baud_for(pc);
    // Without a baud rate, the byte time is zero, so no per-byte transmission time is added.
    port.pacer.set_byte_time(baud ? LinePacer::byte_time_for(*baud) : std::chrono::nanoseconds(0));
}

void Simulator::announce() {
    for (const auto& p : ports_)
        out_ << p.line->name() << " " << p.line->link_path() << " -> " << p.line->slave_path() << "\n";
    // std::endl flushes, so a reader waiting for "ready" gets it at once, after the port lines.
    out_ << "ready" << std::endl;
}

double Simulator::seconds_since_start(Clock::time_point t) const {
    return std::chrono::duration<double>(t - start_).count();
}

void Simulator::handle_frame(Port& port, const std::string& body, Clock::time_point received) {
    const std::string& name = port.line->name();
    // The body is logged with the ':' and '\r' that surround it on the line.
    const std::string shown = printable(":" + body + "\r");
    const auto parsed = parse_request(body);
    if (!parsed.request) {
        if (config_.verbose)
            log_ << name << " <- " << shown << "  (ignored: " << parsed.error << ")" << std::endl;
        return;
    }
    const Request& req = *parsed.request;
    const auto dev = std::find_if(port.devices.begin(), port.devices.end(),
                                  [&](const SimDevice& d) { return d.address() == req.address; });
    // A request to an address with no device on this port gets no reply at all.
    if (dev == port.devices.end()) {
        if (config_.verbose)
            log_ << name << " <- " << shown << "  (no device at address " << req.address << ")" << std::endl;
        return;
    }
    // The device is given time as seconds since the simulator started, taken at the arrival of the
    // frame's last byte.
    const Reply reply = dev->respond(req, seconds_since_start(received));
    if (config_.verbose) {
        log_ << name << " <- " << shown << std::endl;
        if (reply.silent)
            log_ << name << " -- no answer (" << reply.note << ")" << std::endl;
        else
            log_ << name << " -> " << printable(reply.bytes)
                 << (reply.delay_ms ? "  (after " + std::to_string(reply.delay_ms) + " ms)" : std::string())
                 << std::endl;
    }
    if (!reply.silent)
        port.pacer.send(reply.bytes, received + std::chrono::milliseconds(reply.delay_ms));
}

void Simulator::serve_input(Port& port, Clock::time_point now) {
    // Skipped bytes are logged when the next request is complete (or when many
    // have piled up), so the log does not depend on how reads split the stream.
    auto log_skipped = [&]() {
        const std::string skipped = port.frames.take_skipped();
        if (config_.verbose && !skipped.empty())
            log_ << port.line->name() << " <- " << printable(skipped) << "  (skipped: not part of a request)"
                 << std::endl;
    };
    const std::string bytes = port.line->read_available();
    for (char c : bytes) {
        // Every byte goes through the pacer, even bytes outside a frame, so arrival times follow
        // the emulated line speed; the frame takes the arrival time of its final byte.
        const auto arrived = port.pacer.receive_byte(now);
        if (auto frame = port.frames.feed(c)) {
            log_skipped();
            handle_frame(port, *frame, arrived);
        }
    }
    // When no complete request arrives, skipped bytes are still logged once more than 256 have
    // gathered.
    if (port.frames.skipped_size() > 256)
        log_skipped();
}

void Simulator::run(const SignalFlags& signals) {
    // fds[i] matches ports_[i]; the port list does not change after construction, so one vector
    // serves every pass.
    std::vector<pollfd> fds(ports_.size());
    while (!*signals.stop) {
        // The flag is cleared before reloading, so a signal that arrives during the reload causes
        // another one.
        if (*signals.reload) {
            *signals.reload = 0;
            reload();
        }
        auto now = Clock::now();
        std::optional<Clock::time_point> wake;
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            auto& p = ports_[i];
            const std::string due = p.pacer.take_due(now);
            if (!due.empty())
                p.line->write(due);
            if (const auto next = p.pacer.next_due())
                wake = wake ? std::min(*wake, *next) : *next;
            fds[i].fd = p.line->master_fd();
            // POLLOUT is requested only while bytes wait, because a writable master would
            // otherwise make ppoll return at once.
            fds[i].events = static_cast<short>(POLLIN | (p.line->write_pending() ? POLLOUT : 0));
            fds[i].revents = 0;
        }
        timespec timeout{};
        const timespec* timeout_ptr = nullptr;
        if (wake) {
            // A due time already past gives a zero timeout; 1.5 s left becomes tv_sec 1 and
            // tv_nsec 500000000. With no due time, timeout_ptr stays null and ppoll waits without
            // limit.
            const auto left = std::max(std::chrono::nanoseconds(0), *wake - now);
            timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
            timeout_ptr = &timeout;
        }
        // wait_mask is in force only during the wait, so the signals it lets through interrupt
        // ppoll with EINTR and the flags are checked at the top of the loop.
        const int n = ::ppoll(fds.data(), fds.size(), timeout_ptr, &signals.wait_mask);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        now = Clock::now();
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            if (fds[i].revents & POLLOUT)
                ports_[i].line->flush();
            // POLLHUP and POLLERR also lead to serve_input, whose read either throws on a real
            // error or returns what is there.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                serve_input(ports_[i], now);
        }
    }
}

void Simulator::reload() {
    SimConfig fresh;
    try {
        // Everything that can throw works on the fresh copy inside the try, so on failure config_
        // and the ports are untouched.
        fresh = parse_arguments(args_, default_ports_dir_);
        validate(fresh);
        // Build every device first, so that a failure leaves the old ones alone.
        std::vector<std::vector<SimDevice>> built;
        for (const auto& pc : fresh.ports) {
            std::vector<SimDevice> devices;
            for (const auto& dc : pc.devices)
                devices.emplace_back(dc, fresh.seed, fresh.decimals);
            // built is discarded; it only proves that every device can be constructed before
            // configure_port builds them again.
            built.push_back(std::move(devices));
        }
    } catch (const std::exception& e) {
        log_ << "zavrel-sim: reload failed: " << e.what() << std::endl;
        out_ << "reload failed: " << e.what() << std::endl;
        return;
    }
    for (const auto& pc : fresh.ports) {
        const bool known = std::any_of(ports_.begin(), ports_.end(),
                                       [&](const Port& p) { return p.line->name() == pc.name; });
        // Lines are created only in the constructor, so a port added to the configuration gets no
        // pseudo-terminal.
        if (!known)
            log_ << "zavrel-sim: new port " << pc.name << " is ignored until restart" << std::endl;
    }
    const std::string old_dir = config_.ports_dir;
    config_ = std::move(fresh);
    if (config_.ports_dir != old_dir)
        log_ << "zavrel-sim: the ports directory cannot change without restart; keeping " << old_dir
             << std::endl;
    // The existing links live in the old directory, so it is kept even when the new configuration
    // names another.
    config_.ports_dir = old_dir;
    for (auto& port : ports_) {
        const auto pc = std::find_if(config_.ports.begin(), config_.ports.end(),
                                     [&](const PortConfig& c) { return c.name == port.line->name(); });
        if (pc == config_.ports.end()) {
            log_ << "zavrel-sim: port " << port.line->name() << " has no devices any more" << std::endl;
            // A port that is missing from the new configuration keeps its line but gets no devices
            // and no baud rate of its own, so it answers no request.
            configure_port(port, PortConfig{port.line->name(), std::nullopt, {}});
        } else {
            configure_port(port, *pc);
        }
    }
    out_ << "reloaded" << std::endl;
}

} // namespace zsim
