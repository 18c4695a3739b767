/*
 * Maps sign-in, session and profile requests onto the domain functions and turns their results
 * back into HTTP answers. The handlers keep no state of their own: each takes what it needs from
 * the request context and leaves the rules about accounts to the domain. Plain results go through
 * toAnswer or become a JSON value, the password flows and the WeChat login hand their SlowOutcome
 * on unchanged, and a handler that needs its own status, headers or body builds the HttpResponse
 * itself. The guest, email code and login handlers also pass on who is calling, as an address and
 * a cleaned device name.
 */
#include <algorithm>

#include <boost/url/pct_string_view.hpp>

#include "domain/accounts/AuthFlows.h"
#include "domain/accounts/Sessions.h"
#include "domain/accounts/Users.h"
#include "domain/accounts/WechatAuthorization.h"
#include "domain/kernel/Fields.h"
#include "http/Envelope.h"
#include "http/HandlerSupport.h"
#include "http/Handlers.h"
#include "http/Multipart.h"
#include "http/OpenApiDocument.h"

namespace corvane::http::handlers {

namespace json = boost::json;

namespace {

constexpr std::size_t kMaxDeviceName = 100;

// Header values carry only ASCII reliably, so clients percent-encode the name (UTF-8). A value
// that is not a valid encoding (a raw "100%") is taken as typed.
std::string deviceNameOf(const RequestContext &context)
{
    // An explicit name wins over the User-Agent, which is read only when the header is absent.
    // "My%20PC" becomes "My PC".
    if (const auto named = context.request.header("x-device-name")) {
        const auto encoded = boost::urls::make_pct_string_view(*named);
        return encoded ? encoded->decode() : std::string(*named);
    }
    return std::string(context.request.header("user-agent").value_or(""));
}

authflows::ClientInfo clientOf(const RequestContext &context)
{
    // The checks below run on the decoded name, because decoding can produce what the raw header
    // did not show, such as a line break from "%0A".
    std::string deviceName = deviceNameOf(context);
    // Header bytes are not checked as text; a name that is not clean UTF-8 is not shown at all.
    if (!fields::isValidUtf8(deviceName) || fields::hasControlChars(deviceName, fields::Lines::Single)) {
        deviceName.clear();
    }
    if (deviceName.size() > kMaxDeviceName) {
        // Cut before a character, not inside one (continuation bytes are 10xxxxxx).
        std::size_t cut = kMaxDeviceName;
        // Index 100 exists here, as the name is longer than that. With 34 characters of three
        // bytes (102 bytes), byte 100 is inside the last character; cut steps back to 99, where
        // that character starts, and 33 whole characters remain.
        while (cut > 0 && (static_cast<unsigned char>(deviceName[cut]) & 0xC0U) == 0x80U) {
            --cut;
        }
        deviceName.resize(cut);
    }
    return {context.request.remoteAddress, deviceName};
}

} // namespace

// An absent parameter gives the fallback, which is not checked against min and max. One that is
// present but malformed or out of range is an error, never silently replaced by the fallback.
Result<std::int64_t> queryInt(
    const RequestContext &context, const std::string &name, std::int64_t fallback, std::int64_t min, std::int64_t max)
{
    const auto found = context.request.query.find(name);
    if (found == context.request.query.end()) {
        return fallback;
    }
    const std::string &text = found->second;
    std::int64_t value = 0;
    // Nine digits at most keep the value at or below 999999999, so stoll cannot overflow and
    // throw. Signs, blanks and an empty value are refused, and leading zeros count towards the
    // length.
    const bool digits = !text.empty() && text.size() <= 9
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        value = std::stoll(text);
    }
    if (!digits || value < min || value > max) {
        return badRequest("查询参数 " + name + " 无效");
    }
    return value;
}

Answer health(RequestContext &)
{
    return json::value(json::object {{"status", "ok"}});
}

