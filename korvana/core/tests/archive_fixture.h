// A fresh archive database per test on the private MariaDB server of the test binary, the shared
// connection pointed at it, and helpers that fill and read it through the administrator's
// connection (never through the code under test).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared_connection.h"
#include "testsupport/mariadb_environment.h"
#include "testsupport/mariadb_server.h"

namespace korvana::testing {

// The archive's six tables as the collector creates them.
inline constexpr std::array<std::string_view, 6> kArchiveTables = {
    "CREATE TABLE computer (COMPUTER_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, Name CHAR(100), IP "
    "CHAR(17), "
    "Mask CHAR(17))",
    "CREATE TABLE port (PORT_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, COMPUTER_ID INT(10) NOT NULL, "
    "Name "
    "CHAR(255), Type CHAR(100))",
    "CREATE TABLE com_port (COM_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, PORT_ID INT(10) NOT NULL, "
    "Number "
    "INT(2), BaudRate INT(7))",
    "CREATE TABLE device (DEVICE_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, COM_ID INT(10) NOT NULL, "
    "Name "
    "CHAR(100), Type INT(2), Address CHAR(100))",
    "CREATE TABLE channel (CHANNEL_ID INT(10) NOT NULL PRIMARY KEY AUTO_INCREMENT, DEVICE_ID INT(10) NOT "
    "NULL, "
    "Name CHAR(100), Number INT(3))",
    "CREATE TABLE data (DATA_ID INT(100) NOT NULL PRIMARY KEY AUTO_INCREMENT, CHANNEL_ID INT(10) NOT NULL, "
    "DateTime DATETIME, Value DECIMAL(15,8), Status INT(3))",
};

class ArchiveTest : public ::testing::Test {
protected:
    static testsupport::MariaDbServer& server() { return testsupport::MariaDbEnvironment::server(); }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        database_ = "kv_";
        for (char c : std::string(info->test_suite_name()) + "_" + info->name()) {
            database_ +=
                std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
        }
        database_ = database_.substr(0, 64);
        server().dropDatabaseIfExists(database_);
        server().createDatabase(database_);
        for (std::string_view statement : kArchiveTables) {
            server().runSql(statement, database_);
        }
        connection_.applyConnectionSettings(server().params(database_));
    }
    void TearDown() override {
        connection_.close();
        server().dropDatabaseIfExists(database_);
    }

    void sql(std::string_view statement) { server().runSql(statement, database_); }
    std::int64_t count(const std::string& query) { return server().query(query, database_).integer(0, 0); }
    // The first column of every row, as texts.
    std::vector<std::string> column(const std::string& query) {
        const auto result = server().query(query, database_);
        std::vector<std::string> values;
        for (std::size_t r = 0; r < result.rowCount(); ++r) {
            values.emplace_back(result.text(r, 0));
        }
        return values;
    }
    // The statements the server received from `mark` on, from every connection but the administrator's.
    std::vector<std::string> statementsSince(std::size_t mark) { return server().readGeneralLog(mark); }

    const std::string& database() const { return database_; }

    SharedConnection connection_;

private:
    std::string database_;
};

} // namespace korvana::testing
