#pragma once

#include <functional>
#include <string>

#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

namespace corvane::wechat {

inline constexpr const char *kInvalidCode = "微信授权码无效或已过期";

// Who WeChat says signed in.
struct Identity {
    std::string openid;
    std::string unionid; // empty unless the app is bound to an open-platform account
    std::string nickname;
    std::string avatarUrl; // empty when unknown
};

// Where WeChat sign-in codes come from and are checked: WeChat itself, a stand-in for
// development, or nobody (sign-in off). Chosen once at start from the configuration.
class WechatProvider {
public:
    virtual ~WechatProvider() = default;
    // The page that sends the browser back to `redirectUri` with `code` and `state` added.
    virtual Result<std::string> authorizationUrl(Env &env, const std::string &redirectUri, const std::string &state)
        = 0;
    virtual Result<Identity> exchange(Env &env, const std::string &code) = 0;
    // The same exchange as a step for a worker thread, for a provider that needs nothing of the
    // event loop (no database): waiting on WeChat then holds up no other request. Empty when the
    // exchange has to run on the loop.
    virtual std::function<Result<Identity>()> exchangeOffLoop(const std::string &) { return {}; }
    // A fresh code from this service's own authorisation page; 404 where WeChat has the page.
    virtual Result<std::string> authorizeHere(Env &env) = 0;
};

} // namespace corvane::wechat
