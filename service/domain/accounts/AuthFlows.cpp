/*
 * Carries out the sign-in and password requests. Each flow checks its body fields first, then
 * proves the caller by code, password, WeChat identity or session, and then changes the account
 * and its sessions. Flows that hash passwords return SlowWork: a first step that computes without
 * touching env, and a finishing step that reads the result and uses the database. The two steps
 * share their result through a shared_ptr, because the flow's own locals are gone by the time they
 * run. Env is captured by reference and has to outlive them.
 */
#include "domain/accounts/AuthFlows.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/accounts/Accounts.h"
#include "domain/accounts/EmailCodes.h"
#include "domain/accounts/Guests.h"
#include "domain/accounts/SignInThrottle.h"
#include "domain/accounts/WechatAuthorization.h"
#include "domain/accounts/WechatProvider.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Fields.h"

namespace corvane::authflows {

namespace json = boost::json;

namespace {

const char *const kBadCredentials = "邮箱或密码错误";
constexpr std::size_t kMaxWechatCodeChars = 128;

Result<std::string> deviceIdOf(const json::object &body)
{
    return fields::requireString(body, "deviceId", 1, 128);
}

// Reads the user record anew, so call it after the account and session are written. If the record
// is not found, user is an empty object.
json::object signInResult(Env &env, const std::string &userId, const sessions::TokenPair &tokens)
{
    return json::object {{"accessToken", tokens.accessToken}, {"refreshToken", tokens.refreshToken},
        {"user", accounts::userRecord(env, userId).value_or(json::object())}};
}

// A hash of a random password, verified against when an address has no password, so that
// both cases take the same time.
const std::string &decoyHash()
{
    // A local static is computed on first use and then kept, so later sign-ins pay for one
    // verification and no extra hashing.
    static const std::string hash = crypto::hashPassword(crypto::newToken()).value_or("");
    return hash;
}

DomainError hashingFailed()
{
    return {ErrorKind::Internal, "服务器繁忙，请稍后重试"};
}

SlowOutcome immediately(DomainError error)
{
    // The Result is spelled out because C++ applies at most one user-defined conversion
    // implicitly, and the step to SlowOutcome takes it.
    return Result<json::value>(std::move(error));
}

// A reset comes from someone who lost the password, perhaps to whoever is signed in now: every
// session ends. A set keeps the sessions unless it replaces a password (below).
enum class SessionsAfter { EndAll, EndIfReplaced };

// setPassword and resetPassword: a verified code proves the address, so the account is
// created when missing (answering otherwise would reveal which addresses exist). The hash
// comes first, so a busy service leaves the code unused for the retry. `caller` is the session
// that asked, when it sent its token.
SlowOutcome setPasswordWithCode(Env &env, const json::object &body, const char *passwordField, SessionsAfter after,
    std::optional<sessions::AuthContext> caller)
{
    auto email = fields::requireEmail(body);
    if (!email) {
        return immediately(email.error());
    }
    auto code = fields::requireCode(body);
    if (!code) {
        return immediately(code.error());
    }
    auto password = fields::requirePassword(body, passwordField);
    if (!password) {
        return immediately(password.error());
    }
    // Stays nullopt when hashing fails, which the finishing step answers with hashingFailed.
    auto hash = std::make_shared<std::optional<std::string>>();
    return SlowWork {[hash, password = *password] { *hash = crypto::hashPassword(password); },
        [&env, hash, email = *email, code = *code, after, caller = std::move(caller)]() -> Result<json::value> {
            if (auto used = emailcodes::consume(env, email, code); !used) {
                return used.error();
            }
            if (!*hash) {
                return hashingFailed();
            }
            // From here the new account, its hash, the ended sessions and the cleared misses go
            // into one commit, so no new password stands beside sessions it should have ended.
            db::Transaction tx(env.db);
            const std::string userId = accounts::findByEmail(env, email).value_or("");
            const std::string id = userId.empty() ? accounts::createWithEmail(env, email) : userId;
            // Must be read before setPasswordHash, after which the account has a hash in any case.
            // An account created just above counts as having had none.
            const bool replacesPassword = !userId.empty() && accounts::passwordHash(env, id).has_value();
            accounts::setPasswordHash(env, id, **hash);
            // Whoever knew the old password should not stay signed in; the caller's own session,
            // which just proved the address, stays. A first password replaces no secret: the
            // account's sessions were opened by code or WeChat, which this code proves no better,
            // so they all stay.
            if (after == SessionsAfter::EndAll || replacesPassword) {
                // The caller may be signed in to a different account than the one the address
                // belongs to, such as a guest. Then it has no session to spare here, and all
                // sessions of the target account end.
                if (caller && caller->userId == id) {
                    sessions::revokeOthers(env, *caller);
                } else {
                    sessions::revokeAll(env, id);
                }
            }
            // Misses made with the old password should not delay the first try with the new one.
            // Only the account key is cleared; the client address keeps its count.
            signinthrottle::forgiveAccount(env, email);
            tx.commit();
            return json::value(nullptr);
        }};
}

} // namespace

Result<json::object> guest(Env &env, const json::object &body, const ClientInfo &client)
{
    auto deviceId = deviceIdOf(body);
    if (!deviceId) {
        return deviceId.error();
    }
    // Finding or creating the guest and opening its session share one commit, so a new guest is
    // not stored without a session.
    db::Transaction tx(env.db);
    auto id = guests::forDevice(env, *deviceId, client.address);
    if (!id) {
        return id.error();
    }
    const auto tokens = sessions::create(env, *id, *deviceId, client.deviceName);
    tx.commit();
    return signInResult(env, *id, tokens);
}

Result<json::object> sendCode(Env &env, const json::object &body, const ClientInfo &client)
{
    auto email = fields::requireEmail(body);
    if (!email) {
        return email.error();
    }
    // The code goes out for the lower-cased, trimmed address, the same form the flows that consume
    // it pass in.
    return emailcodes::send(env, *email, client.address);
}

Result<json::object> emailLogin(Env &env, const json::object &body, const ClientInfo &client)
{
    auto email = fields::requireEmail(body);
    if (!email) {
        return email.error();
    }
    auto code = fields::requireCode(body);
    if (!code) {
        return code.error();
    }
    auto deviceId = deviceIdOf(body);
    if (!deviceId) {
        return deviceId.error();
    }
    // Comes after all field checks, so a request that lacks a deviceId, for example, does not use
    // up the code.
    if (auto used = emailcodes::consume(env, *email, *code); !used) {
        return used.error();
    }
    db::Transaction tx(env.db);
    const std::string existing = accounts::findByEmail(env, *email).value_or("");
    // An account is created only once the code has proved the address, so a mistyped or foreign
    // address leaves no user behind.
    const std::string id = existing.empty() ? accounts::createWithEmail(env, *email) : existing;
    const auto tokens = sessions::create(env, id, *deviceId, client.deviceName);
    tx.commit();
    return signInResult(env, id, tokens);
}

SlowOutcome passwordLogin(Env &env, const json::object &body, const ClientInfo &client)
{
    auto email = fields::requireEmail(body);
    if (!email) {
        return immediately(email.error());
    }
    auto password = fields::requireString(body, "password", 1, 128);
    if (!password) {
        return immediately(password.error());
    }
    auto deviceId = deviceIdOf(body);
    if (!deviceId) {
        return immediately(deviceId.error());
    }
    auto keys = signinthrottle::keysFor(*email, client.address);
    // begin already counts this try as a miss for both keys, so tries running side by side see
    // each other's counts. It follows the field checks, so a malformed body costs no miss.
    if (auto wait = signinthrottle::begin(env, keys)) {
        // Holds the refusal back for at most a second: a 900 s lock gives a 1000 ms delay. The
        // answer itself still carries the full 900 s.
        const auto delay = std::chrono::milliseconds(std::min<std::int64_t>(wait->retryAfterSeconds * 1000, 1000));
        return DelayedAnswer {delay, *wait};
    }
    const auto userId = accounts::findByEmail(env, *email);
    // An unknown address and an account without a password both give nullopt here and end in the
    // same bad-credentials answer.
    const auto hash = userId ? accounts::passwordHash(env, *userId) : std::nullopt;
    // An unknown address is checked against a decoy hash: both cases cost the same.
    auto matches = std::make_shared<bool>(false);
    // The verification stands before has_value in the &&; the other way round, a missing hash
    // would skip it and answer faster. has_value then keeps a match with the decoy from counting
    // as a sign-in.
    return SlowWork {[matches, hash, password = *password] {
                         *matches = crypto::verifyPassword(hash.value_or(decoyHash()), password) && hash.has_value();
                     },
        [&env, matches, userId, email = *email, deviceId = *deviceId, client, keys]() -> Result<json::value> {
            if (!*matches) {
                return unauthorized(kBadCredentials); // counted as a miss when it began
            }
            // Withdraws the miss that begin counted for both keys. forgiveAccount then clears the
            // account's earlier misses, while the client's earlier ones remain.
            signinthrottle::takeBack(env, keys);
            signinthrottle::forgiveAccount(env, email);
            // userId can be dereferenced because a match requires a stored hash, and a hash is
            // looked up only for a known user.
            const auto tokens = sessions::create(env, *userId, deviceId, client.deviceName);
            return json::value(signInResult(env, *userId, tokens));
        },
        false, [&env, keys] { signinthrottle::takeBack(env, keys); }};
}

SlowOutcome wechatLogin(Env &env, const json::object &body, const ClientInfo &client)
{
    auto code = fields::requireString(body, "code", 1, kMaxWechatCodeChars);
    if (!code) {
        return immediately(code.error());
    }
    auto type = fields::optionalString(body, "type", 1, 16);
    if (!type) {
        return immediately(type.error());
    }
    // The type is only validated here; it plays no part in the exchange or the session below.
    if (auto checked = wechat::checkType(*type); !checked) {
        return immediately(checked.error());
    }
    auto deviceId = deviceIdOf(body);
    if (!deviceId) {
        return immediately(deviceId.error());
    }
    // Shared by both ways of exchanging the code. It copies deviceId and client because it may run
    // after this function has returned.
    auto signIn
        = [&env, deviceId = *deviceId, client](const Result<wechat::Identity> &identity) -> Result<json::value> {
        if (!identity) {
            return identity.error();
        }
        // The identity may create a user and its WeChat row; together with the session they are
        // committed as one.
        db::Transaction tx(env.db);
        const std::string id = accounts::findOrCreateForWechat(env, identity.value());
        const auto tokens = sessions::create(env, id, deviceId, client.deviceName);
        tx.commit();
        return json::value(signInResult(env, id, tokens));
    };
    // With a callable, the exchange becomes the slow step and signIn finishes from its result.
    // Without one, the exchange runs right here and its answer is returned directly.
    if (auto exchange = env.wechat.exchangeOffLoop(*code)) {
        // The inner Result holds the identity or its error; the outer optional is empty until the
        // slow step fills it, so the finishing step must not run earlier.
        auto identity = std::make_shared<std::optional<Result<wechat::Identity>>>();
        return SlowWork {[identity, exchange] { identity->emplace(exchange()); },
            [identity, signIn] { return signIn(**identity); }, true};
    }
    return signIn(env.wechat.exchange(env, *code));
}

Result<json::object> refresh(Env &env, const json::object &body)
{
    auto token = fields::requireString(body, "refreshToken", 1, 256);
    if (!token) {
        return token.error();
    }
    auto pair = sessions::refresh(env, *token);
    if (!pair) {
        return pair.error();
    }
    // Returns the token pair only; unlike a sign-in, it carries no user record.
    return json::object {{"accessToken", pair->accessToken}, {"refreshToken", pair->refreshToken}};
}

SlowOutcome setPassword(Env &env, const json::object &body, const std::optional<sessions::AuthContext> &caller)
{
    // A first password leaves every session open. Replacing one ends the others, and the caller's
    // own too unless it belongs to the same account.
    return setPasswordWithCode(env, body, "password", SessionsAfter::EndIfReplaced, caller);
}

SlowOutcome resetPassword(Env &env, const json::object &body)
{
    // With no caller passed on, a reset has no session to spare and takes the revokeAll branch.
    return setPasswordWithCode(env, body, "newPassword", SessionsAfter::EndAll, std::nullopt);
}

SlowOutcome changePassword(Env &env, const sessions::AuthContext &auth, const json::object &body)
{
    // The old password may be 1 to 128 characters and only has to match; the rule of at least 6
    // applies to the new one.
    auto oldPassword = fields::requireString(body, "oldPassword", 1, 128);
    if (!oldPassword) {
        return immediately(oldPassword.error());
    }
    auto newPassword = fields::requirePassword(body, "newPassword");
    if (!newPassword) {
        return immediately(newPassword.error());
    }
    // An account opened by code or WeChat may have no password to verify against. It is told so at
    // once, and setPassword is the way to its first one.
    const auto hash = accounts::passwordHash(env, auth.userId);
    if (!hash) {
        return immediately(badRequest("尚未设置密码"));
    }
    // Tells three endings apart: no match, a match whose new hash failed, and a match with a new
    // hash.
    struct Outcome {
        bool matches = false;
        std::optional<std::string> newHash;
    };
    auto outcome = std::make_shared<Outcome>();
    return SlowWork {[outcome, hash = *hash, oldPassword = *oldPassword, newPassword = *newPassword] {
                         outcome->matches = crypto::verifyPassword(hash, oldPassword);
                         // A wrong old password ends the work after one verification, without
                         // paying for a second hash.
                         if (outcome->matches) {
                             outcome->newHash = crypto::hashPassword(newPassword);
                         }
                     },
        [&env, outcome, auth]() -> Result<json::value> {
            // Has to be tested before newHash, which is empty after a mismatch too and would turn
            // a wrong password into a server error.
            if (!outcome->matches) {
                return badRequest("密码错误");
            }
            if (!outcome->newHash) {
                return hashingFailed();
            }
            db::Transaction tx(env.db);
            accounts::setPasswordHash(env, auth.userId, *outcome->newHash);
            // Ends the sessions opened under the old password but keeps the one that made this
            // request.
            sessions::revokeOthers(env, auth);
            tx.commit();
            return json::value(nullptr);
        }};
}

Status bindEmail(Env &env, const sessions::AuthContext &auth, const json::object &body)
{
    auto email = fields::requireEmail(body);
    if (!email) {
        return email.error();
    }
    auto code = fields::requireCode(body);
    if (!code) {
        return code.error();
    }
    if (auto used = emailcodes::consume(env, *email, *code); !used) {
        return used.error();
    }
    // Looked up after the code, so only someone who holds the code learns that the address belongs
    // to another account. An address already bound to this same account passes and is written
    // again.
    const auto owner = accounts::findByEmail(env, *email);
    if (owner && *owner != auth.userId) {
        return DomainError {ErrorKind::Conflict, "该邮箱已绑定其他账号"};
    }
    // A guest that proves an address becomes an ordinary account.
    env.db
        .prepare("UPDATE users SET email = ?, role = CASE role WHEN 'GUEST' THEN 'USER' ELSE role END, "
                 "device_id = NULL WHERE id = ?")
        .bind(1, *email)
        .bind(2, auth.userId)
        .run();
    return Ok {};
}

} // namespace corvane::authflows
