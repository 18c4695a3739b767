/*
 * Turns due reminders into notifications inside one transaction. A run first asks for the turn,
 * then loads the candidates into memory, works out each one's moment from the task's start or due
 * date, claims the row by setting triggered_at and only then adds the notification. Claims and
 * notifications share the final commit.
 */
#include "domain/ReminderScheduler.h"

#include <optional>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/Clock.h"
#include "domain/Notifications.h"
#include "domain/Time.h"

namespace corvane::reminders {

namespace {

constexpr std::int64_t kStaleAfterMs = 60LL * 60 * 1000;
constexpr std::int32_t kRunnerLock = 0x72656d69; // "remi"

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

std::vector<Pending> loadPending(Env &env)
{
    // Selects by state only; the dates are text and are parsed and compared in runDue. Copying the
    // rows out ends this read before the updates begin.
    auto stmt = env.db.prepare(
        "SELECT r.id, r.task_id, t.user_id, t.title, r.type, r.offset_minutes, t.start_date, t.due_date "
        "FROM reminders r JOIN tasks t ON t.id = r.task_id "
        "WHERE r.is_active = 1 AND r.triggered_at IS NULL AND t.deleted_at IS NULL AND t.task_state <> 'done'");
    std::vector<Pending> pending;
    while (stmt.step()) {
        pending.push_back({stmt.getText(0), stmt.getText(1), stmt.getText(2), stmt.getText(3), stmt.getText(4),
            stmt.getInt(5), stmt.getOptText(6), stmt.getOptText(7)});
    }
    return pending;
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
    if (!env.db.isPostgres()) {
        return true;
    }
    // Advisory locks are database-wide: the schema in the key keeps deployments apart.
    auto lock = env.db.prepare("SELECT pg_try_advisory_xact_lock(?, hashtext(current_schema()))");
    // The try form answers at once instead of waiting, and PostgreSQL frees the lock when the
    // transaction ends, so no unlock is needed.
    lock.bind(1, static_cast<std::int64_t>(kRunnerLock)).step();
    return lock.getInt(0) != 0;
}

int runDue(Env &env)
{
    const std::int64_t now = env.clock.nowMs();
    int made = 0;
    db::Transaction tx(env.db);
    // One that finds the run taken skips this period. The claim below keeps each reminder to
    // one notification even so.
    if (!takeTurn(env)) {
        return 0;
    }
    for (const auto &reminder : loadPending(env)) {
        const auto &anchorText = reminder.type == "before_due" ? reminder.dueDate : reminder.startDate;
        const auto anchor = anchorText ? timeutil::parseIso(*anchorText) : std::nullopt;
        if (!anchor) {
            continue; // no time to remind of yet
        }
        // at_start ignores the stored offset. An offset of 15 minutes is 15 * 60000 = 900000 ms,
        // so that reminder is due once now reaches the anchor less 900000.
        const std::int64_t offset = reminder.type == "at_start" ? 0 : reminder.offsetMinutes * 60000;
        if (*anchor - offset > now) {
            continue;
        }
        // changes() below reports on the latest statement, so nothing may run between this update
        // and that check.
        env.db.prepare("UPDATE reminders SET triggered_at = ? WHERE id = ? AND triggered_at IS NULL")
            .bind(1, timeutil::formatIso(now))
            .bind(2, reminder.id)
            .run();
        if (env.db.changes() == 0) {
            continue; // another runner got there first
        }
        // Lateness is measured from the anchor, not from the reminder's own moment: one set for
        // 120 minutes before the due time and first seen 90 minutes late still notifies, as the
        // due time lies ahead.
        if (now - *anchor <= kStaleAfterMs) {
            notifications::add(env, reminder.userId, reminder.title, bodyFor(reminder), reminder.taskId);
            ++made;
        }
    }
    tx.commit();
    return made;
}

} // namespace corvane::reminders
