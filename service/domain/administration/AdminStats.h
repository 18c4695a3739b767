#pragma once

#include <cstdint>
#include <string>

#include <boost/json/object.hpp>

#include "domain/kernel/Env.h"

// Usage figures for the administration, computed from what the service stores.
//
// A user is active on a (local) day when anything of theirs carries a time on that day: a
// session used or begun (sessions.last_used_at, created_at), a task created, changed, completed
// or deleted, an occurrence recorded, a pomodoro started or finished, or the account made.
// last_used_at keeps only the latest use of each session, so older days come from the writes.
namespace corvane::adminstats {

// {totalUsers, todayNewUsers, todayActiveUsers, roleDistribution: {role: count}}.
boost::json::object overview(Env &env);

// One page of users, newest first, matching `search` in the e-mail or nickname when it is not
// empty: {list: [{id, nickname, email, role, createdAt, activeDays, maxStreak, taskCreated,
// taskCompleted, pomodoroCount, deviceCount, hasPassword}], total}.
boost::json::object users(Env &env, std::int64_t page, std::int64_t pageSize, const std::string &search);

} // namespace corvane::adminstats
