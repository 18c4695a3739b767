#pragma once

#include "domain/WechatProvider.h"

namespace corvane::wechat {

inline constexpr std::int64_t kDevCodeValidityMs = 10LL * 60 * 1000;

// Stands in for WeChat when no AppID is configured: this service's own page hands out the
// codes, and each one signs in a new development user (nothing links two authorisations).
class DevWechatProvider : public WechatProvider {
public:
    std::string authorizationUrl(Env &env, const std::string &redirectUri, const std::string &state) override;
    Result<Identity> exchange(Env &env, const std::string &code) override;
    Result<std::string> authorizeHere(Env &env) override;
};

} // namespace corvane::wechat
