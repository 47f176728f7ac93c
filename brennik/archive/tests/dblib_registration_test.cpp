// Registration of the configured network in the archive, against a real MariaDB server.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_schema.h"
#include "archive/settings_u.h"
#include "common/mysql_error.h"
#include "dblib_fixture.h"
#include "testsupport/mariadb_environment.h"

namespace brennik::testing {
namespace {

// The call runs during static initialisation of this file, so the server environment is registered
// before gtest runs any test here.
const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

using common::Answer;
using common::Buttons;

// The statements of `log` that start with `start`, except the take of the registration lock.
std::vector<std::string> statementsStartingWith(const std::vector<std::string>& log, std::string_view start) {
    std::vector<std::string> found;
    std::copy_if(log.begin(), log.end(), std::back_inserter(found), [&](const std::string& s) {
        return s.compare(0, start.size(), start) == 0 && s != kRegistrationLockTake;
    });
    return found;
}

// Two ports, three devices, five channels; Russian names where the operator would type them.
struct TwoPorts {
    // The Russian names go through cp(), because the archive holds cp1251 bytes and field() reads
    // them back as such.
    TwoPorts() {
        ConfigNode& pc = net.addComputer("LAB-PC", "192.168.1.10", "255.255.255.0");
        ConfigNode& com1 = net.addPort(pc, "COM1", 9600);
        ConfigNode& t = net.addDevice(com1, cp("Термометр"), 3, 1);
        net.addChannel(t, cp("Температура"), 0);
        net.addChannel(t, cp("Влажность"), 1);
        ConfigNode& m = net.addDevice(com1, "Manometer", 5, 2);
        net.addChannel(m, cp("Давление"), 0);
        ConfigNode& com12 = net.addPort(pc, "COM12", 19200);
        ConfigNode& f = net.addDevice(com12, "Flow", 7, 1);
        net.addChannel(f, "Q", 3);
        net.addChannel(f, "V", 4);
    }
    Network net;
};

using RegistrationTest = ArchiveTest;

TEST_F(RegistrationTest, FirstRegistrationInsertsOneRowPerNodeAndAsksNothing) {
    TwoPorts config;
    RecordingOperator op;
    ASSERT_TRUE(registerNetwork(config.net.tree, params(), op));
    EXPECT_TRUE(op.prompts().empty());

    // The counts are one row per node, plus one com_port row per port: 1 computer, 2 + 2 port
    // rows, 3 devices, 5 channels.
    EXPECT_EQ(count("computer"), 1);
    EXPECT_EQ(count("port"), 2);
    EXPECT_EQ(count("com_port"), 2);
    EXPECT_EQ(count("device"), 3);
    EXPECT_EQ(count("channel"), 5);
    EXPECT_EQ(count("data"), 0);

    // Every node's identifiers name its own row, linked to its parent's row.
    config.net.tree.forEach([&](ConfigNode& node) {
        switch (node.level()) {
        case LevelComputer: {
            const TNet& c = node.net();
            const std::string id = std::to_string(c.ComputerID);
            EXPECT_EQ(field("SELECT CONCAT_WS('|', Name, IP, Mask) FROM computer WHERE COMPUTER_ID=" + id),
                      "LAB-PC|192.168.1.10|255.255.255.0");
            break;
        }
        case LevelPort: {
            const TCOM& p = node.com();
            const TNet& c = node.parent()->net();
            // On a fresh archive each port adds one row to port and one to com_port in the same
            // order, so both auto-increment sequences move together.
            EXPECT_EQ(p.PortID, p.ComID) << "a fresh archive numbers ports and their settings alike";
            EXPECT_EQ(field("SELECT CONCAT_WS('|', COMPUTER_ID, Name, Type) FROM port WHERE PORT_ID=" +
                            std::to_string(p.PortID)),
                      std::to_string(c.ComputerID) + "|" + p.PortName.str() + "|COM");
            // Number is the port name without its first three characters: COM12 is stored as 12.
            EXPECT_EQ(field("SELECT CONCAT_WS('|', PORT_ID, Number, BaudRate) FROM com_port WHERE COM_ID=" +
                            std::to_string(p.ComID)),
                      std::to_string(p.PortID) + "|" + p.PortName.str().substr(3) + "|" +
                          std::to_string(p.BaudRate));
            break;
        }
        case LevelDevice: {
            const TDev& d = node.dev();
            EXPECT_EQ(
                field("SELECT CONCAT_WS('|', COM_ID, Name, Type, Address) FROM device WHERE DEVICE_ID=" +
                      std::to_string(d.DeviceID)),
                std::to_string(node.parent()->com().ComID) + "|" + d.Name.str() + "|" +
                    std::to_string(d.DeviceType) + "|" + std::to_string(d.Address));
            break;
        }
        case LevelChannel: {
            const TChan& h = node.chan();
            EXPECT_EQ(field("SELECT CONCAT_WS('|', DEVICE_ID, Name, Number) FROM channel WHERE CHANNEL_ID=" +
                            std::to_string(h.ChannelID)),
                      std::to_string(node.parent()->dev().DeviceID) + "|" + h.Name.str() + "|" +
                          std::to_string(h.Number));
            break;
        }
        }
    });

    // COM12 is stored with Number 12.
    EXPECT_EQ(
        field("SELECT c.Number FROM com_port c JOIN port p ON p.PORT_ID=c.PORT_ID WHERE p.Name='COM12'"),
        "12");
    // All identifiers are set, and distinct within their table.
    const auto ids = config.net.ids();
    // A zero identifier would mean that a node never learned its row.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0), 0);
    EXPECT_TRUE(testUserConnectionsClosed());
}

TEST_F(RegistrationTest, SecondRegistrationInsertsNothingAndAsksNothing) {
    TwoPorts first;
    RecordingOperator op;
    ASSERT_TRUE(registerNetwork(first.net.tree, params(), op));
    const auto rows = registrationRows();

    // The same objects again, and a new tree of the same configuration (identifiers still 0).
    ASSERT_TRUE(registerNetwork(first.net.tree, params(), op));
    TwoPorts second;
    ASSERT_TRUE(registerNetwork(second.net.tree, params(), op));

    EXPECT_TRUE(op.prompts().empty());
    EXPECT_EQ(registrationRows(), rows);
    // The fresh tree learns exactly the identifiers the first one was given.
    EXPECT_EQ(second.net.ids(), first.net.ids());
}

// The statements as the server received them, first and second registration.
TEST_F(RegistrationTest, StatementsAreSentCharacterForCharacter) {
    Network net;
    ConfigNode& pc = net.addComputer("host1", "10.0.0.5", "255.255.255.0");
    ConfigNode& port = net.addPort(pc, "COM12", 19200);
    ConfigNode& dev = net.addDevice(port, "dev", 5, 7);
    net.addChannel(dev, "ch", 3);
    RecordingOperator op;

    std::size_t mark = server().generalLogMark();
    ASSERT_TRUE(registerNetwork(net.tree, params(), op));
    // The archive of the test was made without the registration lock's table: the first
    // registration makes it, outside its transaction.
    const std::vector<std::string> first = {
        "START TRANSACTION",
        std::string(kRegistrationLockTake),
        "ROLLBACK",
        std::string(kRegistrationLockTableStatement),
        "START TRANSACTION",
        std::string(kRegistrationLockTake),
        R"(SELECT Computer_ID, IP, MASK FROM COMPUTER WHERE Name="host1" FOR UPDATE)",
        R"(INSERT INTO Computer(Name, IP, Mask) VALUES ("host1","10.0.0.5","255.255.255.0"))",
        R"(SELECT Computer_ID FROM Computer WHERE Name="host1" AND IP="10.0.0.5" AND Mask="255.255.255.0")",
        R"(SELECT Port_ID, Type FROM Port WHERE Computer_ID=1 AND Name="COM12")",
        R"(INSERT INTO Port(Computer_ID, Name, Type) VALUES (1,"COM12","COM"))",
        R"(SELECT Port_ID FROM Port WHERE Computer_ID=1 AND Name="COM12" AND Type="COM")",
        R"(SELECT COM_ID, BaudRate FROM COM_PORT WHERE Port_ID=1 AND Number="12")",
        R"(INSERT INTO COM_PORT(Port_ID, Number, BaudRate) VALUES (1,"12",19200))",
        R"(SELECT COM_ID FROM COM_PORT WHERE Port_ID=1 AND Number="12" AND BaudRate=19200)",
        R"(SELECT Device_ID, Name, Type FROM Device WHERE COM_ID=1 AND Address=7)",
        R"(INSERT INTO Device(COM_ID, Name, Type, Address) VALUES (1,"dev",5,7))",
        R"(SELECT Device_ID FROM Device WHERE COM_ID=1 AND Name="dev" AND Type=5 AND Address=7)",
        R"(SELECT Channel_ID, Name FROM Channel WHERE Device_ID=1 AND Number=3)",
        R"(INSERT INTO Channel(Device_ID, Name, Number) VALUES (1,"ch",3))",
        R"(SELECT Channel_ID FROM Channel WHERE Device_ID=1 AND Name="ch" AND Number=3)",
        "COMMIT",
    };
    EXPECT_EQ(server().readGeneralLog(mark), first);

    // Every node is found with matching fields, so the second registration only looks rows up and
    // commits, with no insert and no read-back.
    mark = server().generalLogMark();
    ASSERT_TRUE(registerNetwork(net.tree, params(), op));
    const std::vector<std::string> second = {
        "START TRANSACTION",
        std::string(kRegistrationLockTake),
        R"(SELECT Computer_ID, IP, MASK FROM COMPUTER WHERE Name="host1" FOR UPDATE)",
        R"(SELECT Port_ID, Type FROM Port WHERE Computer_ID=1 AND Name="COM12")",
        R"(SELECT COM_ID, BaudRate FROM COM_PORT WHERE Port_ID=1 AND Number="12")",
        R"(SELECT Device_ID, Name, Type FROM Device WHERE COM_ID=1 AND Address=7)",
        R"(SELECT Channel_ID, Name FROM Channel WHERE Device_ID=1 AND Number=3)",
        "COMMIT",
    };
    EXPECT_EQ(server().readGeneralLog(mark), second);

    // One connection per registration.
    const auto entries = server().generalLogEntries(mark);
    EXPECT_EQ(
        std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.command == "Connect"; }),
        1);
    EXPECT_TRUE(op.prompts().empty());
}

