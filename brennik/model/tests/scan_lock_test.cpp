// Devices and channels added, changed and removed while a polling worker walks the same port
// under its port lock and scan lock: the worker never meets a change half done. (Run under the
// address and thread sanitizers as well.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "model/port_scan.h"
#include "model_fixture.h"

namespace {

using namespace brennik;
using namespace std::chrono_literals;
using model_test::ModelTest;

constexpr auto kWait = 60s; // only a hang would reach it

// Walks one port the way a polling step does, until told to stop.
class ScanningWorker {
public:
    explicit ScanningWorker(ConfigNode& port) : port_(port), thread_([this] { run(); }) {}
    ~ScanningWorker() {
        stop_ = true;
        thread_.join();
    }

    // Waits until the worker has finished `more` further walks.
    bool waitForWalks(int more) {
        std::unique_lock<std::mutex> lock(mutex_);
        const int target = walks_ + more;
        return changed_.wait_for(lock, kWait, [&] { return walks_ >= target; });
    }
    int broken() const { return broken_.load(); }
    long channelsSeen() const { return seen_.load(); }

private:
    void run() {
        const TCOM& com = port_.com();
        while (!stop_) {
            {
                std::lock_guard<NamedLock> step(port_.com().PortLock);
                PortScan scan(port_);
                scan.forEachChannel([&](const ConfigNode& device, const ConfigNode& channel) {
                    TChan& chan = channel.chan();
                    if (device.dev().ComHandle != com.ComHandle || chan.ScanLockName != com.ScanLockName ||
                        chan.DeviceAddress != device.dev().Address)
                        ++broken_;
                    if (chan.Checked == 1 && chan.NextPoll <= common::Clock::now())
                        chan.setValue(chan.Value + 1);
                    chan.setStatus(0);
                    ++seen_;
                });
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++walks_;
            }
            changed_.notify_all();
            std::this_thread::yield();
        }
    }

    ConfigNode& port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> broken_{0};
    std::atomic<long> seen_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    int walks_ = 0;
    std::thread thread_;
};

class ScanLockTest : public ModelTest {};

TEST_F(ScanLockTest, StructuralChangesNeverMeetARunningScan) {
    ConfigNode& computer = build(2, 1, 2);
    ConfigNode* port = computer.child(0);
    ScanningWorker worker(*port);
    ASSERT_TRUE(worker.waitForWalks(1));

    for (int round = 0; round < 150; ++round) {
        ConfigNode* device = ops.addDevice(port);
        ConfigNode* first = ops.addChannel(device);
        ops.addChannel(first);
        ops.clickCheckBox(*device);
        tree.select(first);
        ops.setField(LevelChannel, 3, std::to_string(round % 5));
        tree.select(device);
        ops.setField(LevelDevice, 2, std::to_string(round));
        operatorPrompt.script({common::Answer::Yes});
        if (round % 2 == 0) {
            ASSERT_TRUE(ops.deleteSelectedDevice());
        } else {
            tree.select(device->child(1));
            ASSERT_TRUE(ops.deleteSelectedChannel());
        }
        tree.select(port);
        ops.setField(LevelPort, 1, round % 2 ? "9600" : "19200");
    }
    ASSERT_TRUE(worker.waitForWalks(2));
    EXPECT_EQ(worker.broken(), 0);
    EXPECT_GT(worker.channelsSeen(), 0);
    EXPECT_EQ(port->childCount(), 1u + 75u);
}

} // namespace
