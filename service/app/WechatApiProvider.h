#pragma once

#include <string>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>

#include "domain/accounts/WechatProvider.h"

namespace corvane::app {

struct WechatApiSettings {
    std::string appId; // empty: no WeChat sign-in, or the development stand-in
    std::string appSecret; // from the environment or a file, never the command line
    std::string apiBase = "https://api.weixin.qq.com";
    long connectTimeoutMs = 3000;
    long totalTimeoutMs = 5000;
};

// WeChat website login (QR code on open.weixin.qq.com); codes are exchanged with WeChat's API.
// The AppSecret goes only into the request to WeChat: never into a log line or an answer.
class WechatApiProvider : public wechat::WechatProvider {
public:
    explicit WechatApiProvider(WechatApiSettings settings);
    ~WechatApiProvider() override;
    WechatApiProvider(const WechatApiProvider &) = delete;
    WechatApiProvider &operator=(const WechatApiProvider &) = delete;

    Result<std::string> authorizationUrl(Env &env, const std::string &redirectUri, const std::string &state) override;
    Result<wechat::Identity> exchange(Env &env, const std::string &code) override;
    std::function<Result<wechat::Identity>()> exchangeOffLoop(const std::string &code) override;
    Result<std::string> authorizeHere(Env &env) override;

private:
    // Two round trips to WeChat; touches only the settings, so it may run on any thread.
    Result<wechat::Identity> exchangeCode(const std::string &code) const;
    // GET on WeChat's API; transport failures and non-JSON answers become the user-facing errors.
    Result<boost::json::object> getJson(const std::string &path,
        const std::vector<std::pair<std::string, std::string>> &params, const char *step) const;

    WechatApiSettings m_settings;
};

} // namespace corvane::app
