#include "domain/AccountEvents.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/ChangeSignal.h"
#include "domain/Clock.h"
#include "domain/Time.h"

namespace corvane::events {

namespace json = boost::json;

namespace {

void record(Env &env, const std::string &userId, const char *kind, json::object data)
{
    data["at"] = timeutil::formatIso(env.clock.nowMs());
    std::optional<db::Transaction> own;
    if (env.db.transactionDepth() == 0) {
        own.emplace(env.db);
    }
    if (env.db.isPostgres()) {
        // Ids come from one sequence, handed out at insert time. Were two writers of one account
        // to commit out of id order, a stream that read the later event first would skip the
        // earlier one: an account's writers take turns from here to their commit. Not FOR UPDATE:
        // a write has already taken KEY SHARE on this row through a foreign key, and two writers
        // each upgrading that to FOR UPDATE would wait on each other; NO KEY UPDATE goes with it.
        env.db.prepare("SELECT 1 FROM users WHERE id = ? FOR NO KEY UPDATE").bind(1, userId).step();
    }
    env.db.prepare("INSERT INTO account_events (user_id, kind, data, created_at) VALUES (?, ?, ?, ?)")
        .bind(1, userId)
        .bind(2, kind)
        .bind(3, json::serialize(data))
        .bind(4, env.clock.nowMs())
        .run();
    env.signal.accountChanged(env.db, userId);
    if (own) {
        own->commit();
    }
}

json::array idArray(std::vector<std::string> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    json::array out;
    out.reserve(ids.size());
    for (auto &id : ids) {
        out.emplace_back(std::move(id));
    }
    return out;
}

// Everything of the account up to `floor` goes, in a transaction of its own: it holds the
// account's row only briefly, never several accounts' rows at once.
void pruneThrough(Env &env, const std::string &userId, std::int64_t floor)
{
    db::Transaction tx(env.db);
    env.db.prepare("UPDATE users SET event_floor = ? WHERE id = ? AND event_floor < ?")
        .bind(1, floor)
        .bind(2, userId)
        .bind(3, floor)
        .run();
    env.db.prepare("DELETE FROM account_events WHERE user_id = ? AND id <= ?").bind(1, userId).bind(2, floor).run();
    tx.commit();
}

} // namespace

void tasksChanged(Env &env, const std::string &userId, std::vector<std::string> taskIds)
{
    record(env, userId, "tasks", json::object {{"taskIds", idArray(std::move(taskIds))}});
}

void listsChanged(Env &env, const std::string &userId, const std::string &listId)
{
    record(env, userId, "lists", json::object {{"listIds", json::array {json::value(listId)}}});
}

void notificationAdded(Env &env, const std::string &userId, const json::object &notification)
{
    record(env, userId, "notification", json::object {{"notification", notification}});
}

void notificationsChanged(Env &env, const std::string &userId)
{
    record(env, userId, "notifications", json::object {});
}

void sessionEnded(Env &env, const std::string &userId, const std::string &sessionId)
{
    record(env, userId, "session", json::object {{"sessionId", sessionId}, {"ended", true}});
}

std::vector<Event> after(Env &env, const std::string &userId, std::int64_t afterId, std::int64_t limit)
{
    auto stmt
        = env.db.prepare("SELECT id, kind, data FROM account_events WHERE user_id = ? AND id > ? ORDER BY id LIMIT ?");
    stmt.bind(1, userId).bind(2, afterId).bind(3, limit);
    std::vector<Event> out;
    while (stmt.step()) {
        Event event {stmt.getInt(0), stmt.getText(1), {}};
        // The stored object lacks only its version, known once the row had its id: "{...}".
        const std::string_view stored = stmt.getView(2);
        event.data = "{\"version\":" + std::to_string(event.id) + (stored.size() > 2 ? "," : "");
        event.data.append(stored.substr(1));
        out.push_back(std::move(event));
    }
    return out;
}

Position position(Env &env, const std::string &userId)
{
    auto stmt = env.db.prepare("SELECT event_floor, (SELECT MAX(id) FROM account_events WHERE user_id = ?) "
                               "FROM users WHERE id = ?");
    stmt.bind(1, userId).bind(2, userId);
    if (!stmt.step()) {
        return {};
    }
    const std::int64_t floor = stmt.getInt(0);
    const std::int64_t newest = stmt.isNull(1) ? 0 : stmt.getInt(1);
    return {std::max(floor, newest), floor};
}

void prune(Env &env)
{
    std::vector<std::pair<std::string, std::int64_t>> floors;
    {
        // An account's pruned events are always its lowest ids, so one number says what is gone.
        auto old = env.db.prepare("SELECT user_id, MAX(id) FROM account_events WHERE created_at < ? GROUP BY user_id");
        old.bind(1, env.clock.nowMs() - kKeepMs);
        while (old.step()) {
            floors.emplace_back(old.getText(0), old.getInt(1));
        }
    }
    for (const auto &[userId, floor] : floors) {
        pruneThrough(env, userId, floor);
    }
    std::vector<std::string> crowded;
    {
        auto many = env.db.prepare("SELECT user_id FROM account_events GROUP BY user_id HAVING COUNT(*) > ?");
        many.bind(1, kMaxKept);
        while (many.step()) {
            crowded.push_back(many.getText(0));
        }
    }
    for (const auto &userId : crowded) {
        std::optional<std::int64_t> floor;
        {
            auto newestPruned
                = env.db.prepare("SELECT id FROM account_events WHERE user_id = ? ORDER BY id DESC LIMIT 1 OFFSET ?");
            newestPruned.bind(1, userId).bind(2, kMaxKept);
            if (newestPruned.step()) {
                floor = newestPruned.getInt(0);
            }
        }
        if (floor) {
            pruneThrough(env, userId, *floor);
        }
    }
}

} // namespace corvane::events
