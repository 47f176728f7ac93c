// Port and device discovery on real pseudo-terminals through the exported functions.
#include "device_line.h"
#include "pty_emulator.h"
#include "test_support.h"
#include "zavrel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <thread>
#include <unistd.h>

using zt::DeviceLine;
using zt::devices_answering;
using zt::FarEnd;
using zt::PortsDir;
using zt::TextBuffer;
using Clock = std::chrono::steady_clock;

namespace {

// Registered once at static initialisation; posted message ids are compared with these.
const uint32_t kPortsMessage = zv_register_message(ZV_MSG_SEARCH_PORTS);
const uint32_t kDevicesMessage = zv_register_message(ZV_MSG_SEARCH_DEVICES);

// Ports that exist without a link: /dev/ttyS{n-1} nodes that open, or fail for another reason than
// absence (checked here independently of the library).
std::set<unsigned> fallback_ports(const std::set<unsigned>& linked) {
    // Port n stands for /dev/ttyS{n-1}, so COM1 is ttyS0. An open failing with, say, EACCES or
    // EBUSY still counts as present; only ENOENT, ENXIO, ENODEV and EIO mean absence.
    std::set<unsigned> ports;
    for (unsigned n = 1; n <= 256; ++n) {
        if (linked.count(n))
            continue;
        const std::string path = "/dev/ttyS" + std::to_string(n - 1);
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            ports.insert(n);
        } else if (errno != ENOENT && errno != ENXIO && errno != ENODEV && errno != EIO) {
            ports.insert(n);
        }
    }
    return ports;
}

// std::set iterates in ascending order, so {1, 3} gives "COM1;COM3;", with a ';' after every name.
std::string port_list(std::set<unsigned> ports) {
    std::string text;
    for (unsigned n : ports)
        text += "COM" + std::to_string(n) + ";";
    return text;
}

TEST(PortSearch, ListsExactlyTheLinkedPortsAndNothingPhantom) {
    PortsDir ports;
    FarEnd one, three;
    ports.link(1, one.slave_path());
    ports.link(3, three.slave_path());
    ports.link(4, ports.path() + "/missing"); // a dangling link is an absent port
    ZvHandle h = EX_CreateCOM();
    TextBuffer list(ZV_LIST_BUFFER, 'x');
    ASSERT_EQ(EX_SearchAvailableCOMPorts(h, 0, 0, list.out()), 0);
    // Serial devices on the test machine also appear, so the expectation is those ports other than
    // 1, 3 and 4, plus the two linked ones.
    std::set<unsigned> expected = fallback_ports({1, 3, 4});
    expected.insert({1, 3});
    EXPECT_EQ(list.str(), port_list(expected));
    // The exact text is checked only on a machine without such devices.
    if (fallback_ports({1, 3, 4}).empty()) {
        EXPECT_EQ(list.str(), "COM1;COM3;");
    }

    zt::StringList items;
    ASSERT_EQ(EX_ExtractAvailableCOMPorts(list.str().c_str(), items.get()), 0);
    // COM1 comes first because the list is ascending and 1 is the lowest port number.
    EXPECT_EQ(items.items.front(), "COM1");
    EXPECT_EQ(EX_FreeCOM(&h), 0);
}

TEST(PortSearch, AnEmptyPortsDirectoryListsOnlyExistingSerialDevices) {
    PortsDir ports;
    ZvHandle h = EX_CreateCOM();
    TextBuffer list(ZV_LIST_BUFFER, 'x');
    ASSERT_EQ(EX_SearchAvailableCOMPorts(h, 0, 0, list.out()), 0);
    EXPECT_EQ(list.str(), port_list(fallback_ports({}))) << "no phantom ports";
    EX_FreeCOM(&h);
}

