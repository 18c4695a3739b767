#pragma once

#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

namespace corvane::notifications {

// Newest first, with the unread count of all the user's notifications.
boost::json::object page(Env &env, const std::string &userId, std::int64_t limit, std::int64_t offset);
// One notification when `id` is given, else all of them.
Status markRead(Env &env, const std::string &userId, const boost::json::object &body);
Status remove(Env &env, const std::string &userId, const std::optional<std::string> &id);
boost::json::object preference(Env &env, const std::string &userId);

void add(Env &env, const std::string &userId, const std::string &title, const std::string &body,
    const std::optional<std::string> &taskId);

} // namespace corvane::notifications
