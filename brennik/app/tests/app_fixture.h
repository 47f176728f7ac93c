// Shared pieces of the collector program's tests: the Brennik program as a child process, and a
// fixture with a ports folder for the instrument simulator, an archive database of its own on the
// test binary's private MariaDB server, a settings file and a project file.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_schema.h"
#include "archive/dblib_u.h"
#include "archive/settings_u.h"
#include "common/cp1251.h"
#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "common/ui_dispatcher.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/config_tree.h"
#include "model/dev_u.h"
#include "model/itemslib_u.h"
#include "model/project_file.h"
#include "testsupport/mariadb_environment.h"
#include "testsupport/mariadb_server.h"
#include "testsupport/simulator_process.h"

#ifndef BRENNIK_PATH
#error "BRENNIK_PATH must name the Brennik program"
#endif

namespace brennik::app_test {

using testsupport::eventually;
using testsupport::SimulatorProcess;
using testsupport::TempFolder;

inline std::string cp(std::string_view utf8) {
    return common::utf8ToCp1251(utf8);
}

// The Brennik program run with `arguments`; stdout and stderr go to files of its own. It is killed
// when the test thread ends or the object goes.
class BrennikProcess : public testsupport::ChildProcess {
public:
    explicit BrennikProcess(const std::vector<std::string>& arguments)
        : ChildProcess(BRENNIK_PATH, arguments, SIGKILL) {}
};

// A test with its own archive database, ports folder, settings file and project file.
class CollectorTest : public ::testing::Test {
protected:
    CollectorTest()
        : bus(ui), prompt(common::Answer::Ok), ops(tree, bus, prompt, [] {
              return LocalHost{"STATION1", "192.0.2.7"};
          }) {
        ::setenv("ZAVREL_PORTS_DIR", ports().c_str(), 1);
        ops.newTree();
    }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        database = "brennik_app_";
        for (char c : std::string(info->name()))
            database +=
                static_cast<char>(std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '_');
        database = database.substr(0, 60);
    }

    static testsupport::MariaDbServer& server() { return testsupport::MariaDbEnvironment::server(); }

    // Creates the test's archive database afresh with the six tables.
    void createArchive() {
        server().dropDatabaseIfExists(database);
        server().createDatabase(database);
        for (std::string_view statement : kArchiveTableStatements)
            server().runSql(statement, database);
    }

    ArchiveConnectionParams archiveParams() const {
        return ArchiveConnectionParams{server().host(), database, server().user(), server().password(),
                                       static_cast<std::uint16_t>(server().port())};
    }

    // Writes the settings file: with `saveToDb` the test's archive and SaveToDB=1, else no database.
    std::string writeSettings(bool saveToDb) {
        TCollectorSettings s;
        if (saveToDb) {
            const ArchiveConnectionParams p = archiveParams();
            s.IP = p.host;
            s.Name = p.database;
            s.User = p.user;
            s.Password = p.password;
            s.Port = p.port;
            s.SaveToDB = true;
        }
        const std::string path = (work.path() / "Brennik.ini").string();
        EXPECT_TRUE(writeCollectorSettings(path, s));
        return path;
    }

    // Tree building (the configuration then goes into a project file).
    ConfigNode& addPort(const std::string& name, std::uint16_t baud = 9600) {
        ConfigNode& node = *ops.addPort(tree.root(0));
        node.com().PortName = name;
        node.com().BaudRate = baud;
        refreshNodeText(tree, node);
        ops.setChecked(node, CheckState::Checked);
        return node;
    }
    ConfigNode& addDevice(ConfigNode& port, int type, int address, const std::string& name) {
        ConfigNode& node = *ops.addDevice(&port);
        node.dev().DeviceType = static_cast<std::uint8_t>(type);
        node.dev().Address = static_cast<std::uint8_t>(address);
        node.dev().Name = name;
        refreshNodeText(tree, node);
        ops.bringInStep(node);
        return node;
    }
    ConfigNode& addChannel(ConfigNode& device, int number, int period, const std::string& name) {
        ConfigNode& node = *ops.addChannel(&device);
        node.chan().Number = static_cast<std::uint16_t>(number);
        node.chan().Period = period;
        node.chan().Name = name;
        refreshNodeText(tree, node);
        ops.setChecked(node, CheckState::Checked);
        return node;
    }
    std::string writeProjectFile() {
        const std::string path = (work.path() / "test.net").string();
        const ProjectWriteResult written = writeProject(tree, path);
        EXPECT_TRUE(written.ok) << written.error;
        return path;
    }

    // The standard line-up: COM3 with an HV 860 (address 3: channels 0 and 1, the latter answering
    // device error 2) and COM4 with a ZF 73 (address 1: channel 0).
    std::string standardProject(int period) {
        ConfigNode& com3 = addPort("COM3");
        ConfigNode& boiler = addDevice(com3, 1, 3, cp("Котёл"));
        addChannel(boiler, 0, period, cp("Температура"));
        addChannel(boiler, 1, period, cp("Давление"));
        ConfigNode& com4 = addPort("COM4", 19200);
        addChannel(addDevice(com4, 46, 1, cp("Счётчик")), 0, period, cp("Уровень"));
        return writeProjectFile();
    }
    std::unique_ptr<SimulatorProcess> standardSimulator() {
        return std::make_unique<SimulatorProcess>(
            ZAVREL_SIM_PATH, ports(),
            std::vector<std::string>{"--port", "COM3", "--device", "1:3", "--fault", "1:3:1=error(2)",
                                     "--port", "COM4", "--device", "46:1", "--channel", "46:1:0=ramp(0,1)"},
            testsupport::SimulatorOptions{.verbose = true});
    }

    std::int64_t count(const std::string& sql) {
        const common::MySqlResult r = server().query(sql, database);
        return r.empty() ? -1 : r.integer(0, 0);
    }
    std::int64_t dataRows() { return count("SELECT COUNT(*) FROM data"); }

    std::filesystem::path ports() const { return work.path() / "ports"; }

    TempFolder work;
    std::string database;
    common::EventLoopDispatcher ui;
    common::NotificationBus bus;
    common::ScriptedOperator prompt;
    ConfigTree tree;
    TreeOperations ops;
};

} // namespace brennik::app_test
