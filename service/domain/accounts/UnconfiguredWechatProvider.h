#pragma once

#include "domain/accounts/WechatProvider.h"

namespace corvane::wechat {

inline constexpr const char *kNotConfigured = "未配置微信登录";

// Neither a WeChat AppID nor the development stand-in: WeChat sign-in is off and says so.
class UnconfiguredWechatProvider : public WechatProvider {
public:
    Result<std::string> authorizationUrl(Env &env, const std::string &redirectUri, const std::string &state) override;
    Result<Identity> exchange(Env &env, const std::string &code) override;
    Result<std::string> authorizeHere(Env &env) override;
};

} // namespace corvane::wechat
