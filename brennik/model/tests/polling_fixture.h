// Fixture of the polling tests: a configuration tree built through the tree operations, a
// notification bus whose UI thread is the test's thread, a ports folder for the simulator's COMn
// links (ZAVREL_PORTS_DIR points at it), and a recorder of the reads handed to the archive.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/date_text.h"
#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "common/ui_dispatcher.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/config_tree.h"
#include "model/dev_u.h"
#include "model/itemslib_u.h"
#include "model/port_scan.h"
#include "testsupport/simulator_process.h"

namespace brennik::testing {

using testsupport::eventually;
using testsupport::SimulatorProcess;
using testsupport::TempFolder;

// One read as the archive received it.
struct ArchivedRead {
    std::string port;
    int address = 0;
    int number = 0;
    double value = 0;
    std::int32_t status = 0;
    common::TimePoint valueTime;
    std::int32_t channelId = 0;
};

// Records every read handed to the archive (thread-safe) and counts how many archive calls run at
// once. `during` (optional) runs inside each call, on the worker.
class ArchiveRecorder {
public:
    std::function<int(const ChannelReading&)> hook() {
        return [this](const ChannelReading& channel) {
            const int now = ++inFlight_;
            int seen = maxInFlight_.load();
            while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
            }
            if (during)
                during(channel);
            {
                std::lock_guard<std::mutex> guard(mutex_);
                reads_.push_back(ArchivedRead{channel.PortName.str(), channel.DeviceAddress, channel.Number,
                                              channel.Value, channel.LastResult, channel.ValueTime,
                                              channel.ChannelID});
            }
            --inFlight_;
            changed_.notify_all();
            return 1;
        };
    }

    std::vector<ArchivedRead> reads() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return reads_;
    }
    std::vector<ArchivedRead> readsOf(const std::string& port, int address, int number) const {
        std::vector<ArchivedRead> found;
        for (const ArchivedRead& r : reads())
            if (r.port == port && r.address == address && r.number == number)
                found.push_back(r);
        return found;
    }
    static std::size_t count(const std::vector<ArchivedRead>& reads, const std::string& port, int address,
                             int number) {
        std::size_t n = 0;
        for (const ArchivedRead& r : reads)
            n += r.port == port && r.address == address && r.number == number;
        return n;
    }
    // Waits until `condition(reads)` holds (called with the recorder locked: use its argument only); false
    // after `timeout`.
    bool waitFor(const std::function<bool(const std::vector<ArchivedRead>&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, timeout, [&] { return condition(reads_); });
    }
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
        return waitFor([count](const std::vector<ArchivedRead>& r) { return r.size() >= count; }, timeout);
    }
    int maxInFlight() const { return maxInFlight_.load(); }

    std::function<void(const ChannelReading&)> during;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ArchivedRead> reads_;
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
};

// Counts requests per channel in a simulator's request lines (":ADDR;1;CH;CRC\r").
struct SimRead {
    int address = -1;
    int command = -1;
    int channel = -1;
};
inline SimRead parseSimRequest(const std::string& line) {
    SimRead r;
    std::sscanf(line.c_str(), ":%d;%d;%d;", &r.address, &r.command, &r.channel);
    return r;
}

class PollingTest : public ::testing::Test {
protected:
    PollingTest()
        : bus(ui), prompt(common::Answer::Ok), ops(tree, bus, prompt, [] {
              return LocalHost{"STATION1", "192.0.2.7"};
          }) {
        ::setenv("ZAVREL_PORTS_DIR", ports.path().c_str(), 1);
        bus.subscribe([this](common::Notification kind, int first, int second) {
            if (kind == common::Notification::NetConfigCycleExState)
                cycleStates.push_back({first, second});
        });
        ops.newTree();
    }

    ConfigNode& computer() { return *tree.root(0); }

    ConfigNode& addPort(const std::string& name, std::uint16_t baud = 9600) {
        ConfigNode& node = *ops.addPort(&computer());
        node.com().PortName = name;
        node.com().BaudRate = baud;
        refreshNodeText(tree, node);
        ops.bringInStep(node);
        return node;
    }
    ConfigNode& addDevice(ConfigNode& port, int type, int address) {
        ConfigNode& node = *ops.addDevice(&port);
        node.dev().DeviceType = static_cast<std::uint8_t>(type);
        node.dev().Address = static_cast<std::uint8_t>(address);
        ops.bringInStep(node);
        return node;
    }
    ConfigNode& addChannel(ConfigNode& device, int number, int period, bool checked = true) {
        ConfigNode& node = *ops.addChannel(&device);
        node.chan().Number = static_cast<std::uint16_t>(number);
        node.chan().Period = period;
        ops.setChecked(node, checked ? CheckState::Checked : CheckState::Unchecked);
        return node;
    }

    // Starts the simulator with `arguments` on this test's ports folder, its exchanges logged.
    std::unique_ptr<SimulatorProcess> simulator(std::vector<std::string> arguments) {
        return std::make_unique<SimulatorProcess>(ZAVREL_SIM_PATH, ports.path(), std::move(arguments),
                                                  testsupport::SimulatorOptions{.verbose = true});
    }

    // Reads of `port` in the simulator's log as (address, channel) of command 1.
    static std::vector<std::pair<int, int>> channelReads(const SimulatorProcess& sim,
                                                         const std::string& port) {
        std::vector<std::pair<int, int>> reads;
        for (const std::string& line : sim.requests(port)) {
            const SimRead r = parseSimRequest(line);
            if (r.command == 1)
                reads.emplace_back(r.address, r.channel);
        }
        return reads;
    }

    TempFolder ports;
    common::EventLoopDispatcher ui;
    common::NotificationBus bus;
    common::ScriptedOperator prompt;
    ConfigTree tree;
    TreeOperations ops;
    ArchiveRecorder archived;
    std::vector<std::pair<int, int>> cycleStates;
};

} // namespace brennik::testing
