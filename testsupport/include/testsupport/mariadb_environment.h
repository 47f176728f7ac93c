// MariaDbEnvironment: one private MariaDB server per test binary, as a GoogleTest environment.
//
// Register it in every test file that needs the server (the binary gets one server however many
// files do so):
//   const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();
// and reach the server from the tests with MariaDbEnvironment::server(). The server is started by
// the first test that asks for it, so tests of the same binary that never ask cost nothing; it is
// stopped and its folder removed when the test binary's environments are torn down.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "testsupport/mariadb_server.h"

namespace testsupport {

class MariaDbEnvironment : public ::testing::Environment {
public:
    // The running server, started on the first call. Throws std::runtime_error, so that the asking
    // test fails, when it cannot be started (again with the same reason on later calls) or when no
    // environment is set up.
    static MariaDbServer& server();

    void SetUp() override;
    void TearDown() override;

private:
    MariaDbServer& startedServer();

    std::mutex mutex_;
    std::unique_ptr<MariaDbServer> server_;
    std::string startFailure_;
};

// Adds one MariaDbEnvironment to GoogleTest's global environments on the first call and returns it;
// later calls return the same one. Call it before RUN_ALL_TESTS (e.g. from a namespace-scope constant).
::testing::Environment* registerMariaDbEnvironment();

} // namespace testsupport
