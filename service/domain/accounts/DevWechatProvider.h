#pragma once

#include "domain/accounts/WechatProvider.h"

namespace corvane::wechat {

inline constexpr std::int64_t kDevCodeValidityMs = 10LL * 60 * 1000;

// Stands in for WeChat in development (--insecure-dev-wechat, no AppID): this service's own page
// hands out the codes, and each one signs in a new development user (nothing links two
// authorisations). Anyone who reaches the page gets an account, so it is never on by default.
class DevWechatProvider : public WechatProvider {
public:
    Result<std::string> authorizationUrl(Env &env, const std::string &redirectUri, const std::string &state) override;
    Result<Identity> exchange(Env &env, const std::string &code) override;
    Result<std::string> authorizeHere(Env &env) override;
};

} // namespace corvane::wechat
