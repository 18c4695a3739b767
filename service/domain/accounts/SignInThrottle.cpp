/*
 * Slows down repeated sign-in tries by keeping one row per key in sign_in_failures: a miss count,
 * the time of the last miss and the moment the next try is allowed. `begin` refuses a try or
 * counts it up front, and `takeBack` or `forgiveAccount` corrects the count afterwards. `begin`
 * and `takeBack` both read a row and then write it, so they take the key's named lock first and
 * work inside a transaction.
 */
#include "domain/accounts/SignInThrottle.h"

#include <algorithm>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/RateLimiter.h"

namespace corvane::signinthrottle {

namespace {

// How long the next try waits after `failures` misses.
std::int64_t waitAfter(int failures, const Policy &policy)
{
    // With kPerAccount {5, 10}, misses 1 to 5 wait 0, the 6th 1 s, the 7th 2 s, the 9th 8 s, and
    // the 10th gets the full 15 minutes.
    if (failures >= policy.lockAfter) {
        return kLockMs;
    }
    if (failures <= policy.freeFailures) {
        return 0;
    }
    // 1 s, 2 s, 4 s … doubling, never past the lock.
    const int steps = std::min(failures - policy.freeFailures - 1, 20);
    // Under kPerClient the 31st miss would give 1024 s, so the 900 s of the lock already apply
    // there.
    return std::min<std::int64_t>(1000LL << steps, kLockMs);
}

// Instances sharing PostgreSQL count one key in turn, so none of them lets an extra try through.
void lockKey(Env &env, const Key &key)
{
    env.db.lockName("sign-in\n" + key.name);
}

} // namespace

std::vector<Key> keysFor(const std::string &email, const std::string &clientAddress)
{
    return {{"account:" + email, kPerAccount}, {"client:" + clientAddress, kPerClient}};
}

std::optional<DomainError> begin(Env &env, const std::vector<Key> &keys)
{
    const std::int64_t now = env.clock.nowMs();
    db::Transaction tx(env.db);
    std::int64_t waitMs = 0;
    std::vector<int> counts;
    for (const auto &key : keys) {
        lockKey(env, key);
        auto stmt = env.db.prepare("SELECT failures, last_failure_at, retry_at FROM sign_in_failures WHERE key = ?");
        stmt.bind(1, key.name);
        int earlier = 0;
        if (stmt.step()) {
            // The longest wait among the keys decides, so the time reported to the caller
            // satisfies both account and client.
            waitMs = std::max(waitMs, stmt.getInt(2) - now);
            // An hour after the last miss the old count is dropped and this try becomes miss
            // number 1.
            if (now - stmt.getInt(1) < kForgetAfterMs) {
                earlier = static_cast<int>(stmt.getInt(0));
            }
        }
        counts.push_back(earlier + 1);
    }
    // Tested only after every key is read and before any write, so retrying too early does not
    // lengthen the wait.
    if (waitMs > 0) {
        return tooManyRequests("尝试次数过多", waitMs);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        env.db
            .prepare("INSERT INTO sign_in_failures (key, failures, last_failure_at, retry_at) VALUES (?, ?, ?, ?) "
                     "ON CONFLICT(key) DO UPDATE SET failures = excluded.failures, "
                     "last_failure_at = excluded.last_failure_at, retry_at = excluded.retry_at")
            .bind(1, keys[i].name)
            .bind(2, counts[i])
            .bind(3, now)
            .bind(4, now + waitAfter(counts[i], keys[i].policy))
            .run();
    }
    tx.commit();
    return std::nullopt;
}

void takeBack(Env &env, const std::vector<Key> &keys)
{
    db::Transaction tx(env.db);
    for (const auto &key : keys) {
        lockKey(env, key);
        int failures = 0;
        std::int64_t lastFailureAt = 0;
        {
            auto stmt = env.db.prepare("SELECT failures, last_failure_at FROM sign_in_failures WHERE key = ?");
            stmt.bind(1, key.name);
            if (!stmt.step()) {
                continue; // forgiven or forgotten meanwhile
            }
            failures = std::max(static_cast<int>(stmt.getInt(0)) - 1, 0);
            lastFailureAt = stmt.getInt(1);
        }
        // The wait is rebuilt from the stored last miss, not from the present: going from 7 misses
        // to 6 shortens it from 2 s to 1 s after that moment.
        env.db.prepare("UPDATE sign_in_failures SET failures = ?, retry_at = ? WHERE key = ?")
            .bind(1, failures)
            .bind(2, lastFailureAt + waitAfter(failures, key.policy))
            .bind(3, key.name)
            .run();
    }
    tx.commit();
}

void forgiveAccount(Env &env, const std::string &email)
{
    env.db.prepare("DELETE FROM sign_in_failures WHERE key = ?").bind(1, "account:" + email).run();
}

// Both conditions must hold, so a row goes only when its wait is over and `begin` would ignore its
// count anyway.
void purgeExpired(Env &env)
{
    const std::int64_t now = env.clock.nowMs();
    env.db.prepare("DELETE FROM sign_in_failures WHERE last_failure_at < ? AND retry_at < ?")
        .bind(1, now - kForgetAfterMs)
        .bind(2, now)
        .run();
}

} // namespace corvane::signinthrottle
