/*
 * Computes usage figures directly from the stored rows, with no counters kept aside. `overview`
 * counts users for the current local day, while `users` reads one page of accounts and then runs
 * further queries for each. Sessions keep last_used_at in milliseconds and the other times are ISO
 * texts, so day limits and activity are handled in both forms. Comparing the texts in SQL works
 * only while they share the format of `timeutil::formatIso`, where text order is time order.
 */
#include "domain/administration/AdminStats.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <vector>

#include <boost/json/array.hpp>

#include "db/Database.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Time.h"

namespace corvane::adminstats {

namespace json = boost::json;

namespace {

// Every moment of a user's activity: ISO texts, except the sessions' millisecond counts.
constexpr const char *kActivityOf = R"SQL(
SELECT created_at, NULL FROM users WHERE id = ?1
UNION ALL SELECT created_at, last_used_at FROM sessions WHERE user_id = ?1
UNION ALL SELECT created_at, NULL FROM tasks WHERE user_id = ?1
UNION ALL SELECT updated_at, NULL FROM tasks WHERE user_id = ?1
UNION ALL SELECT completed_at, NULL FROM tasks WHERE user_id = ?1 AND completed_at IS NOT NULL
UNION ALL SELECT deleted_at, NULL FROM tasks WHERE user_id = ?1 AND deleted_at IS NOT NULL
UNION ALL SELECT i.created_at, NULL FROM task_instances i JOIN tasks t ON t.id = i.task_id WHERE t.user_id = ?1
UNION ALL SELECT started_at, NULL FROM pomodoros WHERE user_id = ?1
UNION ALL SELECT completed_at, NULL FROM pomodoros WHERE user_id = ?1 AND completed_at IS NOT NULL
)SQL";

// Users with any activity between two moments (ISO texts ?1..?2, milliseconds ?3..?4).
constexpr const char *kActiveBetween = R"SQL(
SELECT COUNT(*) FROM (
  SELECT id AS u FROM users WHERE created_at >= ?1 AND created_at < ?2
  UNION SELECT user_id FROM sessions WHERE (last_used_at >= ?3 AND last_used_at < ?4)
    OR (created_at >= ?1 AND created_at < ?2)
  UNION SELECT user_id FROM tasks WHERE (updated_at >= ?1 AND updated_at < ?2)
    OR (created_at >= ?1 AND created_at < ?2) OR (completed_at >= ?1 AND completed_at < ?2)
    OR (deleted_at >= ?1 AND deleted_at < ?2)
  UNION SELECT t.user_id FROM task_instances i JOIN tasks t ON t.id = i.task_id
    WHERE i.created_at >= ?1 AND i.created_at < ?2
  UNION SELECT user_id FROM pomodoros WHERE (started_at >= ?1 AND started_at < ?2)
    OR (completed_at >= ?1 AND completed_at < ?2)
) AS active)SQL";

