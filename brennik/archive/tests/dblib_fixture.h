// Shared pieces of the archive tests: a fresh archive database per test on the private MariaDB
// server of the test binary, a configuration tree built node by node, an operator that records
// every prompt, and read-back helpers that look at the archive through a cp1251 connection.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/archive_schema.h"
#include "archive/dblib_u.h"
#include "common/cp1251.h"
#include "common/mysql_connection.h"
#include "common/operator_prompt.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/config_tree.h"
#include "model/dev_u.h"
#include "model/net_u.h"
#include "testsupport/mariadb_environment.h"
#include "testsupport/mariadb_server.h"

namespace brennik::testing {

// UTF-8 text of a test as the cp1251 bytes the programs use.
inline std::string cp(std::string_view utf8) {
    return common::utf8ToCp1251(utf8);
}

// The caption of the archive's questions and messages.
inline const std::string kCaption = "Brennik v1.32";
// The start of the database error message, in cp1251.
inline std::string databaseErrorPrefix() {
    return cp("Ошибка работы с базой данных!\r");
}

// Records every question and message with all its arguments; answers questions from a script in
// order (Cancel when the script is used up).
class RecordingOperator : public common::OperatorPrompt {
public:
    struct Prompt {
        bool question = false;
        std::string caption;
        std::string text;
        common::Buttons buttons = common::Buttons::Ok;
        common::Answer preselected = common::Answer::Ok;
    };

    explicit RecordingOperator(std::vector<common::Answer> answers = {})
        : answers_(answers.begin(), answers.end()) {}

    common::Answer ask(const std::string& caption, const std::string& text, common::Buttons buttons,
                       common::Answer preselected) override {
        prompts_.push_back({true, caption, text, buttons, preselected});
        if (answers_.empty())
            return common::Answer::Cancel;
        const common::Answer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    void message(const std::string& caption, const std::string& text) override {
        prompts_.push_back({false, caption, text, common::Buttons::Ok, common::Answer::Ok});
    }

    const std::vector<Prompt>& prompts() const { return prompts_; }

private:
    std::deque<common::Answer> answers_;
    std::vector<Prompt> prompts_;
};

// A configuration tree built node by node; devices and channels copy their parents' fields as the
// tree operations do.
class Network {
public:
    ConfigNode& addComputer(std::string_view name, std::string_view ip, std::string_view mask) {
        auto net = std::make_unique<TNet>();
        net->Name = name;
        net->IP = ip;
        net->Mask = mask;
        return tree.append(nullptr, std::move(net), lookOf(name));
    }
    ConfigNode& addPort(ConfigNode& computer, std::string_view portName, std::uint16_t baudRate) {
        auto port = std::make_unique<TCOM>();
        port->PortName = portName;
        port->BaudRate = baudRate;
        return tree.append(&computer, std::move(port), lookOf(portName));
    }
    ConfigNode& addDevice(ConfigNode& port, std::string_view name, std::uint8_t type, std::uint8_t address) {
        const TCOM& p = port.com();
        auto device = std::make_unique<TDev>(p.PortLockName.view(), p.ScanLockName.view());
        device->copyFrom(&p);
        device->Name = name;
        device->DeviceType = type;
        device->Address = address;
        return tree.append(&port, std::move(device), lookOf(name));
    }
    ConfigNode& addChannel(ConfigNode& device, std::string_view name, std::uint16_t number) {
        const TDev& d = device.dev();
        auto channel = std::make_unique<TChan>(d.PortLockName.view(), d.ScanLockName.view());
        channel->copyFrom(&d);
        channel->setName(name);
        channel->Number = number;
        return tree.append(&device, std::move(channel), lookOf(name));
    }

    // Copies a changed port or device into the devices and channels below it.
    static void cascade(ConfigNode& node) {
        for (const auto& child : node.children()) {
            if (child->level() == LevelDevice)
                child->dev().copyFrom(&node.com());
            else if (child->level() == LevelChannel)
                child->chan().copyFrom(&node.dev());
            cascade(*child);
        }
    }