// --- Questions Q1..Q7: one case per differing field.

// The configuration of the question cases: one of each node (all identifiers 1 on a fresh
// archive) and a second channel, which gives registration something to do after every question.
struct OneOfEach {
    // On a fresh archive the ids() order (computer, port, com_port, device, channel, last channel)
    // gives 1, 1, 1, 1, 1, 2.
    OneOfEach() {
        pc = &net.addComputer("LAB-PC", "192.168.1.10", "255.255.255.0");
        port = &net.addPort(*pc, "COM3", 9600);
        device = &net.addDevice(*port, cp("Термометр"), 3, 17);
        channel = &net.addChannel(*device, cp("Температура"), 2);
        lastChannel = &net.addChannel(*device, cp("Давление"), 5);
    }
    Network net;
    ConfigNode* pc;
    ConfigNode* port;
    ConfigNode* device;
    ConfigNode* channel;
    ConfigNode* lastChannel;
};

struct QuestionCase {
    const char* name;
    // Makes the configuration differ from the archive (or the archive from the configuration).
    std::function<void(OneOfEach&, common::MySqlConnection&)> change;
    std::string question; // the expected text, UTF-8 (the "c" after the first word is Latin: \x63)
    std::string update;   // the expected change statement, UTF-8
    std::string fieldSql; // the field the change statement writes
    std::string before;   // that field when registration asks, and after OK (UTF-8)
    std::string after;
};

