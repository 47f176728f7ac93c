// Process and thread set-up of the MySQL client library (MariaDB Connector/C).
#pragma once

namespace common {

// Makes the client library ready for the calling thread: initialises the library once per
// process (thread-safe) and registers the calling thread with it; the registration is released
// when the thread ends. Every operation of this layer calls it itself; code that uses the C API
// directly calls it before its first client call on a thread.
void prepareMySqlClientThread();

} // namespace common
