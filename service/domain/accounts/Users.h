#pragma once

#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

namespace corvane::users {

Result<boost::json::object> me(Env &env, const std::string &userId);
// `nickname` (1-20 characters) and/or `avatar` (an emoji, one of our uploads, an http(s) URL,
// or null/"" to clear). Answers the whole user record.
Result<boost::json::object> update(Env &env, const std::string &userId, const boost::json::object &body);
// Stores a re-encoded avatar under a random name; answers `avatarUrl`.
Result<boost::json::object> storeAvatar(Env &env, std::string_view imageBytes);

// An http(s) avatar URL short and plain enough to hand to clients as an image source.
bool isAcceptableAvatarUrl(std::string_view url);

// Whether `name` is a file name this service could have made for an upload.
bool isUploadName(std::string_view name);

} // namespace corvane::users
