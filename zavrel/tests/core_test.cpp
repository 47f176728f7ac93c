// Internals of ascii_u and com_u that the exports do not show one by one: CheckAnswer, the number
// readers, port names and baud rates, and TExCOM over a scripted in-memory device (no port needed).
#include "ascii_u.h"
#include "com_u.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace {

using namespace zavrel;

// ---- CheckAnswer ------------------------------------------------------------------------------

struct CheckCase {
    // One check_answer call: the device type, the address sent in the request, the address found
    // in the answer, the command, the answer's data text and the code it must return.
    uint16_t type;
    uint8_t request_address, answer_address, command;
    const char* data;
    int32_t code;
};

TEST(CheckAnswer, EveryAnswerKind) {
    // A "$n" marker maps to -1000 - n. For example, "$3" gives -1003 and "$-900" gives -1000 + 900
    // = -100. An acknowledging command succeeds only on "$0". A data command treats any marker,
    // "$0" included, as an error. When the addresses differ, a data answer fails with -20 before
    // its text is looked at. The any-address kind of type 0 accepts a differing address.
    const CheckCase cases[] = {
        // akAck (type 7, command 2)
        {7, 3, 3, 2, "$0", 0},
        {7, 3, 3, 2, "$05", 0}, // holds "$0"
        {7, 3, 3, 2, "x$0y", 0},
        {7, 3, 3, 2, "$3", -1003},
        {7, 3, 3, 2, "OK", -21},
        {7, 3, 3, 2, "", -21},
        {7, 3, 4, 2, "$0", -20},
        {7, 3, 3, 2, "$x", -21},
        // akData (type 1, command 1; command 0 of every type)
        {1, 3, 3, 1, "12.5", 0},
        {1, 3, 3, 1, "$2", -1002},
        {1, 3, 3, 1, "$0", -1000},
        {1, 3, 3, 1, "1$", -21},
        {1, 3, 3, 1, "", -21},
        {1, 3, 4, 1, "12.5", -20},
        {1, 3, 4, 1, "", -20}, // the address is compared first
        {0, 7, 7, 0, "13", 0},
        {0, 7, 8, 0, "13", -20},
        // akDataAnyAddress (type 0, commands 2..255)
        {0, 3, 9, 2, "x", 0},
        {0, 3, 9, 255, "", -21},
        {0, 3, 9, 17, "$4", -1004},
        // markers whose -1000 - n would be success, positive or a library code: -21 in every kind
        {7, 3, 3, 2, "$-1000", -21},
        {7, 3, 3, 2, "$-999", -21},
        {7, 3, 3, 2, "$-900", -100},
        {1, 3, 3, 1, "$-1000", -21},
        {1, 3, 3, 1, "$-1001", -21},
        {1, 3, 3, 1, "$-901", -21},
        {1, 3, 3, 1, "$-900", -100},
        {1, 3, 3, 1, "$-2147483648", -21},
        {1, 3, 3, 1, "$2147483647", -21},
        {0, 59, 253, 36, "$-8888883", -21},
        {0, 3, 9, 17, "$-1000", -21},
        // refused
        {14, 3, 3, 1, "1", -17},
        {1, 3, 3, 2, "1", -18},
        {13, 3, 3, 253, "1", -18},
    };
    // The trace names the type, the command and the data, so a failing row can be found.
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.command) + " " + c.data);
        EXPECT_EQ(check_answer(c.type, c.request_address, c.answer_address, c.command, c.data), c.code);
    }
}

