/*
 * Reads and replaces one row of preferences per user. put checks the whole body before it writes,
 * rebuilds the slots from their known members and stores them as JSON text; get parses that text
 * back. Times stay strings throughout, and their fixed HH:MM form is what lets them be compared as
 * text.
 */
#include "domain/assistant/AiPreferences.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "db/Database.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Fields.h"
#include "domain/kernel/Time.h"

namespace corvane::aipreferences {

namespace json = boost::json;

namespace {

constexpr std::array<std::string_view, 3> kChronotypes {"early_bird", "intermediate", "night_owl"};
constexpr std::array<std::string_view, 3> kLevels {"L4", "L3", "L2"};
constexpr std::size_t kMaxSlots = 24;

// Takes exactly five characters, so "9:30" is refused and "09:30" passes. "24:00" passes, "24:01"
// does not.
bool isTimeOfDay(std::string_view text)
{
    if (text.size() != 5 || text[2] != ':') {
        return false;
    }
    for (const std::size_t i : {0U, 1U, 3U, 4U}) {
        // isdigit is undefined for most negative values, hence the cast. The arithmetic below
        // relies on all four places being digits.
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) {
            return false;
        }
    }
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    // "24:00" ends a slot at midnight.
    return (hours < 24 && minutes < 60) || (hours == 24 && minutes == 0);
}

// Null stands for an absent member as well as for one that is not a string, so callers need a
// single test.
const json::string *stringField(const json::object &object, std::string_view name)
{
    const auto *value = object.if_contains(name);
    return value != nullptr ? value->if_string() : nullptr;
}

Result<json::array> readSlots(const json::object &body)
{
    const auto *value = body.if_contains("energySlots");
    if (value == nullptr) {
        return fields::missing("energySlots");
    }
    const auto *slots = value->if_array();
    if (slots == nullptr) {
        return fields::wrongType("energySlots", "数组");
    }
    if (slots->size() > kMaxSlots) {
        return fields::outOfRange("energySlots");
    }
    json::array clean;
    for (const auto &item : *slots) {
        const auto *slot = item.if_object();
        const auto *level = slot != nullptr ? stringField(*slot, "level") : nullptr;
        const auto *start = slot != nullptr ? stringField(*slot, "start") : nullptr;
        const auto *end = slot != nullptr ? stringField(*slot, "end") : nullptr;
        const auto *color = slot != nullptr ? stringField(*slot, "color") : nullptr;
        // The null tests come first because the later terms dereference the pointers. With
        // zero-padded times, text order is time order: "09:00" to "10:30" passes, while "22:00" to
        // "02:00" fails, so one slot cannot run past midnight.
        const bool valid = level != nullptr && start != nullptr && end != nullptr && color != nullptr
            && std::find(kLevels.begin(), kLevels.end(), std::string_view(*level)) != kLevels.end()
            && isTimeOfDay(*start) && isTimeOfDay(*end) && std::string_view(*start) < std::string_view(*end)
            && fields::isHexColor(*color);
        if (!valid) {
            return badRequest("字段 energySlots 的时段无效");
        }
        // Only the known members are kept.
        clean.push_back(json::object {{"level", *level}, {"start", *start}, {"end", *end}, {"color", *color}});
    }
    // An empty array gets here without entering the loop and is a valid result, so a user can save
    // no slots.
    return clean;
}

} // namespace

json::value get(Env &env, const std::string &userId)
{
    auto stmt = env.db.prepare("SELECT chronotype, energy_slots FROM ai_preferences WHERE user_id = ?");
    stmt.bind(1, userId);
    if (!stmt.step()) {
        return nullptr;
    }
    // json::parse throws on text that is not JSON, so this relies on energy_slots holding what put
    // serialized.
    return json::object {{"chronotype", stmt.getText(0)}, {"energySlots", json::parse(stmt.getText(1))}};
}

Status put(Env &env, const std::string &userId, const json::object &body)
{
    auto chronotype = fields::requireString(body, "chronotype", 1, 32);
    if (!chronotype) {
        return chronotype.error();
    }
    if (std::find(kChronotypes.begin(), kChronotypes.end(), *chronotype) == kChronotypes.end()) {
        return badRequest("字段 chronotype 无效");
    }
    auto slots = readSlots(body);
    if (!slots) {
        return slots.error();
    }
    // Saving again replaces the values of the user's row in place; the conflict clause needs a
    // unique key on user_id.
    env.db
        .prepare("INSERT INTO ai_preferences (user_id, chronotype, energy_slots, updated_at) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT(user_id) DO UPDATE SET chronotype = excluded.chronotype, "
                 "energy_slots = excluded.energy_slots, updated_at = excluded.updated_at")
        .bind(1, userId)
        .bind(2, *chronotype)
        .bind(3, json::serialize(*slots))
        .bind(4, timeutil::formatIso(env.clock.nowMs()))
        .run();
    return Ok {};
}

} // namespace corvane::aipreferences