// gtest prints the parameter through this, so a failing case is named by its name and not dumped
// as bytes.
void PrintTo(const QuestionCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistrationQuestionTest : public ArchiveTest, public ::testing::WithParamInterface<QuestionCase> {
protected:
    // Registers the configuration on the fresh archive, then applies the case's change.
    void prepare(OneOfEach& config) {
        // The first registration must be silent and fill every identifier; only then does the
        // case's change create exactly one difference.
        RecordingOperator quiet;
        ASSERT_TRUE(registerNetwork(config.net.tree, params(), quiet));
        ASSERT_TRUE(quiet.prompts().empty());
        ASSERT_EQ(config.net.ids(), (std::vector<std::int32_t>{1, 1, 1, 1, 1, 2}));
        auto db = connect();
        GetParam().change(config, db);
        // The field still holds the old value, which shows the change went only to the
        // configuration (or, for Q3, only to the archive).
        ASSERT_EQ(field(GetParam().fieldSql), cp(GetParam().before));
    }
};

// Each question lists the fields that matched and leaves out the one that differs. Q1, for
// example, shows the name and mask but not the IP.
const QuestionCase kQuestionCases[] = {
    {"Q1_ComputerIp", [](OneOfEach& c, common::MySqlConnection&) { c.pc->net().IP = "192.168.1.77"; },
     "Компьютер \x63 заданными настройками:  \rкомпьютер: LAB-PC\rмаска подсети: 255.255.255.0\r"
     "уже зарегистрирован в базе данных с другим IP-адресом. \rЗаменить IP-адрес компьютера в базе данных?",
     R"(UPDATE Computer SET IP="192.168.1.77" WHERE Computer_ID=1)", "SELECT IP FROM computer",
     "192.168.1.10", "192.168.1.77"},
    {"Q2_ComputerMask", [](OneOfEach& c, common::MySqlConnection&) { c.pc->net().Mask = "255.255.0.0"; },
     "Компьютер \x63 заданными настройками:  \rкомпьютер: LAB-PC\rIP-адрес: 192.168.1.10\r"
     "уже зарегистрирован в базе данных с другой маской подсети. \r"
     "Заменить маску подсети компьютера в базе данных?",
     R"(UPDATE Computer SET Mask="255.255.0.0" WHERE Computer_ID=1)", "SELECT Mask FROM computer",
     "255.255.255.0", "255.255.0.0"},
    {"Q3_PortType",
     [](OneOfEach&, common::MySqlConnection& db) { db.execute("UPDATE port SET Type='RS485'"); },
     "Порт \x63 заданными настройками:  \rпорт: COM3\rуже зарегистрирован в базе данных с другим типом. \r"
     "Заменить тип порта в базе данных?",
     R"(UPDATE Port SET Type="COM" WHERE Port_ID=1)", "SELECT Type FROM port", "RS485", "COM"},
    {"Q4_PortBaudRate",
     [](OneOfEach& c, common::MySqlConnection&) {
         // cascade copies the new rate into the device and channels below, as the tree operations
         // do, so the whole branch carries it.
         c.port->com().BaudRate = 19200;
         Network::cascade(*c.port);
     },
     "Порт \x63 заданными настройками:  \rпорт: COM3\r"
     "уже зарегистрирован в базе данных с другой скоростью обмена. \r"
     "Заменить скорость обмена порта в базе данных?",
     R"(UPDATE COM_PORT SET BaudRate=19200 WHERE COM_ID=1)", "SELECT BaudRate FROM com_port", "9600",
     "19200"},
    {"Q5_DeviceName",
     [](OneOfEach& c, common::MySqlConnection&) {
         // The device name is copied down to the channels, as a rename in the tree would do.
         c.device->dev().Name = cp("Термометр №2");
         Network::cascade(*c.device);
     },
     "Прибор \x63 заданными настройками:  \rтип: 3, адрес: 17, порт: COM3\r"
     "уже зарегистрирован в базе данных под другим именем. \rЗаменить имя прибора в базе данных?",
     R"(UPDATE Device SET Name="Термометр №2" WHERE Device_ID=1)", "SELECT Name FROM device", "Термометр",
     "Термометр №2"},
    {"Q6_DeviceType",
     [](OneOfEach& c, common::MySqlConnection&) {
         // The new type is likewise copied into the device's channels.
         c.device->dev().DeviceType = 12;
         Network::cascade(*c.device);
     },
     "Прибор \x63 заданными настройками:  \rприбор: Термометр, адрес: 17, порт: COM3\r"
     "уже зарегистрирован в базе данных с другим типом. \rЗаменить тип прибора в базе данных?",
     R"(UPDATE Device SET Type=12 WHERE Device_ID=1)", "SELECT Type FROM device", "3", "12"},
    {"Q7_ChannelName",
     [](OneOfEach& c, common::MySqlConnection&) { c.channel->chan().setName(cp("Температура воды")); },
     "Канал \x63 заданными настройками:  \rадрес: 2, прибор: Термометр (тип: 3, адрес: 17), порт: COM3\r"
     "уже зарегистрирован в базе данных под другим именем. \rЗаменить имя канала в базе данных?",
     R"(UPDATE Channel SET Name="Температура воды" WHERE Channel_ID=1)",
     "SELECT Name FROM channel WHERE CHANNEL_ID=1", "Температура", "Температура воды"},
};

TEST_P(RegistrationQuestionTest, OkChangesTheRowAndKeepsItsIdentifier) {
    OneOfEach config;
    ASSERT_NO_FATAL_FAILURE(prepare(config));
    const auto idsBefore = config.net.ids();

    RecordingOperator op({Answer::Ok});
    const std::size_t mark = server().generalLogMark();
    EXPECT_TRUE(registerNetwork(config.net.tree, params(), op));

    ASSERT_EQ(op.prompts().size(), 1u);
    const auto& q = op.prompts()[0];
    EXPECT_TRUE(q.question);
    EXPECT_EQ(q.caption, kCaption);
    EXPECT_EQ(q.text, cp(GetParam().question));
    // The question offers OK and Cancel, with OK preselected.
    EXPECT_EQ(q.buttons, Buttons::OkCancel);
    EXPECT_EQ(q.preselected, Answer::Ok);

    const auto log = server().readGeneralLog(mark);
    // Exactly the expected UPDATE is sent, once, and nothing is inserted. The row is changed in
    // place, so identifiers stay as they were.
    EXPECT_EQ(std::count(log.begin(), log.end(), cp(GetParam().update)), 1);
    EXPECT_EQ(statementsStartingWith(log, "UPDATE").size(), 1u);
    EXPECT_TRUE(statementsStartingWith(log, "INSERT").empty());
    EXPECT_EQ(field(GetParam().fieldSql), cp(GetParam().after));
    EXPECT_EQ(config.net.ids(), idsBefore);

    // The archive now matches: the next registration asks nothing.
    RecordingOperator again;
    EXPECT_TRUE(registerNetwork(config.net.tree, params(), again));
    EXPECT_TRUE(again.prompts().empty());
}

TEST_P(RegistrationQuestionTest, CancelEndsTheRegistrationAndChangesNothing) {
    OneOfEach config;
    ASSERT_NO_FATAL_FAILURE(prepare(config));
    // A second difference after the asked one: a registration that went on would ask again.
    config.lastChannel->chan().setName(cp("Давление пара"));
    const auto rows = registrationRows();

    RecordingOperator op({Answer::Cancel});
    const std::size_t mark = server().generalLogMark();
    // Cancel makes the whole registration return false.
    EXPECT_FALSE(registerNetwork(config.net.tree, params(), op));

    ASSERT_EQ(op.prompts().size(), 1u) << "no further question, no message";
    EXPECT_TRUE(op.prompts()[0].question);
    EXPECT_EQ(op.prompts()[0].text, cp(GetParam().question));
    const auto log = server().readGeneralLog(mark);
    EXPECT_TRUE(statementsStartingWith(log, "UPDATE").empty());
    EXPECT_TRUE(statementsStartingWith(log, "INSERT").empty());
    // Before the question only lookups were sent, so the registration rows are exactly as before.
    EXPECT_EQ(registrationRows(), rows);
    EXPECT_EQ(field(GetParam().fieldSql), cp(GetParam().before));
    EXPECT_TRUE(testUserConnectionsClosed());
}

// The name generator gives each instance its case name, such as Q1_ComputerIp.
INSTANTIATE_TEST_SUITE_P(Questions, RegistrationQuestionTest, ::testing::ValuesIn(kQuestionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistrationTest, IpAndMaskBothDifferingAskQ1ThenQ2) {
    OneOfEach config;
    RecordingOperator quiet;
    ASSERT_TRUE(registerNetwork(config.net.tree, params(), quiet));
    // Both fields now differ from the archive.
    config.pc->net().IP = "10.1.1.1";
    config.pc->net().Mask = "255.0.0.0";

    RecordingOperator op({Answer::Ok, Answer::Ok});
    EXPECT_TRUE(registerNetwork(config.net.tree, params(), op));
    ASSERT_EQ(op.prompts().size(), 2u);
    // The first question lists the configuration's new mask.
    EXPECT_EQ(op.prompts()[0].text,
              cp("Компьютер \x63 заданными настройками:  \rкомпьютер: LAB-PC\rмаска подсети: 255.0.0.0\r"
                 "уже зарегистрирован в базе данных с другим IP-адресом. \r"
                 "Заменить IP-адрес компьютера в базе данных?"));
    // After OK the second question lists the new IP. The first update is already part of what is
    // compared.
    EXPECT_EQ(op.prompts()[1].text,
              cp("Компьютер \x63 заданными настройками:  \rкомпьютер: LAB-PC\rIP-адрес: 10.1.1.1\r"
                 "уже зарегистрирован в базе данных с другой маской подсети. \r"
                 "Заменить маску подсети компьютера в базе данных?"));
    EXPECT_EQ(field("SELECT CONCAT_WS('|', COMPUTER_ID, IP, Mask) FROM computer"), "1|10.1.1.1|255.0.0.0");
    EXPECT_EQ(count("computer"), 1);
}

// Devices are looked up by port and address. Beta, at Alpha's address 5, finds Alpha's row and
// differs in both name and type.
TEST_F(RegistrationTest, TwoDevicesWithOneAddressOnOnePortShareTheirRow) {
    Network net;
    ConfigNode& pc = net.addComputer("LAB-PC", "192.168.1.10", "255.255.255.0");
    ConfigNode& port = net.addPort(pc, "COM2", 9600);
    ConfigNode& alpha = net.addDevice(port, "Alpha", 3, 5);
    net.addChannel(alpha, "a", 0);
    ConfigNode& beta = net.addDevice(port, "Beta", 4, 5);
    net.addChannel(beta, "b", 1);

    RecordingOperator op({Answer::Ok, Answer::Ok});
    ASSERT_TRUE(registerNetwork(net.tree, params(), op));

    ASSERT_EQ(op.prompts().size(), 2u);
    // The name question comes first; it shows Beta's type 4 because the type is compared later.
    EXPECT_EQ(op.prompts()[0].text, cp("Прибор \x63 заданными настройками:  \rтип: 4, адрес: 5, порт: COM2\r"
                                       "уже зарегистрирован в базе данных под другим именем. \r"
                                       "Заменить имя прибора в базе данных?"));
    EXPECT_EQ(op.prompts()[1].text,
              cp("Прибор \x63 заданными настройками:  \rприбор: Beta, адрес: 5, порт: COM2\r"
                 "уже зарегистрирован в базе данных с другим типом. \r"
                 "Заменить тип прибора в базе данных?"));
    EXPECT_EQ(count("device"), 1);
    // Both nodes end up on the one row, so their channels are stored under the same device
    // identifier.
    EXPECT_EQ(alpha.dev().DeviceID, beta.dev().DeviceID);
    EXPECT_EQ(field("SELECT CONCAT_WS('|', DEVICE_ID, Name, Type, Address) FROM device"), "1|Beta|4|5");
    EXPECT_EQ(
        field(
            "SELECT GROUP_CONCAT(CONCAT_WS(':', DEVICE_ID, Name, Number) ORDER BY CHANNEL_ID) FROM channel"),
        "1:a:0,1:b:1");
}

TEST_F(RegistrationTest, DatabaseErrorShowsTheServerTextAndKeepsWhatWasDone) {
    OneOfEach config;
    // Every step before the channel lookup still works; the first channel lookup fails.
    connect().execute("DROP TABLE channel");
    std::string serverText;
    try {
        // This runs the registration's own channel lookup for number 2, to get the server text the
        // message must carry.
        connect().query(R"(SELECT Channel_ID, Name FROM Channel WHERE Device_ID=1 AND Number=2)");
    } catch (const common::DbError& e) {
        serverText = e.what();
    }
    ASSERT_FALSE(serverText.empty());

    RecordingOperator op({Answer::Ok});
    EXPECT_FALSE(registerNetwork(config.net.tree, params(), op));

    ASSERT_EQ(op.prompts().size(), 1u);
    EXPECT_FALSE(op.prompts()[0].question);
    EXPECT_EQ(op.prompts()[0].caption, kCaption);
    EXPECT_EQ(op.prompts()[0].text, databaseErrorPrefix() + serverText);
    // Rows and identifiers up to the failing channel step stay.
    EXPECT_EQ(count("computer"), 1);
    EXPECT_EQ(count("port"), 1);
    EXPECT_EQ(count("com_port"), 1);
    EXPECT_EQ(count("device"), 1);
    // The computer, port, com_port and device identifiers are set; both channels stay at 0.
    EXPECT_EQ(config.net.ids(), (std::vector<std::int32_t>{1, 1, 1, 1, 0, 0}));
    EXPECT_TRUE(testUserConnectionsClosed());
}

TEST_F(RegistrationTest, UnreachableServerShowsTheClientTextAndFails) {
    OneOfEach config;
    server().stop();
    RestartAtEnd restart(server());
    std::string clientText;
    try {
        common::MySqlConnection probe(archiveMySqlParams(params()));
    } catch (const common::DbError& e) {
        clientText = e.what();
    }
    ASSERT_FALSE(clientText.empty());

    RecordingOperator op({Answer::Ok});
    EXPECT_FALSE(registerNetwork(config.net.tree, params(), op));
    ASSERT_EQ(op.prompts().size(), 1u);
    EXPECT_FALSE(op.prompts()[0].question);
    EXPECT_EQ(op.prompts()[0].caption, kCaption);
    EXPECT_EQ(op.prompts()[0].text, databaseErrorPrefix() + clientText);
    // Nothing was reached, so every identifier stays 0.
    EXPECT_EQ(config.net.ids(), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0}));
}

