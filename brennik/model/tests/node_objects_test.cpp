// The four node object classes: defaults, copies from parents, channel times, the port locks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "common/date_text.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/dev_u.h"
#include "model/named_lock.h"
#include "model/net_u.h"
#include "model_fixture.h"

namespace {

using namespace brennik;
using namespace std::chrono_literals;
using model_test::kChannel;
using model_test::kDevice;
using model_test::kNet;

// Whether another thread can take the mutex at the moment.
bool freeForOtherThreads(const NamedLock& lock) {
    // The attempt runs on its own thread because the lock is reentrant for its owner, so a try
    // from the calling thread would succeed even while held; a taken lock is given back at once.
    bool taken = false;
    std::thread([&] {
        taken = lock.mutex()->try_lock();
        if (taken)
            lock.mutex()->unlock();
    }).join();
    return taken;
}

TEST(NodeObjects, NewObjectsHoldTheirDefaults) {
    TNet net;
    EXPECT_EQ(net.LastResult, 0);
    // The computer and the port get a handle of their own; a device has none until copyFrom gives
    // it the port's.
    EXPECT_NE(net.ComHandle, nullptr);
    EXPECT_EQ(net.Name, kNet);
    EXPECT_EQ(net.IP, TNet::placeholderAddress);
    EXPECT_EQ(net.Mask, "255.255.255.255");
    EXPECT_EQ(net.Checked, 0);
    EXPECT_EQ(net.ComputerID, 0);

    TCOM com;
    EXPECT_NE(com.ComHandle, nullptr);
    EXPECT_EQ(com.PortName, "COM1");
    EXPECT_EQ(com.BaudRate, 9600);
    EXPECT_EQ(com.SearchFirst, 0);
    EXPECT_EQ(com.SearchLast, 255);
    EXPECT_EQ(com.Checked, 0);
    EXPECT_EQ(com.Worker, nullptr);
    EXPECT_EQ(com.Node, nullptr);
    EXPECT_EQ(com.CurrentChannel, nullptr);
    EXPECT_EQ(com.PortID, 0);
    EXPECT_EQ(com.ComID, 0);

    // Devices and channels are built from the port's two lock names, which is how they come to
    // share its mutexes.
    TDev dev(com.PortLockName.view(), com.ScanLockName.view());
    EXPECT_EQ(dev.ComHandle, nullptr);
    EXPECT_EQ(dev.PortName, "COM1");
    EXPECT_EQ(dev.BaudRate, 9600);
    EXPECT_EQ(dev.Name, kDevice);
    EXPECT_EQ(dev.DeviceType, 3);
    EXPECT_EQ(dev.Address, 1);
    EXPECT_FALSE(dev.DetectSetpoints);
    EXPECT_EQ(dev.DeviceID, 0);

    // before and after bracket the constructor's clock read, so ValueTime must fall between them.
    const auto before = common::Clock::now();
    TChan chan(com.PortLockName.view(), com.ScanLockName.view());
    const auto after = common::Clock::now();
    EXPECT_EQ(chan.Name, kChannel);
    EXPECT_EQ(chan.Value, 0.0);
    EXPECT_GE(chan.ValueTime, before);
    EXPECT_LE(chan.ValueTime, after);
    EXPECT_EQ(chan.NextPoll, chan.ValueTime); // due at once
    EXPECT_EQ(chan.PortName, "COM1");
    EXPECT_EQ(chan.DeviceName, kDevice);
    EXPECT_EQ(chan.DeviceType, 0);
    EXPECT_EQ(chan.DeviceAddress, 1);
    EXPECT_EQ(chan.Number, 0);
    EXPECT_EQ(chan.Period, 120);
    EXPECT_FALSE(chan.SpareFlag);
    EXPECT_FALSE(chan.KeepInArchive);
    EXPECT_EQ(chan.ChannelID, 0);
}

TEST(NodeObjects, CopiesFollowTheParentAndReportAMissingParent) {
    TNet net;
    TCOM com;
    com.PortName = "COM7";
    com.BaudRate = 19200;
    TDev dev(com.PortLockName.view(), com.ScanLockName.view());
    // A device takes handle, port name and baud rate from its port; a channel takes those three
    // through the device, plus the device's name, type and address.
    ASSERT_TRUE(dev.copyFrom(&com));
    EXPECT_EQ(dev.ComHandle, com.ComHandle);
    EXPECT_EQ(dev.PortName, "COM7");
    EXPECT_EQ(dev.BaudRate, 19200);

    dev.Name = "Pump";
    dev.DeviceType = 13;
    dev.Address = 7;
    TChan chan(dev.PortLockName.view(), dev.ScanLockName.view());
    ASSERT_TRUE(chan.copyFrom(&dev));
    EXPECT_EQ(chan.ComHandle, com.ComHandle);
    EXPECT_EQ(chan.PortName, "COM7");
    EXPECT_EQ(chan.BaudRate, 19200);
    EXPECT_EQ(chan.DeviceName, "Pump");
    EXPECT_EQ(chan.DeviceType, 13);
    EXPECT_EQ(chan.DeviceAddress, 7);

    // A port copies from a computer successfully, while nullptr gives false at every level.
    EXPECT_TRUE(com.copyFrom(&net));
    EXPECT_FALSE(com.copyFrom(nullptr));
    EXPECT_FALSE(dev.copyFrom(nullptr));
    EXPECT_FALSE(chan.copyFrom(nullptr));
    EXPECT_EQ(dev.PortName, "COM7"); // a failed copy changes nothing
    EXPECT_EQ(chan.DeviceName, "Pump");
}

TEST(NodeObjects, TextsAreCutToTheirCapacity) {
    TCOM com;
    TDev dev(com.PortLockName.view(), com.ScanLockName.view());
    // Name holds at most 255 characters and PortName 6; longer texts are cut, not rejected.
    dev.Name = std::string(300, 'x');
    EXPECT_EQ(dev.Name.str(), std::string(255, 'x'));
    com.PortName = "COM12345";
    EXPECT_EQ(com.PortName, "COM123");
    TChan chan(com.PortLockName.view(), com.ScanLockName.view());
    // The cut counts bytes: 256 high bytes become 255.
    chan.setName(std::string(256, '\xE0'));
    EXPECT_EQ(chan.Name.size(), 255u);
}

TEST(NodeObjects, ChannelTimesFollowValueAndPeriod) {
    TCOM com;
    TChan chan(com.PortLockName.view(), com.ScanLockName.view());
    const auto t0 = common::makeLocalTime(2024, 3, 1, 10, 0, 3);
    // NextPoll is ValueTime plus Period: 10:00:03 plus the default 120 s gives 10:02:03.
    chan.setValue(12.5, t0);
    EXPECT_EQ(chan.Value, 12.5);
    EXPECT_EQ(chan.ValueTime, t0);
    EXPECT_EQ(chan.NextPoll, common::makeLocalTime(2024, 3, 1, 10, 2, 3));

    // setPeriod recomputes from ValueTime, not from the old NextPoll: 60 s gives 10:01:03, then
    // 300 s gives 10:05:03.
    chan.setPeriod(60);
    EXPECT_EQ(chan.Period, 60);
    EXPECT_EQ(chan.NextPoll, common::makeLocalTime(2024, 3, 1, 10, 1, 3));
    chan.setPeriod(300);
    EXPECT_EQ(chan.NextPoll, common::makeLocalTime(2024, 3, 1, 10, 5, 3));
    EXPECT_EQ(chan.ValueTime, t0); // the period moves only the due time

    // setStatus stores the result code and leaves the value alone.
    chan.setStatus(-14);
    EXPECT_EQ(chan.LastResult, -14);
    EXPECT_EQ(chan.Value, 12.5);
}

TEST(NodeObjects, APortDrawsLockNamesItsDevicesAndChannelsShare) {
    TCOM a;
    TCOM b;
    // A port's two lock names are "COM" and "Tree" followed by one number drawn for that port.
    const std::string number = a.PortLockName.str().substr(3);
    EXPECT_EQ(a.PortLockName.str().substr(0, 3), "COM");
    EXPECT_EQ(a.ScanLockName.str(), "Tree" + number);
    EXPECT_EQ(std::to_string(std::stoll(number)), number); // a signed decimal number
    EXPECT_NE(a.PortLockName, b.PortLockName);             // 1 in 2^32 to draw the same

    // Names passed down from the port open the same two mutexes; the port and scan locks differ,
    // and another port gets a lock of its own.
    TDev dev(a.PortLockName.view(), a.ScanLockName.view());
    TChan chan(dev.PortLockName.view(), dev.ScanLockName.view());
    EXPECT_EQ(dev.PortLockName, a.PortLockName);
    EXPECT_EQ(chan.ScanLockName, a.ScanLockName);
    EXPECT_EQ(dev.PortLock.mutex(), a.PortLock.mutex());
    EXPECT_EQ(chan.PortLock.mutex(), a.PortLock.mutex());
    EXPECT_EQ(chan.ScanLock.mutex(), a.ScanLock.mutex());
    EXPECT_NE(a.PortLock.mutex(), a.ScanLock.mutex());
    EXPECT_NE(a.PortLock.mutex(), b.PortLock.mutex());

    // Held through the channel's handle, the port's lock is taken for everyone else.
    std::lock_guard<NamedLock> held(chan.PortLock);
    // Taken through one handle, the mutex is held for every handle of that name, while the scan
    // lock and port b's lock stay free.
    EXPECT_FALSE(freeForOtherThreads(a.PortLock));
    EXPECT_TRUE(freeForOtherThreads(a.ScanLock));
    EXPECT_TRUE(freeForOtherThreads(b.PortLock));
}

TEST(NamedLocks, ALockDisappearsWithItsLastHandle) {
    // liveNames counts names, not handles: the port adds two, and the device, the extra handle and
    // the device's removal change nothing, since com holds both names until the block ends.
    const std::size_t before = NamedLock::liveNames();
    {
        TCOM com;
        EXPECT_EQ(NamedLock::liveNames(), before + 2);
        auto dev = std::make_unique<TDev>(com.PortLockName.view(), com.ScanLockName.view());
        EXPECT_EQ(NamedLock::liveNames(), before + 2);
        NamedLock extra = NamedLock::open(com.PortLockName.view());
        dev.reset();
        EXPECT_EQ(NamedLock::liveNames(), before + 2);
    }
    EXPECT_EQ(NamedLock::liveNames(), before);
}

TEST(NamedLocks, AreReentrantForTheirOwnerAndExclusiveForOthers) {
    // Two handles of one name share a mutex, so the second lock_guard re-enters it on this thread.
    NamedLock a = NamedLock::open("COM-17");
    NamedLock b = NamedLock::open("COM-17");
    std::lock_guard<NamedLock> first(a);
    std::lock_guard<NamedLock> again(b); // the same thread may take it again
    EXPECT_FALSE(freeForOtherThreads(a));
    // A default handle names no lock, tests false and throws logic_error on lock.
    NamedLock empty;
    EXPECT_FALSE(empty);
    EXPECT_THROW(empty.lock(), std::logic_error);
}

TEST(NamedLocks, OpeningANameAfterItsLastHandleGaveItUpMakesANewLock) {
    std::weak_ptr<NamedLock::Mutex> old;
    {
        NamedLock a = NamedLock::open("Tree42");
        // old watches the mutex without keeping it alive, so its expiry shows that the last handle
        // released it and the reopened name gets a new, free mutex.
        old = a.mutex();
    }
    EXPECT_TRUE(old.expired());
    NamedLock b = NamedLock::open("Tree42");
    EXPECT_TRUE(freeForOtherThreads(b));
}

TEST(NamedLocks, OpenAndCloseFromManyThreadsAtOnce) {
    std::atomic<int> sameMutex{0};
    // x stays open while y opens, so each pair must find the same mutex even as other threads open
    // and close that name: 3 threads times 2000 pairs gives 6000.
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            NamedLock x = NamedLock::open("COM1000");
            NamedLock y = NamedLock::open("COM1000");
            if (x.mutex() == y.mutex())
                ++sameMutex;
        }
    };
    std::thread t1(work), t2(work), t3(work);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(sameMutex.load(), 6000);
}

} // namespace
