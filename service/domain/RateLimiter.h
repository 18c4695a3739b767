#pragma once

#include <cstdint>
#include <string>

namespace corvane {

namespace db {
class Database;
}

// Sliding-window counter per key, kept in the database: a restart must not reset the limits
// on mailing codes, and every process sharing the database sees the same counts.
class RateLimiter {
public:
    explicit RateLimiter(db::Database &db);

    // True (and counted) when fewer than `limit` events for `key` happened in the last `windowMs`.
    bool allow(const std::string &key, int limit, std::int64_t windowMs, std::int64_t nowMs);
    // Drops events older than any window in use.
    void purgeExpired(std::int64_t nowMs);

private:
    db::Database &m_db;
};

} // namespace corvane
