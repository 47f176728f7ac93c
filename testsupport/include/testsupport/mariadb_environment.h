// MariaDbEnvironment: one private MariaDB server per test binary, as a GoogleTest environment.
//
// Register it in every test file that needs the server (the binary gets one server however many
// files do so):
//   const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();
// and reach the running server from the tests with MariaDbEnvironment::server().
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "testsupport/mariadb_server.h"

namespace testsupport {

class MariaDbEnvironment : public ::testing::Environment {
public:
    // The server of the environment that is set up; throws std::runtime_error when there is none
    // (with the reason when starting it failed), so that the asking test fails.
    static MariaDbServer& server();

    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<MariaDbServer> server_;
};

// Adds one MariaDbEnvironment to GoogleTest's global environments on the first call and returns it;
// later calls return the same one. Call it before RUN_ALL_TESTS (e.g. from a namespace-scope constant).
::testing::Environment* registerMariaDbEnvironment();

} // namespace testsupport
