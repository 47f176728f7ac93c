// End to end against the instrument simulator zavrel-sim (tools/simulator), which has its own parcel
// and checksum code: values, identification, device errors and line faults, device and port search,
// and a line with 9600-baud emulation.
#include "test_support.h"
#include "testsupport/simulator_process.h"
#include "zavrel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using zt::TextBuffer;

namespace {

class Simulated : public ::testing::Test {
protected:
    // Replaces any open handle and launches the simulator with the ports directory and these line
    // arguments. Unless the simulator reports ready, the test fails and prints its output; only
    // then is a fresh handle created.
    void start(const std::vector<std::string>& line_arguments) {
        release();
        sim = std::make_unique<testsupport::SimulatorProcess>(
            ZAVREL_SIM_PATH, ports.path(), line_arguments,
            testsupport::SimulatorOptions{.throwUnlessReady = false});
        ASSERT_TRUE(sim->ready()) << sim->output();
        h = EX_CreateCOM();
    }
    // The handle is closed before the simulator is stopped.
    void TearDown() override {
        release();
        sim.reset();
    }
    void release() {
        if (h != nullptr) {
            EX_CloseCOM(h);
            EX_FreeCOM(&h);
        }
    }
    // Checks the return code and returns the value. The failing cases below expect 0.0 back, so
    // the library overwrites the initial -1.
    double read(uint32_t type, uint32_t address, uint32_t channel, int32_t expected) {
        double value = -1;
        EXPECT_EQ(EX_GetDeviceData(h, type, address, channel, &value), expected)
            << "type " << type << " address " << address << " channel " << channel;
        return value;
    }

    zt::PortsDir ports;
    std::unique_ptr<testsupport::SimulatorProcess> sim;
    ZvHandle h = nullptr;
};

TEST_F(Simulated, ReadsValuesAndIdentifiesDevices) {
    start({"--port", "COM5", "--device", "1:3", "--device", "13:7", "--device", "46:200", "--channel",
           "1:3:1=const(-0.25)", "--channel", "13:7:2=text(1E3)"});
    ASSERT_EQ(EX_OpenCOM(h, "COM5"), 0);
    // These expectations give unconfigured channels address × 100 + channel + 0.25: address 3,
    // channel 2 is 302.25, and address 200, channel 11 is 20011.25.
    EXPECT_DOUBLE_EQ(read(1, 3, 0, 0), 300.25);
    EXPECT_DOUBLE_EQ(read(1, 3, 2, 0), 302.25);
    EXPECT_DOUBLE_EQ(read(1, 3, 1, 0), -0.25);
    EXPECT_DOUBLE_EQ(read(13, 7, 1, 0), 701.25);
    EXPECT_DOUBLE_EQ(read(13, 7, 2, 0), 1000.0);
    EXPECT_DOUBLE_EQ(read(46, 200, 11, 0), 20011.25);
    for (auto [address, type] : {std::pair{3u, "1"}, {7u, "13"}, {200u, "46"}}) {
        TextBuffer data;
        // Command 0 with type 0 returns the device type as text.
        EXPECT_EQ(EX_Exchange(h, 0, address, 0, data.out()), 0);
        EXPECT_EQ(data.str(), type);
    }
    // A channel the device does not have: $3, in the type's own words.
    EXPECT_EQ(read(1, 3, 99, -1003), 0.0);
    TextBuffer text;
    EX_GetExtendedErrorInfo(1, -1003, text.out());
    EXPECT_EQ(text.str(), zt::cp1251("Не существующий номер канала"));
}

TEST_F(Simulated, DeviceErrorsAndLineFaults) {
    start({"--port",    "COM6",
           "--device",  "1:4",
           "--fault",   "1:4=silence",
           "--device",  "1:5",
           "--fault",   "1:5=error(2)",
           "--device",  "1:6",
           "--fault",   "1:6=wrong-address",
           "--device",  "1:8",
           "--fault",   "1:8=bad-checksum",
           "--device",  "1:9",
           "--fault",   "1:9=garbage(5)",
           "--device",  "1:11",
           "--fault",   "1:11=truncate",
           "--device",  "1:12",
           "--channel", "1:12:0=text(12,5)",
           "--channel", "1:12:1=text(a;b)",
           "--device",  "7:13"});
    ASSERT_EQ(EX_OpenCOM(h, "COM6"), 0);
    // Each fault gives one code: silence and truncate -14, error(2) -1002, wrong-address -20,
    // bad-checksum -19, and a non-numeric text -21. Garbage before an answer still reads.
    read(1, 4, 0, -14);
    read(1, 5, 0, -1002);
    read(1, 6, 0, -20);
    read(1, 8, 0, -19);
    EXPECT_DOUBLE_EQ(read(1, 9, 0, 0), 900.25);
    read(1, 11, 0, -14);
    read(1, 12, 0, -21);
    read(1, 12, 1, -21);
    read(1, 12, 7, 0);
    // Type 14 is refused with -17, as in the device search.
    read(14, 12, 0, -17);
    // Type 7 refuses command 12 itself; as type 0 the request goes out and the device answers $4.
    TextBuffer data;
    EXPECT_EQ(EX_Exchange(h, 7, 13, 12, data.out()), -18);
    std::strcpy(data.pointer, "1");
    EXPECT_EQ(EX_Exchange(h, 7, 13, 2, data.out()), 0) << "an acknowledged command";
    EXPECT_EQ(data.str(), "$0");
}

// A device answering markers whose -1000 - n would be success, positive or one of the library's own
// codes: every read, exchange and search takes them as failures.
TEST_F(Simulated, MarkersOutsideTheDeviceRangeAreFailures) {
    struct Case {
        int n;
        int32_t code;
    };
    // A marker $n maps to -1000 - n only while that is -100 or lower. So -900 gives -100, while
    // -901 would give -99 and becomes -21. 2147482648 gives exactly INT32_MIN, while 2147483647
    // would leave the int32 range and INT32_MIN would turn positive, so both become -21.
    const Case cases[] = {
        {2, -1002},        {-5, -995},       {-900, -100}, {-901, -21},
        {-999, -21},       {-1000, -21},     {-1001, -21}, {2147482648, INT32_MIN},
        {2147483647, -21}, {INT32_MIN, -21},
    };
    std::vector<std::string> arguments{"--port", "COM9",    "--device",         "1:3",      "--device",
                                       "1:4",    "--fault", "1:4=error(-1000)", "--device", "1:5"};
    // Case i is configured on channel i of the device at address 3, so each marker has its own
    // channel.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        arguments.push_back("--fault");
        arguments.push_back("1:3:" + std::to_string(i) + "=error(" + std::to_string(cases[i].n) + ")");
    }
    start(arguments);
    ASSERT_EQ(EX_OpenCOM(h, "COM9"), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("$" + std::to_string(cases[i].n));
        EXPECT_EQ(read(1, 3, static_cast<uint32_t>(i), cases[i].code), 0.0);
        TextBuffer data;
        std::strcpy(data.pointer, std::to_string(i).c_str());
        // Command 1 with i as its data is expected to bring back the same marker as the read of
        // channel i.
        EXPECT_EQ(EX_Exchange(h, 1, 3, 1, data.out()), cases[i].code);
        EXPECT_EQ(data.str(), "$" + std::to_string(cases[i].n)) << "the marker is handed over as it came";
    }
    // The device at 4 answers every request with "$-1000": identification fails, the search passes it by.
    TextBuffer identity;
    EXPECT_EQ(EX_Exchange(h, 0, 4, 0, identity.out()), -21);
    EXPECT_EQ(read(1, 4, 0, -21), 0.0);
    ASSERT_EQ(EX_SetTimeout(h, 300), 0);
    TextBuffer found(ZV_LIST_BUFFER);
    // Addresses 3 to 5: 3 and 5 are listed with answer "1", and 4 is passed by.
    ASSERT_EQ(EX_SearchAvailableDevices(h, 0, 0, 0, 3, 5, found.out()), 0);
    EXPECT_EQ(found.str(), "(3,1)(5,1)");
}

