#include "domain/tasks/ReminderScheduler.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/kernel/ChangeSignal.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/JobTurns.h"
#include "domain/kernel/Time.h"
#include "domain/tasks/Notifications.h"

namespace corvane::reminders {

namespace {

constexpr std::int64_t kStaleAfterMs = 60LL * 60 * 1000;

struct Pending {
    std::string id;
    std::string taskId;
    std::string userId;
    std::string title;
    std::string type;
    std::int64_t offsetMinutes = 0;
    std::optional<std::string> startDate;
    std::optional<std::string> dueDate;
};

constexpr const char *kPendingSql
    = "SELECT r.id, r.task_id, t.user_id, t.title, r.type, r.offset_minutes, t.start_date, t.due_date "
      "FROM reminders r JOIN tasks t ON t.id = r.task_id "
      "WHERE r.is_active = 1 AND r.triggered_at IS NULL AND t.deleted_at IS NULL AND t.task_state <> 'done'";

std::vector<Pending> readPending(db::Statement &stmt)
{
    std::vector<Pending> pending;
    while (stmt.step()) {
        pending.push_back({stmt.getText(0), stmt.getText(1), stmt.getText(2), stmt.getText(3), stmt.getText(4),
            stmt.getInt(5), stmt.getOptText(6), stmt.getOptText(7)});
    }
    return pending;
}

std::vector<Pending> loadPending(Env &env)
{
    auto stmt = env.db.prepare(kPendingSql);
    return readPending(stmt);
}

struct Moment {
    std::int64_t anchor; // the task's start or due time
    std::int64_t due; // when the reminder fires
};

// Nothing while the task has no time to remind of.
std::optional<Moment> momentOf(const Pending &reminder)
{
    const auto &anchorText = reminder.type == "before_due" ? reminder.dueDate : reminder.startDate;
    const auto anchor = anchorText ? timeutil::parseIso(*anchorText) : std::nullopt;
    if (!anchor) {
        return std::nullopt;
    }
    return Moment {*anchor, *anchor - (reminder.type == "at_start" ? 0 : reminder.offsetMinutes * 60000)};
}

std::string bodyFor(const Pending &reminder)
{
    if (reminder.type == "at_start") {
        return "任务已开始";
    }
    const std::string when = reminder.type == "before_due" ? "截止" : "开始";
    if (reminder.offsetMinutes == 0) {
        return "任务即将" + when;
    }
    return "距离" + when + "还有 " + std::to_string(reminder.offsetMinutes) + " 分钟";
}

} // namespace

bool takeTurn(Env &env)
{
    return jobturns::take(env, jobturns::Job::Reminders);
}

RunOutcome runDue(Env &env)
{
    const std::int64_t now = env.clock.nowMs();
    RunOutcome outcome;
    db::Transaction tx(env.db);
    // One that finds the run taken comes back shortly. The claim below keeps each reminder to
    // one notification even so.
    if (!takeTurn(env)) {
        outcome.turnTaken = true;
        return outcome;
    }
    // Every claim before any notification: a notification takes its account's row, and a
    // request that edits a task holds that task's reminders before its account's row, so rows
    // are taken in the same order on both sides and neither waits for the other in a circle.
    std::vector<Pending> claimed;
    for (auto &reminder : loadPending(env)) {
        const auto moment = momentOf(reminder);
        if (!moment) {
            continue;
        }
        if (moment->due > now) {
            outcome.nextDueMs = std::min(outcome.nextDueMs.value_or(moment->due), moment->due);
            continue;
        }
        env.db.prepare("UPDATE reminders SET triggered_at = ? WHERE id = ? AND triggered_at IS NULL")
            .bind(1, timeutil::formatIso(now))
            .bind(2, reminder.id)
            .run();
        if (env.db.changes() == 0) {
            continue; // another runner got there first
        }
        if (now - moment->anchor <= kStaleAfterMs) {
            claimed.push_back(std::move(reminder));
        }
    }
    for (const auto &reminder : claimed) {
        notifications::add(env, reminder.userId, reminder.title, bodyFor(reminder), reminder.taskId);
    }
    outcome.made = static_cast<int>(claimed.size());
    tx.commit();
    return outcome;
}

void rearm(Env &env, const std::string &taskId)
{
    auto stmt = env.db.prepare(std::string(kPendingSql) + " AND r.task_id = ?");
    stmt.bind(1, taskId);
    std::optional<std::int64_t> earliest;
    for (const auto &reminder : readPending(stmt)) {
        if (const auto moment = momentOf(reminder)) {
            earliest = std::min(earliest.value_or(moment->due), moment->due);
        }
    }
    if (earliest) {
        env.signal.reminderDueAt(env.db, *earliest);
    }
}

} // namespace corvane::reminders
