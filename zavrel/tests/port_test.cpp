// Port objects on real pseudo-terminals, through the exported functions:
// the test plays the far end on the pty master with exactly the bytes each case needs.
#include "pty_emulator.h"
#include "termios2_probe.h"
#include "test_support.h"
#include "zavrel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using zt::FarEnd;
using zt::PortsDir;
using zt::TextBuffer;
using Clock = std::chrono::steady_clock;

namespace {

// Whole milliseconds since `start` on the steady clock, truncated; the timing tests compare this
// against lower and upper bounds.
long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A port object with its own ports directory, and a far end behind COM5.
struct Line {
    // The members are built in declaration order, so the ports directory and the far end exist
    // before the constructor body links COM5 to the pty slave. They are destroyed in reverse
    // order, after the destructor body has closed and freed the handle.
    PortsDir ports;
    FarEnd far;
    ZvHandle h = EX_CreateCOM();
    Line() { ports.link(5, far.slave_path()); }
    // EX_CloseCOM returns -10 when the object was never opened; the result is ignored, so one
    // destructor serves open and closed lines alike.
    ~Line() {
        EX_CloseCOM(h);
        EX_FreeCOM(&h);
    }
    // ASSERT_EQ inside a void helper returns only from open(), not from the calling test. The test
    // is still marked failed but goes on running.
    void open() { ASSERT_EQ(EX_OpenCOM(h, "COM5"), 0); }
};

// ---- Objects and settings ---------------------------------------------------------------------

TEST(PortObject, NewObjectHasDefaultsAndIsClosed) {
    // A fresh object holds 9600 baud and a 1000 ms timeout. A close before any open gives -10 and
    // a send gives -11. EX_FreeCOM nulls the caller's handle, so a second free sees null and gives
    // -99.
    ZvHandle h = EX_CreateCOM();
    ASSERT_NE(h, nullptr);
    uint16_t baud = 0, timeout = 0;
    EXPECT_EQ(EX_GetBaudRate(h, &baud), 0);
    EXPECT_EQ(EX_GetTimeout(h, &timeout), 0);
    EXPECT_EQ(baud, 9600);
    EXPECT_EQ(timeout, 1000);
    EXPECT_EQ(EX_CloseCOM(h), -10);
    EXPECT_EQ(EX_TransmitParcel(h, "x"), -11);
    EXPECT_EQ(EX_FreeCOM(&h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(EX_FreeCOM(&h), -99);
    EXPECT_EQ(EX_FreeCOM(nullptr), -99);
}

TEST(PortObject, BaudRatesAcceptedAndRefused) {
    ZvHandle h = EX_CreateCOM();
    uint16_t baud = 0;
    // 9650 is accepted as well as the standard rates, and the getter returns exactly the stored
    // rate.
    for (uint32_t rate : {300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 9650u}) {
        EXPECT_EQ(EX_SetBaudRate(h, rate), 0) << rate;
        EX_GetBaudRate(h, &baud);
        EXPECT_EQ(baud, rate);
    }
    // A known rate is set first so each refused rate can be shown to leave 4800 in place.
    ASSERT_EQ(EX_SetBaudRate(h, 4800), 0);
    for (uint32_t rate : {14400u, 28800u, 0u, 115200u, 100u}) {
        EXPECT_EQ(EX_SetBaudRate(h, rate), -2) << rate;
        EX_GetBaudRate(h, &baud);
        EXPECT_EQ(baud, 4800) << "a refused rate leaves the stored one";
    }
    // 0x10000 + 19200 is 85736; only the low 16 bits (19200) are kept, so it passes as an accepted
    // rate.
    EXPECT_EQ(EX_SetBaudRate(h, 0x10000u + 19200u), 0) << "only the low 16 bits count";
    EX_GetBaudRate(h, &baud);
    EXPECT_EQ(baud, 19200);
    // The timeout is narrowed the same way: 0x10000 + 250 is stored as 250.
    EXPECT_EQ(EX_SetTimeout(h, 0x10000u + 250u), 0);
    uint16_t timeout = 0;
    EX_GetTimeout(h, &timeout);
    EXPECT_EQ(timeout, 250);
    // Auto-configuration by device type sets the timeout for type 13 to 1200 ms. Type 0 leaves it
    // alone, and the unknown type 14 gives -17 without touching it.
    EXPECT_EQ(EX_AutoConfigTimeout(h, 13), 0);
    EX_GetTimeout(h, &timeout);
    EXPECT_EQ(timeout, 1200);
    EXPECT_EQ(EX_AutoConfigTimeout(h, 0), 0);
    EX_GetTimeout(h, &timeout);
    EXPECT_EQ(timeout, 1200) << "type 0 keeps the current timeout";
    EXPECT_EQ(EX_AutoConfigTimeout(h, 14), -17);
    EX_GetTimeout(h, &timeout);
    EXPECT_EQ(timeout, 1200);
    EXPECT_EQ(EX_FreeCOM(&h), 0);
}

// Every exported call refuses a null handle with -99 before writing any output. The sentinels 77,
// 5.5 and the 'k' fill prove that no out parameter was touched.
TEST(PortObject, NullHandleGivesMinus99AndTouchesNothing) {
    uint16_t word = 77;
    uint8_t byte = 0;
    double value = 5.5;
    // The buffer is filled with 'k' so that any write, even a zero terminator, would show in its
    // first byte.
    TextBuffer text(ZV_TEXT_BUFFER, 'k');
    std::vector<uint8_t> block(ZV_BLOCK_SIZE);
    uint16_t count = 1;
    EXPECT_EQ(EX_SetBaudRate(nullptr, 9600), -99);
    EXPECT_EQ(EX_GetBaudRate(nullptr, &word), -99);
    EXPECT_EQ(EX_SetTimeout(nullptr, 1), -99);
    EXPECT_EQ(EX_GetTimeout(nullptr, &word), -99);
    EXPECT_EQ(word, 77);
    EXPECT_EQ(EX_OpenCOM(nullptr, "COM1"), -99);
    EXPECT_EQ(EX_CloseCOM(nullptr), -99);
    EXPECT_EQ(EX_GetDeviceData(nullptr, 1, 1, 1, &value), -99);
    EXPECT_EQ(value, 5.5);
    EXPECT_EQ(EX_Exchange(nullptr, 1, 1, 1, text.out()), -99);
    EXPECT_EQ(EX_AutoConfigTimeout(nullptr, 1), -99);
    EXPECT_EQ(EX_TransmitParcel(nullptr, "x"), -99);
    EXPECT_EQ(EX_ReceiveParcel(nullptr, text.out()), -99);
    EXPECT_EQ(EX_TransmitBlock(nullptr, block.data(), 1), -99);
    EXPECT_EQ(EX_ReceiveBlock(nullptr, block.data(), &count), -99);
    EXPECT_EQ(EX_SearchAvailableCOMPorts(nullptr, 0, 0, text.out()), -99);
    EXPECT_EQ(EX_SearchAvailableDevices(nullptr, 0, 0, 0, 0, 1, text.out()), -99);
    EXPECT_EQ(EX_StopSearchAvailableDevices(nullptr), -99);
    EXPECT_EQ(text.bytes[0], 'k');
    (void)byte;
}

// ---- Opening and closing ----------------------------------------------------------------------

TEST(Open, BadNamesGiveMinus2) {
    Line line;
    // Refused forms are lowercase, number 0 or 257, non-digits, four digits, empty, no number, a
    // leading zero and an embedded space. COM200 passes the name check elsewhere and fails only at
    // -4.
    for (const char* name : {"com1", "COM0", "COM257", "COMX", "COM1234", "", "COM", "COM05", "COM 5"})
        EXPECT_EQ(EX_OpenCOM(line.h, name), -2) << name;
    EXPECT_EQ(EX_OpenCOM(line.h, nullptr), -2);
}

TEST(Open, OpenCloseAndTheirRepeats) {
    Line line;
    line.open();
    // Once open, any further open gives -3, even with another valid name or an invalid one. After
    // a close the same object can open again.
    EXPECT_EQ(EX_OpenCOM(line.h, "COM5"), -3);
    EXPECT_EQ(EX_OpenCOM(line.h, "COM1"), -3);
    EXPECT_EQ(EX_OpenCOM(line.h, "bad"), -3) << "an open object answers -3 before looking at the name";
    EXPECT_EQ(EX_CloseCOM(line.h), 0);
    EXPECT_EQ(EX_CloseCOM(line.h), -10);
    EXPECT_EQ(EX_OpenCOM(line.h, "COM5"), 0) << "a closed object opens again";
}

TEST(Open, AbsentPortsGiveMinus4) {
    Line line;
    // A link to a missing target gives -4, just like a port number with no link at all.
    line.ports.link(7, line.ports.path() + "/nowhere"); // dangling link
    EXPECT_EQ(EX_OpenCOM(line.h, "COM7"), -4);
    EXPECT_EQ(EX_OpenCOM(line.h, "COM200"), -4) << "no link: /dev/ttyS199, which does not exist";
    EXPECT_EQ(EX_CloseCOM(line.h), -10) << "a failed open leaves the object closed";
}

TEST(Open, SameDeviceFromTwoObjectsGivesMinus5) {
    Line line;
    line.open();
    // COM6 is a second link to the same slave, so the refusal with -5 depends on the device, not
    // on the name used.
    line.ports.link(6, line.far.slave_path()); // a second name for the same device
    ZvHandle other = EX_CreateCOM();
    EXPECT_EQ(EX_OpenCOM(other, "COM5"), -5);
    EXPECT_EQ(EX_OpenCOM(other, "COM6"), -5);
    ASSERT_EQ(EX_CloseCOM(line.h), 0);
    EXPECT_EQ(EX_OpenCOM(other, "COM6"), 0) << "free again once the first object closed it";
    EXPECT_EQ(EX_CloseCOM(other), 0);
    EXPECT_EQ(EX_FreeCOM(&other), 0);
}

// The child opens COM5 and reports the result through `to_parent`. It then blocks reading
// `to_child`, keeping the port held while the parent tries. `_exit` ends the child without running
// its copy of `line`'s destructor or the test framework's teardown.
TEST(Open, PortHeldByAnotherProcessGivesMinus5) {
    Line line;
    int to_parent[2], to_child[2];
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_child), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ZvHandle mine = EX_CreateCOM();
        const char result = static_cast<char>(EX_OpenCOM(mine, "COM5"));
        (void)!write(to_parent[1], &result, 1);
        char done;
        (void)!read(to_child[0], &done, 1); // hold the port until the parent has tried
        _exit(0);
    }
    // Starts at 1 so that a read which never fills it cannot pass for the child's success code 0.
    char child_result = 1;
    ASSERT_EQ(read(to_parent[0], &child_result, 1), 1);
    EXPECT_EQ(child_result, 0);
    EXPECT_EQ(EX_OpenCOM(line.h, "COM5"), -5);
    (void)!write(to_child[1], "x", 1);
    int status = 0;
    // Waiting for the child's exit ensures its hold on the port is gone before the parent opens
    // again.
    waitpid(child, &status, 0);
    EXPECT_EQ(EX_OpenCOM(line.h, "COM5"), 0) << "the lock went with the other process";
    for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]})
        close(fd);
}

