// DbError: the one error type of the MySQL access layer.
#pragma once

#include <stdexcept>
#include <string>

namespace common {

// A failure of the database client or server. what() is the client's or server's own text
// (mysql_error), code() its error number (mysql_errno: 1000..1999 and above from the server,
// 2000..2999 from the client). Failures found by this layer itself (an unknown column name, a
// column text that is not a number) carry code 0 and an English text of the layer.
class DbError : public std::runtime_error {
public:
    DbError(unsigned code, const std::string& message) : std::runtime_error(message), code_(code) {}
    unsigned code() const noexcept { return code_; }

private:
    unsigned code_;
};

} // namespace common
