/*
 * Admits or refuses an event by counting the rows its key has left in rate_events within the
 * window.
 */
#include "domain/RateLimiter.h"

#include "db/Database.h"
#include "db/Transaction.h"

namespace corvane {

namespace {
// A window passed to allow must not be longer than this, or purging drops events that still count.
constexpr std::int64_t kLongestWindowMs = 24 * 60 * 60 * 1000;
} // namespace

RateLimiter::RateLimiter(db::Database &db)
    : m_db(db)
{ }

bool RateLimiter::allow(const std::string &key, int limit, std::int64_t windowMs, std::int64_t nowMs)
{
    db::Transaction tx(m_db);
    auto count = m_db.prepare("SELECT COUNT(*) FROM rate_events WHERE key = ? AND at > ?");
    count.bind(1, key).bind(2, nowMs - windowMs);
    count.step();
    // A refused call adds no row, so retrying does not prolong the wait.
    if (count.getInt(0) >= limit) {
        return false;
    }
    m_db.prepare("INSERT INTO rate_events (key, at) VALUES (?, ?)").bind(1, key).bind(2, nowMs).run();
    tx.commit();
    return true;
}

void RateLimiter::purgeExpired(std::int64_t nowMs)
{
    m_db.prepare("DELETE FROM rate_events WHERE at <= ?").bind(1, nowMs - kLongestWindowMs).run();
}

} // namespace corvane