// A regular file reached through a port link opens as a file but is not a terminal, so it gives
// -7. The second -7 shows the object stayed closed and no hold on the file remained.
TEST(Open, SomethingThatIsNotATerminalGivesMinus7AndStaysClosed) {
    Line line;
    const std::string file = line.ports.path() + "/plain-file";
    std::ofstream(file) << "x";
    line.ports.link(8, file);
    EXPECT_EQ(EX_OpenCOM(line.h, "COM8"), -7);
    EXPECT_EQ(EX_CloseCOM(line.h), -10);
    EXPECT_EQ(EX_OpenCOM(line.h, "COM8"), -7) << "not -5: the failed open released its lock";
}

TEST(Open, LineSettingsReachTheDevice) {
    Line line;
    ASSERT_EQ(EX_SetBaudRate(line.h, 19200), 0);
    line.open();
    // The line state is read from the slave side, as the far end sees it. It shows the speed, raw
    // mode, 8N1 framing and no flow control that the open applied.
    zt::LineState state = zt::read_line_state(line.far.slave_path());
    ASSERT_TRUE(state.ok);
    EXPECT_EQ(state.output_speed, 19200u);
    EXPECT_TRUE(state.raw);
    EXPECT_TRUE(state.eight_n_one);
    EXPECT_TRUE(state.no_flow_control);

    // Changing the rate on an open port reconfigures the device at once, including the
    // non-standard 9650.
    EXPECT_EQ(EX_SetBaudRate(line.h, 9650), 0) << "applied at once to an open port";
    state = zt::read_line_state(line.far.slave_path());
    EXPECT_EQ(state.output_speed, 9650u) << "a non-standard rate goes to the port unchanged";
    EXPECT_EQ(EX_SetBaudRate(line.h, 2400), 0);
    EXPECT_EQ(zt::read_line_state(line.far.slave_path()).output_speed, 2400u);
}

