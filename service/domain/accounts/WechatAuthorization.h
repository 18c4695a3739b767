#pragma once

#include <map>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

// The browser half of WeChat sign-in: where to send the user, and where codes may be sent back.
namespace corvane::wechat {

// `type` of a WeChat sign-in: absent or "open" (website login); anything else is refused.
Status checkType(const std::optional<std::string> &type);

// `url` of the authorisation page for the query's `redirectUri` and `type`, with a fresh `state`.
// The redirect must lead back to this service, so that codes never go to another site.
Result<boost::json::object> authorizationTarget(Env &env, const std::map<std::string, std::string> &query);

// The development authorisation page (`redirect_uri`, `state`): where to send the browser, with
// a new code and the state appended.
Result<std::string> developmentRedirect(Env &env, const std::map<std::string, std::string> &query);

} // namespace corvane::wechat
