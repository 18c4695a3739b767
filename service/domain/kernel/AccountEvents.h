#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "domain/kernel/Env.h"

// What changed in an account, kept for a day so that live streams can tell their clients and a
// client that lost its stream can resume. Each write records its event in its own transaction;
// ids come from one sequence per deployment and, within an account, commit in order.
namespace corvane::events {

// Older events are pruned, and any beyond the newest kMaxKept of an account.
inline constexpr std::int64_t kKeepMs = 24LL * 60 * 60 * 1000;
inline constexpr std::int64_t kMaxKept = 1000;

struct Event {
    std::int64_t id = 0;
    std::string kind;
    // The JSON object sent as the event's data, its "version" (the id) first.
    std::string data;
};

// Where an account stands: `version` is its newest event's id (or the newest pruned one's when
// none is kept, 0 for none ever); events up to `floor` are pruned.
struct Position {
    std::int64_t version = 0;
    std::int64_t floor = 0;
};

void tasksChanged(Env &env, const std::string &userId, std::vector<std::string> taskIds);
void listsChanged(Env &env, const std::string &userId, const std::string &listId);
// `notification` is the record as the notification list answers it.
void notificationAdded(Env &env, const std::string &userId, const boost::json::object &notification);
// Notifications read or deleted: the counts changed.
void notificationsChanged(Env &env, const std::string &userId);
void sessionEnded(Env &env, const std::string &userId, const std::string &sessionId);

// The account's events after `afterId`, oldest first, at most `limit` of them.
std::vector<Event> after(Env &env, const std::string &userId, std::int64_t afterId, std::int64_t limit);
Position position(Env &env, const std::string &userId);
void prune(Env &env);

} // namespace corvane::events
