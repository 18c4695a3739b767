/*
 * Slows down repeated password failures with one row per key in sign_in_failures. keysFor builds
 * the account and client keys, check reads the latest retry_at among them before a try, and
 * recordFailure raises the count and sets the next retry_at. forgiveAccount and purgeExpired
 * delete rows, which puts a key back to no misses.
 */
#include "domain/SignInThrottle.h"

#include <algorithm>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/Clock.h"

namespace corvane::signinthrottle {

namespace {

// How long the next try waits after `failures` misses.
std::int64_t waitAfter(int failures, const Policy &policy)
{
    if (failures >= policy.lockAfter) {
        return kLockMs;
    }
    if (failures <= policy.freeFailures) {
        return 0;
    }
    // 1 s, 2 s, 4 s … doubling, never past the lock.
    const int steps = std::min(failures - policy.freeFailures - 1, 20);
    // Per account, misses 1 to 5 are free, 6 to 9 wait 1, 2, 4 and 8 s, and the 10th locks. Per
    // client, miss 30 waits 512 s, while miss 31 would wait 1024 s and is cut to the 900 s lock.
    return std::min<std::int64_t>(1000LL << steps, kLockMs);
}

} // namespace

std::vector<Key> keysFor(const std::string &email, const std::string &clientAddress)
{
    return {{"account:" + email, kPerAccount}, {"client:" + clientAddress, kPerClient}};
}

std::optional<DomainError> check(Env &env, const std::vector<Key> &keys)
{
    const std::int64_t now = env.clock.nowMs();
    std::int64_t waitMs = 0;
    for (const auto &key : keys) {
        auto stmt = env.db.prepare("SELECT retry_at FROM sign_in_failures WHERE key = ?");
        stmt.bind(1, key.name);
        if (stmt.step()) {
            waitMs = std::max(waitMs, stmt.getInt(0) - now);
        }
    }
    if (waitMs <= 0) {
        return std::nullopt;
    }
    // Rounds up, so nobody is told to return too early: 1 ms left becomes 1 s, and 61 s reads as 2
    // minutes. The error itself carries the seconds.
    const std::int64_t seconds = (waitMs + 999) / 1000;
    const std::string wait
        = seconds >= 60 ? std::to_string((seconds + 59) / 60) + " 分钟" : std::to_string(seconds) + " 秒";
    return DomainError {ErrorKind::TooManyRequests, "尝试次数过多，请 " + wait + "后再试", seconds};
}

void recordFailure(Env &env, const std::vector<Key> &keys)
{
    const std::int64_t now = env.clock.nowMs();
    db::Transaction tx(env.db);
    for (const auto &key : keys) {
        int failures = 1;
        {
            auto stmt = env.db.prepare("SELECT failures, last_failure_at FROM sign_in_failures WHERE key = ?");
            stmt.bind(1, key.name);
            // With no row, or a last miss an hour old or more, the count starts again at 1.
            if (stmt.step() && now - stmt.getInt(1) < kForgetAfterMs) {
                failures = static_cast<int>(stmt.getInt(0)) + 1;
            }
        }
        env.db
            .prepare("INSERT INTO sign_in_failures (key, failures, last_failure_at, retry_at) VALUES (?, ?, ?, ?) "
                     "ON CONFLICT(key) DO UPDATE SET failures = excluded.failures, "
                     "last_failure_at = excluded.last_failure_at, retry_at = excluded.retry_at")
            .bind(1, key.name)
            .bind(2, failures)
            .bind(3, now)
            .bind(4, now + waitAfter(failures, key.policy))
            .run();
    }
    tx.commit();
}

void forgiveAccount(Env &env, const std::string &email)
{
    // The key must be spelled as keysFor spells it, from the same form of the address, or no row
    // is deleted.
    env.db.prepare("DELETE FROM sign_in_failures WHERE key = ?").bind(1, "account:" + email).run();
}

void purgeExpired(Env &env)
{
    const std::int64_t now = env.clock.nowMs();
    // Both conditions must hold, so a row whose wait is still running stays even if the forget
    // time were made shorter than the lock.
    env.db.prepare("DELETE FROM sign_in_failures WHERE last_failure_at < ? AND retry_at < ?")
        .bind(1, now - kForgetAfterMs)
        .bind(2, now)
        .run();
}

} // namespace corvane::signinthrottle
