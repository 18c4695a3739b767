/*
 * Turns JSON request bodies into account and session changes: signing in, refreshing tokens, and
 * setting a password or an email address. Fields are checked first, and the first bad one ends the
 * flow before a code is spent or a row is written. Then comes the proof, where a flow has one
 * (emailed code, password or WeChat code), and only after it is the account found or created.
 * Sign-ins that may create an account do so in one transaction with the new session, and every
 * sign-in answers through signInResult.
 */
#include "domain/AuthFlows.h"

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/Accounts.h"
#include "domain/Crypto.h"
#include "domain/EmailCodes.h"
#include "domain/Fields.h"
#include "domain/WechatAuthorization.h"
#include "domain/WechatProvider.h"

namespace corvane::authflows {

namespace json = boost::json;

namespace {

// One text for an unknown address, an account without a password and a wrong password, so the
// answer does not tell them apart.
const char *const kBadCredentials = "邮箱或密码错误";
constexpr std::size_t kMaxWechatCodeChars = 128;

// The flows that create a session need this value, since sessions::create takes it; it must be 1
// to 128 characters long.
Result<std::string> deviceIdOf(const json::object &body)
{
    return fields::requireString(body, "deviceId", 1, 128);
}

// The `user` key is present even when no record is found: it is then an empty object. The
// transactional sign-ins call this after their commit, so the record is read from committed data.
json::object signInResult(Env &env, const std::string &userId, const sessions::TokenPair &tokens)
{
    return json::object {{"accessToken", tokens.accessToken}, {"refreshToken", tokens.refreshToken},
        {"user", accounts::userRecord(env, userId).value_or(json::object())}};
}

// A hash of a random password, verified against when an address has no password, so that
// both cases take the same time.
const std::string &decoyHash()
{
    // A function-local static is initialised once, even with concurrent callers, so the expensive
    // hash is paid for on the first call only.
    static const std::string hash = crypto::hashPassword(crypto::newToken()).value_or("");
    return hash;
}

// Hashes before writing, so when hashing fails the stored password is untouched and the caller
// gets an internal error.
Status storePassword(Env &env, const std::string &userId, const std::string &password)
{
    const auto hash = crypto::hashPassword(password);
    if (!hash) {
        return DomainError {ErrorKind::Internal, "服务器繁忙，请稍后重试"};
    }
    accounts::setPasswordHash(env, userId, *hash);
    return Ok {};
}

// setPassword and resetPassword: a verified code proves the address, so the account is
// created when missing (answering otherwise would reveal which addresses exist).
Status setPasswordWithCode(Env &env, const json::object &body, const char *passwordField)
{
    auto email = fields::requireEmail(body);
    if (!email) {
        return email.error();
    }
    auto code = fields::requireCode(body);
    if (!code) {
        return code.error();
    }
    // Checked before the code is consumed, so a password that breaks the length rules does not
    // cost the user their code.
    auto password = fields::requirePassword(body, passwordField);
    if (!password) {
        return password.error();
    }
    if (auto used = emailcodes::consume(env, *email, *code); !used) {
        return used.error();
    }
    db::Transaction tx(env.db);
    // An empty string stands for "no account" here, and the next line creates one in that case.
    const std::string userId = accounts::findByEmail(env, *email).value_or("");
    const std::string id = userId.empty() ? accounts::createWithEmail(env, *email) : userId;
    // Returning here skips the commit below, which also covers an account created two lines
    // earlier.
    if (auto stored = storePassword(env, id, *password); !stored) {
        return stored;
    }
    // Whoever knew the old password should not stay signed in.
    sessions::revokeAll(env, id);
    tx.commit();
    return Ok {};
}

} // namespace

// Signing in again with the same device id reuses the guest account found for it; a new one is
// created only when the lookup finds none. Lookup, creation and session share one transaction.
Result<json::object> guest(Env &env, const json::object &body, const ClientInfo &client)
{
    auto deviceId = deviceIdOf(body);
    if (!deviceId) {
        return deviceId.error();
    }
    db::Transaction tx(env.db);
    const std::string userId = accounts::findGuestByDevice(env, *deviceId).value_or(std::string());
    const std::string id = userId.empty() ? accounts::createGuest(env, *deviceId) : userId;
    const auto tokens = sessions::create(env, id, *deviceId, client.deviceName);
    tx.commit();
    return signInResult(env, id, tokens);
}

Result<json::object> sendCode(Env &env, const json::object &body, const ClientInfo &client)
{
    auto email = fields::requireEmail(body);
    if (!email) {
        return email.error();
    }
    return emailcodes::send(env, *email, client.address);
}

// Also serves as registration: an address without an account gets one once its code has been
// accepted. The device id is validated before the code is consumed, so a body without it leaves
// the code unspent.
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
    if (auto used = emailcodes::consume(env, *email, *code); !used) {
        return used.error();
    }
    db::Transaction tx(env.db);
    const std::string existing = accounts::findByEmail(env, *email).value_or("");
    const std::string id = existing.empty() ? accounts::createWithEmail(env, *email) : existing;
    const auto tokens = sessions::create(env, id, *deviceId, client.deviceName);
    tx.commit();
    return signInResult(env, id, tokens);
}

