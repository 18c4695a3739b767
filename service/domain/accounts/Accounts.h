#pragma once

#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "domain/accounts/WechatProvider.h"
#include "domain/kernel/Env.h"

namespace corvane::accounts {

inline constexpr const char *kRoleGuest = "GUEST";
inline constexpr const char *kRoleUser = "USER";
inline constexpr const char *kGuestNickname = "游客";

// The user record the clients read; nullopt when the id is unknown.
std::optional<boost::json::object> userRecord(Env &env, const std::string &userId);

std::optional<std::string> findByEmail(Env &env, const std::string &email);
std::optional<std::string> findGuestByDevice(Env &env, const std::string &deviceId);

std::string createGuest(Env &env, const std::string &deviceId);
// An ordinary account for a verified address; nickname from the address's local part.
std::string createWithEmail(Env &env, const std::string &email);

// The account signed in with this WeChat identity (its unionid when WeChat gives one, else its
// openid). Created on first use as an ordinary account with the identity's nickname and avatar,
// without e-mail or password.
std::string findOrCreateForWechat(Env &env, const wechat::Identity &identity);

std::optional<std::string> passwordHash(Env &env, const std::string &userId);
void setPasswordHash(Env &env, const std::string &userId, const std::string &hash);

} // namespace corvane::accounts