TEST(PortSearch, PortsInUseAreListed) {
    PortsDir ports;
    FarEnd one, three;
    ports.link(1, one.slave_path());
    ports.link(3, three.slave_path());
    ZvHandle own = EX_CreateCOM(), other = EX_CreateCOM();
    ASSERT_EQ(EX_OpenCOM(own, "COM1"), 0);
    ASSERT_EQ(EX_OpenCOM(other, "COM3"), 0);
    TextBuffer list(ZV_LIST_BUFFER);
    // The search uses a handle that holds COM1 open and still lists COM1.
    ASSERT_EQ(EX_SearchAvailableCOMPorts(own, 0, 0, list.out()), 0);
    std::set<unsigned> expected = fallback_ports({1, 3});
    expected.insert({1, 3});
    EXPECT_EQ(list.str(), port_list(expected));
    // The search did not disturb the open ports.
    EXPECT_EQ(EX_TransmitParcel(own, "a"), 0);
    EXPECT_EQ(EX_TransmitParcel(other, "b"), 0);
    // Each byte arrives at the far end linked to the port its handle opened.
    EXPECT_EQ(one.receive(1, 500), "a");
    EXPECT_EQ(three.receive(1, 500), "b");
    EX_CloseCOM(own);
    EX_CloseCOM(other);
    EX_FreeCOM(&own);
    EX_FreeCOM(&other);
}

TEST(PortSearch, NotifyPostsFourMessages) {
    PortsDir ports;
    ZvHandle h = EX_CreateCOM();
    zt::Receiver receiver;
    char* none = nullptr;
    const auto start = Clock::now();
    // With notify 1, one message comes per 64 ports, carrying the count reached in both
    // parameters, e.g. 128 after the second block.
    ASSERT_EQ(EX_SearchAvailableCOMPorts(h, 1, receiver.window(), &none), 0);
    // 390 rather than 400 leaves 10 ms of slack for the four 100 ms pauses.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 390)
        << "a 100 ms pause after each message";
    const std::vector<zt::Message> expected = {{kPortsMessage, 64, 64},
                                               {kPortsMessage, 128, 128},
                                               {kPortsMessage, 192, 192},
                                               {kPortsMessage, 256, 256}};
    EXPECT_EQ(receiver.messages(), expected);

    zt::Receiver quiet;
    ASSERT_EQ(EX_SearchAvailableCOMPorts(h, 0, quiet.window(), &none), 0);
    EXPECT_TRUE(quiet.messages().empty());
    // 0x100 has zero in its low 8 bits, so it behaves like 0 and posts nothing.
    ASSERT_EQ(EX_SearchAvailableCOMPorts(h, 0x100, quiet.window(), &none), 0) << "notify: low 8 bits";
    EXPECT_TRUE(quiet.messages().empty());
    ASSERT_EQ(EX_SearchAvailableCOMPorts(h, 1, 0, &none), 0) << "a broadcast reaches nobody";
    EX_FreeCOM(&h);
}

TEST(PortSearch, MessageIdsAreTheRegisteredOnes) {
    // Registered ids fall in 0xC000 to 0xFFFF, and registering the same name again gives the same
    // id.
    EXPECT_GE(kPortsMessage, 0xC000u);
    EXPECT_LE(kPortsMessage, 0xFFFFu);
    EXPECT_NE(kPortsMessage, kDevicesMessage);
    EXPECT_EQ(kPortsMessage, zv_register_message("SX_SearchAvailableCOMPorts"));
}

// ---- Device search ----------------------------------------------------------------------------

TEST(DeviceSearch, FindsTheAnsweringAddressesAndReportsEachAddress) {
    DeviceLine line;
    ASSERT_EQ(EX_SetTimeout(line.h, 300), 0);
    line.far.serve(devices_answering({{1, "7"}, {5, "9"}}));
    zt::Receiver receiver;
    TextBuffer found(ZV_LIST_BUFFER, 'x');
    // Notify 1, type 0, addresses 0 to 6, timeout 300 ms. The found text holds "(address,answer)"
    // for each answering address, in address order.
    ASSERT_EQ(EX_SearchAvailableDevices(line.h, 1, receiver.window(), 0, 0, 6, found.out()), 0);
    EXPECT_EQ(found.str(), "(1,7)(5,9)");
    std::vector<zt::Message> expected;
    for (uint32_t a = 0; a <= 6; ++a)
        expected.push_back({kDevicesMessage, a, (a == 1 || a == 5) ? a : 65535u});
    EXPECT_EQ(receiver.messages(), expected);
    line.far.stop();
    const std::vector<std::string> requests = line.far.requests();
    // One request per address, seven in all, each recorded by the far end before it answered.
    ASSERT_EQ(requests.size(), 7u);
    for (unsigned a = 0; a <= 6; ++a)
        EXPECT_EQ(requests[a], zt::request(a, 0, nullptr)) << "type 0, command 0, no data";

    zt::StringList addresses, answers;
    ASSERT_EQ(EX_ExtractAvailableDevices(found.str().c_str(), addresses.get(), answers.get()), 0);
    EXPECT_EQ(addresses.items, (std::vector<std::string>{"1", "5"}));
    EXPECT_EQ(answers.items, (std::vector<std::string>{"7", "9"}));
}

