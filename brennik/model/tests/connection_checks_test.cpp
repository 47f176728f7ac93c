// The connection checks of a port, a device and a channel, on pseudo-terminals with the
// instrument simulator (or a scripted line) at the far end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "model/connection_checks.h"
#include "model/port_scan.h"
#include "model_fixture.h"
#include "serial_lines.h"
#include "temp_dir.h"
#include "testsupport/simulator_process.h"
#include "zavrel.h"

namespace {

using namespace brennik;
using model_test::ModelTest;
using model_test::TempDir;

// zavrel-sim on the test's ports folder with the line and device arguments `args`.
class Simulator : public testsupport::SimulatorProcess {
public:
    // Starts the simulator binary set at build time on the test's ports directory.
    Simulator(const std::string& portsDir, std::vector<std::string> args)
        : SimulatorProcess(ZAVREL_SIM_PATH, portsDir, std::move(args)) {}
};

// "Ok! COM-порт доступен для обмена с приборами."
const std::string kPortOk = "Ok! COM-\xEF\xEE\xF0\xF2 \xE4\xEE\xF1\xF2\xF3\xEF\xE5\xED \xE4\xEB\xFF "
                            "\xEE\xE1\xEC\xE5\xED\xE0 \xF1 \xEF\xF0\xE8\xE1\xEE\xF0\xE0\xEC\xE8.";
// "Ok! На связи ", ".  Каналов ", ".  Уставок ", "Ok! Измеренное значение "
const std::string kDeviceOk = "Ok! \xCD\xE0 \xF1\xE2\xFF\xE7\xE8 ";
const std::string kChannels = ".  \xCA\xE0\xED\xE0\xEB\xEE\xE2 ";
const std::string kSetpoints = ".  \xD3\xF1\xF2\xE0\xE2\xEE\xEA ";
const std::string kChannelOk =
    "Ok! \xC8\xE7\xEC\xE5\xF0\xE5\xED\xED\xEE\xE5 \xE7\xED\xE0\xF7\xE5\xED\xE8\xE5 ";

// The buffer starts zeroed, so it holds a terminated string even if the library writes nothing.
// The library gets a pointer to the buffer's start.
std::string libraryText(std::uint32_t type, std::int32_t code) {
    char buffer[ZV_TEXT_BUFFER] = {};
    char* out = buffer;
    EX_GetExtendedErrorInfo(type, code, &out);
    return buffer;
}

// Whether a thread other than the caller can take the mutex now.
template <class Mutex> bool freeForOthers(Mutex& mutex) {
    bool taken = false;
    // Runs on a new thread so that a lock the caller holds re-entrantly still counts as taken.
    std::thread([&] {
        taken = mutex.try_lock();
        if (taken)
            mutex.unlock();
    }).join();
    return taken;
}

// Whether the port object's serial port is open: a second port object cannot open it then.
bool openElsewhere(const std::string& portName) {
    // A separate handle probes the port. If it opens, the probe closes it again, and the handle is
    // freed either way.
    ZvHandle probe = EX_CreateCOM();
    const std::int32_t opened = EX_OpenCOM(probe, portName.c_str());
    if (opened == ZV_OK)
        EX_CloseCOM(probe);
    EX_FreeCOM(&probe);
    return opened == ZV_OK;
}

class ConnectionCheckTest : public ModelTest {
protected:
    // Sets the variable, replacing any old value, so the library and portLinkExists look for port
    // links in this test's temporary directory. The simulator creates its links there.
    ConnectionCheckTest() { setenv(ZV_PORTS_DIR_ENV, dir.path().c_str(), 1); }

    // A computer, one port on `portName`, one device (type, address) and one channel (number 0).
    void configure(const std::string& portName, int type, int address) {
        ConfigNode& computer = build(1, 1, 1);
        port = computer.child(0);
        device = port->child(0);
        channel = device->child(0);
        // Each node is selected before its setField calls, and the selection is cleared
        // afterwards.
        tree.select(port);
        ops.setField(LevelPort, 0, portName);
        tree.select(device);
        ops.setField(LevelDevice, 1, std::to_string(type));
        ops.setField(LevelDevice, 2, std::to_string(address));
        tree.select(nullptr);
    }

    // Every lock a check takes is free again.
    void expectLocksReleased() {
        // Checks the tree lock and the port's port and scan locks, each from another thread.
        EXPECT_TRUE(freeForOthers(tree.lock()));
        EXPECT_TRUE(freeForOthers(*port->com().PortLock.mutex()));
        EXPECT_TRUE(freeForOthers(*port->com().ScanLock.mutex()));
    }

    TempDir dir;
    ConfigNode* port = nullptr;
    ConfigNode* device = nullptr;
    ConfigNode* channel = nullptr;
};

TEST_F(ConnectionCheckTest, PortCheckOpensAndClosesAnExistingPort) {
    Simulator sim(dir.path(), {"--port", "COM5", "--device", "3:1"});
    configure("COM5", 3, 1);
    const CheckResult result = checkPort(port->com(), tree.lock());
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.text, kPortOk);
    EXPECT_EQ(port->com().LastResult, 0);
    // The check opened the port and closed it again, so a second handle can now open it.
    EXPECT_TRUE(openElsewhere("COM5")); // closed again
    expectLocksReleased();
}

