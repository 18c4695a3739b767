/*
 * Finds or creates the guest account of a device and clears out unused ones. forDevice() asks the
 * limiter only when the device has no account yet, so returning guests do not use up their
 * address's allowance. purgeUnused() deletes in batches, each in its own transaction.
 */
#include "domain/accounts/Guests.h"

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/accounts/Accounts.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/JobTurns.h"
#include "domain/kernel/RateLimiter.h"
#include "domain/kernel/Time.h"

namespace corvane::guests {

namespace {

constexpr std::int64_t kHourMs = 60LL * 60 * 1000;
// Small transactions, so a purge after a flood of guests holds nothing up for long.
constexpr std::int64_t kPurgeBatch = 500;

// The placeholders must keep the order of the binds in purgeUnused(). A guest without any session
// passes the session test, so age, nickname, avatar and content decide alone.
constexpr const char *kPurgeBatchSql
    = "DELETE FROM users WHERE id IN (SELECT u.id FROM users u "
      "WHERE u.role = 'GUEST' AND u.created_at < ? AND u.nickname = ? AND u.avatar IS NULL "
      "AND NOT EXISTS (SELECT 1 FROM sessions s WHERE s.user_id = u.id AND s.last_used_at >= ?) "
      "AND NOT EXISTS (SELECT 1 FROM tasks t WHERE t.user_id = u.id) "
      "AND NOT EXISTS (SELECT 1 FROM task_lists l WHERE l.user_id = u.id) "
      "AND NOT EXISTS (SELECT 1 FROM pomodoros p WHERE p.user_id = u.id) "
      "AND NOT EXISTS (SELECT 1 FROM notifications n WHERE n.user_id = u.id) "
      "AND NOT EXISTS (SELECT 1 FROM ai_preferences a WHERE a.user_id = u.id) "
      "LIMIT ?)";

} // namespace

Result<std::string> forDevice(Env &env, const std::string &deviceId, const std::string &clientAddress)
{
    if (auto existing = accounts::findGuestByDevice(env, deviceId)) {
        return *existing;
    }
    const auto admission
        = env.limiter.admit("guest-client:" + clientAddress, kNewPerClientPerHour, kHourMs, env.clock.nowMs());
    if (!admission.allowed) {
        return tooManyRequests("新建游客账号过于频繁", admission.retryAfterMs);
    }
    return accounts::createGuest(env, deviceId);
}

std::int64_t purgeUnused(Env &env)
{
    // One moment used in two forms: created_at is compared as ISO text, last_used_at as
    // milliseconds.
    const std::int64_t cutoff = env.clock.nowMs() - kUnusedForMs;
    std::int64_t purged = 0;
    for (;;) {
        db::Transaction tx(env.db);
        // Asked again for every batch. A refusal ends the loop, and the count so far is still
        // returned.
        if (!jobturns::take(env, jobturns::Job::GuestPurge)) {
            break; // another instance is at it
        }
        // Sessions, events and the rest of the account go with it (foreign keys).
        env.db.prepare(kPurgeBatchSql)
            .bind(1, timeutil::formatIso(cutoff))
            .bind(2, accounts::kGuestNickname)
            .bind(3, cutoff)
            .bind(4, kPurgeBatch)
            .run();
        const std::int64_t batch = env.db.changes();
        tx.commit();
        purged += batch;
        // A short batch means nothing is left: 1,200 unused guests go as 500, 500 and 200, while
        // 1,000 take a third, empty round to find out.
        if (batch < kPurgeBatch) {
            break;
        }
    }
    return purged;
}

} // namespace corvane::guests