TEST_F(RegistrationTest, NamesWithQuotesAndBackslashesAreStoredAsWritten) {
    const std::string deviceName = R"(Dev "A" \ B\)";
    // Inside double quotes this name holds a quote that would end the string if sent unescaped.
    // The log check below shows it arrives as \" and stays part of the name.
    const std::string channelName = R"(x"); DROP TABLE data; --)";
    // The \n here is a backslash followed by n, not a newline; it must come back as those two
    // characters.
    const std::string computerName = R"(O'Brien\n "lab")";
    Network net;
    ConfigNode& pc = net.addComputer(computerName, "10.0.0.1", "255.0.0.0");
    ConfigNode& port = net.addPort(pc, "COM1", 9600);
    ConfigNode& dev = net.addDevice(port, deviceName, 3, 1);
    net.addChannel(dev, channelName, 0);

    RecordingOperator op;
    const std::size_t mark = server().generalLogMark();
    ASSERT_TRUE(registerNetwork(net.tree, params(), op));
    EXPECT_TRUE(op.prompts().empty());

    EXPECT_EQ(field("SELECT Name FROM computer"), computerName);
    EXPECT_EQ(field("SELECT Name FROM device"), deviceName);
    EXPECT_EQ(field("SELECT Name FROM channel"), channelName);
    EXPECT_EQ(count("data"), 0) << "table data is still there";
    const auto log = server().readGeneralLog(mark);
    // Double quotes are sent as \" and each backslash doubled, so the server stores the text
    // unchanged.
    EXPECT_EQ(std::count(
                  log.begin(), log.end(),
                  R"(INSERT INTO Channel(Device_ID, Name, Number) VALUES (1,"x\"); DROP TABLE data; --",0))"),
              1);
    EXPECT_EQ(
        std::count(log.begin(), log.end(),
                   R"(INSERT INTO Device(COM_ID, Name, Type, Address) VALUES (1,"Dev \"A\" \\ B\\",3,1))"),
        1);

    // The names are found again as they are: nothing is asked, nothing inserted.
    RecordingOperator again;
    const auto rows = registrationRows();
    // The stored names match the configuration byte for byte, so the lookups find them and the
    // rows do not change.
    ASSERT_TRUE(registerNetwork(net.tree, params(), again));
    EXPECT_TRUE(again.prompts().empty());
    EXPECT_EQ(registrationRows(), rows);
}