// The document is the whole body, without the code/message/data envelope, so that OpenAPI tools
// can read it directly.
HttpResponse apiDescription(RequestContext &)
{
    HttpResponse response;
    response.body = std::string(openApiDocument());
    return response;
}

Answer guest(RequestContext &context)
{
    return toAnswer(authflows::guest(context.env, context.body, clientOf(context)));
}

Answer sendEmailCode(RequestContext &context)
{
    return toAnswer(authflows::sendCode(context.env, context.body, clientOf(context)));
}

Answer emailLogin(RequestContext &context)
{
    return toAnswer(authflows::emailLogin(context.env, context.body, clientOf(context)));
}

SlowOutcome passwordLogin(RequestContext &context)
{
    return authflows::passwordLogin(context.env, context.body, clientOf(context));
}

Answer refresh(RequestContext &context)
{
    return toAnswer(authflows::refresh(context.env, context.body));
}

SlowOutcome setPassword(RequestContext &context)
{
    return authflows::setPassword(context.env, context.body, context.auth);
}

// Neither the session nor the client is passed on, so from the request only the body can tell
// which account is meant.
SlowOutcome resetPassword(RequestContext &context)
{
    return authflows::resetPassword(context.env, context.body);
}

SlowOutcome changePassword(RequestContext &context)
{
    return authflows::changePassword(context.env, context.user(), context.body);
}

Answer bindEmail(RequestContext &context)
{
    return toAnswer(authflows::bindEmail(context.env, context.user(), context.body));
}

Answer listSessions(RequestContext &context)
{
    // The default is also the maximum: without the parameter up to 100 sessions are asked for,
    // while "0" and "101" are refused.
    auto limit = queryInt(context, "limit", 100, 1, 100);
    if (!limit) {
        return limit.error();
    }
    return json::value(sessions::list(context.env, context.user(), *limit));
}

Answer revokeSession(RequestContext &context)
{
    return toAnswer(sessions::revoke(context.env, context.user(), context.param("sessionId")));
}

Answer revokeOtherSessions(RequestContext &context)
{
    // Nothing is reported back from the call, so the answer carries null data whether or not there
    // was another session to end.
    sessions::revokeOthers(context.env, context.user());
    return json::value(nullptr);
}

SlowOutcome wechatLogin(RequestContext &context)
{
    return authflows::wechatLogin(context.env, context.body, clientOf(context));
}

Answer wechatAuthUrl(RequestContext &context)
{
    return toAnswer(wechat::authorizationTarget(context.env, context.request.query));
}

// A browser is sent on from here, so success is a bare 302 with a Location, while an error still
// comes in the usual envelope.
HttpResponse wechatDevAuthorize(RequestContext &context)
{
    auto location = wechat::developmentRedirect(context.env, context.request.query);
    if (!location) {
        return failure(location.error());
    }
    HttpResponse redirect;
    redirect.status = 302;
    redirect.contentType = "text/plain; charset=utf-8";
    redirect.headers.emplace_back("Location", *location);
    // The code is in the address: keep it out of caches and of the next page's Referer.
    redirect.headers.emplace_back("Cache-Control", "no-store");
    redirect.headers.emplace_back("Referrer-Policy", "no-referrer");
    return redirect;
}

// The id comes from the authenticated context, not from the query or body, so a caller reaches
// only their own account here and in updateMe.
Answer me(RequestContext &context)
{
    return toAnswer(users::me(context.env, context.user().userId));
}

Answer updateMe(RequestContext &context)
{
    return toAnswer(users::update(context.env, context.user().userId, context.body));
}

HttpResponse uploadAvatar(RequestContext &context)
{
    auto image = multipartField(context.request, "avatar");
    if (!image) {
        return failure(image.error());
    }
    // The user is not passed along: this step stores the picture and answers with the result, and
    // does not itself tie it to an account.
    auto stored = users::storeAvatar(context.env, *image);
    return stored ? success(*stored) : failure(stored.error());
}

} // namespace corvane::http::handlers