Result<json::object> passwordLogin(Env &env, const json::object &body, const ClientInfo &client)
{
    auto email = fields::requireEmail(body);
    if (!email) {
        return email.error();
    }
    // Only the length is bounded here. A password shorter than the minimum for new ones simply
    // fails to match, with the same answer as any other wrong one.
    auto password = fields::requireString(body, "password", 1, 128);
    if (!password) {
        return password.error();
    }
    auto deviceId = deviceIdOf(body);
    if (!deviceId) {
        return deviceId.error();
    }
    const auto userId = accounts::findByEmail(env, *email);
    const auto hash = userId ? accounts::passwordHash(env, *userId) : std::nullopt;
    // Runs even when there is no account or no password, against the decoy, so the costly
    // verification is not skipped. The argument of value_or is evaluated in either case, so
    // creating the decoy on the first login does not depend on the address either.
    const bool matches = crypto::verifyPassword(hash.value_or(decoyHash()), *password);
    // The `!hash` test is needed as well: a match against the decoy must never sign anyone in. It
    // also guarantees that userId holds a value below, because a hash is only looked up for a
    // found user.
    if (!hash || !matches) {
        return unauthorized(kBadCredentials);
    }
    const auto tokens = sessions::create(env, *userId, *deviceId, client.deviceName);
    return signInResult(env, *userId, tokens);
}

Result<json::object> wechatLogin(Env &env, const json::object &body, const ClientInfo &client)
{
    auto code = fields::requireString(body, "code", 1, kMaxWechatCodeChars);
    if (!code) {
        return code.error();
    }
    auto type = fields::optionalString(body, "type", 1, 16);
    if (!type) {
        return type.error();
    }
    if (auto checked = wechat::checkType(*type); !checked) {
        return checked.error();
    }
    auto deviceId = deviceIdOf(body);
    if (!deviceId) {
        return deviceId.error();
    }
    // The exchange happens before the transaction opens, so the database transaction is not held
    // while the provider answers.
    auto identity = env.wechat.exchange(env, *code);
    if (!identity) {
        return identity.error();
    }
    db::Transaction tx(env.db);
    const std::string id = accounts::findOrCreateForWechat(env, *identity);
    const auto tokens = sessions::create(env, id, *deviceId, client.deviceName);
    tx.commit();
    return signInResult(env, id, tokens);
}

// Answers with the new token pair alone, without the `user` record that the sign-ins add.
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
    return json::object {{"accessToken", pair->accessToken}, {"refreshToken", pair->refreshToken}};
}

Status setPassword(Env &env, const json::object &body)
{
    return setPasswordWithCode(env, body, "password");
}

Status resetPassword(Env &env, const json::object &body)
{
    return setPasswordWithCode(env, body, "newPassword");
}

Status changePassword(Env &env, const sessions::AuthContext &auth, const json::object &body)
{
    auto oldPassword = fields::requireString(body, "oldPassword", 1, 128);
    if (!oldPassword) {
        return oldPassword.error();
    }
    auto newPassword = fields::requirePassword(body, "newPassword");
    if (!newPassword) {
        return newPassword.error();
    }
    // An account may have no password, for example one created through a code or WeChat sign-in;
    // it gets its own message, since there is no old password to compare with.
    const auto hash = accounts::passwordHash(env, auth.userId);
    if (!hash) {
        return badRequest("尚未设置密码");
    }
    if (!crypto::verifyPassword(*hash, *oldPassword)) {
        return badRequest("密码错误");
    }
    // The new hash and the ending of the other sessions are committed together, and only after the
    // old password has been verified.
    db::Transaction tx(env.db);
    if (auto stored = storePassword(env, auth.userId, *newPassword); !stored) {
        return stored;
    }
    sessions::revokeOthers(env, auth);
    tx.commit();
    return Ok {};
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
    const auto owner = accounts::findByEmail(env, *email);
    // The caller's own address passes this test, so binding it again just repeats the update
    // below. That update changes the role only for 'GUEST'; any other role is kept.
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
