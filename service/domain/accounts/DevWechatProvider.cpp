/*
 * Issues and redeems sign-in codes from a database table instead of asking WeChat.
 * authorizationUrl() points to this service's own page, authorizeHere() stores a code's hash with
 * a random openid, and exchange() trades the code for that openid. The table holds no plain code,
 * so exchange() hashes what it is given and looks for the hash.
 */
#include "domain/accounts/DevWechatProvider.h"

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/WebUrl.h"

namespace corvane::wechat {

Result<std::string> DevWechatProvider::authorizationUrl(
    Env &env, const std::string &redirectUri, const std::string &state)
{
    // Encoding keeps an & or # inside either value from being read as part of this URL.
    return env.publicUrl + "/api/v1/auth/wechat/dev/authorize?redirect_uri=" + weburl::encodeComponent(redirectUri)
        + "&state=" + weburl::encodeComponent(state);
}

Result<std::string> DevWechatProvider::authorizeHere(Env &env)
{
    const std::int64_t now = env.clock.nowMs();
    const std::string code = crypto::newToken();
    db::Transaction tx(env.db);
    // Keeps the table small without a job of its own.
    env.db.prepare("DELETE FROM wechat_dev_codes WHERE expires_at <= ?").bind(1, now).run();
    env.db.prepare("INSERT INTO wechat_dev_codes (code_hash, openid, expires_at) VALUES (?, ?, ?)")
        .bind(1, crypto::hashSecret(code))
        .bind(2, "dev-" + crypto::randomHex(12))
        .bind(3, now + kDevCodeValidityMs)
        .run();
    tx.commit();
    return code;
}

Result<Identity> DevWechatProvider::exchange(Env &env, const std::string &code)
{
    const std::string hash = crypto::hashSecret(code);
    db::Transaction tx(env.db);
    std::string openid;
    {
        auto stmt = env.db.prepare("SELECT openid FROM wechat_dev_codes WHERE code_hash = ? AND expires_at > ?");
        stmt.bind(1, hash).bind(2, env.clock.nowMs());
        // Unknown, used and expired codes share one answer. A code made at time t works until just
        // before t + 600,000 ms.
        if (!stmt.step()) {
            return badRequest(kInvalidCode);
        }
        openid = stmt.getText(0);
    }
    // The deletion is committed before the identity is returned, so a later try with the same code
    // finds no row.
    env.db.prepare("DELETE FROM wechat_dev_codes WHERE code_hash = ?").bind(1, hash).run();
    tx.commit();
    return Identity {openid, "", "微信用户", ""};
}

} // namespace corvane::wechat
