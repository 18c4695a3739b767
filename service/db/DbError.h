#pragma once

#include <stdexcept>
#include <string>

namespace corvane::db {

// SQLite failures are not expected in normal operation; they travel as exceptions
// up to the HTTP boundary, which logs them and answers a generic 500.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string &message)
        : std::runtime_error(message)
    { }
};

} // namespace corvane::db
