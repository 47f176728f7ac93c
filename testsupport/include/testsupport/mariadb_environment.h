// MariaDbEnvironment: one private MariaDB server per test binary, as a GoogleTest environment.
//
// Register it once in the test binary:
//   static auto* const kMariaDb = ::testing::AddGlobalTestEnvironment(new testsupport::MariaDbEnvironment);
// and reach the running server from the tests with MariaDbEnvironment::server().
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "testsupport/mariadb_server.h"

namespace testsupport {

class MariaDbEnvironment : public ::testing::Environment {
public:
    // The server of the environment that is set up; throws std::logic_error outside SetUp..TearDown.
    static MariaDbServer& server();

    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<MariaDbServer> server_;
};

} // namespace testsupport
