#include "testsupport/mariadb_environment.h"

#include <iostream>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {
// The environment that is set up in this test binary (GoogleTest runs one at a time), or why its
// server could not be started.
MariaDbServer* activeServer = nullptr;
std::string startFailure;
} // namespace

MariaDbServer& MariaDbEnvironment::server() {
    if (activeServer == nullptr) {
        throw std::runtime_error(
            startFailure.empty() ? "no private MariaDB server: register MariaDbEnvironment in the test binary"
                                 : startFailure);
    }
    return *activeServer;
}

void MariaDbEnvironment::SetUp() {
    // A failure here is reported by every test that asks for the server: a fatal failure of an
    // environment would make GoogleTest skip the tests instead of failing them.
    try {
        server_ = std::make_unique<MariaDbServer>();
        server_->start();
        activeServer = server_.get();
    } catch (const std::exception& e) {
        server_.reset();
        startFailure = std::string("private MariaDB server: ") + e.what();
        std::cerr << startFailure << '\n';
    }
}

void MariaDbEnvironment::TearDown() {
    activeServer = nullptr;
    server_.reset();
}

::testing::Environment* registerMariaDbEnvironment() {
    static ::testing::Environment* const environment =
        ::testing::AddGlobalTestEnvironment(new MariaDbEnvironment);
    return environment;
}

} // namespace testsupport