TEST(Open, NonStandardRateAtOpen) {
    Line line;
    ASSERT_EQ(EX_SetBaudRate(line.h, 9650), 0);
    line.open();
    EXPECT_EQ(zt::read_line_state(line.far.slave_path()).output_speed, 9650u);
}

TEST(Open, NameIsStoredEvenWhenOpeningFails) {
    Line line;
    // The same call with the same name fails with -4 and then succeeds once the link exists. A
    // failed open therefore leaves nothing that blocks a retry.
    EXPECT_EQ(EX_OpenCOM(line.h, "COM9"), -4);
    line.ports.link(9, line.far.slave_path());
    EXPECT_EQ(EX_OpenCOM(line.h, "COM9"), 0);
}

// ---- Sending ----------------------------------------------------------------------------------

TEST(Transmit, ParcelsAndBlocksArriveByteForByte) {
    Line line;
    // The closed check comes first; once open, an empty or null parcel gives -12.
    EXPECT_EQ(EX_TransmitParcel(line.h, "abc"), -11) << "closed";
    line.open();
    EXPECT_EQ(EX_TransmitParcel(line.h, ""), -12);
    EXPECT_EQ(EX_TransmitParcel(line.h, nullptr), -12);
    ASSERT_EQ(EX_TransmitParcel(line.h, "\xFF:3;1;0;123\r"), 0);
    // The parcel is 12 bytes including the leading 0xFF and the final CR, and the far end receives
    // exactly those 12.
    EXPECT_EQ(line.far.receive(12, 1000), "\xFF:3;1;0;123\r");

    std::vector<uint8_t> block(ZV_BLOCK_SIZE);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(EX_TransmitBlock(line.h, block.data(), 0), -12);
    // The count is narrowed to 16 bits, so 0x10000 + 300 sends 300 bytes. A zero count gives -12,
    // while a null block gives -2.
    ASSERT_EQ(EX_TransmitBlock(line.h, block.data(), 0x10000u + 300u), 0) << "count: low 16 bits";
    const std::string got = line.far.receive(300, 1000);
    ASSERT_EQ(got.size(), 300u);
    EXPECT_EQ(got, std::string(reinterpret_cast<const char*>(block.data()), 300));
    EXPECT_EQ(line.far.receive(1, 100), "") << "nothing more than asked";
    EXPECT_EQ(EX_TransmitBlock(line.h, nullptr, 5), -2);
}

