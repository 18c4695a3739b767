/*
 * Keeps the answers to writes in the database, one row per user and key, and replays them to
 * retries. Within one transaction the key is locked first, then looked up; only when nothing is
 * found is there a new answer to remember.
 */
#include "http/Idempotency.h"

#include "db/Database.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "http/Envelope.h"

namespace corvane::http::idempotency {

std::string requestHash(const HttpRequest &request)
{
    // Headers take no part, so a retry that differs only in its headers still matches.
    return crypto::hashSecret(request.method + '\n' + request.target + '\n' + request.body);
}

void lockKey(Env &env, const std::string &userId, const std::string &key)
{
    env.db.lockName(userId + '\n' + key);
}

std::optional<HttpResponse> lookup(Env &env, const std::string &userId, const std::string &key, const std::string &hash)
{
    // The strict comparison mirrors the <= in purgeExpired: a row exactly 30 days old is ignored
    // here and deleted there.
    auto stmt = env.db.prepare(
        "SELECT request_hash, status, response FROM idempotency_keys WHERE user_id = ? AND key = ? AND created_at > ?");
    stmt.bind(1, userId).bind(2, key).bind(3, env.clock.nowMs() - kRetentionMs);
    if (!stmt.step()) {
        return std::nullopt;
    }
    if (stmt.getText(0) != hash) {
        return failure({ErrorKind::Unprocessable, "幂等键已用于另一个请求"});
    }
    HttpResponse stored;
    // Only the status and body were stored; the content type is the default of HttpResponse.
    stored.status = static_cast<int>(stmt.getInt(1));
    stored.body = stmt.getText(2);
    stored.headers.emplace_back("Idempotent-Replayed", "true");
    return stored;
}

void remember(
    Env &env, const std::string &userId, const std::string &key, const std::string &hash, const HttpResponse &response)
{
    // An expired row may still hold this key until it is purged, so the insert overwrites it
    // instead of failing on the conflict.
    env.db
        .prepare("INSERT INTO idempotency_keys (user_id, key, request_hash, status, response, created_at) "
                 "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, key) DO UPDATE SET "
                 "request_hash = excluded.request_hash, status = excluded.status, response = excluded.response, "
                 "created_at = excluded.created_at")
        .bind(1, userId)
        .bind(2, key)
        .bind(3, hash)
        .bind(4, response.status)
        .bind(5, response.body)
        .bind(6, env.clock.nowMs())
        .run();
}

void purgeExpired(Env &env)
{
    env.db.prepare("DELETE FROM idempotency_keys WHERE created_at <= ?")
        .bind(1, env.clock.nowMs() - kRetentionMs)
        .run();
}

} // namespace corvane::http::idempotency
