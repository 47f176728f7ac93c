/*
 * Gives all tests of one binary a single private MariaDB server, started on first use. SetUp
 * publishes the environment in a file-level pointer that the static server() reads.
 * startedServer() starts the server under the mutex and remembers a failed start, so later callers
 * get the same error at once rather than another attempt. TearDown clears the pointer and destroys
 * the server.
 */
#include "testsupport/mariadb_environment.h"

#include <stdexcept>

namespace testsupport {

namespace {
// The environment that is set up in this test binary (GoogleTest runs one at a time).
MariaDbEnvironment* activeEnvironment = nullptr;
} // namespace

MariaDbServer& MariaDbEnvironment::server() {
    if (activeEnvironment == nullptr) {
        throw std::runtime_error("no private MariaDB server: register MariaDbEnvironment in the test binary");
    }
    return activeEnvironment->startedServer();
}

MariaDbServer& MariaDbEnvironment::startedServer() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!server_) {
        if (!startFailure_.empty()) {
            throw std::runtime_error(startFailure_);
        }
        try {
            auto server = std::make_unique<MariaDbServer>();
            server->start();
            server_ = std::move(server);
        } catch (const std::exception& e) {
            startFailure_ = std::string("private MariaDB server: ") + e.what();
            throw std::runtime_error(startFailure_);
        }
    }
    return *server_;
}

void MariaDbEnvironment::SetUp() {
    activeEnvironment = this;
}

void MariaDbEnvironment::TearDown() {
    activeEnvironment = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    server_.reset();
}

::testing::Environment* registerMariaDbEnvironment() {
    // The function-local static adds the environment only once, however often this is called, and
    // GoogleTest owns and deletes it.
    static ::testing::Environment* const environment =
        ::testing::AddGlobalTestEnvironment(new MariaDbEnvironment);
    return environment;
}

} // namespace testsupport