// For type 9, the acknowledging commands reject plain data "12" with -21 because it carries no
// marker, while its data commands 0, 1, 3 and 6 accept it. For type 13, "$0" is success on the
// acknowledging commands but -1000 on the data commands.
TEST(CheckAnswer, AnswerKindsOfTheProfiles) {
    // C4 (type 9): 11, 13, 14, 255 acknowledge without request data; C5 (type 13): 255 acknowledges.
    for (uint8_t command : {2, 4, 5, 7, 8, 9, 11, 13, 14, 255})
        EXPECT_EQ(check_answer(9, 1, 1, command, "12"), -21) << int(command);
    for (uint8_t command : {0, 1, 3, 6})
        EXPECT_EQ(check_answer(9, 1, 1, command, "12"), 0) << int(command);
    for (uint8_t command : {2, 4, 5, 6, 9, 10, 255})
        EXPECT_EQ(check_answer(13, 1, 1, command, "$0"), 0) << int(command);
    for (uint8_t command : {0, 1, 3, 7, 8, 254})
        EXPECT_EQ(check_answer(13, 1, 1, command, "$0"), -1000) << int(command);
}

// ---- Numbers ----------------------------------------------------------------------------------

TEST(Numbers, RealValues) {
    // The text to parse, whether a value must come out, and that value.
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Accepted: an optional sign, leading spaces, digits on either side of the point, and an
    // exponent with an optional sign. Refused: a comma, a trailing space, a lone sign or point,
    // inf, nan, hex, an exponent without digits and an overflowing 1e999.
    const Case cases[] = {
        {"12.5", true, 12.5}, {"-0.25", true, -0.25}, {"1E3", true, 1000}, {"1e-2", true, 0.01},
        {"+7", true, 7},      {"  3", true, 3},       {"5.", true, 5},     {".5", true, 0.5},
        {"12,5", false, 0},   {"12.5 ", false, 0},    {"", false, 0},      {".", false, 0},
        {"1e", false, 0},     {"e3", false, 0},       {"inf", false, 0},   {"nan", false, 0},
        {"0x10", false, 0},   {"1e999", false, 0},    {"a;b;", false, 0},  {"--1", false, 0},
        {"1E+3", true, 1000}, {"-", false, 0},        {" ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> value = parse_real(c.text);
        EXPECT_EQ(value.has_value(), c.ok);
        // The value is compared only when one was both expected and produced. A wrong has_value is
        // already reported above.
        if (value && c.ok) {
            EXPECT_DOUBLE_EQ(*value, c.value);
        }
    }
}

// The range is signed 32-bit: both limits parse, and 2147483648 or longer digit runs are refused.
// Leading spaces are allowed, trailing spaces and letters are not.
TEST(Numbers, Integers) {
    EXPECT_EQ(parse_integer("12"), 12);
    EXPECT_EQ(parse_integer(" -5"), -5);
    EXPECT_EQ(parse_integer("+0"), 0);
    EXPECT_EQ(parse_integer("2147483647"), INT32_MAX);
    EXPECT_EQ(parse_integer("-2147483648"), INT32_MIN);
    EXPECT_FALSE(parse_integer("2147483648"));
    EXPECT_FALSE(parse_integer("12 "));
    EXPECT_FALSE(parse_integer(""));
    EXPECT_FALSE(parse_integer("-"));
    EXPECT_FALSE(parse_integer("1a"));
    EXPECT_FALSE(parse_integer("99999999999999999999999"));
}

// ---- Names and rates --------------------------------------------------------------------------

TEST(PortObject, PortNames) {
    // Only "COM" in upper case, followed by 1..256 with no leading zero, sign or space, is
    // accepted. COM1234 and COM257 fail on range, COM0 on the lower limit.
    EXPECT_EQ(parse_port_name("COM1"), 1u);
    EXPECT_EQ(parse_port_name("COM256"), 256u);
    EXPECT_EQ(parse_port_name("COM99"), 99u);
    for (const char* bad : {"com1", "COM0", "COM257", "COMX", "COM1234", "COM", "", "COM01", "COM+1", "COM 1",
                            "Com1", "COM-1", "XCOM1"})
        EXPECT_FALSE(parse_port_name(bad)) << bad;
}

// The rate parameter is 16-bit. That is why 115200 is passed as its low 16 bits, 49664, which must
// be refused. Rates such as 9650, 399 and 19299 pass, while 400 and 9700 fail.
TEST(PortObject, BaudRates) {
    for (uint16_t rate : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 9650, 399, 19299})
        EXPECT_TRUE(baud_rate_allowed(rate)) << rate;
    for (uint16_t rate : {0, 299, 14400, 28800, 38401, 57601, 115200 & 0xFFFF, 400, 9700})
        EXPECT_FALSE(baud_rate_allowed(rate)) << rate;
}

