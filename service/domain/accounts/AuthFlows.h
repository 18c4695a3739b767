#pragma once

#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "domain/accounts/Sessions.h"
#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"
#include "domain/kernel/SlowWork.h"

// Sign-in and password operations. Their messages never tell whether an address has an account.
namespace corvane::authflows {

struct ClientInfo {
    std::string address;
    std::string deviceName;
};

Result<boost::json::object> guest(Env &env, const boost::json::object &body, const ClientInfo &client);
Result<boost::json::object> sendCode(Env &env, const boost::json::object &body, const ClientInfo &client);
Result<boost::json::object> emailLogin(Env &env, const boost::json::object &body, const ClientInfo &client);
// The password operations hash on the worker pool (SlowWork); wrong passwords are throttled.
SlowOutcome passwordLogin(Env &env, const boost::json::object &body, const ClientInfo &client);
// `code` from WeChat's authorisation page (or the development stand-in), `deviceId`, `type`.
// The code exchange with WeChat runs on the outbound workers where the provider allows it.
SlowOutcome wechatLogin(Env &env, const boost::json::object &body, const ClientInfo &client);
Result<boost::json::object> refresh(Env &env, const boost::json::object &body);
// A first password leaves every session signed in; a set that replaces one ends the account's
// other sessions (all of them when the caller is not signed in to that account). A reset ends
// every session of the account.
SlowOutcome setPassword(Env &env, const boost::json::object &body, const std::optional<sessions::AuthContext> &caller);
SlowOutcome resetPassword(Env &env, const boost::json::object &body);
SlowOutcome changePassword(Env &env, const sessions::AuthContext &auth, const boost::json::object &body);
Status bindEmail(Env &env, const sessions::AuthContext &auth, const boost::json::object &body);

} // namespace corvane::authflows