TEST(Transmit, FarEndGoneGivesMinus11) {
    Line line;
    line.open();
    // Closing the pty master makes the write on the slave fail, and the failed send is reported as
    // -11.
    line.far.close_master();
    EXPECT_EQ(EX_TransmitParcel(line.h, "abc"), -11);
}

// ---- Receiving --------------------------------------------------------------------------------

TEST(Receive, SkipsBytesBeforeTheStartAndKeepsThroughCr) {
    Line line;
    line.open();
    // Everything before the first '!' is dropped, including the CR inside the junk. The parcel
    // ends at its own CR, and "rest" stays unread on the line.
    line.far.send("\x01\x02junk:;\r\n!3;12.5;999\rrest");
    TextBuffer parcel;
    ASSERT_EQ(EX_ReceiveParcel(line.h, parcel.out()), 0);
    EXPECT_EQ(parcel.str(), "!3;12.5;999\r");
    // The leftover "rest" contains no '!', so the next receive skips it and starts at this
    // parcel's '!'.
    line.far.send("!x\r");
    ASSERT_EQ(EX_ReceiveParcel(line.h, parcel.out()), 0);
    EXPECT_EQ(parcel.str(), "!x\r") << "'rest' held no '!' and was skipped";
}

TEST(Receive, A255ByteParcelIsAcceptedAndA256ByteOneIsNot) {
    Line line;
    line.open();
    // '!' plus 253 bytes plus CR is 255 bytes, the largest parcel accepted; one more byte turns it
    // into -14.
    const std::string longest = "!" + std::string(253, 'x') + "\r";
    ASSERT_EQ(longest.size(), 255u);
    line.far.send(longest);
    TextBuffer parcel(ZV_TEXT_BUFFER, 'u');
    ASSERT_EQ(EX_ReceiveParcel(line.h, parcel.out()), 0);
    EXPECT_EQ(parcel.str(), longest);
    // The 'u' fill shows that the terminator was written right after the 255th byte.
    EXPECT_EQ(parcel.bytes[255], '\0') << "255 bytes and the zero byte fill ZV_TEXT_BUFFER";

    line.far.send("!" + std::string(254, 'x') + "\r");
    TextBuffer failed(ZV_TEXT_BUFFER, 'u');
    EXPECT_EQ(EX_ReceiveParcel(line.h, failed.out()), -14);
    // On failure the output holds an empty string, not the partial bytes read.
    EXPECT_EQ(failed.str(), "");
}

