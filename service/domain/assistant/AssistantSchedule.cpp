/*
 * Builds a day plan from open tasks: planFor reads them and the stored slots, and planDay scores,
 * sorts and deals them into three levels, then lays each level's tasks end to end in that level's
 * slots. Levels are handled by index, 0 for L4 to 2 for L2, so kLevels, kCapacity and the results
 * of levelFor must keep the same order. Times are epoch milliseconds, and todayAt turns clock
 * texts into them using the process's local time zone.
 */
#include "domain/assistant/AssistantSchedule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

#include "db/Database.h"
#include "domain/assistant/AiPreferences.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Time.h"

namespace corvane::assistantschedule {

namespace json = boost::json;

namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kDayMs = 24 * 60 * kMinuteMs;
constexpr std::int64_t kDefaultMinutes = 30;
constexpr std::size_t kMaxOpenTasks = 200;
constexpr std::array<const char *, 3> kLevels {"L4", "L3", "L2"};
// How many items each level takes before the rest move a level down.
constexpr std::array<std::size_t, 3> kCapacity {3, 5, 5};

struct Slot {
    std::int64_t startMs;
    std::int64_t endMs;
};

// "HH:MM" today in local time ("24:00" is midnight at the end of the day).
std::int64_t todayAt(std::int64_t nowMs, const std::string &time)
{
    const std::time_t seconds = static_cast<std::time_t>(nowMs / 1000);
    std::tm parts {};
    localtime_r(&seconds, &parts);
    // Hour 24 is outside the normal range of tm_hour, but mktime carries it over to 00:00 of the
    // next day. The text needs two digits for each part, since the positions are fixed and
    // std::stoi throws when it finds no number.
    parts.tm_hour = std::stoi(time.substr(0, 2));
    parts.tm_min = std::stoi(time.substr(3, 2));
    parts.tm_sec = 0;
    // The flag copied from the current moment may not hold at the target hour on a day when clocks
    // change, so mktime works it out.
    parts.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&parts)) * 1000;
}

// Entries of other levels, and those that are not objects, are skipped. A matching entry must have
// string `start` and `end` values, because at() and as_string() throw otherwise.
std::vector<Slot> slotsOf(const json::array &slots, const char *level, std::int64_t nowMs)
{
    std::vector<Slot> out;
    for (const auto &item : slots) {
        const auto *slot = item.if_object();
        if (slot == nullptr || !slot->contains("level") || slot->at("level") != level) {
            continue;
        }
        out.push_back({todayAt(nowMs, std::string(slot->at("start").as_string())),
            todayAt(nowMs, std::string(slot->at("end").as_string()))});
    }
    // planDay only walks forward through the slots, so they must be in time order however the
    // profile lists them.
    std::sort(out.begin(), out.end(), [](const Slot &a, const Slot &b) { return a.startMs < b.startMs; });
    return out;
}

// Importance gives the base and the due time adds urgency: a high task due later today gets 60 +
// 30 = 90, an overdue medium one 40 + 35 = 75, a low one without due time 20. Any importance other
// than high or low counts as medium.
double scoreOf(const OpenTask &task, std::int64_t nowMs, std::int64_t endOfTodayMs)
{
    double score = task.importance == "high" ? 60 : task.importance == "low" ? 20 : 40;
    if (task.dueMs) {
        if (*task.dueMs < nowMs) {
            score += 35;
        } else if (*task.dueMs <= endOfTodayMs) {
            score += 30;
        } else if (*task.dueMs <= endOfTodayMs + kDayMs) {
            score += 20;
        } else if (*task.dueMs <= endOfTodayMs + 3 * kDayMs) {
            score += 12;
        } else if (*task.dueMs <= endOfTodayMs + 7 * kDayMs) {
            score += 5;
        }
    }
    return std::min(score, 100.0);
}

// High importance goes to level 0 whatever the score; a medium task gets there with 70, when due
// today. A low task due tomorrow has 20 + 20 = 40 and stays in level 1, while one due in three
// days has 32 and drops to level 2, as does a medium 15-minute task without due time.
std::size_t levelFor(const OpenTask &task, double score)
{
    if (score >= 70 || task.importance == "high") {
        return 0;
    }
    if (score < 40 || (task.duration && *task.duration <= 15)) {
        return 2;
    }
    return 1;
}

// The pointer refers to the caller's task vector, so a Scored must not outlive the planDay call.
struct Scored {
    const OpenTask *task;
    double score;
};

} // namespace

json::array defaultSlots()
{
    return json::array {
        json::object {{"level", "L4"}, {"start", "09:00"}, {"end", "11:30"}, {"color", "#FF4D4F"}},
        json::object {{"level", "L3"}, {"start", "11:30"}, {"end", "18:00"}, {"color", "#1890FF"}},
        json::object {{"level", "L2"}, {"start", "18:00"}, {"end", "23:00"}, {"color", "#52C41A"}},
    };
}