// Start of the local day holding `ms`, and of the next one.
std::pair<std::int64_t, std::int64_t> localDayBounds(std::int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local {};
    localtime_r(&seconds, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // -1 lets `mktime` work out whether daylight saving applies at midnight, which may differ from
    // the moment in `ms`.
    local.tm_isdst = -1;
    const std::time_t start = std::mktime(&local);
    // `mktime` normalises the date, so January 32 becomes February 1. Adding 24 hours instead
    // would miss midnight on days of 23 or 25 hours.
    local.tm_mday += 1;
    local.tm_isdst = -1;
    const std::time_t next = std::mktime(&local);
    return {static_cast<std::int64_t>(start) * 1000, static_cast<std::int64_t>(next) * 1000};
}

// "YYYY-MM-DD" as a day number, so consecutive days differ by one.
std::int64_t dayNumber(const std::string &key)
{
    const auto ms = timeutil::parseIso(key);
    // A key that does not parse becomes day 0 instead of an error.
    return ms ? *ms / 86'400'000 : 0;
}

struct Activity {
    std::int64_t activeDays = 0;
    std::int64_t maxStreak = 0;
};

// Gathers the user's activity as local day numbers; the set drops repeats and sorts them, which
// the streak count needs. Days 10, 11, 12 and 15 give activeDays 4 and maxStreak 3. The streak is
// the longest ever, not necessarily one that reaches today.
Activity activityOf(Env &env, const std::string &userId)
{
    std::set<std::int64_t> days;
    auto stmt = env.db.prepare(kActivityOf);
    stmt.bind(1, userId);
    while (stmt.step()) {
        if (!stmt.isNull(0)) {
            if (const auto ms = timeutil::parseIso(stmt.getView(0))) {
                days.insert(dayNumber(timeutil::localDayKey(*ms)));
            }
        }
        // Only session rows fill the second column, so one such row can add two days: when the
        // session began and when it was last used.
        if (!stmt.isNull(1)) {
            days.insert(dayNumber(timeutil::localDayKey(stmt.getInt(1))));
        }
    }
    Activity out;
    out.activeDays = static_cast<std::int64_t>(days.size());
    std::int64_t run = 0;
    std::int64_t previous = 0;
    for (const std::int64_t day : days) {
        // A gap starts a new run at 1, as does the first day.
        run = run > 0 && day == previous + 1 ? run + 1 : 1;
        out.maxStreak = std::max(out.maxStreak, run);
        previous = day;
    }
    return out;
}

// `sql` must take the user id as its only parameter and be a plain COUNT, which yields a row even
// when nothing matches; the result of `step` is not looked at.
std::int64_t countOf(Env &env, const char *sql, const std::string &userId)
{
    auto stmt = env.db.prepare(sql);
    stmt.bind(1, userId);
    stmt.step();
    return stmt.getInt(0);
}

// A LIKE pattern that matches `text` literally anywhere.
std::string containsPattern(const std::string &text)
{
    std::string out = "%";
    for (const char c : text) {
        // The backslash is escaped too, since the queries name it as their ESCAPE character. A
        // search for 50%_a becomes %50\%\_a%.
        if (c == '%' || c == '_' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "%";
}

} // namespace

json::object overview(Env &env)
{
    json::object roles;
    std::int64_t total = 0;
    auto byRole = env.db.prepare("SELECT role, COUNT(*) FROM users GROUP BY role ORDER BY COUNT(*) DESC, role");
    while (byRole.step()) {
        roles[byRole.getText(0)] = byRole.getInt(1);
        // Each user falls in exactly one role group, so the sum is the number of users without
        // another query.
        total += byRole.getInt(1);
    }
    // The end is the start of the next day and is excluded, so an account made exactly at midnight
    // counts for one day only.
    const auto [start, next] = localDayBounds(env.clock.nowMs());
    const std::string from = timeutil::formatIso(start);
    const std::string to = timeutil::formatIso(next);
    auto fresh = env.db.prepare("SELECT COUNT(*) FROM users WHERE created_at >= ? AND created_at < ?");
    fresh.bind(1, from).bind(2, to);
    fresh.step();
    auto active = env.db.prepare(kActiveBetween);
    // The same day is bound twice, as texts for the ISO columns and as milliseconds for
    // last_used_at.
    active.bind(1, from).bind(2, to).bind(3, start).bind(4, next);
    active.step();
    return json::object {{"totalUsers", total}, {"todayNewUsers", fresh.getInt(0)},
        {"todayActiveUsers", active.getInt(0)}, {"roleDistribution", std::move(roles)}};
}

// Each listed user costs six more queries, so 20 rows mean 120. The work grows with `pageSize`,
// which is not limited here.
json::object users(Env &env, std::int64_t page, std::int64_t pageSize, const std::string &search)
{
    const std::string pattern = containsPattern(search);
    struct Row {
        json::object user;
        std::string id;
    };
    std::vector<Row> rows;
    {
        // An empty search needs its own condition: the pattern would then be %%, which still skips
        // users whose e-mail and nickname are both NULL. rowid settles the order of accounts with
        // equal created_at, so that pages neither repeat nor drop one. Only whether a password
        // hash exists is selected, not the hash.
        auto stmt = env.db.prepare(
            "SELECT id, nickname, email, role, created_at, password_hash IS NOT NULL FROM users "
            "WHERE ?1 = '' OR LOWER(email) LIKE LOWER(?2) ESCAPE '\\' OR LOWER(nickname) LIKE LOWER(?2) ESCAPE '\\' "
            "ORDER BY created_at DESC, rowid DESC LIMIT ?3 OFFSET ?4");
        stmt.bind(1, search).bind(2, pattern).bind(3, pageSize).bind(4, (page - 1) * pageSize);
        while (stmt.step()) {
            const auto optText
                = [](std::optional<std::string> text) { return text ? json::value(*text) : json::value(nullptr); };
            rows.push_back({json::object {{"id", stmt.getText(0)}, {"nickname", optText(stmt.getOptText(1))},
                                {"email", optText(stmt.getOptText(2))}, {"role", stmt.getText(3)},
                                {"createdAt", stmt.getText(4)}, {"hasPassword", stmt.getInt(5) != 0}},
                stmt.getText(0)});
        }
    }
    // The rows were collected first, so the page's statement is finished before the queries for
    // each user begin.
    json::array list;
    for (auto &row : rows) {
        const Activity activity = activityOf(env, row.id);
        row.user["activeDays"] = activity.activeDays;
        row.user["maxStreak"] = activity.maxStreak;
        // Tasks marked by deleted_at count as well, since the query does not filter on it.
        row.user["taskCreated"] = countOf(env, "SELECT COUNT(*) FROM tasks WHERE user_id = ?", row.id);
        // Recurring tasks count each completed occurrence.
        row.user["taskCompleted"]
            = countOf(env, "SELECT COUNT(*) FROM tasks WHERE user_id = ? AND completed_at IS NOT NULL", row.id)
            + countOf(env,
                "SELECT COUNT(*) FROM task_instances i JOIN tasks t ON t.id = i.task_id "
                "WHERE t.user_id = ? AND i.completed_at IS NOT NULL AND i.skipped = 0",
                row.id);
        // A pomodoro that was started but not finished adds to the active days, yet not to this
        // count.
        row.user["pomodoroCount"]
            = countOf(env, "SELECT COUNT(*) FROM pomodoros WHERE user_id = ? AND completed_at IS NOT NULL", row.id);
        // A session without a device id counts as a device of its own: sessions with devices A, A
        // and none give 2.
        row.user["deviceCount"]
            = countOf(env, "SELECT COUNT(DISTINCT COALESCE(device_id, id)) FROM sessions WHERE user_id = ?", row.id);
        list.push_back(std::move(row.user));
    }
    // The condition must stay the same as in the page query above, or `total` would not fit the
    // list.
    auto count = env.db.prepare("SELECT COUNT(*) FROM users WHERE ?1 = '' OR LOWER(email) LIKE LOWER(?2) ESCAPE '\\' "
                                "OR LOWER(nickname) LIKE LOWER(?2) ESCAPE '\\'");
    count.bind(1, search).bind(2, pattern);
    count.step();
    return json::object {{"list", std::move(list)}, {"total", count.getInt(0)}};
}

} // namespace corvane::adminstats