TEST(Receive, SilenceGivesMinus14AfterTheTimeout) {
    Line line;
    ASSERT_EQ(EX_SetTimeout(line.h, 200), 0);
    line.open();
    TextBuffer parcel(ZV_TEXT_BUFFER, 'u');
    const auto start = Clock::now();
    EXPECT_EQ(EX_ReceiveParcel(line.h, parcel.out()), -14);
    const long long took = ms_since(start);
    // The lower bound of 190 ms allows for clock rounding; the upper bound catches a wait that
    // ignores the 200 ms timeout.
    EXPECT_GE(took, 190);
    EXPECT_LT(took, 1500);
    EXPECT_EQ(parcel.str(), "");
}

TEST(Receive, TheTimeoutRestartsWithEveryByte) {
    Line line;
    ASSERT_EQ(EX_SetTimeout(line.h, 600), 0);
    line.open();
    // One byte every 150 ms, so the four bytes take about 600 ms in all. The receive succeeds only
    // if the 600 ms limit applies between bytes, not to the whole parcel. The thread captures
    // `line` by reference and is joined before it goes out of scope.
    std::thread slow([&] {
        for (char c : std::string("!ab\r")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            line.far.send(std::string(1, c));
        }
    });
    TextBuffer parcel;
    EXPECT_EQ(EX_ReceiveParcel(line.h, parcel.out()), 0) << "600 ms in all, never 600 ms between bytes";
    EXPECT_EQ(parcel.str(), "!ab\r");
    slow.join();
}

TEST(Receive, ZeroTimeoutWaitsWithoutLimit) {
    Line line;
    // A zero timeout means no limit, so a parcel arriving 400 ms later is still received.
    ASSERT_EQ(EX_SetTimeout(line.h, 0), 0);
    line.open();
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        line.far.send("!z\r");
    });
    TextBuffer parcel;
    EXPECT_EQ(EX_ReceiveParcel(line.h, parcel.out()), 0);
    EXPECT_EQ(parcel.str(), "!z\r");
    late.join();
}

TEST(Receive, AParcelBrokenOffGivesMinus14) {
    Line line;
    ASSERT_EQ(EX_SetTimeout(line.h, 100), 0);
    line.open();
    // A start marker without a CR: after 100 ms of silence the receive gives -14 and leaves an
    // empty string.
    line.far.send("!3;12");
    TextBuffer parcel(ZV_TEXT_BUFFER, 'u');
    EXPECT_EQ(EX_ReceiveParcel(line.h, parcel.out()), -14);
    EXPECT_EQ(parcel.str(), "");
}

TEST(Receive, FarEndThatClosesGivesMinus13) {
    Line line;
    line.open();
    // The bytes sent before the close hold no '!'. The receive then hits the closed far end and
    // reports -13, not a timeout; a block read does the same.
    line.far.send("xx");
    line.far.close_master();
    TextBuffer parcel(ZV_TEXT_BUFFER, 'u');
    EXPECT_EQ(EX_ReceiveParcel(line.h, parcel.out()), -13);
    EXPECT_EQ(parcel.str(), "");
    std::vector<uint8_t> block(ZV_BLOCK_SIZE);
    uint16_t count = 4;
    EXPECT_EQ(EX_ReceiveBlock(line.h, block.data(), &count), -13);
}

