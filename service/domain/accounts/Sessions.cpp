/*
 * Opens, checks, renews and ends sign-in sessions. create() stores a row with the hashes of two
 * random tokens, authenticate() finds the row by the access token's hash, and refresh() swaps both
 * tokens while the session id stays the same. A used refresh token is remembered in
 * used_refresh_tokens, which lets refresh() tell a quick retry from a late replay. Ending a
 * session deletes its row and announces it in one transaction; apart from revoke(), this goes
 * through endSessions().
 */
#include "domain/accounts/Sessions.h"

#include <boost/json/array.hpp>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/kernel/AccountEvents.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Time.h"

namespace corvane::sessions {

namespace json = boost::json;

namespace {

constexpr std::int64_t kLastUsedResolutionMs = 60 * 1000;
const char *const kExpired = "登录已过期，请重新登录";

// Filled by column position, so a query given to endSessions() must select the user id first and
// the session id second. Both are strings, and a swap would still compile.
struct Ended {
    std::string userId;
    std::string sessionId;
};

// Ends the sessions a query names (user id, session id), each announced to its account's
// streams in the same transaction. Outside a caller's transaction each session is one of its
// own, so a purge never holds many accounts at once.
void endSessions(Env &env, db::Statement which)
{
    // The rows are read to the end before the first deletion, so the query is not still stepping
    // through a table that is being changed.
    std::vector<Ended> ended;
    while (which.step()) {
        ended.push_back({which.getText(0), which.getText(1)});
    }
    for (const auto &session : ended) {
        db::Transaction tx(env.db);
        env.db.prepare("DELETE FROM sessions WHERE id = ?").bind(1, session.sessionId).run();
        events::sessionEnded(env, session.userId, session.sessionId);
        tx.commit();
    }
}

} // namespace

// Adds a row without looking for an earlier session of the same device. Only hashes are stored, so
// the returned pair is the caller's one chance to hand the tokens out.
TokenPair create(Env &env, const std::string &userId, const std::string &deviceId, const std::string &deviceName)
{
    const std::int64_t now = env.clock.nowMs();
    TokenPair pair {crypto::newToken(), crypto::newToken(), crypto::newId()};
    env.db
        .prepare("INSERT INTO sessions (id, user_id, device_id, device_name, access_hash, access_expires_at, "
                 "refresh_hash, refresh_expires_at, created_at, last_used_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, pair.sessionId)
        .bind(2, userId)
        .bind(3, deviceId)
        .bind(4, deviceName)
        .bind(5, crypto::hashSecret(pair.accessToken))
        .bind(6, now + kAccessLifetimeMs)
        .bind(7, crypto::hashSecret(pair.refreshToken))
        .bind(8, now + kRefreshLifetimeMs)
        .bind(9, timeutil::formatIso(now))
        .bind(10, now)
        .run();
    return pair;
}

// The role comes from the users row on each call, so a changed role counts from the next request
// on. A token is refused from the very millisecond of its expiry.
std::optional<AuthContext> authenticate(Env &env, const std::string &accessToken)
{
    const std::int64_t now = env.clock.nowMs();
    auto stmt = env.db.prepare("SELECT s.id, s.user_id, u.role, s.last_used_at FROM sessions s "
                               "JOIN users u ON u.id = s.user_id WHERE s.access_hash = ? AND s.access_expires_at > ?");
    stmt.bind(1, crypto::hashSecret(accessToken)).bind(2, now);
    if (!stmt.step()) {
        return std::nullopt;
    }
    // The query yields the session id first, the struct starts with the user id: hence columns 1,
    // 0, 2.
    AuthContext auth {stmt.getText(1), stmt.getText(0), stmt.getText(2)};
    const std::int64_t lastUsed = stmt.getInt(3);
    // At 60,000 ms since the last write nothing happens, at 60,001 the time is stored. The guest
    // purge reads this field too, so it may see a time up to a minute old.
    if (now - lastUsed > kLastUsedResolutionMs) {
        // Coarse on purpose: a write per request would cost more than the field is worth.
        env.db.prepare("UPDATE sessions SET last_used_at = ? WHERE id = ?").bind(1, now).bind(2, auth.sessionId).run();
    }
    return auth;
}

// Looks at the row alone: a session past its refresh expiry still counts as live until
// purgeExpired() removes it.
bool isLive(Env &env, const std::string &sessionId)
{
    auto stmt = env.db.prepare("SELECT 1 FROM sessions WHERE id = ?");
    stmt.bind(1, sessionId);
    return stmt.step();
}

// Tries three cases in order: a used token inside the grace time gets the earlier pair, a used
// token otherwise ends its session, and a current token is rotated. The used-token tests come
// first because a rotated token no longer matches its session row.
Result<TokenPair> refresh(Env &env, const std::string &refreshToken)
{
    const std::int64_t now = env.clock.nowMs();
    const std::string hash = crypto::hashSecret(refreshToken);
    db::Transaction tx(env.db);
    std::optional<std::string> reusedSession;
    std::optional<std::string> earlierPair;
    std::optional<std::string> sessionId;
    {
        // Instances sharing PostgreSQL may renew the same token at once: the session row is
        // locked first, so the second waits for the first and then reads its rotation below.
        std::string sql = "SELECT id FROM sessions WHERE refresh_hash = ? AND refresh_expires_at > ?";
        sql += env.db.forUpdate();
        auto current = env.db.prepare(sql);
        current.bind(1, hash).bind(2, now);
        if (current.step()) {
            sessionId = current.getText(0);
        }
    }
    {
        auto reused
            = env.db.prepare("SELECT session_id, rotated_at, sealed_pair FROM used_refresh_tokens WHERE hash = ?");
        reused.bind(1, hash);
        if (reused.step()) {
            reusedSession = reused.getText(0);
            // A retry 30,000 ms after the rotation still gets the pair, one at 30,001 does not. If
            // the pair is too old or already cleared by purgeExpired(), earlierPair stays empty
            // and the token is treated as a replay.
            if (now - reused.getInt(1) <= kRenewalGraceMs && !reused.isNull(2)) {
                earlierPair = crypto::openWithSecret(refreshToken, reused.getView(2));
            }
        }
    }
    if (reusedSession && earlierPair) {
        const auto split = earlierPair->find('\n');
        // The session may have been ended since the rotation; without this check the answer would
        // hold tokens that no row accepts. Nothing has been written, so no commit is needed.
        if (split != std::string::npos && isLive(env, *reusedSession)) {
            return TokenPair {earlierPair->substr(0, split), earlierPair->substr(split + 1), *reusedSession};
        }
        return unauthorized(kExpired);
    }
    if (reusedSession) {
        // A rotated token came back: someone holds a copy. End the session for both holders.
        auto which = env.db.prepare("SELECT user_id, id FROM sessions WHERE id = ?");
        which.bind(1, *reusedSession);
        endSessions(env, std::move(which));
        // Committed although the request fails, otherwise the revocation would be undone with the
        // transaction.
        tx.commit();
        return unauthorized(kExpired);
    }
    // Neither current nor remembered as used: the token is unknown or has expired.
    if (!sessionId) {
        return unauthorized(kExpired);
    }
    TokenPair pair {crypto::newToken(), crypto::newToken(), *sessionId};
    // Remembers the old token before its hash is overwritten below. It was issued no later than
    // now with the same 30-day lifetime, so this record lasts at least as long as the token would
    // have. The new pair is sealed with the old refresh token itself, so a retry brings along the
    // secret that opens it.
    env.db
        .prepare("INSERT INTO used_refresh_tokens (hash, session_id, expires_at, rotated_at, sealed_pair) "
                 "VALUES (?, ?, ?, ?, ?)")
        .bind(1, hash)
        .bind(2, pair.sessionId)
        .bind(3, now + kRefreshLifetimeMs)
        .bind(4, now)
        .bind(5, crypto::sealWithSecret(refreshToken, pair.accessToken + "\n" + pair.refreshToken))
        .run();
    // The old access token stops working at once, even if its hour was not over. The refresh
    // expiry starts again from now, so a session renewed within every 30 days goes on.
    env.db
        .prepare("UPDATE sessions SET access_hash = ?, access_expires_at = ?, refresh_hash = ?, "
                 "refresh_expires_at = ?, last_used_at = ? WHERE id = ?")
        .bind(1, crypto::hashSecret(pair.accessToken))
        .bind(2, now + kAccessLifetimeMs)
        .bind(3, crypto::hashSecret(pair.refreshToken))
        .bind(4, now + kRefreshLifetimeMs)
        .bind(5, now)
        .bind(6, pair.sessionId)
        .run();
    tx.commit();
    return pair;
}

// The most recently used sessions come first and the limit cuts off the rest. The caller's own
// session can be among those cut, which is why currentSessionId is given separately.
json::object list(Env &env, const AuthContext &auth, std::int64_t limit)
{
    auto stmt = env.db.prepare("SELECT id, device_name, last_used_at, created_at FROM sessions WHERE user_id = ? "
                               "ORDER BY last_used_at DESC LIMIT ?");
    stmt.bind(1, auth.userId).bind(2, limit);
    json::array sessions;
    while (stmt.step()) {
        json::object session;
        session["id"] = stmt.getText(0);
        session["deviceName"] = stmt.getText(1);
        session["lastUsedAt"] = timeutil::formatIso(stmt.getInt(2));
        session["createdAt"] = stmt.getText(3);
        session["current"] = stmt.getText(0) == auth.sessionId;
        sessions.push_back(std::move(session));
    }
    return json::object {{"sessions", std::move(sessions)}, {"currentSessionId", auth.sessionId}};
}

Status revoke(Env &env, const AuthContext &auth, const std::string &sessionId)
{
    db::Transaction tx(env.db);
    // The user id in the condition confines this to the caller's own sessions: another account's
    // session id gets the same answer as one that does not exist.
    env.db.prepare("DELETE FROM sessions WHERE id = ? AND user_id = ?").bind(1, sessionId).bind(2, auth.userId).run();
    if (env.db.changes() == 0) {
        return notFound("会话不存在");
    }
    events::sessionEnded(env, auth.userId, sessionId);
    tx.commit();
    return Ok {};
}

// The outer transaction takes in those of endSessions(), so the other sessions end together or not
// at all. The caller's own session is left out by its id.
void revokeOthers(Env &env, const AuthContext &auth)
{
    db::Transaction tx(env.db);
    auto which = env.db.prepare("SELECT user_id, id FROM sessions WHERE user_id = ? AND id <> ?");
    which.bind(1, auth.userId).bind(2, auth.sessionId);
    endSessions(env, std::move(which));
    tx.commit();
}

// Ends the account's sessions as one unit, including the one a caller may be using.
void revokeAll(Env &env, const std::string &userId)
{
    db::Transaction tx(env.db);
    auto which = env.db.prepare("SELECT user_id, id FROM sessions WHERE user_id = ?");
    which.bind(1, userId);
    endSessions(env, std::move(which));
    tx.commit();
}

// Goes by the refresh expiry, since a session whose access token alone has run out can still be
// renewed. No transaction is opened here, so endSessions() commits session by session, and an
// interrupted purge keeps what it has done.
void purgeExpired(Env &env)
{
    const std::int64_t now = env.clock.nowMs();
    auto expired = env.db.prepare("SELECT user_id, id FROM sessions WHERE refresh_expires_at <= ?");
    expired.bind(1, now);
    endSessions(env, std::move(expired));
    // From here on the token is no longer recognised as used, and refresh() answers it like an
    // unknown one without ending a session.
    env.db.prepare("DELETE FROM used_refresh_tokens WHERE expires_at <= ?").bind(1, now).run();
    // Past the grace time a sealed pair is of no use to anyone.
    env.db.prepare("UPDATE used_refresh_tokens SET sealed_pair = NULL WHERE sealed_pair IS NOT NULL AND rotated_at < ?")
        .bind(1, now - kRenewalGraceMs)
        .run();
}

} // namespace corvane::sessions