    // Every row identifier of the tree in tree order (a port gives PortID, then ComID).
    std::vector<std::int32_t> ids() const {
        std::vector<std::int32_t> ids;
        tree.forEach([&](ConfigNode& node) {
            switch (node.level()) {
            case LevelComputer:
                ids.push_back(node.net().ComputerID);
                break;
            case LevelPort:
                ids.push_back(node.com().PortID);
                ids.push_back(node.com().ComID);
                break;
            case LevelDevice:
                ids.push_back(node.dev().DeviceID);
                break;
            case LevelChannel:
                ids.push_back(node.chan().ChannelID);
                break;
            }
        });
        return ids;
    }

    ConfigTree tree;

private:
    static NodeLook lookOf(std::string_view text) {
        NodeLook look;
        look.text = std::string(text);
        return look;
    }
};

// Starts the server again when the test is done with it, whatever the test's outcome.
struct RestartAtEnd {
    explicit RestartAtEnd(testsupport::MariaDbServer& s) : server(s) {}
    ~RestartAtEnd() { server.start(); }
    testsupport::MariaDbServer& server;
};

// A fresh archive (the six tables of the schema) in a database of its own for every test.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("t_") + info->test_suite_name() + "_" + info->name();
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
        if (name.size() > 64) {
            // Keeps the names of long parameterised tests apart: a head and a hash of the whole name.
            char hash[17];
            std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(name));
            name = name.substr(0, 46) + "_" + hash;
        }
        database_ = name;
        auto& db = server();
        db.dropDatabaseIfExists(database_);
        db.createDatabase(database_);
        for (std::string_view statement : kArchiveTableStatements)
            db.runSql(statement, database_);
    }

    testsupport::MariaDbServer& server() const { return testsupport::MariaDbEnvironment::server(); }
    const std::string& database() const { return database_; }

    ArchiveConnectionParams params() const {
        const auto& db = server();
        ArchiveConnectionParams p;
        p.host = db.host();
        p.database = database_;
        p.user = db.user();
        p.password = db.password();
        p.port = static_cast<std::uint16_t>(db.port());
        return p;
    }

    // A cp1251 connection of the test user to the test's database.
    common::MySqlConnection connect() const { return common::MySqlConnection(server().params(database_)); }

    // Every row of the five registration tables, one text per row ("table|field|field|..."), in
    // table order and by identifier.
    std::vector<std::string> registrationRows() const {
        static const char* const kQueries[] = {
            "SELECT 'computer', COMPUTER_ID, Name, IP, Mask FROM computer ORDER BY COMPUTER_ID",
            "SELECT 'port', PORT_ID, COMPUTER_ID, Name, Type FROM port ORDER BY PORT_ID",
            "SELECT 'com_port', COM_ID, PORT_ID, Number, BaudRate FROM com_port ORDER BY COM_ID",
            "SELECT 'device', DEVICE_ID, COM_ID, Name, Type, Address FROM device ORDER BY DEVICE_ID",
            "SELECT 'channel', CHANNEL_ID, DEVICE_ID, Name, Number FROM channel ORDER BY CHANNEL_ID",
        };
        auto db = connect();
        std::vector<std::string> rows;
        for (const char* sql : kQueries) {
            const auto result = db.query(sql);
            for (std::size_t r = 0; r < result.rowCount(); ++r) {
                std::string row;
                for (std::size_t c = 0; c < result.columnCount(); ++c) {
                    if (c > 0)
                        row += '|';
                    row += result.isNull(r, c) ? std::string("NULL") : std::string(result.text(r, c));
                }
                rows.push_back(row);
            }
        }
        return rows;
    }

    // Row count of a table.
    std::int64_t count(std::string_view table) const {
        return connect().query("SELECT COUNT(*) FROM " + std::string(table)).integer(0, 0);
    }

    // The first field of the first row a query returns (cp1251 bytes as stored; "NULL" for NULL,
    // "<no row>" when there is none).
    std::string field(std::string_view sql) const {
        const auto result = connect().query(sql);
        if (result.empty())
            return "<no row>";
        return result.isNull(0, 0) ? std::string("NULL") : std::string(result.text(0, 0));
    }

    // Waits (up to a minute) until the server has no connection of the test user left, and tells
    // whether that happened.
    bool testUserConnectionsClosed() const {
        const std::string sql =
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER='" + server().user() + "'";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (server().query(sql).integer(0, 0) != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    std::string database_;
};

} // namespace brennik::testing