TEST(Receive, ClosedObjectGivesMinus13) {
    ZvHandle h = EX_CreateCOM();
    TextBuffer parcel(ZV_TEXT_BUFFER, 'u');
    // A closed object gives -13 on receive, where sending gives -11.
    EXPECT_EQ(EX_ReceiveParcel(h, parcel.out()), -13);
    EXPECT_EQ(parcel.str(), "");
    std::vector<uint8_t> block(ZV_BLOCK_SIZE);
    uint16_t count = 0;
    // A zero count succeeds before the object's state is checked.
    EXPECT_EQ(EX_ReceiveBlock(h, block.data(), &count), 0) << "count 0 returns at once";
    count = 1;
    EXPECT_EQ(EX_ReceiveBlock(h, block.data(), &count), -13);
    EX_FreeCOM(&h);
}

TEST(Receive, BlocksKeepWhatArrivedBeforeAFailure) {
    Line line;
    ASSERT_EQ(EX_SetTimeout(line.h, 100), 0);
    line.open();
    // Five bytes are queued but only four are asked for. Block index 4 keeps its 0xEE fill, and
    // the 0xFF stays on the line.
    line.far.send(std::string("\x00\x01\x02\x03\xFF", 5));
    std::vector<uint8_t> block(ZV_BLOCK_SIZE, 0xEE);
    uint16_t count = 4;
    ASSERT_EQ(EX_ReceiveBlock(line.h, block.data(), &count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ((std::vector<uint8_t>(block.begin(), block.begin() + 5)),
              (std::vector<uint8_t>{0, 1, 2, 3, 0xEE}));
    count = 3;
    // The second read gets the waiting 0xFF into index 0, then times out after 100 ms. Index 1
    // still holds the 1 from the first read, and the bytes already stored are kept. A null count
    // pointer gives -2.
    EXPECT_EQ(EX_ReceiveBlock(line.h, block.data(), &count), -14);
    EXPECT_EQ(block[0], 0xFF) << "the byte read before the timeout stays";
    EXPECT_EQ(block[1], 1);
    EXPECT_EQ(EX_ReceiveBlock(line.h, block.data(), nullptr), -2);
}

// ---- Exchange and reading ---------------------------------------------------------------------

// A far end with one device of `type` at `address` that answers channel reads from `values`.
FarEnd::Responder device(unsigned address, unsigned type, std::map<std::string, std::string> values) {
    // The lambda copies `address`, `type` and `values`, so it outlives the arguments. Requests
    // that fail to parse, have a bad checksum or are for another address get no answer. Command 0
    // answers with the type, command 1 with the value for the channel in the first field, and any
    // other request is left unanswered to run into a timeout.
    return [=](FarEnd& far, const std::string& bytes) {
        const auto request = zt::parse_request(bytes);
        if (!request || !request->checksum_ok || request->address != address)
            return;
        if (request->command == 0)
            far.send(zt::answer(std::to_string(address), {std::to_string(type)}));
        else if (request->command == 1 && !request->fields.empty() && values.count(request->fields[0]))
            far.send(zt::answer(std::to_string(address), {values.at(request->fields[0])}));
    };
}

// One reading case: the data field the device answers with, the expected return code and the value
// expected in the output.
struct ValueCase {
    std::string answer_data;
    int32_t code;
    double value;
};

TEST(Reading, ValuesAndTheirFailures) {
    Line line;
    line.open();
    const ValueCase cases[] = {
        {"12.5", 0, 12.5}, {"-0.25", 0, -0.25}, {"1E3", 0, 1000}, {"12,5", -21, 0}, {"12.5 ", -21, 0},
        {"$2", -1002, 0},  {"$0", -1000, 0},    {"abc", -21, 0},  {"7", 0, 7},
    };
    std::map<std::string, std::string> values;
    // The channel number is the case's index as text, so each request picks one case's answer.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        values[std::to_string(i)] = cases[i].answer_data;
    line.far.serve(device(3, 1, values));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].answer_data);
        // Starts at -1 so that the 0 expected on failure proves the output was written.
        double value = -1;
        EXPECT_EQ(EX_GetDeviceData(line.h, 1, 3, static_cast<uint32_t>(i), &value), cases[i].code);
        EXPECT_DOUBLE_EQ(value, cases[i].value);
    }
    TextBuffer text;
    // The extended text for type 1 and code -1002 is compared byte for byte in CP1251.
    EX_GetExtendedErrorInfo(1, -1002, text.out());
    EXPECT_EQ(text.str(), zt::cp1251("Входной сигнал превышает максимально допустимый уровень"));
}

