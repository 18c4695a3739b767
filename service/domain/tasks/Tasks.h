#pragma once

#include <optional>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

// Tasks of one user. Every lookup is scoped by the owner, so another user's id is "not found".
namespace corvane::tasks {

inline constexpr const char *kNotFound = "任务不存在";

struct Page {
    std::int64_t limit = 500;
    std::int64_t offset = 0;
};

// Lists answer JSON array text: see taskfields::appendRowJson.
std::string list(Env &env, const std::string &userId, Page page);
std::string listTrash(Env &env, const std::string &userId, Page page);
std::optional<boost::json::object> find(
    Env &env, const std::string &userId, const std::string &taskId, bool includeTrashed = false);

Result<boost::json::object> create(Env &env, const std::string &userId, const boost::json::object &body);
Result<boost::json::object> update(
    Env &env, const std::string &userId, const std::string &taskId, const boost::json::object &body);
Status moveToTrash(Env &env, const std::string &userId, const std::string &taskId);
Result<boost::json::object> restore(Env &env, const std::string &userId, const std::string &taskId);
Status deletePermanently(Env &env, const std::string &userId, const std::string &taskId);

} // namespace corvane::tasks