// ---- TExCOM over a scripted device ------------------------------------------------------------

// Bytes to read (then timeouts or a failure), and everything written.
class ScriptedDevice final : public SerialDevice {
public:
    // Bytes that read_byte hands out from the front. Once the queue is empty, every read returns
    // at_end: a timeout by default, or a failure when a test sets it.
    std::deque<uint8_t> input;
    IoStatus at_end = IoStatus::timeout;
    std::string written;
    int32_t line_result = 0;
    // Records the last timeout that the port object applied, so a test can check which timeout an
    // exchange installed.
    uint16_t last_timeout = 0;
    bool write_fails = false;
    // Caps the bytes each write accepts, which lets a test force a short write. SIZE_MAX means no
    // cap.
    std::size_t write_limit = SIZE_MAX;

    void feed(const std::string& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
    int32_t apply_line(uint16_t) override { return line_result; }
    int32_t apply_timeout(uint16_t timeout_ms) override {
        last_timeout = timeout_ms;
        return 0;
    }
    bool clear_break() override { return true; }
    bool purge_output() override { return true; }
    bool purge_input() override { return true; }
    // A failing write reports 0 bytes done. Otherwise it accepts min(count, write_limit) bytes and
    // appends only those bytes to written.
    IoStatus write(const uint8_t* bytes, std::size_t count, std::size_t& done) override {
        done = write_fails ? 0 : std::min(count, write_limit);
        written.append(reinterpret_cast<const char*>(bytes), done);
        return write_fails ? IoStatus::failed : IoStatus::ok;
    }
    IoStatus read_byte(uint8_t& byte) override {
        if (input.empty())
            return at_end;
        byte = input.front();
        input.pop_front();
        return IoStatus::ok;
    }
    bool close() override { return true; }
    void abandon() override {}
};

// The port takes ownership of the device through attach. The raw pointer stays valid for scripting
// only while the fixture's port holds the device.
struct Fixture {
    TExCOM port;
    ScriptedDevice* device;
    Fixture() {
        auto owned = std::make_unique<ScriptedDevice>();
        device = owned.get();
        port.attach(std::move(owned));
    }
};

// Frames a body the way these tests expect a device answer: '!', the body, the decimal checksum of
// the body, then CR. For example, answer("3;$3;") is "!3;$3;" followed by the checksum digits and
// "\r".
std::string answer(const std::string& body) {
    return "!" + body + std::to_string(crc16_modbus(body)) + "\r";
}

// Four boundaries. Noise before '!' is skipped, a 255-byte parcel is accepted, and the bytes after
// its CR stay queued. A 256-byte parcel gives -14 and clears the output. A read failure gives -13.
// A timeout before any CR gives -14 with an empty output.
TEST(PortObject, ReceiveParcelBoundaries) {
    {
        Fixture f;
        const std::string parcel = "!" + std::string(253, 'x') + "\r"; // 255 bytes
        f.device->feed("noise" + parcel + "after");
        std::string out;
        EXPECT_EQ(f.port.receive_parcel(out), 0);
        EXPECT_EQ(out, parcel);
        EXPECT_EQ(f.device->input.size(), 5u) << "bytes after the CR stay for the next read";
    }
    {
        Fixture f;
        f.device->feed("!" + std::string(254, 'x') + "\r"); // 256 bytes
        std::string out = "stale";
        EXPECT_EQ(f.port.receive_parcel(out), -14);
        EXPECT_EQ(out, "");
    }
    {
        Fixture f;
        f.device->feed("garbage");
        f.device->at_end = IoStatus::failed;
        std::string out;
        EXPECT_EQ(f.port.receive_parcel(out), -13);
    }
    {
        Fixture f;
        f.device->feed("!12");
        std::string out;
        EXPECT_EQ(f.port.receive_parcel(out), -14);
        EXPECT_EQ(out, "");
    }
}

// Type 1, address 3, command 1 and data "0" must be sent as 0xFF ':3;1;0;' plus the checksum and
// CR, under timeout 400, which is type 1's catalogue timeout. The buffer is cleared after a failed
// analysis, left unchanged after a failed receive or send, and keeps the marker on a device error.
TEST(PortObject, ExchangeLeavesTheBufferAsSpecified) {
    { // device error: the marker stays in the buffer
        Fixture f;
        f.device->feed(answer("3;$3;"));
        std::string data = "0";
        EXPECT_EQ(f.port.exchange(1, 3, 1, data), -1003);
        EXPECT_EQ(data, "$3");
        EXPECT_EQ(f.device->written,
                  std::string("\xFF:3;1;0;") + std::to_string(crc16_modbus("3;1;0;")) + "\r");
        EXPECT_EQ(f.device->last_timeout, 400);
        EXPECT_EQ(f.port.last_result(), -1003);
    }
    { // analysis fails: empty
        Fixture f;
        // The trailing checksum 1 does not match "3;12;", so analysis fails with -19 and the data
        // is cleared.
        f.device->feed("!3;12;1\r");
        std::string data = "0";
        EXPECT_EQ(f.port.exchange(1, 3, 1, data), -19);
        EXPECT_EQ(data, "");
    }
    { // receiving fails: unchanged
        Fixture f;
        // Nothing is queued, so receiving times out (-14) and the data stays as it was.
        std::string data = "0";
        EXPECT_EQ(f.port.exchange(1, 3, 1, data), -14);
        EXPECT_EQ(data, "0");
    }
    { // sending fails: unchanged
        Fixture f;
        f.device->write_fails = true;
        std::string data = "0";
        EXPECT_EQ(f.port.exchange(1, 3, 1, data), -11);
        EXPECT_EQ(data, "0");
    }
    { // short write
        Fixture f;
        // Only 3 of the request's bytes are accepted, which is a short write (-12).
        f.device->write_limit = 3;
        std::string data = "0";
        EXPECT_EQ(f.port.exchange(1, 3, 1, data), -12);
    }
    { // a zero byte inside the answer ends its text, as for a caller of EX_AnalysisAnswerParcel
        Fixture f;
        f.device->feed(std::string("!3;1\0;", 6) + "\r");
        std::string data = "0";
        EXPECT_EQ(f.port.exchange(1, 3, 1, data), -16);
        EXPECT_EQ(data, "");
    }
}

// Each of the 256 addresses answers 240 nines, so each found item is "(address,data)" of at most
// 246 characters. Items that would overflow kMaxFoundText are dropped. The bounds show that the
// text stops within one item of the limit, that it starts with address 0's item, and that no
// answer is left unread.
TEST(PortObject, DeviceSearchDropsItemsThatWouldPassTheListBuffer) {
    Fixture f;
    const std::string long_data(240, '9');
    for (int address = 0; address < 256; ++address)
        f.device->feed(answer(std::to_string(address) + ";" + long_data + ";"));
    std::string found;
    EXPECT_EQ(f.port.search_devices(false, 0, 0, 0, 255, found), 0);
    EXPECT_LE(found.size(), kMaxFoundText);
    EXPECT_GT(found.size(), kMaxFoundText - 260);
    EXPECT_EQ(found.front(), '(');
    EXPECT_EQ(found.back(), ')');
    EXPECT_EQ(found.find("(0," + long_data + ")"), 0u);
    EXPECT_TRUE(f.device->input.empty()) << "every address is still asked";
}

} // namespace