TEST(DeviceSearch, WithoutNotifyNoMessages) {
    DeviceLine line;
    ASSERT_EQ(EX_SetTimeout(line.h, 300), 0);
    line.far.serve(devices_answering({{2, "1"}}));
    zt::Receiver receiver;
    TextBuffer found(ZV_LIST_BUFFER);
    ASSERT_EQ(EX_SearchAvailableDevices(line.h, 0x100, receiver.window(), 0, 0, 3, found.out()), 0);
    EXPECT_EQ(found.str(), "(2,1)");
    EXPECT_TRUE(receiver.messages().empty());
    // The second search writes the same result into the buffer again.
    ASSERT_EQ(EX_SearchAvailableDevices(line.h, 1, 0, 0, 0, 3, found.out()), 0) << "broadcast: nobody";
    EXPECT_EQ(found.str(), "(2,1)");
}

TEST(DeviceSearch, AnAnswerFromAnotherAddressCountsAsNoAnswer) {
    DeviceLine line;
    // A 50 ms timeout keeps the unmatched exchange short. The answer names address + 1, e.g. 11
    // for a request to 10.
    ASSERT_EQ(EX_SetTimeout(line.h, 50), 0);
    line.far.serve([](FarEnd& far, const std::string& bytes) {
        const auto request = zt::parse_request(bytes);
        far.send(zt::answer(std::to_string(request->address + 1), {"1"}));
    });
    zt::Receiver receiver;
    TextBuffer found(ZV_LIST_BUFFER, 'x');
    ASSERT_EQ(EX_SearchAvailableDevices(line.h, 1, receiver.window(), 0, 10, 10, found.out()), 0);
    EXPECT_EQ(found.str(), "");
    EXPECT_EQ(receiver.messages(), (std::vector<zt::Message>{{kDevicesMessage, 10, 65535}}));
}

TEST(DeviceSearch, RangeChecksAndTimeouts) {
    DeviceLine line;
    TextBuffer found(ZV_LIST_BUFFER, 'x');
    // First address 5 above last address 4 gives -2 and empty text.
    EXPECT_EQ(EX_SearchAvailableDevices(line.h, 0, 0, 0, 5, 4, found.out()), -2);
    EXPECT_EQ(found.str(), "");
    uint16_t timeout = 0;
    line.far.serve(devices_answering({{0, "20"}}));
    // Each search here asks only address 0; afterwards the handle's timeout shows what the device
    // type set.
    ASSERT_EQ(EX_SearchAvailableDevices(line.h, 0, 0, 20, 0, 0, found.out()), 0);
    EX_GetTimeout(line.h, &timeout);
    EXPECT_EQ(timeout, 1200) << "type 17 and above: 1200 ms";
    ASSERT_EQ(EX_SetTimeout(line.h, 10), 0);
    ASSERT_EQ(EX_SearchAvailableDevices(line.h, 0, 0, 13, 0, 0, found.out()), 0);
    EX_GetTimeout(line.h, &timeout);
    EXPECT_EQ(timeout, 1200) << "type 13: its catalogue value";
    ASSERT_EQ(EX_SearchAvailableDevices(line.h, 0, 0, 9, 0, 0, found.out()), 0);
    EX_GetTimeout(line.h, &timeout);
    EXPECT_EQ(timeout, 150);
    ASSERT_EQ(EX_SetTimeout(line.h, 77), 0);
    ASSERT_EQ(EX_SearchAvailableDevices(line.h, 0, 0, 0, 0, 0, found.out()), 0);
    EX_GetTimeout(line.h, &timeout);
    EXPECT_EQ(timeout, 77) << "type 0 keeps the object's timeout";
    EXPECT_EQ(found.str(), "(0,20)");
    line.far.stop();
    const std::size_t asked = line.far.requests().size();
    // Type 14 is refused with -17 before any request, so the stopped far end receives nothing.
    EXPECT_EQ(EX_SearchAvailableDevices(line.h, 0, 0, 14, 0, 0, found.out()), -17);
    EXPECT_EQ(found.str(), "");
    EXPECT_EQ(line.far.receive(1, 100), "") << "nothing asked";
    // Four searches, each with first and last both 0, made four requests.
    EXPECT_EQ(asked, 4u) << "first equal to last asks one address";
}

