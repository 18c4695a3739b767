#pragma once

#include <cstdint>
#include <string>

#include "domain/kernel/Result.h"

namespace corvane {

namespace db {
class Database;
}

// Sliding-window counter per key, kept in the database: a restart must not reset the limits
// on mailing codes, and every process sharing the database sees the same counts.
class RateLimiter {
public:
    struct Admission {
        bool allowed = false;
        // When refused: how long until the oldest event in the window leaves it.
        std::int64_t retryAfterMs = 0;
    };

    explicit RateLimiter(db::Database &db);

    // Allowed (and counted) when fewer than `limit` events for `key` happened in the last `windowMs`.
    Admission admit(const std::string &key, int limit, std::int64_t windowMs, std::int64_t nowMs);
    bool allow(const std::string &key, int limit, std::int64_t windowMs, std::int64_t nowMs);
    // Drops events older than any window in use.
    void purgeExpired(std::int64_t nowMs);

private:
    db::Database &m_db;
};

// 429 with Retry-After and the wait in the message: "<what>，请 N 秒后再试" (minutes from a minute on).
DomainError tooManyRequests(const std::string &what, std::int64_t waitMs);

} // namespace corvane
