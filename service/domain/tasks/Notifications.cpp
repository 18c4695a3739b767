/*
 * Lists, marks, deletes and adds a user's notifications, with the user id limiting every read,
 * update and delete to the caller's own rows. Marking and deleting differ only in their SQL and
 * share change, which picks the single-row or the all-rows statement. Writes run in a transaction
 * and raise their account event before the commit. New rows come in through add, which the
 * reminder run calls for reminders that have come due.
 */
#include "domain/tasks/Notifications.h"

#include <boost/json/array.hpp>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/kernel/AccountEvents.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Fields.h"
#include "domain/kernel/Time.h"

namespace corvane::notifications {

namespace json = boost::json;

namespace {

const char *const kNotFound = "通知不存在";

// One notification as the list answers it, and as the live stream announces a new one.
json::object record(std::string id, std::string title, std::string body, bool isRead, std::string createdAt,
    const std::optional<std::string> &taskId)
{
    return json::object {{"id", std::move(id)}, {"title", std::move(title)}, {"body", std::move(body)},
        {"isRead", isRead}, {"createdAt", std::move(createdAt)},
        {"taskId", taskId ? json::value(*taskId) : json::value(nullptr)}};
}

// One notification (`oneSql`, by id and user) or all of the user's (`allSql`); the counts the
// account's streams show change when anything was touched.
Status change(
    Env &env, const std::string &userId, const std::optional<std::string> &id, const char *allSql, const char *oneSql)
{
    db::Transaction tx(env.db);
    if (id) {
        // Callers must write the single statement with the notification id first and the user
        // second; the one for all rows takes only the user.
        env.db.prepare(oneSql).bind(1, *id).bind(2, userId).run();
        // An unknown id and another user's id get the same answer. Returning here leaves the
        // transaction uncommitted.
        if (env.db.changes() == 0) {
            return notFound(kNotFound);
        }
    } else {
        env.db.prepare(allSql).bind(1, userId).run();
    }
    // Finding no rows in the all case is still a success, only without an event.
    if (env.db.changes() > 0) {
        events::notificationsChanged(env, userId);
    }
    tx.commit();
    return Ok {};
}

} // namespace

json::object page(Env &env, const std::string &userId, std::int64_t limit, std::int64_t offset)
{
    // rowid settles ties between equal created_at values, so neighbouring pages agree on the
    // order.
    auto stmt = env.db.prepare("SELECT id, title, body, is_read, created_at, task_id FROM notifications "
                               "WHERE user_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?");
    stmt.bind(1, userId).bind(2, limit).bind(3, offset);
    json::array items;
    while (stmt.step()) {
        items.push_back(record(stmt.getText(0), stmt.getText(1), stmt.getText(2), stmt.getInt(3) != 0, stmt.getText(4),
            stmt.getOptText(5)));
    }
    // These counts ignore limit and offset. SUM over no rows is NULL, hence the COALESCE; three
    // rows with one read give total 3 and unreadCount 2.
    auto counts = env.db.prepare("SELECT COUNT(*), COALESCE(SUM(CASE WHEN is_read = 0 THEN 1 ELSE 0 END), 0) FROM "
                                 "notifications WHERE user_id = ?");
    counts.bind(1, userId);
    counts.step();
    return json::object {
        {"notifications", std::move(items)}, {"total", counts.getInt(0)}, {"unreadCount", counts.getInt(1)}};
}

Status markRead(Env &env, const std::string &userId, const json::object &body)
{
    // Only an absent id selects all notifications. One that fails the check returns its error here
    // and never falls through to marking everything.
    auto id = fields::optionalString(body, "id", 1, 64);
    if (!id) {
        return id.error();
    }
    return change(env, userId, *id, "UPDATE notifications SET is_read = 1 WHERE user_id = ? AND is_read = 0",
        "UPDATE notifications SET is_read = 1 WHERE id = ? AND user_id = ?");
}

Status remove(Env &env, const std::string &userId, const std::optional<std::string> &id)
{
    return change(env, userId, id, "DELETE FROM notifications WHERE user_id = ?",
        "DELETE FROM notifications WHERE id = ? AND user_id = ?");
}

json::object preference(Env &env, const std::string &userId)
{
    auto stmt = env.db.prepare("SELECT push_enabled FROM users WHERE id = ?");
    stmt.bind(1, userId);
    // A user without a row counts as enabled.
    const bool enabled = !stmt.step() || stmt.getInt(0) != 0;
    return json::object {{"pushEnabled", enabled}};
}

void add(Env &env, const std::string &userId, const std::string &title, const std::string &body,
    const std::optional<std::string> &taskId)
{
    const std::string id = crypto::newId();
    const std::string createdAt = timeutil::formatIso(env.clock.nowMs());
    // runDue already has a transaction open when it calls this, so this one must work nested
    // inside another.
    db::Transaction tx(env.db);
    env.db
        .prepare("INSERT INTO notifications (id, user_id, title, body, task_id, created_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, userId)
        .bind(3, title)
        .bind(4, body)
        .bind(5, taskId)
        .bind(6, createdAt)
        .run();
    events::notificationAdded(env, userId, record(id, title, body, false, createdAt, taskId));
    tx.commit();
}

} // namespace corvane::notifications