TEST(DeviceSearch, FullRangeAsks256Addresses) {
    DeviceLine line;
    std::map<unsigned, std::string> everyone;
    for (unsigned a = 0; a < 256; ++a)
        everyone[a] = "0";
    line.far.serve(devices_answering(everyone));
    zt::Receiver receiver;
    TextBuffer found(ZV_LIST_BUFFER);
    ASSERT_EQ(EX_SearchAvailableDevices(line.h, 1, receiver.window(), 0, 0, 255, found.out()), 0);
    EXPECT_EQ(receiver.messages().size(), 256u);
    EXPECT_EQ(receiver.messages().back(), (zt::Message{kDevicesMessage, 255, 255}));
    EXPECT_EQ(found.str().substr(0, 10), "(0,0)(1,0)");
    // Items are "(a,0)": 5 bytes for addresses 0–9, 6 for 10–99 and 7 for 100–255, so 50 + 540 +
    // 1092 = 1682 bytes.
    EXPECT_EQ(found.str().size(), 10 * 5 + 90 * 6 + 156 * 7u);
}

TEST(DeviceSearch, FoundTextNeverPassesTheListBuffer) {
    DeviceLine line;
    const std::string long_answer(240, '7');
    line.far.serve([&](FarEnd& far, const std::string& bytes) {
        const auto request = zt::parse_request(bytes);
        far.send(zt::answer(std::to_string(request->address), {long_answer}));
    });
    // The buffer is 64 bytes longer than ZV_LIST_BUFFER, so a write past the limit would land on a
    // byte inside it.
    TextBuffer found(ZV_LIST_BUFFER + 64, 'x');
    ASSERT_EQ(EX_SearchAvailableDevices(line.h, 0, 0, 0, 0, 255, found.out()), 0);
    const std::string text = found.str();
    // ZV_LIST_BUFFER - 1 leaves room for the terminating zero.
    EXPECT_LE(text.size(), static_cast<std::size_t>(ZV_LIST_BUFFER - 1));
    EXPECT_EQ(found.bytes[ZV_LIST_BUFFER - 1 + 1], 'x') << "nothing written past ZV_LIST_BUFFER";
    zt::StringList addresses, answers;
    ASSERT_EQ(EX_ExtractAvailableDevices(text.c_str(), addresses.get(), answers.get()), 0);
    ASSERT_FALSE(answers.items.empty());
    for (const std::string& answer : answers.items)
        EXPECT_EQ(answer, long_answer) << "only whole items";
    // The count assumes 245 bytes per item, the size for a two-digit address: '(' two digits ','
    // 240 digits ')'.
    EXPECT_EQ(addresses.items.size(), (ZV_LIST_BUFFER - 1) / (long_answer.size() + 5));
    line.far.stop(); // before `long_answer` goes
}

TEST(DeviceSearch, ClosedPortGivesMinus11AfterTheFirstAddressWithoutMessages) {
    ZvHandle h = EX_CreateCOM();
    zt::Receiver receiver;
    TextBuffer found(ZV_LIST_BUFFER, 'x');
    // The handle was never opened, so the search fails at its first address with -11, before any
    // message.
    EXPECT_EQ(EX_SearchAvailableDevices(h, 1, receiver.window(), 0, 0, 255, found.out()), -11);
    EXPECT_EQ(found.str(), "");
    EXPECT_TRUE(receiver.messages().empty());
    EX_FreeCOM(&h);
}

TEST(DeviceSearch, LineGoneGivesMinus11WithEmptyTextEvenAfterFinds) {
    DeviceLine line;
    int asked = 0;
    line.far.serve([&](FarEnd& far, const std::string&) {
        if (asked++ == 0)
            far.send(zt::answer("0", {"1"}));
        else
            far.close_master();
    });
    ASSERT_EQ(EX_SetTimeout(line.h, 100), 0);
    TextBuffer found(ZV_LIST_BUFFER, 'x');
    // The first address is found and then the line goes; the result is still -11 and the text is
    // empty, so finds are not kept on a failure.
    EXPECT_EQ(EX_SearchAvailableDevices(line.h, 0, 0, 0, 0, 255, found.out()), -11);
    EXPECT_EQ(found.str(), "");
    line.far.stop(); // before `asked` goes
}

} // namespace
