// Reads per second of EX_GetDeviceData over a pseudo-terminal:
//   1. against zavrel-sim without line emulation (library + pty + simulator cost),
//   2. against zavrel-sim with 9600-baud emulation, beside the theoretical line limit for the same
//      parcels (10 bits per byte, request + answer bytes),
//   3. against the test's own far end (pty_emulator) without emulation, for comparison,
//   4. the pure parcel work (build a request, analyse and judge an answer) without any port.
//
//   zavrel_read_bench [seconds per measurement, default 3]
#include "pty_emulator.h"
#include "test_support.h"
#include "zavrel.h"
#ifdef ZAVREL_SIM_PATH
#include "testsupport/simulator_process.h"
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// reads counts every attempt, failed ones too, so per_second includes failures.
struct Figures {
    long reads = 0;
    long failures = 0;
    double seconds = 0;
    double per_second() const { return seconds > 0 ? reads / seconds : 0; }
};

// The same read runs back to back until the end time. Elapsed time is taken after the loop, so the
// read that crosses the end still counts.
Figures measure(ZvHandle h, double seconds) {
    Figures figures;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    double value = 0;
    while (Clock::now() < end) {
        if (EX_GetDeviceData(h, 1, 3, 0, &value) != 0)
            ++figures.failures;
        ++figures.reads;
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return figures;
}

void print(const char* what, const Figures& f) {
    // ms per read is guarded so that zero reads prints 0 instead of dividing.
    std::printf("%-44s %9.1f reads/s  %8.3f ms/read  (%ld reads, %ld failed, %.1f s)\n", what, f.per_second(),
                f.reads ? 1000.0 * f.seconds / f.reads : 0.0, f.reads, f.failures, f.seconds);
}

std::size_t request_bytes() {
    // The request is built once into a local buffer through the pointer just to learn its byte
    // count.
    char buffer[ZV_TEXT_BUFFER];
    char* pointer = buffer;
    EX_CreateRequestParcel(1, 3, 1, "0", &pointer);
    return std::string(buffer).size();
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    zt::PortsDir ports;
    // The simulator answers channel 0 of address 3 with 300.25 (its constant for unset channels).
    const std::size_t answer_bytes = zt::answer("3", {"300.25"}).size();
    // per_read is the total bytes one read puts on the line, which is what the theoretical limit
    // below divides by.
    const std::size_t per_read = request_bytes() + answer_bytes;
    std::printf("parcels per read: request %zu bytes + answer %zu bytes = %zu bytes\n", request_bytes(),
                answer_bytes, per_read);

#ifdef ZAVREL_SIM_PATH
    {
        // One simulator serves COM1 without line emulation and COM2 at 9600 baud, each with the
        // same device. With throwUnlessReady off, a failed start prints the simulator's output
        // instead of throwing.
        testsupport::SimulatorProcess sim(
            ZAVREL_SIM_PATH, ports.path(),
            {"--port", "COM1", "--device", "1:3", "--port", "COM2", "--baud", "9600", "--device", "1:3"},
            testsupport::SimulatorOptions{.throwUnlessReady = false});
        if (!sim.ready()) {
            std::printf("zavrel-sim did not start: %s\n", sim.output().c_str());
            return 1;
        }
        ZvHandle h = EX_CreateCOM();
        // One handle is opened on each port in turn and closed in between, then freed once.
        if (EX_OpenCOM(h, "COM1") == 0) {
            print("zavrel-sim, no line emulation", measure(h, seconds));
            EX_CloseCOM(h);
        }
        if (EX_OpenCOM(h, "COM2") == 0) {
            const Figures f = measure(h, seconds);
            print("zavrel-sim, 9600-baud emulation", f);
            // Each byte costs 10 bits, so limit = 9600 / (10 * per_read). For example, 30 bytes
            // per read gives 32 reads/s, or 31.25 ms each.
            const double limit = 9600.0 / (10.0 * static_cast<double>(per_read));
            std::printf("%-44s %9.1f reads/s  %8.3f ms/read  (measured: %.1f%% of it)\n",
                        "theoretical line limit at 9600 baud", limit, 1000.0 / limit,
                        100.0 * f.per_second() / limit);
            EX_CloseCOM(h);
        }
        EX_FreeCOM(&h);
    }
#else
    std::printf("zavrel-sim is not part of this build: simulator figures skipped\n");
#endif

    {
        zt::FarEnd far;
        // COM3 in the ports directory leads to the test's own pty end. That end answers every
        // request with the same fixed answer whatever the request says.
        ports.link(3, far.slave_path());
        const std::string answer = zt::answer("3", {"300.25"});
        far.serve([&](zt::FarEnd& end, const std::string&) { end.send(answer); });
        ZvHandle h = EX_CreateCOM();
        if (EX_OpenCOM(h, "COM3") == 0) {
            print("in-test far end (pty_emulator)", measure(h, seconds));
            EX_CloseCOM(h);
        }
        EX_FreeCOM(&h);
        // The far end is stopped only after the handle using its port has been freed.
        far.stop();
    }

    {
        const std::string answer = zt::answer("3", {"300.25"});
        char request[ZV_TEXT_BUFFER], data[ZV_TEXT_BUFFER];
        char* request_pointer = request;
        char* data_pointer = data;
        long rounds = 0;
        const auto start = Clock::now();
        // The parcel-only loop runs for a third of the time. It checks the clock once per batch of
        // 1000 pairs, so rounds counts only whole batches.
        const auto end = start + std::chrono::duration<double>(seconds / 3);
        while (Clock::now() < end) {
            for (int i = 0; i < 1000; ++i) {
                uint8_t address = 0;
                EX_CreateRequestParcel(1, 3, 1, "0", &request_pointer);
                // Both calls reuse the same request and data buffers each pass, and address is
                // reset to 0 before every analysis.
                EX_AnalysisAnswerParcel(answer.c_str(), &address, &data_pointer);
            }
            rounds += 1000;
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%-44s %9.0f pairs/s  %8.3f us/pair\n", "parcel work only (build + analyse)",
                    rounds / took, 1e6 * took / rounds);
    }
    return 0;
}