TEST(Reading, TwoDataFieldsAreNotANumber) {
    Line line;
    line.open();
    // The answer carries two data fields; this counts as not a number (-21) and the value is set
    // to 0.
    line.far.serve([](FarEnd& far, const std::string&) { far.send(zt::answer("3", {"1", "2"})); });
    double value = -1;
    EXPECT_EQ(EX_GetDeviceData(line.h, 1, 3, 0, &value), -21);
    EXPECT_EQ(value, 0.0);
}

TEST(Reading, RequestIsTheSpecsByteSequence) {
    Line line;
    line.open();
    line.far.serve(device(3, 1, {{"0", "1"}}));
    double value = 0;
    // Type 0x10001, address 0x103 and channel 0x10000 are narrowed to 1, 3 and 0, which the device
    // answers.
    ASSERT_EQ(EX_GetDeviceData(line.h, 0x10001, 0x103, 0x10000, &value), 0) << "narrow arguments: low bits";
    // Stopping the far end first means `requests()` is no longer being appended to while it is
    // read.
    line.far.stop();
    const std::string channel = "0";
    ASSERT_EQ(line.far.requests().size(), 1u);
    EXPECT_EQ(line.far.requests()[0], zt::request(3, 1, &channel));
}

TEST(Reading, UnknownTypeFailsBeforeAnythingIsSent) {
    Line line;
    line.open();
    double value = 3;
    // The unknown type is refused with -17 and the value zeroed. Nothing reaches the line within
    // 200 ms.
    EXPECT_EQ(EX_GetDeviceData(line.h, 14, 3, 0, &value), -17);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(line.far.receive(1, 200), "");
}

TEST(Reading, TheTypesTimeoutWinsOverASetTimeout) {
    Line line;
    line.open();
    // A reading of type 1 replaces the set 500 ms with that type's 400 ms. With no responder the
    // call times out after about 400 ms, and the object keeps 400 afterwards.
    ASSERT_EQ(EX_SetTimeout(line.h, 500), 0);
    double value = 3;
    const auto start = Clock::now();
    EXPECT_EQ(EX_GetDeviceData(line.h, 1, 3, 0, &value), -14);
    const long long took = ms_since(start);
    EXPECT_GE(took, 390);
    EXPECT_LT(took, 3000);
    uint16_t timeout = 0;
    EX_GetTimeout(line.h, &timeout);
    EXPECT_EQ(timeout, 400);
}

TEST(Reading, WrongAddressAndBadChecksum) {
    Line line;
    line.open();
    // An address 1 request is answered as from address 2, giving -20. Other requests get an answer
    // whose checksum field does not match, giving -19.
    line.far.serve([](FarEnd& far, const std::string& bytes) {
        const auto request = zt::parse_request(bytes);
        if (request->address == 1)
            far.send(zt::answer("2", {"5"}));
        else
            far.send("!" + std::to_string(request->address) + ";5;1\r");
    });
    double value = 1;
    EXPECT_EQ(EX_GetDeviceData(line.h, 1, 1, 0, &value), -20);
    EXPECT_EQ(EX_GetDeviceData(line.h, 1, 2, 0, &value), -19);
}

TEST(Exchange, IdentificationWithTypeZero) {
    Line line;
    line.open();
    line.far.serve(device(9, 9, {}));
    TextBuffer data;
    // With type 0 the device answers its own type, 9. That type's name is looked up through
    // EX_GetDeviceInfoByType.
    EXPECT_EQ(EX_Exchange(line.h, 0, 9, 0, data.out()), 0);
    EXPECT_EQ(data.str(), "9");
    TextBuffer name;
    uint16_t channels = 0, setpoints = 0;
    ASSERT_EQ(EX_GetDeviceInfoByType(9, name.out(), &channels, &setpoints, nullptr), 0);
    EXPECT_EQ(name.str(), "NG 6481(67)");
    uint16_t timeout = 0;
    EX_GetTimeout(line.h, &timeout);
    // Unlike EX_GetDeviceData with type 1, an exchange with type 0 leaves the object's timeout as
    // it was.
    EXPECT_EQ(timeout, 1000) << "type 0 keeps the object's timeout";
    char* none = nullptr;
    EXPECT_EQ(EX_Exchange(line.h, 0, 9, 0, &none), 0) << "a null buffer pointer: empty data, no copy";
    EXPECT_EQ(EX_Exchange(line.h, 0, 9, 0, nullptr), 0);
}