TEST_F(ConnectionCheckTest, PortCheckReportsTheFailingStepWithTheLibrarysText) {
    Simulator sim(dir.path(), {"--port", "COM5", "--device", "3:1"});
    struct Case {
        const char* portName;
        const char* baud;
        std::int32_t code;
    };
    const Case cases[] = {
        {"COM200", "9600", ZV_E_PORT_ABSENT}, // no link and no /dev/ttyS199
        {"COM5", "12345", ZV_E_PARAMS},       // a baud rate the library refuses
        {"COM0", "9600", ZV_E_PARAMS},        // a name the library refuses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portName);
        configure(c.portName, 3, 1);
        tree.select(port);
        ops.setField(LevelPort, 1, c.baud);
        const CheckResult result = checkPort(port->com(), tree.lock());
        EXPECT_EQ(result.code, c.code);
        // Port errors are looked up as type 0. The device and channel tests below look up type 3,
        // the configured device type.
        EXPECT_EQ(result.text, libraryText(0, c.code));
        EXPECT_EQ(port->com().LastResult, c.code);
        expectLocksReleased();
    }
}

TEST_F(ConnectionCheckTest, PortCheckOfAnOpenPortLeavesItOpen) {
    Simulator sim(dir.path(), {"--port", "COM5", "--device", "3:1"});
    configure("COM5", 3, 1);
    // The port is opened beforehand on the port object's own handle. The check reports success
    // while LastResult keeps ZV_E_ALREADY_OPEN, and the port stays open.
    ASSERT_EQ(EX_OpenCOM(port->com().ComHandle, "COM5"), 0);
    const CheckResult result = checkPort(port->com(), tree.lock());
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.text, kPortOk);
    EXPECT_EQ(port->com().LastResult, ZV_E_ALREADY_OPEN);
    EXPECT_FALSE(openElsewhere("COM5"));
    EXPECT_EQ(EX_CloseCOM(port->com().ComHandle), 0); // it was still open
    expectLocksReleased();
}

TEST_F(ConnectionCheckTest, DeviceCheckNamesTheTypeTheInstrumentReports) {
    Simulator sim(dir.path(), {"--port", "COM5", "--device", "13:7"});
    // The simulator answers as type 13 at address 7. The expected text is built from the library's
    // data for type 13, not for the configured type 3.
    configure("COM5", 3, 7); // configured as type 3: the check compares nothing
    char name[ZV_TEXT_BUFFER] = {};
    char groups[ZV_LIST_BUFFER] = {};
    char* nameOut = name;
    char* groupsOut = groups;
    std::uint16_t channels = 0;
    std::uint16_t setpoints = 0;
    // The library fills in the type's name, channel and setpoint counts and group list.
    ASSERT_EQ(EX_GetDeviceInfoByType(13, &nameOut, &channels, &setpoints, &groupsOut), 0);

    const CheckResult result = checkDevice(device->dev());
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.text, kDeviceOk + name + kChannels + std::to_string(channels) + kSetpoints +
                               std::to_string(setpoints) + ".");
    EXPECT_EQ(device->dev().LastResult, 0);
    EXPECT_TRUE(openElsewhere("COM5"));
    expectLocksReleased();
}

TEST_F(ConnectionCheckTest, DeviceCheckFailuresCarryTheCodeAndTheTypesText) {
    // Address 2 never answers and address 4 answers with device error 2. Address 1 on COM200 has
    // no port at all.
    Simulator sim(dir.path(), {"--port", "COM5", "--device", "3:1", "--device", "3:2", "--fault",
                               "3:2=silence", "--device", "3:4", "--fault", "3:4=error(2)"});
    struct Case {
        const char* portName;
        int address;
        std::int32_t code;
    };
    const Case cases[] = {
        {"COM5", 2, ZV_E_READ_TIMEOUT},
        {"COM5", 4, ZV_DEVICE_ERROR_BASE - 2},
        {"COM200", 1, ZV_E_PORT_ABSENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        configure(c.portName, 3, c.address);
        const CheckResult result = checkDevice(device->dev());
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.text, libraryText(3, c.code));
        EXPECT_EQ(device->dev().LastResult, c.code);
        expectLocksReleased();
        EXPECT_EQ(EX_CloseCOM(device->dev().ComHandle), ZV_E_CLOSE); // closed after the check
    }
}

