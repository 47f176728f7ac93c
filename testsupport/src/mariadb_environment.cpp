#include "testsupport/mariadb_environment.h"

#include <stdexcept>

namespace testsupport {

namespace {
// The environment that is set up in this test binary (GoogleTest runs one at a time).
MariaDbServer* activeServer = nullptr;
} // namespace

MariaDbServer& MariaDbEnvironment::server() {
    if (activeServer == nullptr) {
        throw std::logic_error("no private MariaDB server: register MariaDbEnvironment in the test binary");
    }
    return *activeServer;
}

void MariaDbEnvironment::SetUp() {
    try {
        server_ = std::make_unique<MariaDbServer>();
        server_->start();
    } catch (const std::exception& e) {
        server_.reset();
        GTEST_FAIL() << "private MariaDB server: " << e.what();
    }
    activeServer = server_.get();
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
