#pragma once

#include <stdexcept>
#include <string>

namespace corvane::db {

// Database failures are not expected in normal operation; they travel as exceptions
// up to the HTTP boundary, which logs them and answers a generic 500.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string &message)
        : std::runtime_error(message)
    { }
};

// The database server cannot be reached (down, restarting, connection lost): a passing state,
// answered with 503 and Retry-After instead of 500.
class DbUnavailable : public DbError {
public:
    using DbError::DbError;
};

} // namespace corvane::db
