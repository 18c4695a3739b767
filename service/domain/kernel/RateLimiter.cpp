/*
 * Admits or refuses events per key by counting rows of rate_events inside a sliding window.
 * Counting and inserting happen in one transaction under a lock named after the key. Refused calls
 * leave no row, so asking again does not lengthen the wait.
 */
#include "domain/kernel/RateLimiter.h"

#include <algorithm>

#include "db/Database.h"
#include "db/Transaction.h"

namespace corvane {

namespace {
// No window passed to admit may be longer than this, or purgeExpired deletes events that still
// count.
constexpr std::int64_t kLongestWindowMs = 24 * 60 * 60 * 1000;
} // namespace

RateLimiter::RateLimiter(db::Database &db)
    : m_db(db)
{ }

RateLimiter::Admission RateLimiter::admit(const std::string &key, int limit, std::int64_t windowMs, std::int64_t nowMs)
{
    db::Transaction tx(m_db);
    // Instances counting the same key at once take turns, so none of them lets one more through.
    m_db.lockName("rate\n" + key);
    auto count = m_db.prepare("SELECT COUNT(*) FROM rate_events WHERE key = ? AND at > ?");
    count.bind(1, key).bind(2, nowMs - windowMs);
    count.step();
    const std::int64_t inWindow = count.getInt(0);
    if (inWindow >= limit) {
        // One more fits once the event that many places from the newest has left the window.
        auto oldest = m_db.prepare("SELECT at FROM rate_events WHERE key = ? AND at > ? ORDER BY at LIMIT 1 OFFSET ?");
        // With a limit of 5 and 7 events in the window the offset is 2: once the third oldest
        // leaves, 4 remain. A limit of 0 points past the last row, and the whole window is the
        // answer.
        oldest.bind(1, key).bind(2, nowMs - windowMs).bind(3, inWindow - limit);
        const std::int64_t leavesAt = oldest.step() ? oldest.getInt(0) + windowMs : nowMs + windowMs;
        return {false, std::max<std::int64_t>(leavesAt - nowMs, 1)};
    }
    m_db.prepare("INSERT INTO rate_events (key, at) VALUES (?, ?)").bind(1, key).bind(2, nowMs).run();
    tx.commit();
    return {true, 0};
}

bool RateLimiter::allow(const std::string &key, int limit, std::int64_t windowMs, std::int64_t nowMs)
{
    return admit(key, limit, windowMs, nowMs).allowed;
}

void RateLimiter::purgeExpired(std::int64_t nowMs)
{
    m_db.prepare("DELETE FROM rate_events WHERE at <= ?").bind(1, nowMs - kLongestWindowMs).run();
}

DomainError tooManyRequests(const std::string &what, std::int64_t waitMs)
{
    // Both roundings go up: 1200 ms becomes 2 seconds, and 61 seconds reads as 2 minutes while
    // retryAfterSeconds stays 61.
    const std::int64_t seconds = std::max<std::int64_t>((waitMs + 999) / 1000, 1);
    const std::string wait
        = seconds >= 60 ? std::to_string((seconds + 59) / 60) + " 分钟" : std::to_string(seconds) + " 秒";
    return DomainError {ErrorKind::TooManyRequests, what + "，请 " + wait + "后再试", seconds};
}

} // namespace corvane
