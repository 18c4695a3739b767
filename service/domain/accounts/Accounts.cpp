/*
 * Finds, creates and updates the rows behind an account: users holds the profile and password
 * hash, wechat_identities links a WeChat identity to a user. Lookups by address, device or WeChat
 * identity lead to a user id, and the other calls work from that id. No function here opens a
 * transaction, so a caller that combines several writes has to open one around them.
 */
#include "domain/accounts/Accounts.h"

#include "db/Database.h"
#include "domain/accounts/Users.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Fields.h"
#include "domain/kernel/Time.h"

namespace corvane::accounts {

namespace json = boost::json;

namespace {

constexpr std::size_t kMaxNicknameChars = 20;

// Gives an explicit JSON null for a missing value, so the key is present in the record either way.
json::value optText(const std::optional<std::string> &text)
{
    return text ? json::value(*text) : json::value(nullptr);
}

std::string nowIso(Env &env)
{
    return timeutil::formatIso(env.clock.nowMs());
}

} // namespace

std::optional<json::object> userRecord(Env &env, const std::string &userId)
{
    // The query turns the hash into a yes or no, so the hash itself never enters the record sent
    // to clients.
    auto stmt = env.db.prepare(
        "SELECT id, role, email, nickname, avatar, password_hash IS NOT NULL, created_at FROM users WHERE id = ?");
    stmt.bind(1, userId);
    if (!stmt.step()) {
        return std::nullopt;
    }
    json::object user;
    user["id"] = stmt.getText(0);
    user["role"] = stmt.getText(1);
    user["email"] = optText(stmt.getOptText(2));
    user["nickname"] = optText(stmt.getOptText(3));
    user["avatar"] = optText(stmt.getOptText(4));
    user["hasPassword"] = stmt.getInt(5) != 0;
    user["createdAt"] = stmt.getText(6);
    return user;
}

std::optional<std::string> findByEmail(Env &env, const std::string &email)
{
    // Compares the address as given. Callers pass the lower-cased, trimmed form from requireEmail,
    // and new rows must be stored in that form to be found.
    auto stmt = env.db.prepare("SELECT id FROM users WHERE email = ?");
    stmt.bind(1, email);
    return stmt.step() ? std::optional(stmt.getText(0)) : std::nullopt;
}

std::optional<std::string> findGuestByDevice(Env &env, const std::string &deviceId)
{
    // A guest that binds an address loses both the GUEST role and its device_id, so its old device
    // no longer leads to that account.
    auto stmt = env.db.prepare("SELECT id FROM users WHERE role = 'GUEST' AND device_id = ?");
    stmt.bind(1, deviceId);
    return stmt.step() ? std::optional(stmt.getText(0)) : std::nullopt;
}

std::string createGuest(Env &env, const std::string &deviceId)
{
    const std::string id = crypto::newId();
    // Read once, so created_at and updated_at start out equal.
    const std::string now = nowIso(env);
    env.db
        .prepare("INSERT INTO users (id, role, nickname, device_id, created_at, updated_at) "
                 "VALUES (?, 'GUEST', ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, kGuestNickname)
        .bind(3, deviceId)
        .bind(4, now)
        .bind(5, now)
        .run();
    return id;
}

std::string createWithEmail(Env &env, const std::string &email)
{
    const std::string id = crypto::newId();
    const std::string now = nowIso(env);
    // The local part of an address may be longer than a nickname may be.
    const std::string nickname = fields::truncateChars(email.substr(0, email.find('@')), kMaxNicknameChars);
    env.db
        .prepare("INSERT INTO users (id, role, email, nickname, created_at, updated_at) VALUES (?, 'USER', ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, email)
        .bind(3, nickname)
        .bind(4, now)
        .bind(5, now)
        .run();
    return id;
}

std::string findOrCreateForWechat(Env &env, const wechat::Identity &identity)
{
    // The key prefers the unionid and falls back to the openid. It becomes provider_user_id, the
    // value later sign-ins are matched on.
    const std::string key = identity.unionid.empty() ? identity.openid : identity.unionid;
    {
        // By the key, else by the openid alone: an app later bound to an open-platform account
        // starts sending a unionid for users first seen without one.
        auto stmt = env.db.prepare("SELECT user_id, provider_user_id FROM wechat_identities "
                                   "WHERE provider_user_id = ? OR openid = ? ORDER BY provider_user_id = ? DESC");
        // Two rows can match, one by key and one by openid alone. The descending sort puts the key
        // match first, so it wins.
        stmt.bind(1, key).bind(2, identity.openid).bind(3, key);
        if (stmt.step()) {
            const std::string userId = stmt.getText(0);
            const std::string storedKey = stmt.getText(1);
            // Say a row was stored under openid o1 and the user now arrives with o1 and unionid
            // u1: the row is found by openid and re-keyed from o1 to u1. Without a unionid the key
            // is the bare openid, and a row already stored under a unionid must keep it.
            if (storedKey != key && !identity.unionid.empty()) {
                env.db
                    .prepare(
                        "UPDATE wechat_identities SET provider_user_id = ?, unionid = ? WHERE provider_user_id = ?")
                    .bind(1, key)
                    .bind(2, identity.unionid)
                    .bind(3, storedKey)
                    .run();
            }
            return userId;
        }
    }
    const std::string id = crypto::newId();
    const std::string now = nowIso(env);
    // An avatar URL that fails the check is stored as NULL and does not stop the sign-in. Nickname
    // and avatar are copied only here, at creation; later sign-ins leave the profile as it is.
    const std::optional<std::string> avatar
        = users::isAcceptableAvatarUrl(identity.avatarUrl) ? std::optional(identity.avatarUrl) : std::nullopt;
    env.db
        .prepare(
            "INSERT INTO users (id, role, nickname, avatar, created_at, updated_at) VALUES (?, 'USER', ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, fields::truncateChars(identity.nickname, kMaxNicknameChars))
        .bind(3, avatar)
        .bind(4, now)
        .bind(5, now)
        .run();
    // Both inserts belong in the caller's transaction, as wechatLogin does it: a user row without
    // its identity row would not be found at the next sign-in, which would then create a second
    // account.
    env.db
        .prepare("INSERT INTO wechat_identities (provider_user_id, user_id, openid, unionid, created_at) "
                 "VALUES (?, ?, ?, ?, ?)")
        .bind(1, key)
        .bind(2, id)
        .bind(3, identity.openid)
        .bind(4, identity.unionid.empty() ? std::nullopt : std::optional(identity.unionid))
        .bind(5, now)
        .run();
    return id;
}

std::optional<std::string> passwordHash(Env &env, const std::string &userId)
{
    auto stmt = env.db.prepare("SELECT password_hash FROM users WHERE id = ?");
    stmt.bind(1, userId);
    // nullopt stands both for an unknown id and for an account without a password; callers cannot
    // tell them apart.
    return stmt.step() ? stmt.getOptText(0) : std::nullopt;
}

void setPasswordHash(Env &env, const std::string &userId, const std::string &hash)
{
    // Stores the text as given, so it must already be a hash. An unknown id changes no row and
    // reports nothing.
    env.db.prepare("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?")
        .bind(1, hash)
        .bind(2, nowIso(env))
        .bind(3, userId)
        .run();
}

} // namespace corvane::accounts
