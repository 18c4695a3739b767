#pragma once

#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

// What hangs off one task: occurrence history, reminders and dependencies. Each operation
// first checks that the task belongs to the caller and is not in the trash.
namespace corvane::taskdetails {

Result<boost::json::array> history(Env &env, const std::string &userId, const std::string &taskId);
// Records the occurrence's state, one record per task and local day; repeating a call changes nothing.
Status recordInstance(
    Env &env, const std::string &userId, const std::string &taskId, const boost::json::object &body, bool skipped);

Result<boost::json::array> reminders(Env &env, const std::string &userId, const std::string &taskId);
Result<boost::json::object> createReminder(
    Env &env, const std::string &userId, const std::string &taskId, const boost::json::object &body);
Result<boost::json::object> deleteReminder(
    Env &env, const std::string &userId, const std::string &taskId, const std::string &reminderId);

Result<boost::json::array> dependencies(Env &env, const std::string &userId, const std::string &taskId);
Result<boost::json::object> addDependency(
    Env &env, const std::string &userId, const std::string &taskId, const boost::json::object &body);
Status removeDependency(
    Env &env, const std::string &userId, const std::string &taskId, const std::string &dependencyId);

} // namespace corvane::taskdetails
