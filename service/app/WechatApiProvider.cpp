/*
 * Signs users in through WeChat over HTTP: it builds the address of WeChat's login page, then
 * trades a login code for an identity. Both forms of exchange end in exchangeCode, which makes up
 * to two calls through getJson: the first must yield an access token and an openid, the second
 * uses them to add a name and picture and may fail. Details of refused or failed calls go to
 * stderr, while the caller gets a fixed text.
 */
#include "app/WechatApiProvider.h"

#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include <boost/json/parse.hpp>
#include <curl/curl.h>

#include "domain/kernel/Fields.h"
#include "domain/kernel/WebUrl.h"

namespace corvane::app {

namespace json = boost::json;

namespace {

constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
constexpr std::size_t kMaxIdChars = 128;
constexpr std::size_t kMaxLoggedChars = 200;
const char *const kUnavailable = "微信服务暂时不可用，请稍后重试";
const char *const kFailed = "微信登录失败";
const char *const kDefaultNickname = "微信用户";

using Params = std::vector<std::pair<std::string, std::string>>;
using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

DomainError upstream(const char *message)
{
    return {ErrorKind::Upstream, message};
}

// Returning fewer bytes than were offered makes libcurl fail the transfer. The test comes before
// the append, so `out` never grows past 65,536 bytes, and getJson reports an oversized answer as
// the service being unavailable.
std::size_t collect(char *data, std::size_t size, std::size_t count, void *user)
{
    auto *out = static_cast<std::string *>(user);
    const std::size_t bytes = size * count;
    if (out->size() + bytes > kMaxAnswerBytes) {
        return 0; // ends the transfer with an error
    }
    out->append(data, bytes);
    return bytes;
}

// WeChat's texts on one bounded log line, with the secret cut out in case an answer echoes it.
std::string forLog(std::string text, const std::string &secret)
{
    for (auto at = secret.empty() ? std::string::npos : text.find(secret); at != std::string::npos;
         at = text.find(secret, at)) {
        text.replace(at, secret.size(), "***");
    }
    for (char &c : text) {
        // The cast matters: as signed chars the bytes of Chinese text would be negative and turn
        // into spaces.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    // Cut last, after the secret is masked: a cut through the middle of the secret would leave a
    // piece the search cannot match.
    if (text.size() > kMaxLoggedChars) {
        text.resize(kMaxLoggedChars);
    }
    return text;
}

void logProblem(const std::string &what)
{
    std::cerr << "corvane-service: WeChat " << what << std::endl;
}

std::string textOf(const json::object &answer, std::string_view name)
{
    const json::value *value = answer.if_contains(name);
    return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

// WeChat answers failures with HTTP 200 and a non-zero `errcode`.
std::optional<std::int64_t> errcodeOf(const json::object &answer)
{
    const json::value *value = answer.if_contains("errcode");
    if (value == nullptr) {
        return std::nullopt;
    }
    const auto code = fields::asInteger(*value);
    if (code && *code == 0) {
        return std::nullopt;
    }
    // An `errcode` that is present but not an integer becomes -1, so it counts as a failure rather
    // than as success.
    return code.value_or(-1);
}

// For these two the login code itself is at fault, so exchangeCode answers with a bad request;
// other codes become an upstream failure.
bool isInvalidCode(std::int64_t errcode)
{
    constexpr std::int64_t kInvalidCode = 40029;
    constexpr std::int64_t kCodeUsed = 40163;
    return errcode == kInvalidCode || errcode == kCodeUsed;
}

} // namespace

WechatApiProvider::WechatApiProvider(WechatApiSettings settings)
    : m_settings(std::move(settings))
{
    while (m_settings.apiBase.ends_with('/')) {
        m_settings.apiBase.pop_back();
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

WechatApiProvider::~WechatApiProvider()
{
    curl_global_cleanup();
}

// Only text is put together here; no request is made. The values are encoded so that an `&` or `#`
// inside redirectUri or state cannot end its parameter early.
Result<std::string> WechatApiProvider::authorizationUrl(Env &, const std::string &redirectUri, const std::string &state)
{
    return "https://open.weixin.qq.com/connect/qrconnect?appid=" + weburl::encodeComponent(m_settings.appId)
        + "&redirect_uri=" + weburl::encodeComponent(redirectUri)
        + "&response_type=code&scope=snsapi_login&state=" + weburl::encodeComponent(state) + "#wechat_redirect";
}

Result<std::string> WechatApiProvider::authorizeHere(Env &)
{
    return notFound("接口不存在");
}

Result<json::object> WechatApiProvider::getJson(const std::string &path, const Params &params, const char *step) const
{
    std::string url = m_settings.apiBase + path;
    char separator = '?';
    for (const auto &[name, value] : params) {
        // Values are encoded but names are not, so callers must pass names that can stand in a URL
        // as they are.
        url += separator + name + "=" + weburl::encodeComponent(value);
        separator = '&';
    }
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return upstream(kUnavailable);
    }
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, m_settings.connectTimeoutMs);
    // Covers the whole request, connecting included. exchangeCode makes up to two, so with the
    // default 5000 ms it can hold its thread for about ten seconds.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, m_settings.totalTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // Only curl's fixed error texts are logged: the URL carries the secret.
    if (rc != CURLE_OK) {
        logProblem(std::string(step) + " failed: " + curl_easy_strerror(rc));
        return upstream(kUnavailable);
    }
    // libcurl does not follow redirects by default, so a 302 ends up here too.
    if (status != 200) {
        logProblem(std::string(step) + " answered HTTP " + std::to_string(status));
        return upstream(kUnavailable);
    }
    boost::system::error_code ec;
    json::value answer = json::parse(body, ec);
    if (ec || !answer.is_object()) {
        logProblem(std::string(step) + " answered something other than a JSON object");
        return upstream(kFailed);
    }
    return std::move(answer.get_object());
}

Result<wechat::Identity> WechatApiProvider::exchange(Env &, const std::string &code)
{
    return exchangeCode(code);
}

// Makes no request until the returned function is called. `code` is captured by value because the
// caller's string may be gone by then.
std::function<Result<wechat::Identity>()> WechatApiProvider::exchangeOffLoop(const std::string &code)
{
    // The provider outlives the outbound workers (the service stops them first).
    return [this, code] { return exchangeCode(code); };
}

Result<wechat::Identity> WechatApiProvider::exchangeCode(const std::string &code) const
{
    auto token = getJson("/sns/oauth2/access_token",
        {{"appid", m_settings.appId}, {"secret", m_settings.appSecret}, {"code", code},
            {"grant_type", "authorization_code"}},
        "token exchange");
    if (!token) {
        return token.error();
    }
    if (const auto errcode = errcodeOf(*token)) {
        logProblem("token exchange refused: errcode " + std::to_string(*errcode) + " ("
            + forLog(textOf(*token, "errmsg"), m_settings.appSecret) + ")");
        return isInvalidCode(*errcode) ? badRequest(wechat::kInvalidCode) : upstream(kFailed);
    }
    const std::string accessToken = textOf(*token, "access_token");
    wechat::Identity identity {textOf(*token, "openid"), textOf(*token, "unionid"), kDefaultNickname, ""};
    // unionid may be empty, openid may not. Either one is refused above 128 bytes rather than
    // shortened, since a cut id would no longer name the same account.
    if (accessToken.empty() || identity.openid.empty() || identity.openid.size() > kMaxIdChars
        || identity.unionid.size() > kMaxIdChars) {
        logProblem("token exchange answered without a usable access_token and openid");
        return upstream(kFailed);
    }
    // The profile is a nicety: without it the account still signs in, with a default name.
    auto info = getJson("/sns/userinfo", {{"access_token", accessToken}, {"openid", identity.openid}}, "user info");
    // A failed call skips both branches, leaving the default nickname and no picture.
    if (info && errcodeOf(*info)) {
        logProblem("user info refused: errcode " + std::to_string(*errcodeOf(*info)) + " ("
            + forLog(textOf(*info, "errmsg"), m_settings.appSecret) + ")");
    } else if (info) {
        if (const std::string nickname = textOf(*info, "nickname"); !nickname.empty()) {
            identity.nickname = nickname;
        }
        identity.avatarUrl = textOf(*info, "headimgurl");
        // The unionid from the token answer wins; this one only fills a gap, and one over 128
        // bytes is ignored instead of failing the login.
        if (const std::string unionid = textOf(*info, "unionid");
            identity.unionid.empty() && unionid.size() <= kMaxIdChars) {
            identity.unionid = unionid;
        }
    }
    return identity;
}

} // namespace corvane::app