TEST_F(ConnectionCheckTest, DeviceCheckRefusesAnIdentificationThatIsNotANumber) {
    // The line answers every request with an identification whose second field is not a number.
    model_test::ScriptedLine line(dir.path(), "COM9", "1;abc;");
    configure("COM9", 3, 1);
    const CheckResult result = checkDevice(device->dev());
    // At least one request reached the line, so the refusal comes from the answer and not from a
    // missing port.
    EXPECT_GE(line.requests(), 1);
    EXPECT_EQ(result.code, ZV_E_DATA);
    EXPECT_EQ(result.text, libraryText(3, ZV_E_DATA));
    EXPECT_EQ(device->dev().LastResult, ZV_E_DATA);
    expectLocksReleased();
    EXPECT_TRUE(openElsewhere("COM9"));
}

TEST_F(ConnectionCheckTest, DeviceCheckDuringCollectionKeepsThePortOpen) {
    Simulator sim(dir.path(), {"--port", "COM5", "--device", "3:1"});
    configure("COM5", 3, 1);
    ASSERT_EQ(EX_OpenCOM(port->com().ComHandle, "COM5"), 0); // as the start of collection does
    const CheckResult result = checkDevice(device->dev());
    EXPECT_EQ(result.code, 0);
    // rfind with position 0 matches only a prefix. The rest of the text depends on the type's
    // data.
    EXPECT_EQ(result.text.rfind(kDeviceOk, 0), 0u);
    EXPECT_EQ(EX_CloseCOM(port->com().ComHandle), 0);
    expectLocksReleased();
}

TEST_F(ConnectionCheckTest, ChannelCheckShowsTheValueAndStoresNothingButTheStatus) {
    Simulator sim(dir.path(), {"--port", "COM5", "--device", "3:1", "--channel", "3:1:0=const(-0.000001)",
                               "--channel", "3:1:1=const(12.5)"});
    configure("COM5", 3, 1);
    TChan& chan = channel->chan();
    // A stored value of 7.0 and status -14 are set before the check. Afterwards only LastResult
    // has changed.
    chan.setValue(7.0);
    const auto valueTime = chan.ValueTime;
    const auto nextPoll = chan.NextPoll;
    chan.setStatus(-14);

    CheckResult result = checkChannel(chan);
    EXPECT_EQ(result.code, 0);
    // The constant -0.000001 is shown in the library's exponent form.
    EXPECT_EQ(result.text, kChannelOk + "-1E-6");
    EXPECT_EQ(chan.LastResult, 0);
    EXPECT_EQ(chan.Value, 7.0);
    EXPECT_EQ(chan.ValueTime, valueTime);
    EXPECT_EQ(chan.NextPoll, nextPoll);

    tree.select(channel);
    // Field 1 of the channel is its number. Switching it to 1 reads the simulator's constant 12.5.
    ops.setField(LevelChannel, 1, "1");
    result = checkChannel(chan);
    EXPECT_EQ(result.text, kChannelOk + "12.5");
    EXPECT_TRUE(openElsewhere("COM5"));
    expectLocksReleased();
}

TEST_F(ConnectionCheckTest, ChannelCheckFailuresCarryTheCodeAndTheTypesText) {
    Simulator sim(dir.path(), {"--port", "COM5", "--device", "3:1", "--fault", "3:1:0=error(3)", "--device",
                               "3:2", "--fault", "3:2=silence"});
    struct Case {
        const char* portName;
        int address;
        std::int32_t code;
    };
    const Case cases[] = {
        {"COM5", 1, ZV_DEVICE_ERROR_BASE - 3},
        {"COM5", 2, ZV_E_READ_TIMEOUT},
        {"COM200", 1, ZV_E_PORT_ABSENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        configure(c.portName, 3, c.address);
        const CheckResult result = checkChannel(channel->chan());
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.text, libraryText(3, c.code));
        EXPECT_EQ(channel->chan().LastResult, c.code);
        // A failed check leaves the channel's value at 0.0.
        EXPECT_EQ(channel->chan().Value, 0.0);
        expectLocksReleased();
    }
}

TEST_F(ConnectionCheckTest, AChannelCheckDuringCollectionWaitsForTheWorkersStep) {
    Simulator sim(dir.path(), {"--port", "COM5", "--device", "3:1", "--channel", "3:1:0=const(4)"});
    configure("COM5", 3, 1);
    ASSERT_EQ(EX_OpenCOM(port->com().ComHandle, "COM5"), 0);
    CheckResult result;
    std::thread check;
    {
        // A worker's step: port lock, then the scan; the check cannot start meanwhile.
        std::lock_guard<NamedLock> step(port->com().PortLock);
        PortScan scan(*port);
        // The check thread starts while both locks are held. It can only finish after the block
        // releases them.
        check = std::thread([&] { result = checkChannel(channel->chan()); });
        scan.forEachChannel(
            [](const ConfigNode&, const ConfigNode& c) { c.chan().setValue(c.chan().Value); });
    }
    check.join();
    // A result of 4 shows that the check ran once the step's locks were released.
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.text, kChannelOk + "4");
    EXPECT_EQ(EX_CloseCOM(port->com().ComHandle), 0); // the worker's port stays open
    expectLocksReleased();
}

} // namespace
