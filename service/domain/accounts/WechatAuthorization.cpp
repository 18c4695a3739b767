/*
 * Checks the parameters of the two browser steps of WeChat sign-in and leaves the rest to the
 * provider in `env.wechat`. Both steps send their redirect through `checkRedirect` before the
 * provider is called. A provider's error, such as sign-in not being configured, is passed on
 * unchanged.
 */
#include "domain/accounts/WechatAuthorization.h"

#include "domain/accounts/WechatProvider.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/WebUrl.h"

namespace corvane::wechat {

namespace {

constexpr std::size_t kMaxRedirectBytes = 2048;
constexpr std::size_t kMaxStateBytes = 128;

// The pointer refers into `query`, so it is valid only as long as the map is. Null means absent,
// which callers can tell from an empty value.
const std::string *find(const std::map<std::string, std::string> &query, const std::string &name)
{
    const auto found = query.find(name);
    return found == query.end() ? nullptr : &found->second;
}

Result<std::string> checkRedirect(const Env &env, const std::string *redirect)
{
    if (redirect == nullptr || redirect->empty()) {
        return badRequest("缺少查询参数 redirectUri");
    }
    // An overlong redirect is never parsed; it becomes an empty target and fails the test below.
    const auto target = redirect->size() <= kMaxRedirectBytes ? weburl::originOf(*redirect) : std::nullopt;
    const auto ours = weburl::originOf(env.publicUrl);
    // Whole origins are compared because a prefix test would accept a longer host name that begins
    // with ours. If publicUrl itself has no origin, every redirect is refused.
    if (!target || !ours || !weburl::sameOrigin(*target, *ours)) {
        return badRequest("redirectUri 无效");
    }
    return *redirect;
}

} // namespace

Status checkType(const std::optional<std::string> &type)
{
    // Only a missing type falls back to the default; an empty one is refused.
    if (type && *type != "open") {
        return badRequest("不支持的微信登录类型");
    }
    return Ok {};
}

Result<boost::json::object> authorizationTarget(Env &env, const std::map<std::string, std::string> &query)
{
    const std::string *type = find(query, "type");
    if (auto checked = checkType(type ? std::optional(*type) : std::nullopt); !checked) {
        return checked.error();
    }
    auto redirect = checkRedirect(env, find(query, "redirectUri"));
    if (!redirect) {
        return redirect.error();
    }
    // Hex, because WeChat only passes letters and digits through `state` reliably.
    const std::string state = crypto::randomHex(16);
    auto url = env.wechat.authorizationUrl(env, *redirect, state);
    if (!url) {
        return url.error();
    }
    return boost::json::object {{"url", *url}};
}

Result<std::string> developmentRedirect(Env &env, const std::map<std::string, std::string> &query)
{
    auto redirect = checkRedirect(env, find(query, "redirect_uri"));
    if (!redirect) {
        return redirect.error();
    }
    const std::string *state = find(query, "state");
    if (state == nullptr || state->empty() || state->size() > kMaxStateBytes) {
        return badRequest("state 无效");
    }
    // The code is requested last, so a request with a bad redirect or state creates none.
    auto code = env.wechat.authorizeHere(env);
    if (!code) {
        return code.error();
    }
    return weburl::withQueryParam(weburl::withQueryParam(*redirect, "code", *code), "state", *state);
}

} // namespace corvane::wechat