TEST_F(RegistrationTest, RussianNamesAreStoredAsCp1251AndReadBackByteForByte) {
    const std::string device = "Термометр №1";
    const std::string channel = "Температура, °C";
    Network net;
    ConfigNode& pc = net.addComputer(cp("Котельная"), "10.0.0.1", "255.0.0.0");
    ConfigNode& port = net.addPort(pc, "COM1", 9600);
    ConfigNode& dev = net.addDevice(port, cp(device), 3, 1);
    net.addChannel(dev, cp(channel), 0);

    RecordingOperator op;
    ASSERT_TRUE(registerNetwork(net.tree, params(), op));
    EXPECT_TRUE(op.prompts().empty());

    // Through a cp1251 connection the bytes come back unchanged ...
    EXPECT_EQ(field("SELECT Name FROM computer"), cp("Котельная"));
    EXPECT_EQ(field("SELECT Name FROM device"), cp(device));
    EXPECT_EQ(field("SELECT Name FROM channel"), cp(channel));
    // ... and the server holds the characters themselves, not the bytes as some other letters.
    auto hex = [](const std::string& bytes) {
        static const char* const digits = "0123456789ABCDEF";
        std::string out;
        for (unsigned char b : bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    };
    // The source literal is UTF-8. The column converted to utf8mb4 must give those same bytes,
    // which shows the server holds the characters.
    EXPECT_EQ(field("SELECT HEX(CONVERT(Name USING utf8mb4)) FROM channel"), hex(channel));

    RecordingOperator again;
    ASSERT_TRUE(registerNetwork(net.tree, params(), again));
    EXPECT_TRUE(again.prompts().empty());
    EXPECT_EQ(count("device"), 1);
}

TEST_F(RegistrationTest, ReadBackFindingNoRowLeavesTheIdentifierZero) {
    // Without strict mode the server cuts a name that is longer than its column, so the read back,
    // which asks for the whole name, finds no row.
    const std::string mode = std::string(server().query("SELECT @@GLOBAL.sql_mode").text(0, 0));
    server().runSql("SET GLOBAL sql_mode=''");
    struct RestoreMode {
        testsupport::MariaDbServer& server;
        std::string mode;
        ~RestoreMode() { server.runSql("SET GLOBAL sql_mode='" + mode + "'"); }
    } restore{server(), mode};

    Network net;
    // The 120-character name is cut to 100 by the column, as LENGTH shows below. The read-back by
    // the full name then finds nothing.
    ConfigNode& pc = net.addComputer(std::string(120, 'N'), "10.0.0.1", "255.0.0.0");
    // A stale 99 must not survive: a read-back that finds no row sets the identifier to 0.
    pc.net().ComputerID = 99; // left from an earlier registration
    ConfigNode& port = net.addPort(pc, "COM1", 9600);
    net.addChannel(net.addDevice(port, "dev", 3, 1), "ch", 0);

    RecordingOperator op;
    EXPECT_TRUE(registerNetwork(net.tree, params(), op));
    EXPECT_TRUE(op.prompts().empty());
    EXPECT_EQ(pc.net().ComputerID, 0);
    EXPECT_EQ(field("SELECT LENGTH(Name) FROM computer"), "100");
    // The port step goes on with computer identifier 0.
    EXPECT_EQ(field("SELECT COMPUTER_ID FROM port"), "0");
    EXPECT_NE(port.com().PortID, 0);
}

TEST_F(RegistrationTest, ConnectionParametersComeFromTheSettingsRecord) {
    TCollectorSettings settings;
    settings.IP = server().host();
    settings.Name = database();
    settings.User = server().user();
    settings.Password = server().password();
    settings.Port = static_cast<std::uint16_t>(server().port());
    OneOfEach config;

    RecordingOperator op;
    EXPECT_TRUE(registerNetwork(config.net.tree, archiveConnectionParams(settings), op));
    EXPECT_TRUE(op.prompts().empty());
    EXPECT_EQ(count("channel"), 2);

    // A changed record applies to the next operation: a wrong password is refused by the server.
    settings.Password = "not-the-password";
    std::string serverText;
    try {
        common::MySqlConnection probe(archiveMySqlParams(archiveConnectionParams(settings)));
    } catch (const common::DbError& e) {
        serverText = e.what();
    }
    ASSERT_FALSE(serverText.empty());
    EXPECT_FALSE(registerNetwork(config.net.tree, archiveConnectionParams(settings), op));
    // The first registration asked nothing, so the refusal message is the only prompt on the
    // reused operator.
    ASSERT_EQ(op.prompts().size(), 1u);
    EXPECT_EQ(op.prompts()[0].text, databaseErrorPrefix() + serverText);
}

// Registrations of the same network by two collectors at once (two threads, two connections,
// started together), on an empty archive and on one that holds another computer: one set of rows,
// both registrations succeed and both learn the same identifiers.
TEST_F(RegistrationTest, TwoRegistrationsAtOnceStoreOneSetOfRows) {
    constexpr int kRounds = 15;
    for (const bool otherComputerFirst : {false, true}) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(
                std::string(otherComputerFirst ? "another computer registered, " : "empty archive, ") +
                "round " + std::to_string(round));
            {
                // Truncating resets the auto-increment counters, so each round starts from the
                // same identifiers.
                auto db = connect();
                for (const char* table : {"computer", "port", "com_port", "device", "channel"})
                    db.execute(std::string("TRUNCATE TABLE ") + table);
            }
            std::size_t rowsBefore = 0;
            // Another computer registered first means the concurrent rows are not the first in
            // their tables.
            if (otherComputerFirst) {
                Network other;
                ConfigNode& pc = other.addComputer("OTHER-PC", "192.168.1.99", "255.255.255.0");
                other.addChannel(other.addDevice(other.addPort(pc, "COM2", 9600), "D", 1, 1), "H", 0);
                RecordingOperator op;
                ASSERT_TRUE(registerNetwork(other.tree, params(), op));
                rowsBefore = registrationRows().size();
            }

            TwoPorts first;
            TwoPorts second;
            RecordingOperator firstOp;
            RecordingOperator secondOp;
            bool firstResult = false;
            bool secondResult = false;
            // The latch waits for both threads to arrive, so neither registration starts before
            // the other is ready.
            std::latch go(2);
            std::thread other([&] {
                go.arrive_and_wait();
                // The thread writes secondResult, and the main thread reads it only after join.
                secondResult = registerNetwork(second.net.tree, params(), secondOp);
            });
            go.arrive_and_wait();
            firstResult = registerNetwork(first.net.tree, params(), firstOp);
            other.join();

            EXPECT_TRUE(firstResult);
            EXPECT_TRUE(secondResult);
            EXPECT_TRUE(firstOp.prompts().empty());
            EXPECT_TRUE(secondOp.prompts().empty());
            // One computer, two ports with their settings rows, three devices, five channels.
            EXPECT_EQ(registrationRows().size(), rowsBefore + 1 + 2 * 2 + 3 + 5);
            EXPECT_EQ(first.net.ids(), second.net.ids());
            const std::vector<std::int32_t> ids = first.net.ids();
            EXPECT_TRUE(std::find(ids.begin(), ids.end(), 0) == ids.end());
            // The first failing round ends the test, so one fault is not repeated over every
            // round.
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

} // namespace
} // namespace brennik::testing
