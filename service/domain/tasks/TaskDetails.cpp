/*
 * Reads and changes the history, reminders and dependencies of a single task. Every public
 * operation passes through liveTask before it touches those rows, because the child tables are
 * queried by task id and not by user. The writers check their input first, then open a
 * transaction, repeat no work outside it, raise the account event and commit; an early return
 * leaves the transaction uncommitted. A new reminder is also passed to the scheduler through
 * rearm, and a new dependency must first get past the cycle search in reaches.
 */
#include "domain/tasks/TaskDetails.h"

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/kernel/AccountEvents.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Fields.h"
#include "domain/kernel/Time.h"
#include "domain/tasks/ReminderScheduler.h"
#include "domain/tasks/TaskRules.h"
#include "domain/tasks/Tasks.h"

namespace corvane::taskdetails {

namespace json = boost::json;

namespace {

// 527040 minutes, which is 366 days.
constexpr std::int64_t kMaxReminderOffset = 366LL * 24 * 60;
// Bounds how many distinct tasks one cycle search expands.
constexpr std::size_t kMaxDependencyWalk = 10000;

// The task's recurrence rule text ("" when none), or nothing when the caller has no such live task.
std::optional<std::string> liveTask(Env &env, const std::string &userId, const std::string &taskId)
{
    // Two answers that look alike differ here: an empty string is a live task that doesn't repeat,
    // while nullopt is no such task. recordInstance relies on that to choose its error.
    auto stmt = env.db.prepare(
        "SELECT COALESCE(recurrence_rule, '') FROM tasks WHERE id = ? AND user_id = ? AND deleted_at IS NULL");
    stmt.bind(1, taskId).bind(2, userId);
    return stmt.step() ? std::optional(stmt.getText(0)) : std::nullopt;
}

// Reads columns by position, so the order must match kReminderColumns below.
json::object reminderJson(const db::Statement &row)
{
    return json::object {{"id", row.getText(0)}, {"taskId", row.getText(1)}, {"type", row.getText(2)},
        {"offsetMinutes", row.getInt(3)}, {"channel", row.getText(4)}, {"isActive", row.getInt(5) != 0},
        {"triggeredAt", row.isNull(6) ? json::value(nullptr) : json::value(row.getText(6))},
        {"createdAt", row.getText(7)}};
}

// Ends with a space because callers append their own WHERE clause directly.
constexpr const char *kReminderColumns
    = "SELECT id, task_id, type, offset_minutes, channel, is_active, triggered_at, created_at FROM reminders ";

// True when `from` can already reach `target` by following dependencies.
bool reaches(Env &env, const std::string &from, const std::string &target)
{
    // Depth-first search with an explicit stack, so a long chain can't exhaust the call stack. If
    // A depends on B and B on C, a search from A for C pops A, B and then C, and answers true.
    std::vector<std::string> pending {from};
    std::vector<std::string> seen;
    while (!pending.empty() && seen.size() < kMaxDependencyWalk) {
        const std::string current = pending.back();
        pending.pop_back();
        if (current == target) {
            return true;
        }
        // A task reached along two paths is pushed twice but expanded once, which also ends the
        // walk if the stored links ever form a loop.
        if (std::find(seen.begin(), seen.end(), current) != seen.end()) {
            continue;
        }
        seen.push_back(current);
        auto stmt = env.db.prepare("SELECT depends_on_id FROM task_dependencies WHERE task_id = ?");
        stmt.bind(1, current);
        while (stmt.step()) {
            pending.push_back(stmt.getText(0));
        }
    }
    return false;
}

} // namespace

Result<json::array> history(Env &env, const std::string &userId, const std::string &taskId)
{
    if (!liveTask(env, userId, taskId)) {
        return notFound(tasks::kNotFound);
    }
    // One entry per recorded occurrence; days nobody completed or skipped have no row and so don't
    // appear.
    auto stmt = env.db.prepare("SELECT id, task_id, scheduled_date, completed_at, skipped, created_at "
                               "FROM task_instances WHERE task_id = ? ORDER BY scheduled_date");
    stmt.bind(1, taskId);
    json::array records;
    while (stmt.step()) {
        records.push_back(
            json::object {{"id", stmt.getText(0)}, {"taskId", stmt.getText(1)}, {"scheduledDate", stmt.getText(2)},
                {"completedAt", stmt.isNull(3) ? json::value(nullptr) : json::value(stmt.getText(3))},
                {"skipped", stmt.getInt(4) != 0}, {"createdAt", stmt.getText(5)}});
    }
    return records;
}

Status recordInstance(
    Env &env, const std::string &userId, const std::string &taskId, const json::object &body, bool skipped)
{
    auto date = fields::requireString(body, "scheduledDate", 1, 64);
    if (!date) {
        return date.error();
    }
    // The time is parsed before the transaction opens, and both the day key and the stored text
    // are derived from the parsed value, not from the caller's spelling.
    const auto scheduled = timeutil::parseIso(*date);
    if (!scheduled) {
        return badRequest("字段 scheduledDate 必须是 ISO 8601 时间");
    }
    db::Transaction tx(env.db);
    const auto rule = liveTask(env, userId, taskId);
    if (!rule) {
        return notFound(tasks::kNotFound);
    }
    // Only tasks with a recurrence rule have occurrences to record.
    if (rule->empty()) {
        return badRequest("该任务不是重复任务");
    }
    // One reading of the clock serves completed_at and created_at. On a conflict the row keeps its
    // id and created_at, and two times on the same local day share one row, which takes the later
    // call's scheduled_date. Completed at 9:00, then skipped, completed_at becomes NULL; completed
    // once more at 11:00, it is 11:00, because the skip cleared the earlier time.
    const std::int64_t now = env.clock.nowMs();
    // A repeated call keeps the first completion time; skipping or completing again just restates it.
    env.db
        .prepare("INSERT INTO task_instances (id, task_id, day_key, scheduled_date, completed_at, skipped, created_at) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(task_id, day_key) DO UPDATE SET "
                 "skipped = excluded.skipped, scheduled_date = excluded.scheduled_date, "
                 "completed_at = CASE WHEN excluded.skipped = 1 THEN NULL "
                 "ELSE COALESCE(task_instances.completed_at, excluded.completed_at) END")
        .bind(1, crypto::newId())
        .bind(2, taskId)
        .bind(3, timeutil::localDayKey(*scheduled))
        .bind(4, timeutil::formatIso(*scheduled))
        .bind(5, skipped ? std::optional<std::string>() : std::optional(timeutil::formatIso(now)))
        .bind(6, skipped)
        .bind(7, timeutil::formatIso(now))
        .run();
    events::tasksChanged(env, userId, {taskId});
    tx.commit();
    return Ok {};
}

Result<json::array> reminders(Env &env, const std::string &userId, const std::string &taskId)
{
    if (!liveTask(env, userId, taskId)) {
        return notFound(tasks::kNotFound);
    }
    // Includes inactive and already triggered reminders, which the scheduler's own query leaves
    // out.
    auto stmt = env.db.prepare(std::string(kReminderColumns) + "WHERE task_id = ? ORDER BY created_at");
    stmt.bind(1, taskId);
    json::array out;
    while (stmt.step()) {
        out.push_back(reminderJson(stmt));
    }
    return out;
}

Result<json::object> createReminder(
    Env &env, const std::string &userId, const std::string &taskId, const json::object &body)
{
    const json::value *type = body.if_contains("type");
    if (type == nullptr) {
        return fields::missing("type");
    }
    auto typeValue = taskrules::readEnum("type", *type, taskrules::reminderTypes());
    if (!typeValue) {
        return typeValue.error();
    }
    // The offset is checked for every type, although the scheduler ignores it for at_start. Zero
    // is allowed and means the reminder fires at the start or due time itself.
    auto offset = fields::requireInt(body, "offsetMinutes", 0, kMaxReminderOffset);
    if (!offset) {
        return offset.error();
    }
    // The outer result carries a failed check and the inner optional an absent channel, which is
    // stored as in_app.
    auto channel = fields::optionalString(body, "channel", 1, 32);
    if (!channel) {
        return channel.error();
    }
    db::Transaction tx(env.db);
    if (!liveTask(env, userId, taskId)) {
        return notFound(tasks::kNotFound);
    }
    const std::string id = crypto::newId();
    env.db
        .prepare("INSERT INTO reminders (id, task_id, type, offset_minutes, channel, is_active, created_at) "
                 "VALUES (?, ?, ?, ?, ?, 1, ?)")
        .bind(1, id)
        .bind(2, taskId)
        .bind(3, typeValue.value())
        .bind(4, *offset)
        .bind(5, channel->value_or("in_app"))
        .bind(6, timeutil::formatIso(env.clock.nowMs()))
        .run();
    // Must follow the insert, since rearm finds the earliest due time by reading the task's
    // pending reminders from the table, this one included.
    reminders::rearm(env, taskId);
    events::tasksChanged(env, userId, {taskId});
    tx.commit();
    auto stmt = env.db.prepare(std::string(kReminderColumns) + "WHERE id = ?");
    stmt.bind(1, id);
    stmt.step();
    return reminderJson(stmt);
}

Result<json::object> deleteReminder(
    Env &env, const std::string &userId, const std::string &taskId, const std::string &reminderId)
{
    db::Transaction tx(env.db);
    if (!liveTask(env, userId, taskId)) {
        return notFound(tasks::kNotFound);
    }
    // The task_id condition ties the reminder to the task checked above; without it, a caller
    // could delete a reminder of someone else's task by its id.
    env.db.prepare("DELETE FROM reminders WHERE id = ? AND task_id = ?").bind(1, reminderId).bind(2, taskId).run();
    if (env.db.changes() == 0) {
        return notFound("提醒不存在");
    }
    // No rearm is needed, as removing a reminder can't make another one come due sooner.
    events::tasksChanged(env, userId, {taskId});
    tx.commit();
    return json::object {{"count", 1}};
}

Result<json::array> dependencies(Env &env, const std::string &userId, const std::string &taskId)
{
    if (!liveTask(env, userId, taskId)) {
        return notFound(tasks::kNotFound);
    }
    // The join doesn't filter out trashed tasks, so a dependency on one stays listed with
    // isDeleted true.
    auto stmt
        = env.db.prepare("SELECT d.id, d.task_id, d.depends_on_id, d.created_at, t.title, t.task_state, "
                         "t.deleted_at IS NOT NULL FROM task_dependencies d JOIN tasks t ON t.id = d.depends_on_id "
                         "WHERE d.task_id = ? ORDER BY d.created_at");
    stmt.bind(1, taskId);
    json::array out;
    while (stmt.step()) {
        out.push_back(json::object {{"id", stmt.getText(0)}, {"taskId", stmt.getText(1)},
            {"dependsOnId", stmt.getText(2)}, {"createdAt", stmt.getText(3)},
            {"dependsOn",
                json::object {{"id", stmt.getText(2)}, {"title", stmt.getText(4)}, {"taskState", stmt.getText(5)},
                    {"isDeleted", stmt.getInt(6) != 0}}}});
    }
    return out;
}

Result<json::object> addDependency(
    Env &env, const std::string &userId, const std::string &taskId, const json::object &body)
{
    auto dependsOn = fields::requireString(body, "dependsOnId", 1, 64);
    if (!dependsOn) {
        return dependsOn.error();
    }
    // The cycle search would also refuse this, since its start equals its target; testing it first
    // gives a clearer message and needs no query.
    if (*dependsOn == taskId) {
        return badRequest("任务不能依赖自己");
    }
    db::Transaction tx(env.db);
    if (!liveTask(env, userId, taskId)) {
        return notFound(tasks::kNotFound);
    }
    // The other task must be the caller's too, or a link could expose its title through
    // dependencies.
    if (!liveTask(env, userId, *dependsOn)) {
        return notFound("依赖的任务不存在");
    }
    // The new link runs from taskId to dependsOn, so it closes a loop exactly when dependsOn
    // already leads back to taskId. With A depending on B, a request to make B depend on A
    // searches from A, finds B and is refused.
    if (reaches(env, *dependsOn, taskId)) {
        return badRequest("不能添加循环依赖");
    }
    env.db
        .prepare("INSERT INTO task_dependencies (id, task_id, depends_on_id, created_at) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT(task_id, depends_on_id) DO NOTHING")
        .bind(1, crypto::newId())
        .bind(2, taskId)
        .bind(3, *dependsOn)
        .bind(4, timeutil::formatIso(env.clock.nowMs()))
        .run();
    // Adding an existing link inserts nothing, so it raises no event and still succeeds.
    if (env.db.changes() > 0) {
        events::tasksChanged(env, userId, {taskId});
    }
    tx.commit();
    // Looked up by the pair and not by the generated id, because for an existing link the stored
    // row has its earlier id and creation time.
    auto stmt = env.db.prepare("SELECT id, created_at FROM task_dependencies WHERE task_id = ? AND depends_on_id = ?");
    stmt.bind(1, taskId).bind(2, *dependsOn);
    stmt.step();
    return json::object {
        {"id", stmt.getText(0)}, {"taskId", taskId}, {"dependsOnId", *dependsOn}, {"createdAt", stmt.getText(1)}};
}

Status removeDependency(Env &env, const std::string &userId, const std::string &taskId, const std::string &dependencyId)
{
    db::Transaction tx(env.db);
    if (!liveTask(env, userId, taskId)) {
        return notFound(tasks::kNotFound);
    }
    // dependencyId names the link row itself, not the task depended on.
    env.db.prepare("DELETE FROM task_dependencies WHERE id = ? AND task_id = ?")
        .bind(1, dependencyId)
        .bind(2, taskId)
        .run();
    if (env.db.changes() == 0) {
        return notFound("依赖不存在");
    }
    events::tasksChanged(env, userId, {taskId});
    tx.commit();
    return Ok {};
}

} // namespace corvane::taskdetails
