/*
 * Makes sure the client library is initialised once per process and that each calling thread is
 * registered with it until the thread ends.
 */
#include "common/mysql_library.h"

#include <mysql.h>

#include <mutex>

#include "common/mysql_error.h"

namespace common {

namespace {

// Registers one thread with the client library for its lifetime.
class ThreadRegistration {
public:
    ThreadRegistration() {
        if (mysql_thread_init() != 0) {
            throw DbError(0, "MySQL client library: mysql_thread_init failed");
        }
    }
    ~ThreadRegistration() { mysql_thread_end(); }
    ThreadRegistration(const ThreadRegistration&) = delete;
    ThreadRegistration& operator=(const ThreadRegistration&) = delete;
};

void initialiseLibrary() {
    static std::once_flag once;
    static int result = 0;
    // The result of the one attempt is kept, so after a failure every later call throws again
    // without retrying.
    std::call_once(once, [] { result = mysql_library_init(0, nullptr, nullptr); });
    if (result != 0) {
        throw DbError(0, "MySQL client library: mysql_library_init failed");
    }
}

} // namespace

void prepareMySqlClientThread() {
    initialiseLibrary();
    // Built on the first call in each thread and torn down when the thread ends; if construction
    // throws, the next call in that thread tries again.
    thread_local ThreadRegistration registration;
}

} // namespace common
