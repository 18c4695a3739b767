#pragma once

#include <string>

#include <boost/json/object.hpp>

#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

namespace corvane::pomodoros {

Result<boost::json::object> create(Env &env, const std::string &userId, const boost::json::object &body);
// Completing twice keeps the first completion time.
Result<boost::json::object> complete(Env &env, const std::string &userId, const std::string &pomodoroId);

} // namespace corvane::pomodoros
