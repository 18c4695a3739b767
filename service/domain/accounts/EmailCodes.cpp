#include "domain/accounts/EmailCodes.h"

#include <algorithm>
#include <utility>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Mailer.h"
#include "domain/kernel/RateLimiter.h"

namespace corvane::emailcodes {

namespace json = boost::json;

namespace {

constexpr std::int64_t kHourMs = 60LL * 60 * 1000;
constexpr int kPerAddressPerHour = 5;
constexpr int kPerClientPerHour = 20;

// The address takes part in the hash so that equal codes of two addresses differ at rest.
std::string codeHash(const std::string &email, const std::string &code)
{
    return crypto::hashSecret(email + "\n" + code);
}

// Retry-After tells a client (or a proxy) when the next try can pass.
DomainError tooFrequent(std::int64_t waitMs)
{
    return {ErrorKind::TooManyRequests, "发送过于频繁，请稍后再试", std::max<std::int64_t>((waitMs + 999) / 1000, 1)};
}

} // namespace

Result<json::object> send(Env &env, const std::string &email, const std::string &clientAddress)
{
    const std::int64_t now = env.clock.nowMs();
    {
        auto last = env.db.prepare("SELECT sent_at FROM email_codes WHERE email = ?");
        last.bind(1, email);
        if (last.step() && now - last.getInt(0) < kCooldownMs) {
            return tooFrequent(last.getInt(0) + kCooldownMs - now);
        }
    }
    for (const auto &[key, limit] : {std::pair {"code-client:" + clientAddress, kPerClientPerHour},
             std::pair {"code-address:" + email, kPerAddressPerHour}}) {
        const auto admission = env.limiter.admit(key, limit, kHourMs, now);
        if (!admission.allowed) {
            return tooFrequent(admission.retryAfterMs);
        }
    }
    const std::string code = crypto::newNumericCode();
    db::Transaction tx(env.db);
    env.db
        .prepare("INSERT INTO email_codes (email, code_hash, expires_at, sent_at, failed_attempts) "
                 "VALUES (?, ?, ?, ?, 0) ON CONFLICT(email) DO UPDATE SET code_hash = excluded.code_hash, "
                 "expires_at = excluded.expires_at, sent_at = excluded.sent_at, failed_attempts = 0")
        .bind(1, email)
        .bind(2, codeHash(email, code))
        .bind(3, now + kValidityMs)
        .bind(4, now)
        .run();
    const MailMessage message {email, "Zorvik 验证码",
        "您的验证码是 " + code + "，10 分钟内有效。如非本人操作，请忽略此邮件。\n", now + kValidityMs};
    // Handed over with the code in one transaction: `sent` means the message is on its way (kept
    // for delivery), and a code is never stored without it.
    if (!env.mailer.send(env.db, message)) {
        return DomainError {ErrorKind::Internal, "验证码发送失败，请稍后重试"};
    }
    tx.commit();
    return json::object {{"sent", true}, {"cooldown", kCooldownMs / 1000}};
}

Status consume(Env &env, const std::string &email, const std::string &code)
{
    const std::int64_t now = env.clock.nowMs();
    db::Transaction tx(env.db);
    std::string storedHash;
    std::int64_t failedAttempts = 0;
    {
        auto stmt = env.db.prepare("SELECT code_hash, expires_at, failed_attempts FROM email_codes WHERE email = ?");
        stmt.bind(1, email);
        if (!stmt.step() || stmt.getInt(1) <= now) {
            return badRequest("验证码已过期，请重新获取");
        }
        storedHash = stmt.getText(0);
        failedAttempts = stmt.getInt(2);
    }
    if (failedAttempts >= kMaxFailedAttempts) {
        return badRequest("验证码错误次数过多，请重新获取");
    }
    if (!crypto::equalConstantTime(storedHash, codeHash(email, code))) {
        env.db.prepare("UPDATE email_codes SET failed_attempts = failed_attempts + 1 WHERE email = ?")
            .bind(1, email)
            .run();
        tx.commit();
        return badRequest("验证码错误");
    }
    // Single use, but the send time stays so the cooldown still holds after a quick sign-in.
    env.db.prepare("UPDATE email_codes SET expires_at = 0 WHERE email = ?").bind(1, email).run();
    tx.commit();
    return Ok {};
}

} // namespace corvane::emailcodes