TEST(Exchange, BufferContentsAfterEachKindOfFailure) {
    Line line;
    // closed: the request is built first, then sending fails; data unchanged
    {
        TextBuffer data;
        std::strcpy(data.pointer, "5");
        EXPECT_EQ(EX_Exchange(line.h, 1, 3, 1, data.out()), -11);
        EXPECT_EQ(data.str(), "5");
        std::strcpy(data.pointer, "5");
        EXPECT_EQ(EX_Exchange(line.h, 14, 3, 1, data.out()), -17);
        EXPECT_EQ(data.str(), "5");
        EXPECT_EQ(EX_Exchange(line.h, 1, 3, 2, data.out()), -18);
        EXPECT_EQ(data.str(), "5");
        data.bytes[0] = '\0';
        EXPECT_EQ(EX_Exchange(line.h, 1, 3, 1, data.out()), -2) << "command 1 needs data";
    }
    line.open();
    std::vector<std::string> script = {
        "",                      // silence: -14
        "!3;7;1\r",              // bad checksum: -19
        zt::answer("4", {"7"}),  // another address: -20
        zt::answer("3", {"$3"}), // device error: -1003
        zt::answer("3", {}),     // no data: -21
        zt::answer("3", {"7"}),  // good
    };
    std::size_t next = 0;
    // Each request takes the next script entry; the empty first entry sends nothing, producing
    // silence.
    line.far.serve([&](FarEnd& far, const std::string&) {
        if (next < script.size())
            far.send(script[next++]);
    });
    ASSERT_EQ(EX_SetTimeout(line.h, 100), 0);
    struct Expect {
        int32_t code;
        const char* data;
    };
    // Silence keeps the old "5". A bad checksum or an empty answer empties the buffer. A wrong
    // address and a device error still copy the answer's data field.
    const Expect expected[] = {{-14, "5"}, {-19, ""}, {-20, "7"}, {-1003, "$3"}, {-21, ""}, {0, "7"}};
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.code);
        TextBuffer data;
        std::strcpy(data.pointer, "5");
        EXPECT_EQ(EX_Exchange(line.h, 1, 3, 1, data.out()), e.code);
        EXPECT_EQ(data.str(), e.data);
    }
    // The lambda holds `script` and `next` by reference, and `line` is destroyed after them, so
    // serving must end here.
    line.far.stop(); // before `script` and `next` go
}

TEST(Exchange, ALateAnswerCountsForTheNextRequest) {
    Line line;
    line.open();
    // The first answer comes after the timeout of type 9 (150 ms); the next exchange takes it.
    int round = 0;
    // The first request is answered only after 300 ms, which is past type 9's 150 ms, so the call
    // reports -14. Each later request is answered at once.
    line.far.serve([&](FarEnd& far, const std::string&) {
        if (round++ == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            far.send(zt::answer("3", {"111"}));
        } else {
            far.send(zt::answer("3", {"222"}));
        }
    });
    double value = 0;
    EXPECT_EQ(EX_GetDeviceData(line.h, 9, 3, 0, &value), -14);
    // The wait lets the late "111" arrive and sit in the input before the next request is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(EX_GetDeviceData(line.h, 9, 3, 0, &value), 0);
    EXPECT_EQ(value, 111.0) << "no purge before sending: the late answer is taken";
    // The second call took the stale "111", leaving its own "222" queued. This third call reads a
    // "222".
    EXPECT_EQ(EX_GetDeviceData(line.h, 9, 3, 0, &value), 0);
    EXPECT_EQ(value, 222.0);
    line.far.stop(); // before `round` goes
}

TEST(Exchange, FailedStepsDoNotCloseThePort) {
    Line line;
    ASSERT_EQ(EX_SetTimeout(line.h, 50), 0);
    line.open();
    double value = 0;
    // Type 0 keeps the object's 50 ms timeout, so the silent line fails quickly. The port stays
    // open afterwards, as the -3 on reopening shows.
    EXPECT_EQ(EX_GetDeviceData(line.h, 0, 3, 0, &value), -14);
    EXPECT_EQ(EX_OpenCOM(line.h, "COM5"), -3);
}

} // namespace