json::object planDay(const std::vector<OpenTask> &tasks, const json::array &slots, std::int64_t nowMs)
{
    const std::int64_t endOfToday = todayAt(nowMs, "24:00");
    std::vector<Scored> scored;
    std::size_t overdue = 0;
    for (const auto &task : tasks) {
        // Not today's work: a suggestion today would fall before its start.
        if (task.startMs && *task.startMs >= endOfToday) {
            continue;
        }
        scored.push_back({&task, scoreOf(task, nowMs, endOfToday)});
        overdue += task.dueMs && *task.dueMs < nowMs ? 1 : 0;
    }
    // The stable sort keeps tasks with equal scores in the order they came in, which for openTasks
    // is the board order.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) { return a.score > b.score; });

    std::array<std::vector<Scored>, 3> levels;
    std::size_t left = 0;
    for (const auto &item : scored) {
        std::size_t level = levelFor(*item.task, item.score);
        // Tasks only move down: a fourth one for L4 lands in L3, and one that finds L2 full is
        // counted in `left`, even if L4 still has room. As the best scores come first, they keep
        // their level.
        while (level < levels.size() && levels[level].size() >= kCapacity[level]) {
            ++level;
        }
        if (level < levels.size()) {
            levels[level].push_back(item);
        } else {
            ++left;
        }
    }

    // Work starts on the next five minutes, inside the level's slots in order.
    const std::int64_t startFrom = (nowMs + 5 * kMinuteMs - 1) / (5 * kMinuteMs) * (5 * kMinuteMs);
    json::object mapped;
    for (std::size_t level = 0; level < levels.size(); ++level) {
        const auto levelSlots = slotsOf(slots, kLevels[level], nowMs);
        std::size_t slot = 0;
        // Without slots the cursor is not used: the items are still listed, but without a
        // suggested time.
        std::int64_t cursor = levelSlots.empty() ? 0 : std::max(startFrom, levelSlots[0].startMs);
        json::array items;
        for (const auto &[task, score] : levels[level]) {
            json::object item {{"id", task->id}, {"title", task->title}, {"score", std::round(score * 10) / 10}};
            if (task->duration) {
                item["duration"] = *task->duration;
            }
            const std::int64_t length = task->duration.value_or(kDefaultMinutes) * kMinuteMs;
            // A task begins no earlier than its own start, so the due time suggested never
            // falls before it.
            std::size_t at = slot;
            std::int64_t begin = std::max(cursor, task->startMs.value_or(cursor));
            // Moves on until the whole task fits in one slot. With a slot ending at 11:30 and the
            // cursor at 11:00, a 60-minute task would end at 12:00, so it tries the next slot.
            while (at < levelSlots.size() && begin + length > levelSlots[at].endMs) {
                if (++at < levelSlots.size()) {
                    begin = std::max({startFrom, levelSlots[at].startMs, task->startMs.value_or(0)});
                }
            }
            // `slot` and `cursor` advance only when a place was found, so a task too long for the
            // remaining slots does not stop a shorter one after it from using them.
            if (at < levelSlots.size()) {
                slot = at;
                cursor = begin + length;
                item["suggestedDueDate"] = timeutil::formatIso(cursor);
            }
            items.push_back(std::move(item));
        }
        mapped[kLevels[level]] = std::move(items);
    }

    json::array suggestions;
    const auto add = [&suggestions](std::string text) { suggestions.push_back(json::object {{"suggestion", text}}); };
    if (scored.empty()) {
        add("今天没有待办任务，可以先创建任务再来排程");
    }
    if (overdue > 0) {
        add("有 " + std::to_string(overdue) + " 个任务已逾期，建议在高能时段优先处理");
    }
    if (!levels[0].empty()) {
        add("精力最好的时段先专注完成「" + levels[0].front().task->title + "」");
    }
    if (!levels[2].empty()) {
        add("碎片时间适合处理「" + levels[2].front().task->title + "」这类轻量任务");
    }
    if (left > 0) {
        add("还有 " + std::to_string(left) + " 个任务未排入今日计划，可以留到明天");
    }
    return json::object {{"mapped", std::move(mapped)}, {"suggestions", std::move(suggestions)}};
}

std::vector<OpenTask> openTasks(Env &env, const std::string &userId)
{
    // The limit applies after the ordering, so with more than 200 open tasks the later ones on the
    // board are not considered for the plan.
    auto stmt
        = env.db.prepare("SELECT id, title, importance, due_date, duration, start_date FROM tasks WHERE user_id = ? "
                         "AND deleted_at IS NULL AND completed_at IS NULL "
                         "AND task_state NOT IN ('done', 'cancelled') ORDER BY sort_order, created_at LIMIT ?");
    stmt.bind(1, userId).bind(2, static_cast<std::int64_t>(kMaxOpenTasks));
    std::vector<OpenTask> tasks;
    while (stmt.step()) {
        OpenTask task {stmt.getText(0), stmt.getText(1), stmt.getText(2), std::nullopt, std::nullopt};
        if (!stmt.isNull(3)) {
            task.dueMs = timeutil::parseIso(stmt.getText(3));
        }
        if (!stmt.isNull(4)) {
            task.duration = stmt.getInt(4);
        }
        if (!stmt.isNull(5)) {
            task.startMs = timeutil::parseIso(stmt.getText(5));
        }
        tasks.push_back(std::move(task));
    }
    return tasks;
}

json::object planFor(Env &env, const std::string &userId)
{
    const json::value stored = aipreferences::get(env, userId);
    const auto *profile = stored.if_object();
    // A stored profile object must contain `energySlots`, because at() throws on a missing key. A
    // value that is not an array, or an empty array, leads to the default slots.
    const auto *slots = profile != nullptr ? profile->at("energySlots").if_array() : nullptr;
    return planDay(
        openTasks(env, userId), slots != nullptr && !slots->empty() ? *slots : defaultSlots(), env.clock.nowMs());
}

} // namespace corvane::assistantschedule