TEST_F(Simulated, LateAnswerAfterATimeout) {
    start({"--port", "COM7", "--device", "9:10", "--fault", "9:10=delay(400)@0"});
    ASSERT_EQ(EX_OpenCOM(h, "COM7"), 0);
    // The first configuration still reads within the timeout, while the second, with the same
    // delay, gets -14.
    EXPECT_DOUBLE_EQ(read(9, 10, 0, 0), 1000.25);
    release();
    sim.reset();
    start({"--port", "COM7", "--device", "9:10", "--fault", "9:10=delay(400)"});
    ASSERT_EQ(EX_OpenCOM(h, "COM7"), 0);
    read(9, 10, 0, -14); // type 9 waits 150 ms per byte
}

TEST_F(Simulated, DeviceSearchFindsTheSimulatedDevices) {
    start({"--port", "COM8", "--device", "1:1", "--device", "9:2", "--device", "46:5", "--device", "1:6",
           "--fault", "1:6=wrong-address"});
    ASSERT_EQ(EX_OpenCOM(h, "COM8"), 0);
    ASSERT_EQ(EX_SetTimeout(h, 300), 0);
    zt::Receiver receiver;
    TextBuffer found(ZV_LIST_BUFFER);
    // Addresses 0 to 7 post eight messages. The device at 6 answers for another address and is not
    // listed, and each answer is the device type, e.g. (2,9).
    ASSERT_EQ(EX_SearchAvailableDevices(h, 1, receiver.window(), 0, 0, 7, found.out()), 0);
    EXPECT_EQ(found.str(), "(1,1)(2,9)(5,46)");
    EXPECT_EQ(receiver.messages().size(), 8u);
}

TEST_F(Simulated, PortSearchListsTheSimulatedPorts) {
    start({"--port", "COM2", "--device", "1:1", "--port", "COM17", "--device", "1:1"});
    TextBuffer list(ZV_LIST_BUFFER);
    // h was never opened, and the port search works without an open port.
    ASSERT_EQ(EX_SearchAvailableCOMPorts(h, 0, 0, list.out()), 0);
    EXPECT_NE(list.str().find("COM2;"), std::string::npos);
    EXPECT_NE(list.str().find("COM17;"), std::string::npos);
    EXPECT_EQ(list.str().find("COM3;"), std::string::npos);
}

TEST_F(Simulated, LineSpeedEmulationAt9600Baud) {
    start({"--port", "COM9", "--baud", "9600", "--device", "1:3"});
    ASSERT_EQ(EX_OpenCOM(h, "COM9"), 0);
    const auto start_time = std::chrono::steady_clock::now();
    constexpr int reads = 10;
    for (int i = 0; i < reads; ++i)
        EXPECT_DOUBLE_EQ(read(1, 3, 0, 0), 300.25);
    // Ten reads of about 30 bytes each at 9600 baud take about 0.31 s, and the 0.25 s bound leaves
    // slack.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
    // Request ":3;1;0;" + checksum + CR and answer "!3;300.25;" + checksum + CR: about 30 bytes, so
    // at least 30 ms per read at 10 bits per byte.
    EXPECT_GT(seconds, reads * 0.025);
}

} // namespace
