/*
 * Starts and completes pomodoro records for one user. Both operations write first and then answer
 * with the row that find reads back, so the reply shows what is stored.
 */
#include "domain/tasks/Pomodoros.h"

#include "db/Database.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Fields.h"
#include "domain/kernel/Time.h"

namespace corvane::pomodoros {

namespace json = boost::json;

namespace {

constexpr std::int64_t kMaxDurationSeconds = 24 * 60 * 60;

// Yields nothing both for an unknown id and for a record of another user.
std::optional<json::object> find(Env &env, const std::string &userId, const std::string &id)
{
    auto stmt = env.db.prepare(
        "SELECT id, user_id, duration, started_at, completed_at FROM pomodoros WHERE id = ? AND user_id = ?");
    stmt.bind(1, id).bind(2, userId);
    if (!stmt.step()) {
        return std::nullopt;
    }
    return json::object {{"id", stmt.getText(0)}, {"userId", stmt.getText(1)}, {"duration", stmt.getInt(2)},
        {"startedAt", stmt.getText(3)},
        {"completedAt", stmt.isNull(4) ? json::value(nullptr) : json::value(stmt.getText(4))}};
}

} // namespace

Result<json::object> create(Env &env, const std::string &userId, const json::object &body)
{
    // Accepts 1 to 86400 seconds, so a record can't be empty or run longer than a day.
    auto duration = fields::requireInt(body, "duration", 1, kMaxDurationSeconds);
    if (!duration) {
        return duration.error();
    }
    const std::string id = crypto::newId();
    env.db.prepare("INSERT INTO pomodoros (id, user_id, duration, started_at) VALUES (?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, userId)
        .bind(3, *duration)
        .bind(4, timeutil::formatIso(env.clock.nowMs()))
        .run();
    // The row was just inserted under this same id and user, which is why the result is used
    // without a check.
    return *find(env, userId, id);
}

Result<json::object> complete(Env &env, const std::string &userId, const std::string &pomodoroId)
{
    // COALESCE keeps the first time: completed at 10:00 and again at 10:05, the record still says
    // 10:00. An update that matches nothing goes unnoticed here and shows up in the lookup below.
    env.db.prepare("UPDATE pomodoros SET completed_at = COALESCE(completed_at, ?) WHERE id = ? AND user_id = ?")
        .bind(1, timeutil::formatIso(env.clock.nowMs()))
        .bind(2, pomodoroId)
        .bind(3, userId)
        .run();
    auto record = find(env, userId, pomodoroId);
    if (!record) {
        return notFound("番茄钟记录不存在");
    }
    return *record;
}

} // namespace corvane::pomodoros
